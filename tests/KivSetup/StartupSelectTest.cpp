// The start-up choice: what startupSelect returns and stores for each "ConfigSelect", the predefined
// configurations and their groups, the dialog's OK rules and the macro chosen from the target page.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeStartupTarget.h"
#include "StartupSelect.h"

namespace {

// The dialog and the macro chooser answered by the test.
class ScriptedUi : public StartupSelectUi {
public:
    // The call is counted even when no answer is set; an empty answer acts as Cancel.
    bool runStartupFileSelect(StartupFileSelectModel& model) override {
        ++dialogs;
        return answer ? answer(model) : false;
    }
    // An empty macro plays the cancelled chooser. The initial file is recorded on every call, so a
    // test that clears macroInitial first can tell whether the chooser was opened at all.
    bool chooseStartupMacro(const std::string& initialFile, std::string& chosen) override {
        macroInitial = initialFile;
        chosen = macro;
        return !macro.empty();
    }
    std::function<bool(StartupFileSelectModel&)> answer;
    std::string macro;
    std::string macroInitial;
    int dialogs = 0;
};

class StartupSelectTest : public ::testing::Test {
protected:
    // Of these five files three count as configurations: d.cfg has no header line, and notes.txt
    // has one but lacks the .cfg extension. b.cfg is the only one with an Init section, which
    // turns the result 8 into 24.
    void SetUp() override {
        std::filesystem::create_directories(program / "Cortex");
        write("Cortex/b.cfg", ";@@CfgFile@@: NXP LPC 2148\n;@@Init@@:\nx\n");
        write("Cortex/a.cfg", ";@@CfgFile@@: NXP LPC 1768\n;@@Reset@@:\nreset\n");
        write("Cortex/c.cfg", ";@@CfgFile@@: ST Discovery\n");
        write("Cortex/d.cfg", "; no header\n");
        write("Cortex/notes.txt", ";@@CfgFile@@: Not a configuration\n");
    }
    void TearDown() override { std::filesystem::remove_all(program); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(program / name, std::ios::binary) << text;
    }
    std::string path(const std::string& name) const { return (program / name).string(); }
    // OK on the entry with that title's file, or on a choice without a tree entry.
    static std::function<bool(StartupFileSelectModel&)> choose(int choice, const std::string& file = {}) {
        // Captures by value, because the returned function outlives this call. With the default
        // empty file no entry matches and the selection stays as the model had it.
        return [=](StartupFileSelectModel& model) {
            model.setChoice(choice);
            for (std::size_t i = 0; i < model.configs().size(); ++i)
                if (std::filesystem::path(model.configs()[i].path).filename() == file)
                    model.selectEntry(static_cast<int>(i));
            // The box texts are dropped; the result of ok() alone decides whether the scripted
            // dialog counts as accepted.
            std::string caption, message;
            return model.ok(caption, message);
        };
    }

    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    std::filesystem::path program =
        std::filesystem::temp_directory_path() / ("startup_select_" + std::to_string(::getpid()));
    FakeStartupTarget target;
    ScriptedUi ui;
};

TEST_F(StartupSelectTest, ConfigSelectDecidesWhetherToAskAndWhatIsStored) {
    struct Case {
        const char* what;
        bool stored;
        std::uint32_t select;
        std::function<bool(StartupFileSelectModel&)> answer;
        std::uint32_t result;
        int dialogs;
        std::uint32_t after;
    };
    // Flag 1 in the stored value means "ask", and an accepted answer is stored without it: 9 = 8 +
    // 1 becomes 8 for a.cfg, and 24 = 8 + 16 for b.cfg with its Init section. Cancel returns
    // 0x8000 and leaves 9 stored, so the next start asks again. Nothing stored and zero both end
    // as 8 without a dialog.
    const Case cases[] = {
        {"nothing stored", false, 0, {}, 8, 0, 8},
        {"zero", true, 0, {}, 8, 0, 8},
        {"a file, no question", true, 8, {}, 8, 0, 8},
        {"a macro, no question", true, 2, {}, 2, 0, 2},
        {"ask, file", true, 9, choose(1, "a.cfg"), 8, 1, 8},
        {"ask, file with Init", true, 9, choose(1, "b.cfg"), 24, 1, 24},
        {"ask, own board", true, 9, choose(0), 0, 1, 0},
        {"ask, cancelled", true, 9, [](StartupFileSelectModel&) { return false; }, 0x8000, 1, 9},
    };
    for (const Case& c : cases) {
        // A fresh target for each row, so that flags and texts stored by one case do not carry
        // over to the next.
        target = FakeStartupTarget();
        target.hasFlags = c.stored;
        target.stored = c.select;
        ui.answer = c.answer;
        ui.dialogs = 0;
        StartupSelection selection(program.string(), "/nowhere", &ui);
        std::string file = "unchanged";
        EXPECT_EQ(selection.startupSelect(file, &target), c.result) << c.what;
        EXPECT_EQ(ui.dialogs, c.dialogs) << c.what;
        EXPECT_EQ(target.stored, c.after) << c.what;
        // Only the "ask, file" row meets both conditions; the Init row returns 24, so its path is
        // not compared.
        if (c.result == 8 && c.dialogs == 1) {
            EXPECT_EQ(file, path("Cortex/a.cfg"));
        }
    }
    // A macro chosen in the dialog.
    target = FakeStartupTarget();
    target.hasFlags = true;
    // The ask flag alone, with no earlier choice beside it.
    target.stored = 1;
    // The file may be empty but has to exist, since ok() refuses a macro path that is absent.
    write("boot.mac", "");
    ui.answer = [&](StartupFileSelectModel& model) {
        model.setChoice(2);
        model.macroText = path("boot.mac");
        std::string caption, message;
        return model.ok(caption, message);
    };
    std::string file;
    EXPECT_EQ(StartupSelection(program.string(), "", &ui).startupSelect(file, &target), 2u);
    EXPECT_EQ(target.texts["ConfigMacro"], path("boot.mac"));
    EXPECT_EQ(target.texts["ConfigFile"], "");
}

TEST_F(StartupSelectTest, NothingIsChosenWithoutConfigurationsOrTarget) {
    // Without the Cortex folder there is nothing to list. The ask flag is set and an answer is
    // ready, yet the result is 0 and the dialog count stays 0.
    std::filesystem::remove_all(program / "Cortex");
    target.hasFlags = true;
    target.stored = 1;
    ui.answer = choose(0);
    StartupSelection selection(program.string(), "", &ui);
    std::string file;
    EXPECT_EQ(selection.startupSelect(file, &target), 0u);
    EXPECT_EQ(ui.dialogs, 0);
    EXPECT_EQ(selection.startupSelect(file, nullptr), 0u);
    // Without windows the stored choice stands.
    StartupSelection headless(program.string(), "", nullptr);
    // The result 1 is the stored value with its ask flag still in it, which also shows that the
    // first call above changed nothing in the target.
    EXPECT_EQ(headless.startupSelect(file, &target), 1u);
}

TEST_F(StartupSelectTest, PredefinedConfigurationsAreSortedAndGroupedByLeadingWords) {
    const auto configs = collectPredefinedConfigs(path("Cortex"));
    ASSERT_EQ(configs.size(), 3u);
    EXPECT_EQ(configs[0].title, "NXP LPC 1768");
    EXPECT_EQ(configs[0].path, path("Cortex/a.cfg"));

    struct Case {
        std::vector<std::string> titles;
        std::vector<std::string> groups; // "label: entry, entry"
    };
    // The label takes the leading words its titles share, but leaves at least one word for each
    // entry. "NXP LPC" and "NXP LPC 2148" share two words, yet the label is "NXP", as "NXP LPC"
    // would leave the first entry empty. A title alone in its group gives up just its first word,
    // and a different first word starts a new group.
    const Case cases[] = {
        {{"ST Discovery F4", "ST Nucleo"}, {"ST: Discovery F4, Nucleo"}},
        {{"NXP LPC 1768", "NXP LPC 2148"}, {"NXP LPC: 1768, 2148"}},
        {{"Atmel SAM3X board"}, {"Atmel: SAM3X board"}},
        {{"NXP LPC", "NXP LPC 2148"}, {"NXP: LPC, LPC 2148"}},
        {{"A x", "B y", "B z"}, {"A: x", "B: y, z"}},
    };
    for (const Case& c : cases) {
        std::vector<PredefinedConfig> list;
        // The path is only filler here; the check compares labels and entry texts, which come from
        // the titles.
        for (const std::string& title : c.titles)
            list.push_back({title + ".cfg", title});
        std::vector<std::string> shown;
        for (const StartupConfigGroup& group : groupStartupConfigs(list)) {
            std::string text = group.label + ":";
            for (std::size_t i = 0; i < group.entries.size(); ++i)
                text += (i == 0 ? " " : ", ") + group.entries[i].first;
            shown.push_back(text);
        }
        EXPECT_EQ(shown, c.groups) << c.titles.front();
    }
}

TEST_F(StartupSelectTest, OkRefusesAMissingFileWithItsBox) {
    FakeStartupTarget fake;
    StartupFileSelectModel model(fake, program.string(), "");
    ASSERT_TRUE(model.open());
    // With no file stored the model starts on the file choice but with no entry selected, hence
    // the disabled OK.
    EXPECT_EQ(model.choice(), 1);
    EXPECT_FALSE(model.okEnabled());
    std::string caption, message;
    // ok() makes its own check and does not rely on the button being disabled.
    EXPECT_FALSE(model.ok(caption, message));
    EXPECT_EQ(caption, "Configuration file access error");
    EXPECT_EQ(message, "No file given");
    model.setChoice(2);
    model.macroText = path("absent.mac");
    EXPECT_FALSE(model.ok(caption, message));
    EXPECT_EQ(caption, "Macro file access error");
    EXPECT_NE(message.find(path("absent.mac")), std::string::npos);
    // Neither refusal may store anything in the target.
    EXPECT_FALSE(fake.hasFlags);
    // The stored file is selected when the dialog opens, without regard to case.
    FakeStartupTarget known;
    // The file on disk is b.cfg. Sorted by title the list is a, b, c, so the match has index 1.
    known.texts["ConfigFile"] = path("Cortex/B.CFG");
    StartupFileSelectModel reopened(known, program.string(), "");
    ASSERT_TRUE(reopened.open());
    EXPECT_EQ(reopened.selected(), 1);
}

TEST_F(StartupSelectTest, TheTargetPageAsksForAMacroUnlessAFileWasChosen) {
    target.hasFlags = true;
    target.stored = 2;
    // Choice 0 picks no file, and ui.macro is still empty, so the macro chooser that follows is
    // cancelled. The call still succeeds and stores 4 with an empty macro.
    ui.answer = choose(0);
    StartupSelection selection(program.string(), "", &ui);
    EXPECT_TRUE(selection.startupSelectWithMacro(target));
    EXPECT_EQ(ui.dialogs, 1); // forced, although flag 1 is not set
    EXPECT_EQ(ui.macroInitial, path("Cortex/T1.mac"));
    EXPECT_EQ(target.stored, 4u);
    EXPECT_EQ(target.texts["ConfigMacro"], "");

    ui.macro = path("Cortex/start.mac");
    EXPECT_TRUE(selection.startupSelectWithMacro(target));
    EXPECT_EQ(target.stored, 2u);
    // The path lies under the program folder and is stored relative to it, unlike the full path
    // the dialog's macro choice stored in the first test.
    EXPECT_EQ(target.texts["ConfigMacro"], "Cortex/start.mac");

    ui.answer = choose(1, "a.cfg");
    // Cleared so that the empty string below proves the chooser was not opened once a file was
    // chosen.
    ui.macroInitial.clear();
    EXPECT_TRUE(selection.startupSelectWithMacro(target));
    EXPECT_EQ(target.stored, 8u);
    EXPECT_EQ(ui.macroInitial, "");

    ui.answer = [](StartupFileSelectModel&) { return false; };
    EXPECT_FALSE(selection.startupSelectWithMacro(target));
    // The force holds for one question only.
    std::string file;
    // The cancelling answer is still set and 8 has no ask flag. A force left over from the call
    // above would open the dialog, raise the count and return 0x8000 instead of 8.
    const int before = ui.dialogs;
    EXPECT_EQ(selection.startupSelect(file, &target), 8u);
    EXPECT_EQ(ui.dialogs, before);
}

} // namespace
