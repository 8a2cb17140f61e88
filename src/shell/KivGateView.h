#pragma once
// The server and gate windows: the live registries of servers and gates as trees, rebuilt when the gate
// manager's change counter moves, and a gate connected to a server by dragging one onto the other.

#include <QTimer>
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <vector>

class KivGuiManager;

class KivGateView : public QTreeWidget {
    Q_OBJECT
public:
    enum Mode { GateMode = 0, ServerMode = 1 };

    explicit KivGateView(QWidget* parent = nullptr);

    void setMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    // Rebuilds the tree from the registries.
    void refresh();

    // The plain names behind the items' data, shared by every gate and server window.
    static const std::vector<std::string>& names();
    // The mime types of the dragged names.
    static QString gateFormat();
    static QString serverFormat();

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void onTimer();
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& text, const std::string& plainName);
    bool dropAllowed(const QMimeData* mime, QTreeWidgetItem* item) const;

    int mode_ = ServerMode;
    std::uint32_t lastChange_ = 0;
    QTimer timer_;
};

// Gives the window kinds SERVER and GATE their view; start-up calls it once the GUI manager exists.
void registerGateWindows(KivGuiManager& manager);
