#include "ui/parts/HotKeyFilter.h"

#include <QAction>
#include <QKeyEvent>

#include "ui/Commands.h"

namespace {

// The enabled command of the main window that the key is bound to, or null.
QAction* boundCommand(QWidget* form, const QKeyEvent& key) {
    QWidget* main = form->window();
    if (main == form)
        return nullptr;
    const QKeySequence pressed(key.keyCombination());
    for (QAction* action : main->actions()) {
        if (!action->isEnabled())
            continue;
        for (const QKeySequence& shortcut : action->shortcuts())
            if (shortcut == pressed)
                return action;
    }
    return nullptr;
}

} // namespace

HotKeyFilter::HotKeyFilter(QWidget* form, std::function<bool(int id)> ownCommand)
    : QObject(form), form_(form), ownCommand_(std::move(ownCommand)) {
    form->installEventFilter(this);
    for (QWidget* control : form->findChildren<QWidget*>())
        control->installEventFilter(this);
}

bool HotKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    QAction* command = boundCommand(form_, *static_cast<QKeyEvent*>(event));
    if (command == nullptr)
        return QObject::eventFilter(watched, event);
    // The key arrives as a key press, where the command runs once; the window's own shortcut handling
    // is kept out so that it does not run twice.
    event->accept();
    if (event->type() == QEvent::KeyPress && !(ownCommand_ && ownCommand_(ui::commandId(command))))
        command->trigger();
    return true;
}
