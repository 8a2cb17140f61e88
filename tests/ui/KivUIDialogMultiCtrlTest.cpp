/*
 * Drives a dialog that has one row per core and one ON/OFF column per flag bit, using mouse clicks
 * on cells and buttons found by control id. A config object supplies names, flags and master names
 * and takes the flags back. The dialog edits its own copy: cell clicks and Clear change only that,
 * while Apply and OK write each core's flags and then call apply once. RecordingConfig logs these
 * writes, so a test can check both their order and their absence.
 */
#include "ui/KivUIDialogMultiCtrl.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::string>;

// Three cores of a target with a master, its slave and a core outside any group; records what the
// dialog writes.
struct RecordingConfig : ui::MultiCtrlConfig {
    // The bits 0x02, 0x04, 0x08 and 0x01 belong to columns 1 to 4 in that order. So 0x06 shows the
    // first two flags on, 0x0F all four and 0x00 none.
    std::vector<std::uint8_t> stored{0x06, 0x0F, 0x00};
    // An empty string marks a master, a name marks a slave of that core, and nullopt a core
    // outside any group.
    std::vector<std::optional<std::string>> masters{std::string(), std::string("T0"), std::nullopt};
    std::vector<std::string> calls;

    int count() override { return 3; }
    std::string name(int core) override { return "T" + std::to_string(core); }
    std::uint8_t getFlags(int core) override { return stored.at(static_cast<std::size_t>(core)); }
    // Only logs the write and leaves the stored flags as they were. The value is logged in
    // decimal, so 0x0D appears as 13.
    void setFlags(int core, std::uint8_t flags) override {
        calls.push_back("set " + std::to_string(core) + " " + std::to_string(flags));
    }
    int apply() override {
        calls.push_back("apply");
        return 1;
    }
    std::optional<std::string> masterName(int core) override {
        return masters.at(static_cast<std::size_t>(core));
    }
};

QTreeWidget* listOf(const QDialog& dialog) {
    return ui::findControl<QTreeWidget>(&dialog, 1557);
}

Cells row(const QDialog& dialog, int core) {
    Cells cells;
    const QTreeWidgetItem* item = listOf(dialog)->topLevelItem(core);
    for (int column = 0; column < 5; ++column)
        cells.push_back(item->text(column).toStdString());
    return cells;
}

// sendEvent delivers at once, so the effect can be checked on the next line. The release names the
// left button as its cause but lists no button as still held, as Qt reports a real one.
void leftClick(QWidget* widget, const QPoint& point) {
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A click in the middle of the cell, where the user sees it.
void clickCell(const QDialog& dialog, int core, int column) {
    QTreeWidget* list = listOf(dialog);
    const QRect cell = list->visualRect(list->model()->index(core, column));
    // A failed ASSERT leaves only this helper, not the calling test; the click is then not sent.
    ASSERT_TRUE(cell.isValid());
    // visualRect is in viewport coordinates, so the viewport has to receive the click, not the
    // list around it.
    leftClick(list->viewport(), cell.center());
}

void click(const QDialog& dialog, int id) {
    ui::findControl<QPushButton>(&dialog, id)->click();
}

} // namespace

TEST(MultiCtrlConfigTest, DefaultsDescribeFiveAnonymousCores) {
    ui::MultiCtrlConfig config;
    EXPECT_EQ(config.count(), 5);
    EXPECT_EQ(config.name(0), "CPU 0");
    EXPECT_EQ(config.name(4), "CPU 4");
    // An index beyond either end gives an empty name instead of a made-up one.
    EXPECT_EQ(config.name(5), "");
    EXPECT_EQ(config.name(-1), "");
    EXPECT_EQ(config.getFlags(3), 3);
    EXPECT_EQ(config.apply(), 1);
    EXPECT_EQ(config.masterName(0), std::nullopt);
}

