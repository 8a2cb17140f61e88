// The program's setup dialogs as a connection meets them: a target without family or emulator is
// described in the setup dialog, whose OK connects it to the emulator without hardware; the start-up
// choice is made at every connection without asking; a run without windows asks nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ConfEdit.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSetupDialogs.h"
#include "OrvEmuSetupModel.h"
#include "core/DefComp.h"
#include "core/DefManager.h"
#include "core/OrvAPILocator.h"
#include "core/TxtScan.h"
#include "interfaces/ConfEdSource.h"
#include "interfaces/IOrvCom.h"
#include "platform/MessageSink.h"

namespace {

// Gives the index of the first row with exactly this text, or -1 if there is none. The scripted
// dialog hands that -1 on as its selection, which is how an unknown family ends as a cancelled
// setup.
int rowOf(const std::vector<std::string>& rows, const std::string& text) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text)
            return static_cast<int>(i);
    return -1;
}

// Compares the text of the rows and leaves their other fields aside, so a test can name a row as
// the user would read it.
int rowOf(const std::vector<SetupRow>& rows, const std::string& text) {
    std::vector<std::string> texts;
    for (const SetupRow& row : rows)
        texts.push_back(row.text);
    return rowOf(texts, text);
}

// The setup dialog answered as a user would: family, emulator, interface, name, OK until it ends.
class ScriptedSetupUi : public KivSetupUi {
public:
    DefHandle runCpuSelection(const DefTree&, DefHandle) override { return 0; }
    DefHandle runConfigSelection(const DefTree&, DefHandle) override { return 0; }
    // Counts the call and declines. The tests expect the count to stay 0, which shows that the
    // start-up choice was made without asking.
    bool runStartupFileSelect(StartupFileSelectModel&) override {
        ++startupDialogs;
        return false;
    }
    bool chooseStartupMacro(const std::string&, std::string&) override { return false; }
    // Changes row 0 to "fast" and then answers. With editorAnswer false the && stops before
    // accept(), so the edit is dropped and nothing reaches the source.
    bool runConfEdit(ConfEdit& edit) override {
        editorTitle = edit.title();
        edit.loadRows();
        edit.editRow(0, "fast");
        std::string message;
        return editorAnswer && edit.accept(message);
    }
    // The order of the steps counts: the emulator rows are read after the family is chosen, and
    // the interface rows after the emulator. Anything but Accept from ok() is passed on as a
    // cancelled dialog.
    bool runOrvEmuSetup(OrvEmuSetupModel& model) override {
        ++setupDialogs;
        model.selectFamily(rowOf(model.families(), family));
        model.selectEmulator(rowOf(model.emulators(), emulator));
        model.selectInterface(rowOf(model.interfaces(), "None"));
        model.targetName = name;
        std::string caption, message;
        return model.ok(caption, message) == OrvEmuSetupModel::OkResult::Accept;
    }
    std::string family = "Cortex";
    std::string emulator = "Voidrel";
    std::string name = "Demo";
    std::string editorTitle;
    bool editorAnswer = true;
    int setupDialogs = 0;
    int startupDialogs = 0;
};

// Installs the definitions, the dialogs and a message sink for the whole program and takes them
// out again after each test. The destructor body runs before the members are destroyed, so none of
// the three is left pointing at a dead fixture. Message boxes are collected in boxes and answered
// with Cancel, so no test waits for a user.
class KivSetupDialogsTest : public ::testing::Test {
protected:
    KivSetupDialogsTest() {
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&definitions);
        KivTargetSetup::install(&dialogs);
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + ": " + request.text);
            return static_cast<int>(platform::AnswerCancel);
        });
    }
    ~KivSetupDialogsTest() override {
        platform::setMessageSink(previous);
        KivTargetSetup::install(nullptr);
        KivTargetOrvEmu::setDefinitions(nullptr);
    }
    DefManager definitions{KIV_BIN_DIR};
    ScriptedSetupUi ui;
    KivSetupDialogs dialogs{&ui};
    std::vector<std::string> boxes;
    platform::MessageSink previous;
};

TEST_F(KivSetupDialogsTest, ATargetWithoutFamilyIsDescribedInTheSetupDialogAndConnects) {
    KivTargetOrvEmu target("Demo", KivManager::kindTable()[0]);
    // The first collected message is printed if the connection fails, since it is likely to name
    // the reason; the check for an empty list keeps front() valid.
    ASSERT_EQ(target.connect(false), 1) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(ui.setupDialogs, 1);
    EXPECT_EQ(target.SelectedTarget, "Cortex");
    EXPECT_EQ(target.SelectedEmulator, "Voidrel");
    EXPECT_EQ(target.SelectedInterface, "None");
    // The script never picks a CPU, so this value was filled in by the setup itself.
    EXPECT_EQ(target.SelectedCpu, "CortexM3");
    for (const auto& [property, expected] : std::vector<std::pair<const char*, const char*>>{
             {"SelectedTarget", "Cortex"},
             {"SelectedEmulator", "Voidrel"},
             {"SelectedInterface", "None"},
             {"IpAddress", ""},
             {"IpPort", "2000"},
             // The start-up choice at the connection stored "a file, or nothing chosen yet" unasked.
             {"ConfigSelect", "8"}}) {
        // Starting from "unset" keeps the check on IpAddress honest: its expected value is empty,
        // and a property that was never written would otherwise pass.
        std::string value = "unset";
        target.getProperty(property, value);
        EXPECT_EQ(value, expected) << property;
    }
    EXPECT_EQ(ui.startupDialogs, 0);
    ASSERT_NE(target.getOrvCom(), nullptr);
    EXPECT_STREQ(target.getOrvCom()->Name(), "CVoidrel");

    // Chosen once, the target connects again without the dialog.
    KivTargetOrvEmu again("Again", KivManager::kindTable()[0]);
    // These three properties are all the second target is given. The dialog count stays at 1
    // afterwards, so they are enough to connect without asking.
    for (const char* property : {"SelectedTarget", "SelectedEmulator", "SelectedInterface"}) {
        std::string value;
        target.getProperty(property, value);
        again.setProperty(property, value);
    }
    ASSERT_EQ(again.connect(true), 1);
    EXPECT_EQ(ui.setupDialogs, 1);
}

