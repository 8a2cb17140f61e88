/*
 * Checks the model behind the performance analysis settings dialog without a real view. The model
 * edits the ranges and pass count of the engine that PrfAnlWorld supplies, and calls back into a
 * host that here only records. Tests act through the dialog or directly on the engine, then
 * compare the row texts, the message boxes, the recorded host calls and the engine's own state.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "KivTrace/perf/KivPerfAnlDlgModel.h"
#include "PrfAnlWorld.h"

namespace {

// Nothing here is reset, so an expected count or list covers all calls since the fixture was
// built, from every dialog sharing the host.
class RecordingDlgHost final : public KivPerfAnlDlgHost {
public:
    int redraws = 0;
    int focused = 0;
    std::vector<std::pair<std::string, std::uint32_t>> shown;
    void redrawView() override { ++redraws; }
    void focusName() override { ++focused; }
    void showAddress(const std::string& pattern, std::uint32_t address) override {
        shown.emplace_back(pattern, address);
    }
};

struct DlgFixture : ::testing::Test, PrfAnlWorld {
    RecordingDlgHost host;

    DlgFixture() {
        // The ends are the last address inside a range, not one past it. The isr addresses need
        // five hex digits, so the rows show both a padded address (0100) and a longer one (12300).
        eval.symbols = {{"main", 0x100}, {"main_end", 0x1FF}, {"isr", 0x12300}, {"isr_end", 0x123FF}};
    }
    // Flattens each row into one string so a whole list compares at once; a leading "+" marks an
    // enabled range and "-" a disabled one.
    static std::vector<std::string> texts(const KivPerfAnlDlgModel& dlg) {
        std::vector<std::string> out;
        for (const KivPerfAnlDlgModel::Row& r : dlg.rows())
            out.push_back(std::string(r.enabled ? "+" : "-") + r.name + "|" + r.range + "|" + r.expressions);
        return out;
    }
};

TEST_F(DlgFixture, RowsTitleAndOneDialogAtATime) {
    std::string error;
    ASSERT_TRUE(engine.addRange("main", "main", "main_end", true, error));
    ASSERT_TRUE(engine.addRange("isr", "isr", "isr_end", true, error));
    engine.disableRange("isr");
    EXPECT_FALSE(KivPerfAnlDlgModel::isOpen());
    {
        // The inner block matters: isOpen() turns false again only when this dialog is destroyed
        // at its end.
        KivPerfAnlDlgModel dlg(engine, host, "Demo:PerformanceAnalysis");
        EXPECT_TRUE(KivPerfAnlDlgModel::isOpen());
        EXPECT_EQ(dlg.title(), "Demo:PerformanceAnalysisSettings");
        EXPECT_EQ(texts(dlg), (std::vector<std::string>{"+main|0100 - 01FF|[\"main\" - \"main_end\"]",
                                                        "-isr|12300 - 123FF|[\"isr\" - \"isr_end\"]"}));
        EXPECT_EQ(dlg.method(), KivPerfAnlDlgModel::RealTime);
        EXPECT_FALSE(dlg.passesEditable());
        EXPECT_EQ(dlg.selected(), -1);
        EXPECT_FALSE(dlg.canChange());
        EXPECT_TRUE(dlg.canClearAll());
    }
    EXPECT_FALSE(KivPerfAnlDlgModel::isOpen());
    // Set before the next dialog is built, because the starting method follows from the engine's
    // pass count: 4 passes give Statistical.
    engine.setPasses(4);
    KivPerfAnlDlgModel plain(engine, host, "Performance");
    EXPECT_EQ(plain.title(), "Performance");
    EXPECT_EQ(plain.method(), KivPerfAnlDlgModel::Statistical);
    EXPECT_EQ(plain.passes(), 4);
}

TEST_F(DlgFixture, AddReplaceChangeDeleteAndClear) {
    KivPerfAnlDlgModel dlg(engine, host, "Demo:PerformanceAnalysis");
    EXPECT_FALSE(dlg.canAdd());
    dlg.setFields("main", "main", "main_end");
    EXPECT_TRUE(dlg.canAdd());
    EXPECT_FALSE(dlg.canReplace());
    dlg.add();
    // Differs from the existing name only in case, which still counts as a duplicate: no row is
    // added and the focus goes back to the name field.
    dlg.setFields("MAIN", "isr", "isr_end");
    dlg.add();
    EXPECT_EQ(boxes.back().text, "Range with name \"MAIN\" is already defined");
    EXPECT_EQ(boxes.back().icon, platform::MessageIcon::Warning);
    EXPECT_EQ(host.focused, 1);
    ASSERT_EQ(dlg.rows().size(), 1u);
    dlg.setFields("isr", "isr", "isr_end");
    dlg.add();
    ASSERT_EQ(dlg.rows().size(), 2u);
    // Two successful adds make two redraws; the refused "MAIN" caused none.
    EXPECT_EQ(host.redraws, 2);

    // Replacing with an end below the start plus the minimum size.
    dlg.select(1);
    EXPECT_TRUE(dlg.canReplace());
    // The end is just one above isr's start of 0x12300. The refusal must leave the old row whole,
    // hence the check for 123FF below.
    dlg.setFields("isr", "isr", "0x12301");
    dlg.replace();
    EXPECT_EQ(boxes.back().text, "Range \"isr\" is too small or have incorrect address boundaries");
    EXPECT_EQ(dlg.rows()[1].range, "12300 - 123FF");
    dlg.setFields("uart", "0x400", "0x4FF");
    dlg.replace();
    EXPECT_EQ(dlg.rows()[1].name, "uart");
    EXPECT_EQ(dlg.rows()[1].range, "0400 - 04FF");

    dlg.select(0);
    // Copies the selected row back into the fields, replacing the uart values. They get the
    // expressions as entered, "main" rather than 0x100.
    dlg.change();
    EXPECT_EQ(dlg.name(), "main");
    EXPECT_EQ(dlg.from(), "main");
    EXPECT_EQ(dlg.to(), "main_end");

    // Deleting the last row moves the selection up; the first keeps its place.
    dlg.select(1);
    dlg.remove();
    EXPECT_EQ(dlg.rows().size(), 1u);
    EXPECT_EQ(dlg.selected(), 0);
    dlg.remove();
    EXPECT_EQ(dlg.selected(), -1);
    EXPECT_EQ(engine.rangeCount(), 0u);

    dlg.setFields("a", "0x100", "0x1FF");
    dlg.add();
    // The queued No serves only the first clearAll(); the second finds no queued answer and goes
    // through.
    answers = {platform::AnswerNo};
    dlg.clearAll();
    EXPECT_EQ(boxes.back().text, "Clear all settings.\nAre you sure ?");
    EXPECT_EQ(dlg.rows().size(), 1u);
    dlg.clearAll();
    EXPECT_TRUE(dlg.rows().empty());
    EXPECT_FALSE(dlg.canClearAll());
}

TEST_F(DlgFixture, ViewAtAlternatesStartAndEnd) {
    std::string error;
    ASSERT_TRUE(engine.addRange("main", "main", "main_end", true, error));
    KivPerfAnlDlgModel dlg(engine, host, "Demo:PerformanceAnalysis");
    dlg.select(0);
    dlg.viewAt();
    dlg.viewAt();
    dlg.viewAt();
    // Three calls showed start, end, start, so the next would show the end, 0x1FF. The reset makes
    // it begin at 0x100 again.
    dlg.resetViewAt();
    dlg.viewAt();
    using Shown = std::vector<std::pair<std::string, std::uint32_t>>;
    EXPECT_EQ(host.shown,
              (Shown{{"Demo:*", 0x100}, {"Demo:*", 0x1FF}, {"Demo:*", 0x100}, {"Demo:*", 0x100}}));
    // With no "Demo:" prefix in the title, the address pattern is a bare "*" instead of "Demo:*".
    KivPerfAnlDlgModel plain(engine, host, "Performance");
    plain.select(0);
    plain.viewAt();
    EXPECT_EQ(host.shown.back().first, "*");
}

TEST_F(DlgFixture, TogglingMethodsPassesAndRefill) {
    std::string error;
    ASSERT_TRUE(engine.addRange("main", "main", "main_end", true, error));
    KivPerfAnlDlgModel dlg(engine, host, "Demo:PerformanceAnalysis");
    dlg.select(0);
    dlg.toggle(0);
    EXPECT_FALSE(dlg.rows()[0].enabled);
    EXPECT_EQ(engine.enabledCount(), 0u);
    dlg.toggle(dlg.selected());
    EXPECT_TRUE(dlg.rows()[0].enabled);
    // The range is already enabled, so this adds no redraw to the two from the toggles.
    dlg.setEnabled(true);
    EXPECT_EQ(host.redraws, 2);
    dlg.setEnabled(false);
    EXPECT_EQ(engine.enabledCount(), 0u);

    // Choosing Statistical only opens the pass count for editing; the engine stays at 1 until
    // setPasses() gives it a valid number, and 0 is ignored.
    dlg.setMethod(KivPerfAnlDlgModel::Statistical);
    EXPECT_TRUE(dlg.passesEditable());
    EXPECT_EQ(engine.passes(), 1u);
    dlg.setPasses(0);
    EXPECT_EQ(engine.passes(), 1u);
    dlg.setPasses(5);
    EXPECT_EQ(engine.passes(), 5u);
    // Going back to RealTime drops the 5 passes to 1 in both the engine and the dialog.
    dlg.setMethod(KivPerfAnlDlgModel::RealTime);
    EXPECT_EQ(engine.passes(), 1u);
    EXPECT_EQ(dlg.passes(), 1);

    // What the engine changed elsewhere shows after the refill.
    ASSERT_TRUE(engine.addRange("isr", "isr", "isr_end", true, error));
    dlg.fill();
    EXPECT_EQ(dlg.rows().size(), 2u);
}

} // namespace
