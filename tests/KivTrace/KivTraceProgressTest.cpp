#include "KivTrace/KivTraceProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TraceWindowFixture.h"

namespace {

struct Shown {
    int made = 0;
    std::vector<std::string> texts;
    bool cancel = false;
};

class FakeDialog final : public KivTraceProgress::Dialog {
public:
    explicit FakeDialog(Shown& shown) : shown_(shown) {}
    void setText(const std::string& text) override { shown_.texts.push_back(text); }
    bool cancelClicked() override { return shown_.cancel; }

private:
    Shown& shown_;
};

struct TraceProgress : ::testing::Test {
    void SetUp() override {
        progress.setClock([this] { return now; });
        progress.setDialogFactory([this] {
            ++shown.made;
            return std::make_unique<FakeDialog>(shown);
        });
    }
    void TearDown() override {
        progress.report(0, -1, abortFlag);
        progress.setDialogFactory({});
        progress.setClock({});
    }
    std::int32_t report(KivTraceIndex index, std::int32_t count) {
        return progress.report(index, count, abortFlag);
    }

    KivTraceProgress& progress = KivTraceProgress::instance();
    std::int64_t now = 100;
    Shown shown;
    bool abortFlag = false;
};

TEST_F(TraceProgress, ShowsOnlyAfterTheSecondWholeSecondAndUpdatesOncePerSecond) {
    report(0, 0);
    now = 101;
    for (std::int32_t count = 1; count <= 40; ++count)
        EXPECT_EQ(report(count * 10, count), 0);
    EXPECT_EQ(shown.made, 0); // a quick scan never shows it

    now = 102;
    EXPECT_EQ(report(55, 5), 0); // few steps stay quiet
    EXPECT_FALSE(progress.dialogShown());
    EXPECT_EQ(report(410, 41), 0);
    EXPECT_EQ(shown.made, 1);
    EXPECT_EQ(shown.texts, (std::vector<std::string>{"Processing sample #410 ..."}));
    // Within the same second, or on a count that is no multiple of three, nothing is drawn.
    report(420, 42);
    now = 103;
    report(430, 43);
    report(440, 44);
    report(450, 45);
    report(460, 46);
    EXPECT_EQ(shown.texts.size(), 2u);
    EXPECT_EQ(shown.texts.back(), "Processing sample #450 ...");

    report(0, -1);
    EXPECT_FALSE(progress.dialogShown());
    EXPECT_FALSE(abortFlag);
}

TEST_F(TraceProgress, CancelStopsTheScanAndTheNextPaintSwitchesTheFilterOff) {
    // A trace window's model beside the progress fixture.
    struct Window : tracewindow::TraceView {
        void TestBody() override {}
    } window;
    window.SetUp();
    ASSERT_EQ(window.cursor.addFilterRange(1, 0xFFFFFFFFu, 0x104, 0x10A), 1); // samples 2..5
    window.model.filterOn = true;
    window.model.focusIndex = 3;

    report(0, 0);
    now = 102;
    shown.cancel = true;
    EXPECT_EQ(window.model.abortFlag, false);
    // The window's cursor reports through the window's own flag.
    EXPECT_EQ(progress.report(300, 21, window.model.abortFlag), 1);
    EXPECT_TRUE(window.model.abortFlag);

    const KivTraceViewModel::Page page = window.model.paint();
    EXPECT_TRUE(page.repaint);
    EXPECT_FALSE(window.model.filterOn);
    EXPECT_FALSE(window.model.abortFlag);
    EXPECT_EQ(window.model.focusIndex, 3u);
    window.model.topIndex = 0;
    EXPECT_EQ(window.model.paint().rows.at(0).index, 0u); // the filter is gone from the cursor
    // Without a filter a cancelled scan only clears the flag.
    window.model.abortFlag = true;
    EXPECT_FALSE(window.model.paint().repaint);
    EXPECT_FALSE(window.model.abortFlag);
}

} // namespace