TEST_F(KivSetupDialogsTest, CancelledOrHeadlessSetupLeavesTheTargetUnconnected) {
    ui.family = "NoSuchFamily"; // no row chosen: OK ends as cancelled
    KivTargetOrvEmu cancelled("C1", KivManager::kindTable()[0]);
    EXPECT_EQ(cancelled.connect(false), 0);
    EXPECT_EQ(cancelled.getOrvCom(), nullptr);
    EXPECT_EQ(ui.setupDialogs, 1);

    // Cancelling is the user's own answer, so it ends without a message; the run without windows
    // further down has to explain itself.
    EXPECT_TRUE(boxes.empty());
    // Without windows the connection says what it misses.
    dialogs.setUi(nullptr);
    KivTargetOrvEmu headless("H1", KivManager::kindTable()[0]);
    EXPECT_EQ(headless.connect(false), 0);
    EXPECT_EQ(headless.getOrvCom(), nullptr);
    // An ASSERT, because the next line reads boxes[0] and must not run on an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot find selected target in Config.def file"), std::string::npos) << boxes[0];
    // Given its family and emulator, as a run without windows is, it connects.
    headless.setProperty("SelectedTarget", "Cortex");
    headless.setProperty("SelectedEmulator", "Voidrel");
    headless.setProperty("SelectedInterface", "None");
    // The same target that failed above is used again: a failed connection does not keep it from
    // connecting once the values are there.
    EXPECT_EQ(headless.connect(false), 1);
}

// The values the configuration editor reads and writes, in memory.
class ParamSource : public ConfEdSource {
public:
    std::vector<std::string> writes;
    int GetValue(const char* name, char* buffer, int, int) override {
        std::snprintf(buffer, 8, "%s", std::string(name) == "Mode" ? "slow" : "");
        return 1;
    }
    void SetValue(int, int, const char* name, const char* value, int, int) override {
        writes.push_back(std::string(name) + "=" + value);
    }
};

TEST_F(KivSetupDialogsTest, EmulatorConfigurationEditorAnswers) {
    const std::string text =
        "Configuration { ConfigParam { Variable { Name = \"Mode\"; } } }\n"
        "Configuration { ConfigParam { Variable { Name = \"Id\"; Attribute = Read; } } }\n";
    // The scanner is given a pointer and a length, so text has to stay alive until Compile() is
    // done. A null result from Compile() means there was no error.
    TxtScan scan(text.data(), static_cast<int32_t>(text.size()));
    DefComp tree;
    ASSERT_EQ(tree.Compile(&scan), nullptr);
    const DefHandle good = tree.findField(tree.findField(tree.getRoot(), "Configuration"), "ConfigParam");
    // The second Configuration record is reached as the next one of the same name. Its variable
    // differs from the first in having the attribute Read, and the editor refuses to start on it.
    const DefHandle bad =
        tree.findField(tree.getNextSame(tree.findField(tree.getRoot(), "Configuration")), "ConfigParam");
    struct Case {
        bool windows;
        bool answer;
        DefHandle record;
        int result;
        const char* error;
        std::vector<std::string> writes;
    } cases[] = {
        {true, true, good, 1, "", {"Mode=fast"}},
        {true, false, good, 0, "", {}},
        {true, true, bad, -1, "Error initializing editor.", {}},
        // Without windows the configuration stands as it is.
        {false, true, bad, 1, "", {}},
    };
    // The source is new for each case and the recorded title is cleared, so neither writes nor a
    // title can carry over from the case before.
    for (const Case& c : cases) {
        ParamSource source;
        ui.editorTitle.clear();
        ui.editorAnswer = c.answer;
        dialogs.setUi(c.windows ? &ui : nullptr);
        std::string error;
        EXPECT_EQ(
            dialogs.editEmulatorConfiguration("Demo emulator configuration", tree, c.record, source, error),
            c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(source.writes, c.writes);
        // The title is recorded when the editor is shown. It stays empty for the bad record, which
        // fails before that, and without windows, where even the bad record gives 1 because no
        // editor is started on it.
        EXPECT_EQ(ui.editorTitle, c.windows && c.result >= 0 ? "Demo emulator configuration" : "");
    }
    // The last case left the dialogs without a UI, so the fixture's own is put back.
    dialogs.setUi(&ui);
}

} // namespace
