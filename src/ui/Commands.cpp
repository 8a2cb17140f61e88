#include "ui/Commands.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QStatusTipEvent>

namespace ui {

int commandId(const QAction* action) {
    if (action == nullptr)
        return 0;
    bool ok = false;
    const int id = action->data().toInt(&ok);
    return ok ? id : 0;
}

void setCommandPrompt(QAction& action, const QString& promptAndTip) {
    const qsizetype feed = promptAndTip.indexOf('\n');
    action.setStatusTip(promptAndTip.left(feed));
    if (feed >= 0)
        action.setToolTip(promptAndTip.mid(feed + 1));
}

void CommandUi::setCheck(bool on) {
    action_.setCheckable(true);
    action_.setChecked(on);
}

Commands::Commands(QWidget* window, CommandHandler& handler)
    : QObject(window), window_(window), handler_(handler) {}

QAction* Commands::add(int id, const QString& text, const QKeySequence& shortcut) {
    if (QAction* existing = action(id))
        return existing;
    auto* created = new QAction(text, this);
    created->setData(id);
    if (!shortcut.isEmpty())
        created->setShortcut(shortcut);
    // The prompt of the button that ran the command gives way to what the command answers.
    connect(created, &QAction::triggered, this, [this, id] {
        showPrompt(QString());
        execute(id);
    });
    window_->addAction(created);
    actions_.emplace(id, created);
    return created;
}

QAction* Commands::action(int id) const {
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

bool Commands::execute(int id) {
    if (QAction* known = action(id)) {
        update(*known);
        if (!known->isEnabled())
            return false;
    } else {
        // A command that no menu shows, e.g. from the command language, is still subject to the handler.
        QAction probe;
        probe.setData(id);
        update(probe);
        if (!probe.isEnabled())
            return false;
    }
    return handler_.onCommand(id);
}

void Commands::update(int id) {
    if (QAction* known = action(id))
        update(*known);
}

void Commands::updateAll() {
    for (auto& [id, known] : actions_)
        update(*known);
}

void Commands::keepCurrentWhenIdle() {
    updateAll();
    if (keptCurrent_)
        return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        keptCurrent_ = true;
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { updateAll(); });
    }
}

void Commands::watchMenu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions()) {
            if (item->parent() == this)
                update(*item);
        }
    });
    // Where the menu itself tells its hovered item's prompt depends on how it was popped up; the window
    // hears of it here in any case, and its status bar is emptied again when the menu goes.
    connect(menu, &QMenu::hovered, this, [this](QAction* item) { showPrompt(item->statusTip()); });
    connect(menu, &QMenu::aboutToHide, this, [this] { showPrompt(QString()); });
}

void Commands::showPrompt(const QString& prompt) {
    if (window_ == nullptr)
        return;
    QStatusTipEvent tip(prompt);
    QCoreApplication::sendEvent(window_, &tip);
}

bool Commands::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip)
        return QCoreApplication::sendEvent(window_, event);
    return QObject::event(event);
}

void Commands::update(QAction& action) {
    CommandUi command(action);
    handler_.onUpdateCommand(command);
}

} // namespace ui
