// The error window's poll and remedies, over a target whose health the test decides.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetErrorModel.h"
#include "core/KivProcessGates.h"

namespace {

// Drives a KivTargetErrorModel through its gate to a target and checks the message, the colour and
// the repaint, flash and close flags of each poll. SickTarget gives whatever link error and health
// the test sets and keeps the reset modes it receives, while Recorded keeps what the model asks of
// its host. The gate has to be connected before a poll or a remedy can reach a target. The manager
// test uses a target made by a real KivManager instead, reached through the process-wide manager
// gate.
class SickTarget : public KivTarget {
public:
    explicit SickTarget(const char* name) : KivTarget(name, KivManager::kindTable()[0]) {}
    // Runs here because the overrides above are gone once the base destructor starts. Sick2 has
    // already shut down by then, so a second call must do no harm.
    ~SickTarget() override { shutdown(); }
    std::int32_t init(std::string& error) override {
        // An empty text means success and also clears the caller's error; any other text fails the
        // init and turns up after "Communication error: " in the model's message.
        error = linkError;
        return linkError.empty() ? 1 : 0;
    }
    std::int32_t isHealthy() override { return healthy ? 1 : 0; }
    std::int32_t reset(std::int32_t mode) override {
        resets.push_back(mode);
        return 1;
    }

    std::string linkError;
    bool healthy = true;
    std::vector<std::int32_t> resets;
};

struct Recorded {
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    int rebuilds = 0;
    // The callbacks hold this object's address, so a Recorded is declared before its model and
    // must stay in place while the model lives.
    KivTargetErrorModel::Host host() {
        return {[this](const std::string& name) { opened.push_back(name); },
                [this](const std::string& pattern) { closed.push_back(pattern); }, [this] { ++rebuilds; }};
    }
};

TEST(KivTargetErrorModelTest, RecoveringTargetGoesFromResetToOkAndCloses) {
    SickTarget target("Sick1");
    Recorded recorded;
    KivTargetErrorModel model(recorded.host());
    model.targetGate().connect(&target);
    // Red before any poll, which is why the first step expects no repaint: the message changes but
    // the colour does not.
    EXPECT_EQ(model.colour(), KivTargetErrorModel::red);
    EXPECT_EQ(model.message(), "");

    // The steps depend on their order, as the model carries state from poll to poll. Two good
    // polls show the reset, the third shows OK and the fourth asks to close. The malfunction in
    // the fourth row starts that count again, so the next good poll is back at yellow.
    struct Step {
        const char* linkError;
        bool healthy;
        const char* message;
        std::uint32_t colour;
        bool repaint, flash, close;
    } steps[] = {
        {"Link lost", true, "Communication error: Link lost", KivTargetErrorModel::red, false, true, false},
        {"", true, "Target reset...", KivTargetErrorModel::yellow, true, false, false},
        {"", true, "Target reset...", KivTargetErrorModel::yellow, false, false, false},
        {"", false, "General target malfunction", KivTargetErrorModel::red, true, true, false},
        {"", true, "Target reset...", KivTargetErrorModel::yellow, true, false, false},
        {"", true, "Target reset...", KivTargetErrorModel::yellow, false, false, false},
        {"", true, "Target OK", KivTargetErrorModel::green, true, false, false},
        {"", true, "Target OK", KivTargetErrorModel::green, false, false, true},
    };
    int n = 0;
    for (const Step& step : steps) {
        target.linkError = step.linkError;
        target.healthy = step.healthy;
        const KivTargetErrorModel::PollResult result = model.poll();
        EXPECT_EQ(model.message(), step.message) << "poll " << n;
        EXPECT_EQ(model.colour(), step.colour) << "poll " << n;
        EXPECT_EQ(result.repaint, step.repaint) << "poll " << n;
        EXPECT_EQ(result.flash, step.flash) << "poll " << n;
        EXPECT_EQ(result.close, step.close) << "poll " << n;
        ++n;
    }
    model.targetGate().disconnect();
}

TEST(KivTargetErrorModelTest, WithoutItsTargetTheWindowClosesAndTheRemediesDoNothing) {
    Recorded recorded;
    KivTargetErrorModel model(recorded.host());
    {
        SickTarget target("Sick2");
        model.targetGate().connect(&target);
        target.shutdown(); // a deleted target disconnects every gate on it
    }
    EXPECT_TRUE(model.poll().close);
    // With the gate empty, each remedy must return without calling the host.
    model.restartTarget();
    model.configureInterface();
    model.deactivateTarget();
    EXPECT_TRUE(recorded.opened.empty());
    EXPECT_TRUE(recorded.closed.empty());
    EXPECT_EQ(recorded.rebuilds, 0);
}

TEST(KivTargetErrorModelTest, RemediesReachTheTargetThroughTheManager) {
    std::vector<std::string> sysLog;
    KivManager manager;
    manager.setSystemLog([&](std::string_view line) { sysLog.emplace_back(line); });
    // This gate outlives the local manager, so it is disconnected again at the end of the test.
    kivManagerGate.connect(&manager);
    KivTarget* target = manager.createTarget("Board", KivManager::kindTable()[0]);
    ASSERT_NE(target, nullptr);
    Recorded recorded;
    KivTargetErrorModel model(recorded.host());
    model.targetGate().connect(target);

    model.configureInterface();
    EXPECT_EQ(recorded.opened, std::vector<std::string>{"Board:CONFIGCOMM"});
    EXPECT_EQ(model.message(), "Changing configuration ... ");

    model.deactivateTarget();
    EXPECT_EQ(model.targetGate().connectedServer(), nullptr);
    // The host receives a pattern built from the target's name, not one window's name.
    EXPECT_EQ(recorded.closed, std::vector<std::string>{"Board:*"});
    EXPECT_EQ(recorded.rebuilds, 1);
    EXPECT_EQ(sysLog, std::vector<std::string>{"Board: DEACTIVATING"});
    kivManagerGate.disconnect();
}

TEST(KivTargetErrorModelTest, RestartResetsTheLinkAndSaysSo) {
    SickTarget target("Sick3");
    // No host callbacks are supplied, so the restart has to work through the target alone.
    KivTargetErrorModel model({});
    model.targetGate().connect(&target);
    model.restartTarget();
    EXPECT_EQ(target.resets, std::vector<std::int32_t>{3});
    EXPECT_EQ(model.message(), "Restarting connection. Please wait ...");
    model.targetGate().disconnect();
}

} // namespace
