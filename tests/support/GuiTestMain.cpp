// Windows in tests are real windows drawn into memory. Nobody is there to click a box, so a box or
// dialog the test did not answer ahead fails the test at once instead of waiting forever.

#include "ui/Application.h"
#include "ui/Responder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ResponderListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { ui::Responder::instance().clear(); }

    // Listeners hear the end of a test before the result printer does, so a failure added here still
    // counts against the test.
    void OnTestEnd(const testing::TestInfo&) override {
        ui::Responder& responder = ui::Responder::instance();
        if (const std::size_t left = responder.pending(); left != 0) {
            ADD_FAILURE() << left << " scripted answer(s) left unused: the box or dialog never came up";
            responder.clear();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // An explicit platform (e.g. xcb to watch a test) is kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    ui::Application application(argc, argv);

    ui::Responder& responder = ui::Responder::instance();
    responder.setStrict(true);
    responder.setFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    testing::UnitTest::GetInstance()->listeners().Append(new ResponderListener);

    const int result = RUN_ALL_TESTS();
    responder.setFailureHandler({});
    return result;
}