TEST(KivUIDialogMultiCtrlTest, ShowsEachCoresFlagBitsInItsColumns) {
    ui::MultiCtrlConfig config;
    ui::KivUIDialogMultiCtrl dialog(config);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MultiCtrl"));
    QTreeWidget* list = listOf(dialog);
    ASSERT_NE(list, nullptr);
    const Cells headings{"CPU", "MGoCtrl", "MStopCtrl", "MBrkCtrl", "MResetCtrl"};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(list->headerItem()->text(column).toStdString(), headings[static_cast<std::size_t>(column)]);
        EXPECT_EQ(list->headerItem()->textAlignment(column), Qt::AlignCenter);
        EXPECT_EQ(list->columnWidth(column), 70);
    }
    // The default flags are the core's index: bit 0x01 is the last column, 0x02 the first flag column.
    const std::vector<Cells> rows{{"CPU 0", "OFF", "OFF", "OFF", "OFF"},
                                  {"CPU 1", "OFF", "OFF", "OFF", "ON"},
                                  {"CPU 2", "ON", "OFF", "OFF", "OFF"},
                                  {"CPU 3", "ON", "OFF", "OFF", "ON"},
                                  {"CPU 4", "OFF", "ON", "OFF", "OFF"}};
    // Checked before the rows are read, because row() uses the item pointer and topLevelItem
    // returns null for a missing row.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    for (int core = 0; core < 5; ++core)
        EXPECT_EQ(row(dialog, core), rows[static_cast<std::size_t>(core)]) << "core " << core;
    EXPECT_EQ(dialog.flags(), (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
}

TEST(KivUIDialogMultiCtrlTest, NamesTellMasterSlaveAndLoneCores) {
    RecordingConfig config;
    ui::KivUIDialogMultiCtrl dialog(config);
    EXPECT_EQ(row(dialog, 0), (Cells{"T0 (master)", "ON", "ON", "OFF", "OFF"}));
    EXPECT_EQ(row(dialog, 1), (Cells{"T1 (T0 slave)", "ON", "ON", "ON", "ON"}));
    EXPECT_EQ(row(dialog, 2), (Cells{"T2", "OFF", "OFF", "OFF", "OFF"}));
    // Opening the dialog only reads from the config.
    EXPECT_TRUE(config.calls.empty());
}

TEST(KivUIDialogMultiCtrlTest, ClicksToggleOnlyFlagCellsAndApplyWritesEveryCoreInOrder) {
    RecordingConfig config;
    ui::KivUIDialogMultiCtrl dialog(config);
    dialog.show();
    QTreeWidget* list = listOf(dialog);

    clickCell(dialog, 2, 0); // the name column is no switch
    EXPECT_EQ(row(dialog, 2), (Cells{"T2", "OFF", "OFF", "OFF", "OFF"}));
    clickCell(dialog, 2, 3);
    EXPECT_EQ(row(dialog, 2), (Cells{"T2", "OFF", "OFF", "ON", "OFF"}));
    EXPECT_EQ(dialog.flags()[2], 0x08);
    clickCell(dialog, 2, 3);
    EXPECT_EQ(row(dialog, 2), (Cells{"T2", "OFF", "OFF", "OFF", "OFF"}));
    EXPECT_EQ(dialog.flags()[2], 0x00);
    // Core 0 gains bit 0x01, from 0x06 to 0x07; the next click takes bit 0x02 from core 1, from
    // 0x0F to 0x0D.
    clickCell(dialog, 0, 4);
    clickCell(dialog, 1, 1);
    const QRect last = list->visualItemRect(list->topLevelItem(2));
    leftClick(list->viewport(), QPoint(100, last.bottom() + 20)); // below the rows
    EXPECT_EQ(dialog.flags(), (std::vector<std::uint8_t>{0x07, 0x0D, 0x00}));
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(config.calls.empty()); // nothing is written before Apply

    click(dialog, 1556);
    // Core 2 is written too, although its flags are back at their starting value.
    EXPECT_EQ(config.calls, (std::vector<std::string>{"set 0 7", "set 1 13", "set 2 0", "apply"}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST(KivUIDialogMultiCtrlTest, ClickFindsTheCellUnderItWhenTheListIsScrolled) {
    RecordingConfig config;
    ui::KivUIDialogMultiCtrl dialog(config);
    QTreeWidget* list = listOf(dialog);
    // Five columns of 70 pixels need 350, so the last one is reached only by scrolling. A lookup
    // that ignored the scroll offset would hit an earlier column.
    list->setFixedWidth(120); // narrower than its columns
    dialog.show();
    // The layout must be done before the scroll bar's range means anything.
    QApplication::processEvents();
    QScrollBar* bar = list->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    clickCell(dialog, 2, 4);
    EXPECT_EQ(row(dialog, 2), (Cells{"T2", "OFF", "OFF", "OFF", "ON"}));
}

TEST(KivUIDialogMultiCtrlTest, ClearTurnsEveryFlagOff) {
    RecordingConfig config;
    ui::KivUIDialogMultiCtrl dialog(config);
    click(dialog, 4);
    EXPECT_EQ(row(dialog, 0), (Cells{"T0 (master)", "OFF", "OFF", "OFF", "OFF"}));
    EXPECT_EQ(row(dialog, 1), (Cells{"T1 (T0 slave)", "OFF", "OFF", "OFF", "OFF"}));
    EXPECT_EQ(dialog.flags(), (std::vector<std::uint8_t>(3, 0)));
    EXPECT_TRUE(config.calls.empty());
}

TEST(KivUIDialogMultiCtrlTest, OkAppliesAndCancelLeavesTheCoresAlone) {
    RecordingConfig config;
    {
        ui::KivUIDialogMultiCtrl dialog(config);
        // The answer is set up before the dialog opens: it switches a flag on and then presses
        // Cancel, so there is a change to throw away.
        ui::Responder::instance().answerDialog([](QDialog& shown) {
            clickCell(shown, 2, 2);
            click(shown, 2);
        });
        EXPECT_EQ(ui::execModal(dialog), QDialog::Rejected);
    }
    // Checked after the dialog is destroyed, so a write on closing would show as well.
    EXPECT_TRUE(config.calls.empty());
    {
        ui::KivUIDialogMultiCtrl dialog(config);
        ui::Responder::instance().answerDialog([](QDialog& shown) {
            clickCell(shown, 2, 2);
            click(shown, 1);
        });
        EXPECT_EQ(ui::execModal(dialog), QDialog::Accepted);
    }
    // The click on column 2 set bit 0x04 of core 2; the other two cores go back with their
    // starting values, 6 and 15.
    EXPECT_EQ(config.calls, (std::vector<std::string>{"set 0 6", "set 1 15", "set 2 4", "apply"}));
}
