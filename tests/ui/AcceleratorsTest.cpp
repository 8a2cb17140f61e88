/*
 * Checks how key presses are matched against accelerator entries and how a table installed for a
 * window turns presses into commands. The first test asks the matching function alone, row by row.
 * The others install a table for a main window, send presses to widgets and compare two records:
 * the command numbers that ran, and the keys that still reached a widget. A press shows up in one
 * record or the other, so together they tell whether the table took it. The table belongs to the
 * application, so it has to be cleared between tests.
 */
#include "ui/Accelerators.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ui::Accelerator;

// Without VirtKey an entry's key is a character, so the modifiers are judged by what they do to
// the typed character. With VirtKey they are compared exactly: Ctrl+Shift+F5 fails the Ctrl+F5
// entry because Shift is extra. The keypad modifier is the exception, since Qt sets it for the
// place of the key: Up still matches with it.
TEST(AcceleratorsTest, KeysMatchAsTheSystemsTablesHoldThem) {
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const auto alt = Qt::AltModifier;
    struct Case {
        // Flags, key and command number. The command is 1 in every row, as matching does not
        // depend on it here.
        Accelerator entry;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool matches;
    } cases[] = {
        // A virtual key wants exactly its modifiers.
        {{Accelerator::VirtKey | Accelerator::Control, 0x74, 1}, Qt::Key_F5, ctrl, true},
        {{Accelerator::VirtKey | Accelerator::Control, 0x74, 1}, Qt::Key_F5, {}, false},
        {{Accelerator::VirtKey | Accelerator::Control, 0x74, 1}, Qt::Key_F5, ctrl | shift, false},
        {{Accelerator::VirtKey, 0x74, 1}, Qt::Key_F5, {}, true},
        {{Accelerator::VirtKey, 0x74, 1}, Qt::Key_F5, alt, false},
        {{Accelerator::VirtKey, 0x26, 1}, Qt::Key_Up, Qt::KeypadModifier, true},
        {{Accelerator::VirtKey | Accelerator::Shift | Accelerator::Alt, 0x7B, 1},
         Qt::Key_F12,
         shift | alt,
         true},
        {{Accelerator::VirtKey, 0x1B, 1}, Qt::Key_Escape, {}, true},
        // Ctrl+A is the control character 1, which Shift does not change.
        {{Accelerator::Control, 1, 1}, Qt::Key_A, ctrl, true},
        {{Accelerator::Control, 1, 1}, Qt::Key_A, ctrl | shift, true},
        {{Accelerator::Control, 1, 1}, Qt::Key_A, {}, false},
        {{Accelerator::Control, 1, 1}, Qt::Key_A, ctrl | alt, false},
        {{Accelerator::Control, 1, 1}, Qt::Key_B, ctrl, false},
        // Alt+x is the character x typed with Alt: Shift would type another one.
        {{Accelerator::Alt, 'x', 1}, Qt::Key_X, alt, true},
        {{Accelerator::Alt, 'x', 1}, Qt::Key_X, alt | shift, false},
        {{Accelerator::Alt, 'x', 1}, Qt::Key_X, alt | ctrl, false},
        {{Accelerator::Alt, 'x', 1}, Qt::Key_X, {}, false},
        {{Accelerator::Alt, '1', 1}, Qt::Key_1, alt, true},
        {{Accelerator::VirtKey, 0x74, 1}, Qt::Key_F5, Qt::MetaModifier, false},
    };
    for (const Case& c : cases) {
        const QKeyEvent key(QEvent::KeyPress, c.key, c.modifiers);
        // The message names the entry and the press, since the line number is the same for every
        // row.
        EXPECT_EQ(ui::acceleratorMatches(c.entry, key), c.matches)
            << "flags " << int(c.entry.flags) << " key " << c.entry.key << " pressed " << c.key << " with "
            << c.modifiers.toInt();
    }
}

// A widget that counts the keys that reach it.
class KeyCounter : public QWidget {
public:
    using QWidget::QWidget;
    int keys = 0;

protected:
    // Accepting the event keeps Qt from passing it on to the parent widget, so a press counts at
    // the widget it was sent to.
    void keyPressEvent(QKeyEvent* event) override {
        ++keys;
        event->accept();
    }
};

