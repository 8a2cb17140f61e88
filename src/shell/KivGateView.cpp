/*
 * Shows servers or gates as a tree and connects a gate to a server by drag and drop. A one-second
 * timer compares the gate manager's change counter with the last one seen and calls refresh, which
 * rebuilds the tree and the name list together. Dragging and dropping work on names cut from the
 * item texts, and the objects are looked up in the manager only after the user has confirmed.
 */
#include "shell/KivGateView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <algorithm>
#include <mutex>

#include "core/KivGate.h"
#include "core/KivGateManager.h"
#include "core/KivServer.h"
#include "shell/KivGuiManager.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

namespace {

std::vector<std::string>& sharedNames() {
    static std::vector<std::string> names;
    return names;
}

// Item texts put the plain name before the first blank, so "A  2 refs, 0 locks" gives "A"; a text
// without a blank is returned whole.
std::string firstWord(const QString& text) {
    const std::string all = text.toStdString();
    return all.substr(0, all.find(' '));
}

struct Entry {
    std::string name;
    QString text;
    std::vector<std::string> children;
};

void sortByName(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

} // namespace

KivGateView::KivGateView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    // The clipboard formats of the dragged names exist from the first view on.
    (void)gateFormat();
    (void)serverFormat();
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &KivGateView::onTimer);
}

const std::vector<std::string>& KivGateView::names() {
    return sharedNames();
}

QString KivGateView::gateFormat() {
    return ui::registerClipboardFormat("KivGateFormat").mimeType;
}

QString KivGateView::serverFormat() {
    return ui::registerClipboardFormat("KivServerFormat").mimeType;
}

void KivGateView::showEvent(QShowEvent* event) {
    QTreeWidget::showEvent(event);
    // The timer is idle only before the first showing, so that showing fills the tree and later
    // ones leave updates to the timer.
    if (!timer_.isActive()) {
        refresh();
        timer_.start();
    }
}

// No menu is opened: the request serves as a manual refresh, which also renews the reference and
// lock counts in the texts.
void KivGateView::contextMenuEvent(QContextMenuEvent* event) {
    refresh();
    event->accept();
}

void KivGateView::onTimer() {
    KivGateManager* manager = KivGateManager::instance();
    // A missing manager counts as change 0, so its disappearance after a nonzero count also
    // triggers a refresh, which leaves just the root item.
    const std::uint32_t change = manager != nullptr ? manager->changeCount() : 0;
    if (change != lastChange_) {
        lastChange_ = change;
        refresh();
    }
}

// A null parent makes a top-level item. The item's user data is the index of its plain name in the
// shared list, so the name must be appended before the index is taken.
QTreeWidgetItem* KivGateView::addItem(QTreeWidgetItem* parent, const QString& text,
                                      const std::string& plainName) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    sharedNames().push_back(plainName);
    item->setData(0, Qt::UserRole, static_cast<int>(sharedNames().size() - 1));
    return item;
}

void KivGateView::refresh() {
    // The list is emptied along with the tree because the items hold indices into it; the root
    // added below then gets index 0.
    sharedNames().clear();
    clear();
    KivGateManager* manager = KivGateManager::instance();
    if (manager != nullptr)
        lastChange_ = manager->changeCount();

    // The registry walk only collects plain entries; sorting and the creation of items wait until
    // it is over.
    std::vector<Entry> entries;
    if (manager != nullptr && mode_ == ServerMode) {
        manager->serverRegistry().forEach([&](const std::string& name, KivServer* server) {
            Entry entry{name, {}, {}};
            for (KivGateBase* gate : server->connectedGates())
                entry.children.push_back(gate->name());
            entry.text =
                QString::asprintf("%s  %d conns", name.c_str(), static_cast<int>(entry.children.size()));
            // Sorts the connected gates by name so that their order does not depend on the order
            // of connection.
            std::sort(entry.children.begin(), entry.children.end());
            entries.push_back(std::move(entry));
        });
    } else if (manager != nullptr) {
        manager->gateRegistry().forEach([&](const std::string& name, KivGateBase* gate) {
            Entry entry{name, {}, {}};
            entry.text =
                QString::asprintf("%s  %d refs, %d locks", name.c_str(), static_cast<int>(gate->refCnt()),
                                  static_cast<int>(gate->lockCount()));
            // A gate has at most one child, its connected server, and none while it is
            // unconnected.
            if (KivServer* server = gate->connectedServer())
                entry.children.push_back(server->name());
            entries.push_back(std::move(entry));
        });
    }
    sortByName(entries);

    // Any mode other than ServerMode lists the gates, here as in the branch above.
    const char* rootText = mode_ == ServerMode ? "Servers:" : "Gates:";
    QTreeWidgetItem* root = addItem(nullptr, rootText, rootText);
    for (const Entry& entry : entries) {
        QTreeWidgetItem* item = addItem(root, entry.text, entry.name);
        for (const std::string& child : entry.children)
            addItem(item, QString::fromStdString(child), child);
        item->setExpanded(false);
    }
    root->setExpanded(true);
    viewport()->update();
}

