// The dialogs handed across the plug-in's table come back as the connection asks for them: the history
// as the dialog left it, Cancel, a choice too long for the room, and the progress window's answers.

#include "tools/Brevoc/DialogTable.h"

#include <gtest/gtest.h>

using namespace brevoc;

namespace {

// Stands on the plug-in's side of the table. The fields set by a test are what the user would do;
// the "seen" fields and the lists keep what arrived through the table, so both directions can be
// checked.
struct ScriptedDialogs final : ConnectDialogs {
    bool accept = true;
    std::vector<std::string> historyAfter;
    int choiceAfter = 0;
    std::string chosen;
    std::vector<std::string> seenHistory;
    std::string seenChoices;
    std::string seenSpecification;
    std::vector<std::pair<std::string, int>> shown;
    int progressWindows = 0;

    bool aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) override {
        seenHistory = history;
        // Cancel returns before choice and history are touched, as a real dialog would.
        if (!accept)
            return false;
        // Has to be worked out before the next line overwrites the incoming history, or it would
        // be false each time.
        moved = history != historyAfter;
        history = historyAfter;
        choice = choiceAfter;
        return true;
    }
    bool selectInterface(const std::string& choices, std::string& specification) override {
        seenChoices = choices;
        seenSpecification = specification;
        if (accept)
            specification = chosen;
        return accept;
    }
    std::unique_ptr<ProgressDisplay> openProgress(const std::string&) override {
        struct Display final : ProgressDisplay {
            ScriptedDialogs& owner;
            // Counting up here and down in the destructor makes the number of open windows visible
            // to the test, including a window that is not closed.
            explicit Display(ScriptedDialogs& o) : owner(o) { ++owner.progressWindows; }
            ~Display() override { --owner.progressWindows; }
            int show(const char* text, int level) override {
                owner.shown.emplace_back(text, level);
                // Level 9 stands in for a user who cancels; any other level answers 0, to go on.
                return level == 9 ? 1 : 0;
            }
        };
        return std::make_unique<Display>(*this);
    }
};

// The members are built in the order they are declared and each refers to the one before: the
// table wraps the scripted dialogs, and the outer dialogs call through the table. Changing the
// order would hand over objects not yet constructed.
class DialogTableTest : public ::testing::Test {
protected:
    ScriptedDialogs shown;
    DialogTableOf table{shown};
    TableDialogs dialogs{table.table()};
};

TEST_F(DialogTableTest, TheHistoryAndChoiceComeBackAsTheDialogLeftThem) {
    // The same entries in another order and one fewer, so the returned history must shrink as well
    // as be rearranged.
    shown.historyAfter = {"Emu=Strovik;Port=USB", "A"};
    shown.choiceAfter = 2;
    std::vector<std::string> history{"A", "Emu=Strovik;Port=USB", "B"};
    int choice = 0;
    bool moved = false;
    ASSERT_TRUE(dialogs.aboutToConnect(history, choice, moved));
    EXPECT_EQ(shown.seenHistory, (std::vector<std::string>{"A", "Emu=Strovik;Port=USB", "B"}));
    EXPECT_EQ(history, shown.historyAfter);
    EXPECT_EQ(choice, 2);
    EXPECT_TRUE(moved);

    shown.historyAfter = history;
    // moved is still true from the first call; an unchanged history has to set it back to false.
    ASSERT_TRUE(dialogs.aboutToConnect(history, choice, moved));
    EXPECT_FALSE(moved);

    // An empty history must cross the table and come back without an entry being made up.
    std::vector<std::string> empty;
    shown.historyAfter = {};
    ASSERT_TRUE(dialogs.aboutToConnect(empty, choice, moved));
    EXPECT_TRUE(empty.empty());
}

TEST_F(DialogTableTest, CancelAndAChoiceThatDoesNotFitChangeNothing) {
    shown.accept = false;
    std::vector<std::string> history{"A"};
    int choice = 1;
    bool moved = false;
    // Both values are checked afterwards, since the caller goes on using them after a Cancel.
    EXPECT_FALSE(dialogs.aboutToConnect(history, choice, moved));
    EXPECT_EQ(history, std::vector<std::string>{"A"});
    EXPECT_EQ(choice, 1);

    std::string specification = "Port=COM1";
    EXPECT_FALSE(dialogs.selectInterface("Port=USB,COM", specification));
    EXPECT_EQ(specification, "Port=COM1");

    shown.accept = true;
    // A dialog that grew the history beyond what came in is not taken.
    shown.historyAfter = {"A", std::string(300, 'x')};
    EXPECT_FALSE(dialogs.aboutToConnect(history, choice, moved));
    EXPECT_EQ(history, std::vector<std::string>{"A"});

    // The dialog itself accepts here, but 2000 characters exceed the room for the answer. The
    // result is then the same as Cancel, and the specification is not cut.
    shown.chosen = std::string(2000, 'y');
    EXPECT_FALSE(dialogs.selectInterface("Port=USB", specification));
    EXPECT_EQ(specification, "Port=COM1");
    shown.chosen = "Port=USB Strovik:1";
    ASSERT_TRUE(dialogs.selectInterface("Port=USB", specification));
    EXPECT_EQ(shown.seenChoices, "Port=USB");
    // The dialog was given the old value, which shows that the refused answers before it never
    // reached the caller's string.
    EXPECT_EQ(shown.seenSpecification, "Port=COM1");
    EXPECT_EQ(specification, "Port=USB Strovik:1");
}

TEST_F(DialogTableTest, TheProgressWindowShowsEveryMessageAndCloses) {
    {
        auto progress = dialogs.openProgress("Port=USB");
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(shown.progressWindows, 1);
        EXPECT_EQ(progress->show("Trying Strovik", 1), 0);
        EXPECT_EQ(progress->show("cancelled", 9), 1);
    }
    // Dropping the pointer on the calling side must destroy the display on the other side of the
    // table.
    EXPECT_EQ(shown.progressWindows, 0);
    EXPECT_EQ(shown.shown,
              (std::vector<std::pair<std::string, int>>{{"Trying Strovik", 1}, {"cancelled", 9}}));
}

} // namespace
