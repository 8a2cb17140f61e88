/*
 * Checks four controls: a combo box with a history, a line that hands over its characters, a
 * coloured edit and a list that shortens its cells. Keys are sent as events straight to the widget
 * under test, so no keyboard focus is needed and the outcome can be read right after. The history
 * tests supply their own load and save functions over a vector, which shows what the combo box
 * expects of them. The list test records each cell as it is drawn, because the shortened text
 * exists only while painting.
 */
#include "ui/CComboBoxHist.h"
#include "ui/CEditColored.h"
#include "ui/CListViewEx.h"
#include "ui/CToggleLine.h"
#include "ui/Colour.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// From the top of the list down, so the newest entry comes first.
std::vector<std::string> entries(const ui::CComboBoxHist& box) {
    std::vector<std::string> all;
    for (int i = 0; i < box.count(); ++i)
        all.push_back(box.itemText(i).toStdString());
    return all;
}

// The text stays empty for keys that type nothing, such as Delete or Right. Only the press is
// sent, no release.
void key(QWidget* widget, int code, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Types the text into the widget key by key, as the keyboard would (letters, digits, '.', '[' and ']').
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // Qt has one key code for both cases of a letter, so the code comes from the lower-case
        // form and the event's text keeps the case: 'A' is sent as Key_A with the text "A".
        const char lower = c.toLower().toLatin1();
        // A character outside the cases below keeps this code, and its text is still sent.
        int code = Qt::Key_unknown;
        if (lower >= 'a' && lower <= 'z')
            code = Qt::Key_A + (lower - 'a');
        else if (lower >= '0' && lower <= '9')
            code = Qt::Key_0 + (lower - '0');
        else if (c == '.')
            code = Qt::Key_Period;
        else if (c == '[')
            code = Qt::Key_BracketLeft;
        else if (c == ']')
            code = Qt::Key_BracketRight;
        key(widget, code, QString(c));
    }
}

} // namespace

TEST(CComboBoxHistTest, NewestEntryGoesOnTopAndCaseMatters) {
    ui::CComboBoxHist box;
    box.addEntry("abc");
    box.addEntry("ABC");
    EXPECT_EQ(entries(box), (std::vector<std::string>{"ABC", "abc"}));
    // An entry already in the list moves to the top instead of appearing twice.
    box.addEntry("abc");
    EXPECT_EQ(entries(box), (std::vector<std::string>{"abc", "ABC"}));
    // The list stays as it is, since "abc" is on top already, but the typed text still gives way
    // to the entry.
    box.setEditText(QStringLiteral("typing"));
    box.addEntry("abc");
    EXPECT_EQ(entries(box), (std::vector<std::string>{"abc", "ABC"}));
    EXPECT_EQ(box.getText(), "abc");
    // An empty entry is not taken.
    box.addEntry("");
    EXPECT_EQ(box.count(), 2);
}

// In a dialog, Return takes exactly what was typed: an entry that begins with it is offered in a list, not
// filled in; an entry that differs in case only is not offered at all. Return in the list with an entry
// chosen there takes that entry.
TEST(CComboBoxHistTest, ReturnTakesWhatWasTypedAndAnOfferedEntryOnlyWhenChosen) {
    struct Case {
        const char* typed;
        bool offered;
        bool choose;
        const char* taken;
    };
    // "channels" begins "channels[1]", so the list opens, yet Return keeps what was typed. "A.elf"
    // differs from "a.elf" only in case, so nothing is offered. For "chan" the offered row is
    // chosen and replaces the text.
    for (const Case& c : {Case{"channels", true, false, "channels"}, Case{"A.elf", false, false, "A.elf"},
                          Case{"chan", true, true, "channels[1]"}}) {
        SCOPED_TRACE(c.typed);
        QDialog dialog;
        auto* box = new ui::CComboBoxHist(&dialog);
        box->addItem(QStringLiteral("channels[1]"));
        box->addItem(QStringLiteral("a.elf"));
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        // Return that reaches the dialog clicks this button and accepts, so the dialog's result
        // tells whether the key got that far.
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(box);
        layout->addWidget(ok);
        dialog.show();
        // A Qt combo box selects the first item added to it, so the edit is emptied to hold
        // nothing but the typed text.
        box->setEditText(QString());
        typeText(box->lineEdit(), QString::fromLatin1(c.typed));
        QAbstractItemView* offer = box->completer()->popup();
        EXPECT_EQ(offer->isVisible(), c.offered);
        EXPECT_EQ(box->currentText(), QString::fromLatin1(c.typed)) << "nothing is filled in";
        if (c.choose)
            offer->setCurrentIndex(offer->model()->index(0, 0));
        // An open list has the keyboard, so Return goes to it, otherwise to the edit. The cast
        // gives both branches one pointer type.
        key(c.offered ? static_cast<QWidget*>(offer) : box->lineEdit(), Qt::Key_Return, QStringLiteral("\r"));
        // With a row chosen, the first Return is used up by the list and the dialog stays open; a
        // second one in the edit accepts it. Without a choice, one Return does.
        if (c.choose) {
            EXPECT_EQ(dialog.result(), 0) << "choosing in the list only takes the entry";
            key(box->lineEdit(), Qt::Key_Return, QStringLiteral("\r"));
        }
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        EXPECT_EQ(box->currentText(), QString::fromLatin1(c.taken));
    }
}