// A main window with a focusable child, and the table cleared again when the case ends (the table is
// the application's).
class AcceleratorTranslationTest : public testing::Test {
protected:
    // The child is created by its member initializer, before show(), so it becomes visible
    // together with its parent.
    AcceleratorTranslationTest() {
        main.resize(200, 100);
        child->setFocusPolicy(Qt::StrongFocus);
        main.show();
    }
    // The handler in the table captures this, so the table must go before the fixture's members
    // do.
    ~AcceleratorTranslationTest() override { ui::setAccelerators(nullptr, {}, {}); }

    // Installs the table for the main window, replacing the one before. The handler records the
    // command number and returns true, so the order of ran is the order in which commands ran.
    void use(std::vector<Accelerator> table) {
        ui::setAccelerators(&main, std::move(table), [this](int id) {
            ran.push_back(id);
            return true;
        });
    }
    // Goes through QApplication, so application-wide event filters see the press before the widget
    // does. Delivery is finished on return, so the effects can be checked at once.
    static void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(widget, &event);
    }

    QWidget main;
    KeyCounter* child = new KeyCounter(&main);
    std::vector<int> ran;
};

// F5 fits both entry 10 and entry 11, and only the first one runs.
TEST_F(AcceleratorTranslationTest, AKeyOfTheTableRunsItsFirstEntrysCommandInsteadOfReachingTheWidget) {
    use({{Accelerator::VirtKey, 0x74, 10},
         {Accelerator::VirtKey, 0x74, 11},
         {Accelerator::Alt, 'x', 12},
         {Accelerator::VirtKey | Accelerator::Control, 0x74, 12}});
    press(child, Qt::Key_F5);
    press(child, Qt::Key_X, Qt::AltModifier);
    press(child, Qt::Key_F5, Qt::ControlModifier); // a second key of the same command
    EXPECT_EQ(ran, (std::vector<int>{10, 12, 12}));
    EXPECT_EQ(child->keys, 0);
    press(child, Qt::Key_F6);
    EXPECT_EQ(child->keys, 1);

    // A new table leaves nothing of the old one, and an empty one is none.
    use({{Accelerator::VirtKey, 0x75, 20}});
    // F5 is no longer in the table, so it reaches the child and raises its count to 2, while F6
    // now runs command 20.
    press(child, Qt::Key_F5);
    press(child, Qt::Key_F6);
    EXPECT_EQ(ran, (std::vector<int>{10, 12, 12, 20}));
    EXPECT_EQ(child->keys, 2);
    use({});
    press(child, Qt::Key_F6);
    EXPECT_EQ(child->keys, 3);
}

TEST_F(AcceleratorTranslationTest, KeysOfOtherWindowsOfTheExcludedWindowAndOfTheWindowsOwnShortcutsStay) {
    use({{Accelerator::VirtKey, 0x74, 10}});
    // It has no parent, so it is a window of its own and the main window's table leaves its keys
    // alone.
    KeyCounter other;
    other.show();
    press(&other, Qt::Key_F5);
    EXPECT_EQ(other.keys, 1);

    // A child of the main window, so its F5 would belong to the table if it were not excluded.
    auto excluded = std::make_unique<KeyCounter>(&main);
    ui::setNoAcceleratorWindow(excluded.get());
    press(excluded.get(), Qt::Key_F5);
    EXPECT_EQ(excluded->keys, 1);
    excluded.reset(); // gone: it is excluded no longer
    EXPECT_EQ(ui::noAcceleratorWindow(), nullptr);

    {
        // While a modal dialog is up, it has the keys.
        QDialog modal;
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        press(child, Qt::Key_F5);
        EXPECT_EQ(child->keys, 1);
    }

    // An enabled action of the focused widget with the same shortcut goes before the table; once
    // disabled, it gives the key back.
    QAction own(QStringLiteral("own"));
    own.setShortcut(QKeySequence(Qt::Key_F5));
    child->addAction(&own);
    press(child, Qt::Key_F5);
    // This covers all four F5 presses so far: the other window, the excluded one, the one under
    // the modal dialog and this one.
    EXPECT_TRUE(ran.empty());
    own.setEnabled(false);
    press(child, Qt::Key_F5);
    EXPECT_EQ(ran, std::vector<int>{10});
    child->removeAction(&own);
}

} // namespace
