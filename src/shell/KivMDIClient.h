#pragma once
// The main frame's MDI client. When a child frame goes it asks the GUI manager to store the placement
// of the windows with that child's name, and it tells the main frame when another child becomes active.
// When the room for the windows changes size (the main window, a panel at the left edge), the windows
// that still stand where their kind's default layout put them are laid out again in the new room, and
// the others that lay inside the old room are kept inside the new one.

#include <QMdiArea>
#include <QPointer>

class KivMdiChild;

class KivMDIClient : public QMdiArea {
    Q_OBJECT
public:
    explicit KivMDIClient(QWidget* parent = nullptr);

    // Called by a child frame that is about to close or be destroyed.
    void childGoing(KivMdiChild* child);

    // A panel kept at the left edge, width pixels wide, beside the windows; none (or 0) gives the area
    // back to them.
    void setLeftPanel(QWidget* panel, int width);
    int leftPanelWidth() const { return panel_ ? panelWidth_ : 0; }

protected:
    // A click into the active window brings it up when a window a command showed stands over it: the
    // area raises a window only as it becomes active.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void placePanel();

    QPointer<QWidget> panel_;
    int panelWidth_ = 0;
    // While the panel's room changes: by how much the windows moved left with it.
    int panelShift_ = 0;
};