TEST(CComboBoxHistTest, TrimsToTheLimitOnlyWhenSaved) {
    ui::CComboBoxHist unsaved;
    for (int i = 0; i < 11; ++i)
        unsaved.addEntry("e" + std::to_string(i));
    EXPECT_EQ(unsaved.count(), 11);

    std::vector<std::string> stored;
    ui::CComboBoxHist saved;
    // Called with the number of entries, the index of one and its text. Resizing to the same count
    // each time keeps the entries already stored. With count 0 there is no element to write, so
    // the index must not be used.
    saved.setSaveFunction([&stored](int& count, int index, std::string& text) {
        stored.resize(static_cast<std::size_t>(count));
        if (count > 0)
            stored[static_cast<std::size_t>(index)] = text;
        return true;
    });
    for (int i = 0; i < 11; ++i)
        saved.addEntry("e" + std::to_string(i));
    // Eleven entries went in with e10 on top, so ten are left and index 9 holds e1.
    EXPECT_EQ(saved.count(), 10);
    EXPECT_EQ(saved.itemText(9).toStdString(), "e1"); // e0, the oldest, went
    saved.setEditText(QStringLiteral("typed"));
    // With true the text in the edit is saved as well, as the top entry. The size stays at ten, so
    // an older entry makes room.
    saved.saveHistory(true);
    ASSERT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored.front(), "typed");
}

