#include "ui/Accelerators.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <utility>

namespace ui {

namespace {

int qtKeyOf(std::uint16_t virtualKey) {
    static const std::pair<std::uint16_t, int> keys[] = {
        {0x1B, Qt::Key_Escape}, {0x21, Qt::Key_PageUp}, {0x22, Qt::Key_PageDown},
        {0x23, Qt::Key_End},    {0x24, Qt::Key_Home},   {0x25, Qt::Key_Left},
        {0x26, Qt::Key_Up},     {0x27, Qt::Key_Right},  {0x28, Qt::Key_Down}};
    for (const auto& [vk, qt] : keys)
        if (vk == virtualKey)
            return qt;
    if (virtualKey >= 0x70 && virtualKey <= 0x7B)
        return Qt::Key_F1 + (virtualKey - 0x70);
    return 0;
}

// Whether an enabled shortcut of the widget or a window around it is the key: the framework's own keys
// come before the table.
bool ownShortcut(QWidget* widget, const QKeyEvent& key) {
    const QKeySequence pressed(key.keyCombination());
    for (QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
        for (const QAction* action : up->actions())
            if (action->isEnabled() && action->shortcuts().contains(pressed))
                return true;
        if (up->isWindow())
            break;
    }
    return false;
}

// The program's pre-translation, as an event filter of the application: it sees every key press before
// the widget it is for, and after the shortcuts of the windows had their turn.
class Translation : public QObject {
public:
    static Translation& instance() {
        static Translation* translation = [] {
            auto* made = new Translation;
            made->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *translation;
    }

    QPointer<QWidget> mainWindow;
    std::vector<Accelerator> table;
    std::function<bool(int)> run;
    QPointer<QWidget> excluded;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || table.empty() || mainWindow == nullptr || !run ||
            !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A modal dialog, a menu or a window of its own takes its keys itself.
        if (widget->window() != mainWindow || QApplication::activeModalWidget() != nullptr)
            return false;
        if (excluded != nullptr && (widget == excluded || excluded->isAncestorOf(widget)))
            return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (ownShortcut(widget, key))
            return false;
        for (const Accelerator& entry : table)
            if (acceleratorMatches(entry, key)) {
                run(entry.command);
                return true;
            }
        return false;
    }
};

} // namespace

bool acceleratorMatches(const Accelerator& accelerator, const QKeyEvent& key) {
    const Qt::KeyboardModifiers held = key.modifiers() & ~Qt::KeypadModifier;
    if (held & Qt::MetaModifier)
        return false;
    const bool control = held & Qt::ControlModifier;
    const bool shift = held & Qt::ShiftModifier;
    const bool alt = held & Qt::AltModifier;
    const std::uint8_t flags = accelerator.flags;
    const bool wantAlt = flags & Accelerator::Alt;
    if (flags & Accelerator::VirtKey)
        return key.key() == qtKeyOf(accelerator.key) && control == bool(flags & Accelerator::Control) &&
               shift == bool(flags & Accelerator::Shift) && alt == wantAlt;
    if (flags & Accelerator::Control) {
        // A control character: Shift gives the same one.
        if (accelerator.key < 1 || accelerator.key > 26)
            return false;
        return control && alt == wantAlt && key.key() == Qt::Key_A + accelerator.key - 1;
    }
    if (!wantAlt || !alt || control)
        return false;
    // The character typed with Alt: a letter as given (Shift would make another one); any other character
    // is reached with whatever Shift it needs.
    const QChar character(accelerator.key);
    if (character.isLetter())
        return !shift && key.key() == character.toUpper().unicode();
    return key.key() == character.unicode();
}

void setAccelerators(QWidget* mainWindow, std::vector<Accelerator> table, std::function<bool(int)> run) {
    Translation& translation = Translation::instance();
    translation.mainWindow = mainWindow;
    translation.table = std::move(table);
    translation.run = std::move(run);
}

void setNoAcceleratorWindow(QWidget* window) {
    Translation::instance().excluded = window;
}

QWidget* noAcceleratorWindow() {
    return Translation::instance().excluded;
}

bool isMenuKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers held = key.modifiers();
    return (held & Qt::AltModifier) != 0 && (held & Qt::ControlModifier) == 0;
}

} // namespace ui
