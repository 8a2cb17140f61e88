// The memory mapper window under the offscreen platform over the 80186 memory layer and the simulated
// emulator: list selections, the bar's clicks and the mapping buttons, checked against the emulator's
// mapper image.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <memory>

#include "HotKeyProbe.h"
#include "KivView/KivMapper.h"
#include "MapperRig.h"
#include "ui/DialogControls.h"

namespace {

// Drives a shown KivMapper with sent events and button clicks, then compares the list's texts and
// selection with the runs that reached the rig. The fixture joins the view's model to a MapperRig
// and ticks once, so a test starts with the map already read. A run holds the first address, the
// length in blocks of 256 bytes, and 0 for emulator or 1 for user memory. Changes made directly in
// rig.memory show in the list after the next tick.
class KivMapperGuiTest : public ::testing::Test {
protected:
    KivMapperGuiTest() : view(std::make_unique<KivMapper>()), rig(&view->model()) {
        view->resize(500, 400);
        view->show();
        QApplication::processEvents();
        // Memory changed since the view started: its next tick reads the map.
        rig.state.change(KivState::MEMORY_STATE);
        view->tick();
    }
    // Members are destroyed in reverse order, the rig before the view, so the gate is disconnected
    // here while both still exist.
    ~KivMapperGuiTest() override { view->dataSrcGate().disconnect(); }

    void mouse(QEvent::Type type, QPoint at) {
        // A release carries no held button, as in Qt's own events; sendEvent delivers at once, so
        // a check can follow directly.
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    QListWidget* list() { return ui::findControl<QListWidget>(view.get(), KivMapper::idList); }
    void press(int id) { ui::findControl<QAbstractButton>(view.get(), id)->click(); }
    // The middle of a row's band on the bar.
    QPoint onBar(int row, int rows) {
        const QRect b = view->barRect();
        // The middle lies at (2 * row + 1) / (2 * rows) of the height: row 3 of 16 gives 7/32.
        // Multiplying before dividing keeps the integer arithmetic from losing the fraction.
        return {b.center().x(), b.top() + (2 * row + 1) * b.height() / (2 * rows)};
    }
    std::vector<int> selectedRows() {
        std::vector<int> rows;
        for (const QModelIndex& index : list()->selectionModel()->selectedIndexes())
            rows.push_back(index.row());
        // Qt promises no order for the selected indexes, so they are sorted before tests compare
        // them with a fixed list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Declared before the rig because the rig's constructor takes the address of this view's
    // model.
    std::unique_ptr<KivMapper> view;
    MapperRig rig;
};

TEST_F(KivMapperGuiTest, MapToIceSendsOneRunPerChangeAndShowsTheNewRows) {
    ASSERT_EQ(list()->count(), 16);
    EXPECT_EQ(list()->item(0)->text(), "00000 - 0FFFF\tUSR") << "read on the timer";
    list()->item(0)->setSelected(true);
    list()->item(2)->setSelected(true);
    press(KivMapper::idMapToIce);
    // Neighbouring blocks with the same mapping share a run: 0x30000 to 0xFFFFF is 0xD0000 bytes,
    // hence 0xD00 blocks.
    EXPECT_EQ(rig.runs(),
              (std::vector<MapperRig::Run>{
                  {0x00000, 0x100, 0}, {0x10000, 0x100, 1}, {0x20000, 0x100, 0}, {0x30000, 0xD00, 1}}));
    EXPECT_EQ(list()->item(2)->text(), "20000 - 2FFFF\tICE");
    EXPECT_TRUE(selectedRows().empty());

    press(KivMapper::idSelectAll);
    EXPECT_EQ(selectedRows().size(), 16u);
    press(KivMapper::idMapToUser);
    EXPECT_EQ(rig.runs(), (std::vector<MapperRig::Run>{{0x00000, 0x1000, 1}}));
}

TEST_F(KivMapperGuiTest, TheBarSelectsRowsAndADoubleClickSplitsAMixedOne) {
    mouse(QEvent::MouseButtonPress, onBar(3, 16));
    mouse(QEvent::MouseButtonRelease, onBar(3, 16));
    EXPECT_EQ(selectedRows(), (std::vector<int>{3}));
    const QRect b = view->barRect();
    mouse(QEvent::MouseButtonPress, {b.center().x(), b.top() - 2});
    EXPECT_EQ(selectedRows(), (std::vector<int>{3})) << "a click above the bar selects nothing";
    mouse(QEvent::MouseButtonPress, {b.center().x(), b.bottom() + 3});
    EXPECT_EQ(selectedRows(), (std::vector<int>{3})) << "nor one below it";

    // A single block of 256 bytes inside row 1 changes, which is enough to make the whole row
    // mixed.
    ASSERT_EQ(rig.memory.changeAttr(0x18000, 0x180FF, KIV_ATTR_USER | KIV_ATTR_KIV, KIV_ATTR_KIV), 1);
    view->tick();
    EXPECT_EQ(list()->item(1)->text(), "10000 - 1FFFF\tmix");
    mouse(QEvent::MouseButtonDblClick, onBar(1, 16));
    EXPECT_EQ(list()->count(), 32) << "split into rows of 32K";
    // The radio buttons' ids follow the resolution, and each step halves the row size: + 1 is 32K
    // and + 8 is 256 bytes, which gives the 4096 rows below.
    EXPECT_TRUE(ui::findControl<QRadioButton>(view.get(), KivMapper::idResolution64K + 1)->isChecked());
    EXPECT_EQ(list()->currentRow(), 2) << "the first of the two rows that split it";

    // A double click on a whole row toggles it.
    mouse(QEvent::MouseButtonDblClick, onBar(0, 32));
    EXPECT_EQ(list()->item(0)->text(), "00000 - 07FFF\tICE");
    EXPECT_EQ(list()->count(), 32);

    press(KivMapper::idResolution64K + 8);
    EXPECT_EQ(list()->count(), 4096);
    EXPECT_EQ(list()->item(4095)->text(), "FFF00 - FFFFF\tUSR");
}

TEST_F(KivMapperGuiTest, HotKeysGoToTheMainWindowFirstAndEveryOtherKeyToTheView) {
    // Imitates Qt's delivery of a key: first a ShortcutOverride, set to ignored because a new
    // event starts out accepted, then the KeyPress.
    const auto selectAll = [&] {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier);
        override.ignore();
        QApplication::sendEvent(list(), &override);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(list(), &press);
    };
    QMainWindow main;
    view->setParent(&main);
    expectHotKeyRunsTheMainWindowsCommand(main, *ui::findControl<QLineEdit>(view.get(), KivMapper::idLow));
    int triggered = 0;
    QAction command(QStringLiteral("probe"));
    command.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QObject::connect(&command, &QAction::triggered, [&] { ++triggered; });
    main.addAction(&command);
    selectAll();
    EXPECT_EQ(triggered, 1);
    EXPECT_TRUE(selectedRows().empty()) << "the list did not take the key";

    // Without the binding, and without a main window, the list takes it.
    main.removeAction(&command);
    selectAll();
    EXPECT_EQ(selectedRows().size(), 16u);
    // Emptied so that the sixteen rows selected next can only come from the second key press.
    list()->clearSelection();
    // This also takes the view back from main, which would otherwise delete its child at the end
    // of the test although the unique_ptr owns it.
    view->setParent(nullptr);
    selectAll();
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(selectedRows().size(), 16u);
}

} // namespace