TEST(CComboBoxHistTest, SavingAnEmptyHistoryCallsTheSaveFunctionOnceWithCountZero) {
    ui::CComboBoxHist box;
    std::vector<std::pair<int, int>> calls;
    box.setSaveFunction([&calls](int& count, int index, std::string& text) {
        EXPECT_TRUE(text.empty());
        calls.emplace_back(count, index);
        return true;
    });
    // The one call with count 0 lets a save function like the one in the test above empty its
    // store.
    box.saveHistory(false);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST(CComboBoxHistTest, LoadsStoredEntriesSkippingEmptyOnes) {
    const std::vector<std::string> store = {"", "first", "", "second"};
    ui::CComboBoxHist box;
    box.setEditText(QStringLiteral("old"));
    box.loadHistory(); // no load function: the edit text is emptied
    EXPECT_EQ(box.currentText(), QString());
    // The function tells the number of entries on the call for index 0. It reads the vector
    // without a bounds check, so it relies on later indexes staying below that count, here 4.
    box.setLoadFunction([&store](int& count, int index, std::string& text) {
        if (index == 0)
            count = static_cast<int>(store.size());
        text = store[static_cast<std::size_t>(index)];
        return true;
    });
    box.loadHistory();
    // The stored order is kept: "first" stays on top, unlike with addEntry, where the later one
    // would be. The top entry also goes into the edit.
    EXPECT_EQ(entries(box), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(box.getText(), "first");
}

TEST(CToggleLineTest, HandsAcceptedCharactersToItsOwnerAndNeverEdits) {
    ui::CToggleLine line;
    line.setText(QStringLiteral("0101"));
    std::string seen;
    // Only these characters reach the callback, so 'q' is dropped.
    line.setChars("01xX ");
    line.setCallback([&seen](char c) { seen += c; });
    line.setCursorPosition(1);
    key(&line, Qt::Key_1, QStringLiteral("1"));
    key(&line, Qt::Key_X, QStringLiteral("x"));
    key(&line, Qt::Key_Q, QStringLiteral("q"));
    key(&line, Qt::Key_Space, QStringLiteral(" "));
    key(&line, Qt::Key_Delete);
    key(&line, Qt::Key_Backspace, QStringLiteral("\b"));
    key(&line, Qt::Key_Insert);
    key(&line, Qt::Key_Right);
    // Delete, Backspace and Insert add nothing here and leave the text alone. The typed characters
    // do not move the caret either: it goes from 1 to 2 by the Right key alone.
    EXPECT_EQ(seen, "1x ");
    EXPECT_EQ(line.text(), QStringLiteral("0101"));
    EXPECT_EQ(line.cursorPosition(), 2); // caret movement still works
}

TEST(CEditColoredTest, SetTextColorReturnsThePreviousAndPaintsWithIt) {
    ui::CEditColored edit;
    EXPECT_EQ(edit.getTextColor(), 0u);
    EXPECT_EQ(edit.setTextColor(0x0000FF), 0u);
    // The low byte is red, so 0x0000FF is full red and not blue.
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(ui::toQColor(edit.getBackColor()), edit.palette().color(QPalette::Base));
}

namespace {

// What one cell was drawn with: the text as shown, which may be shortened, and the alignment flags
// in use.
struct DrawnCell {
    int column;
    QString text;
    int flags;
};

// Records what the list passes to drawCellText and then draws as usual, so painting is not
// changed. Each repaint appends to cells; nothing clears it.
class RecordingList : public ui::CListViewEx {
public:
    std::vector<DrawnCell> cells;

protected:
    void drawCellText(ui::Dc& dc, QTreeWidgetItem* item, int column, const QString& text, const QRect& rect,
                      int flags) override {
        cells.push_back({column, text, flags});
        CListViewEx::drawCellText(dc, item, column, text, rect, flags);
    }
};

} // namespace

TEST(CListViewExTest, ANarrowColumnShowsTheFirstCharactersAndDotsLeftAligned) {
    RecordingList list;
    list.setColumnCount(2);
    list.header()->resizeSection(0, 200);
    list.header()->resizeSection(1, 50);
    auto* item =
        new QTreeWidgetItem(&list, QStringList{QStringLiteral("name"), QStringLiteral("0123456789ABCDEF")});
    item->setTextAlignment(1, Qt::AlignRight);
    auto* fits = new QTreeWidgetItem(&list, QStringList{QStringLiteral("x"), QStringLiteral("7")});
    fits->setTextAlignment(1, Qt::AlignRight);
    list.resize(300, 200);
    // Paints the list at once, without waiting for the event loop.
    list.grab();
    // Cells come row by row, two to a row: index 1 is the long value and index 3 the "7". More
    // than four are fine, as a further paint adds its own.
    ASSERT_GE(list.cells.size(), 4u);
    const DrawnCell& narrow = list.cells[1];
    EXPECT_EQ(narrow.column, 1);
    EXPECT_TRUE(narrow.text.endsWith(QStringLiteral("...")));
    // Without its three dots the text must be the beginning of the full value, and at least one
    // character of it has to be left.
    EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").startsWith(narrow.text.chopped(3)));
    EXPECT_GE(narrow.text.size(), 4);
    // The item asks for right alignment, which a shortened cell gives up so that its first
    // characters show; the "7" fits and keeps it.
    EXPECT_TRUE(narrow.flags & Qt::AlignLeft);
    EXPECT_EQ(list.cells[3].text, QStringLiteral("7"));
    EXPECT_TRUE(list.cells[3].flags & Qt::AlignRight);

    const QFontMetrics metrics(list.font());
    // Even a width of 1, too small for any letter, leaves the first character and the dots.
    EXPECT_EQ(ui::CListViewEx::shortenText(metrics, QStringLiteral("WWWW"), 1), QStringLiteral("W..."));
}
