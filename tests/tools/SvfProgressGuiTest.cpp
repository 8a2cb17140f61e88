// The progress window of a programming run under the offscreen platform: its title, its bar following
// the player, staying on top without a parent, and gone when the run ends.

#include "SvfBench.h"
#include "tools/Fusewright/SvfProgressDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProgressBar>

namespace {

// Records what the bar showed each time the player moved it.
class WatchedDialog : public fusewright::SvfProgress {
public:
    fusewright::SvfProgressDialog dialog;
    std::vector<int> shown;
    QString title;
    bool onTop = false;
    void open(const std::string& t, void* parent) override {
        dialog.open(t, parent);
        title = dialog.dialog()->windowTitle();
        onTop = dialog.dialog()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(dialog.dialog()->isVisible());
        EXPECT_FALSE(dialog.dialog()->isModal());
    }
    void set(int percent) override {
        dialog.set(percent);
        shown.push_back(dialog.bar()->value());
    }
    void close() override { dialog.close(); }
};

TEST(SvfProgressWindow, FollowsTheRunAndCloses) {
    svfbench::SvfBench t;
    WatchedDialog window;
    t.player.setProgress(&window);
    ASSERT_EQ(t.play(svfbench::fixture("header_trailer.svf")), 1);
    EXPECT_EQ(window.title, "Programming CPLD, please wait ...");
    EXPECT_TRUE(window.onTop) << "no parent window";
    EXPECT_EQ(window.shown, (std::vector<int>{0, 16, 33, 50, 66, 83, 100}));
    EXPECT_EQ(window.dialog.dialog(), nullptr);
}

} // namespace
