#pragma once
// The panel view: the panel's controls as child windows over its background, the panel's commands
// (run, stop, test, update, configuration, background, grid, copy and cut), drops from the palette and
// of texts, the update timer and the refresh after a stop. The decisions are the panel model's; the view
// shows them.

#include "Nyxel/IPPanelDoc.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class IPControl;
class QMenu;
class QMimeData;

class IPPanelView : public QWidget {
public:
    enum Command {
        cmdRun = 32777,
        cmdStop = 32780,
        cmdTest = 32792,
        cmdUpdate = 32913,
        cmdConfigure = 32908,
        cmdBackgroundColor = 32788,
        cmdSelectBitmap = 32791,
        cmdUseBitmap = 32912,
        cmdScaleBitmap = 32793,
        cmdGrid = 32795,
        cmdCopy = 57634,
        cmdCut = 57635,
        cmdPaste = 57637,
        cmdSave = 57603,
        cmdSaveAs = 57604,
    };
    // The palette's buttons for the kinds 0 to 9, in kind order.
    static constexpr int kindButtons[10] = {237, 239, 230, 233, 235, 241, 243, 224, 245, 220};
    static constexpr int updateTimer = 2;
    // The clipboard and drag format of a control kind or a copied control.
    static QString toolFormat();
    // A palette drag's data: the kind as a 32-bit number.
    static QMimeData* kindData(std::int32_t kind);

    // The system icon's size: the controls' size unit is a quarter of it, the panel's grid half.
    static PanelSize systemIconSize();

    explicit IPPanelView(std::unique_ptr<IPPanelDoc> document, QWidget* parent = nullptr);
    ~IPPanelView() override;

    IPPanelDoc& document() { return *document_; }

    void onCommand(int id);
    bool isCommandEnabled(int id) const;
    bool isCommandChecked(int id) const;

    // The control windows in the order of the panel's controls.
    std::vector<IPControl*> controlWindows() const;
    IPControl* windowOf(const IPControlModel* control) const;
    // Every control shows its model again; windows of removed controls go, new ones come.
    void refreshControls();

    // A drop as the drop target sees it; false when nothing was created.
    bool dropData(const QMimeData& dropped, QPoint at);
    bool acceptsDrops() const { return document_->model().acceptsDrop(); }

    // The background's context menu; the kinds without a palette button are placed at `at`.
    QMenu* contextMenuAt(QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Shows the main frame's palette and makes this the panel its buttons act on.
    void attachPalette();
    void run();
    void configurePanel();
    void chooseBackgroundColor();
    void selectBackgroundBitmap();
    bool copySelected(bool cut);
    void saveDocument(bool choosePath);
    IPControlModel* selectedControl() const;

    std::unique_ptr<IPPanelDoc> document_;
    int timerId_ = 0;
    QPoint menuPoint_;
};