QStringList KivGateView::mimeTypes() const {
    return {gateFormat(), serverFormat()};
}

// Only the first item is dragged, and its name decides the format. For a name of neither kind the
// null result makes Qt start no drag. The caller takes ownership of the returned data.
QMimeData* KivGateView::mimeData(const QList<QTreeWidgetItem*>& items) const {
    if (items.isEmpty())
        return nullptr;
    const std::string name = firstWord(items.front()->text(0));
    QString format;
    if (KivGateManager::isServerName(name))
        format = serverFormat();
    else if (KivGateManager::isGateName(name))
        format = gateFormat();
    else
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(format, QByteArray::fromStdString(name));
    return mime;
}

Qt::DropActions KivGateView::supportedDropActions() const {
    return Qt::CopyAction;
}

// Accepts whatever enters, since Qt sends move events only after an accepted enter; dragMoveEvent
// then judges each position by the item under it.
void KivGateView::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
}

// The two ends must be of opposite kinds: a gate goes onto a server item or a server onto a gate
// item.
bool KivGateView::dropAllowed(const QMimeData* mime, QTreeWidgetItem* item) const {
    if (mime == nullptr || item == nullptr)
        return false;
    const std::string target = firstWord(item->text(0));
    return (mime->hasFormat(gateFormat()) && KivGateManager::isServerName(target)) ||
           (mime->hasFormat(serverFormat()) && KivGateManager::isGateName(target));
}

void KivGateView::dragMoveEvent(QDragMoveEvent* event) {
    if (dropAllowed(event->mimeData(), itemAt(event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KivGateView::dropEvent(QDropEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    const QMimeData* mime = event->mimeData();
    event->acceptProposedAction();
    if (item == nullptr || !dropAllowed(mime, item))
        return;
    // The names are copied out as strings before the question is asked, because a refresh while it
    // is open would delete the item.
    const std::string target = firstWord(item->text(0));
    std::string gateName, serverName;
    if (mime->hasFormat(gateFormat()) && KivGateManager::isServerName(target)) {
        gateName = mime->data(gateFormat()).toStdString();
        serverName = target;
    } else {
        // dropAllowed has already passed, so failing the first test leaves only a server dropped
        // onto a gate.
        serverName = mime->data(serverFormat()).toStdString();
        gateName = target;
    }
    platform::MessageRequest question{gateName + " to server " + serverName,
                                      "About to connect:", platform::MessageButtons::OkCancel,
                                      platform::MessageIcon::Question};
    if (ui::messageBox(this, question) != platform::AnswerOk)
        return;
    KivGateManager* manager = KivGateManager::instance();
    if (manager == nullptr)
        return;
    // Names that went away meanwhile find nothing and change nothing.
    KivGateBase* gate = manager->findGate(gateName);
    KivServer* server = manager->findServer(serverName);
    if (gate == nullptr || server == nullptr)
        return;
    gate->connect(server);
    QApplication::beep();
}

void registerGateWindows(KivGuiManager& manager) {
    manager.setViewFactory("SERVER", [](KivViewContext& context) -> QWidget* {
        auto* view = new KivGateView;
        // The kind in the context picks the mode: "GATE" gives gates, anything else servers. It is
        // set before the first showing, when the tree is first filled.
        view->setMode(context.kind == "GATE" ? KivGateView::GateMode : KivGateView::ServerMode);
        return view;
    });
}
