// A target's configuration sheet as a user works it: Krestovan on a virtual X display under a window
// manager, configured for the "C3x" family from the shipped definitions, reaches the simulated network
// emulator over the USB link module. The link module is of no kind with a page of its own, so the sheet
// shows its parameters; what a user changes there reaches the module, as the program's own COM command
// then lists it, and Cancel leaves the module as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KrestovanWithProbe.h"
#include "SessionOutputs.h"
#include "WindowProbe.h"
#include "platform/ChildProcess.h"
#include "platform/UsbDevice.h"

namespace {

const std::string sheetTitle = "Dsp:configuration";
// The page's controls by the names their dialog identifiers give them.
const std::string listName = "id1501";
const std::string captionName = "id1502";
const std::string valueName = "id1593";

// The "name=value" lines COM printed for the parameters a user sees ("_" names are internal).
std::vector<std::string> listedParameters(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    bool inList = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "Parameters:")
            inList = true;
        else if (line == "End of parameters")
            inList = false;
        else if (inList && line.rfind("  ", 0) == 0 && line.compare(2, 1, "_") != 0)
            lines.push_back(line.substr(2));
    }
    return lines;
}

class ReconfigSheetE2E : public KrestovanWithProbe {
protected:
    ReconfigSheetE2E() : KrestovanWithProbe(Desktop::WindowManager) {}
    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The USB devices the link module finds are the test's own.
        ::setenv("KIV_USB_DEVICES", dir.file("usb").c_str(), 1);
    }
    void TearDown() override {
        box.kill();
        KrestovanWithProbe::TearDown();
        ::unsetenv("KIV_USB_DEVICES");
    }

    void keys(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            bool ok = false;
            display.xdotool({"key", "--clearmodifiers", name}, &ok);
            ASSERT_TRUE(ok) << name;
        }
    }

    static std::vector<std::string> sheetLines(const ProbeView& view) {
        std::vector<std::string> lines;
        for (const ProbeRow& row : view.rowsOf(sheetTitle))
            if (!row.columns.empty())
                lines.push_back(row.columns.front());
        return lines;
    }

    static std::string controlText(const ProbeView& view, const std::string& name) {
        const ProbeControl* control = view.control(sheetTitle, name);
        return control != nullptr ? control->text : "<no control " + name + ">";
    }

    // Makes the line of the parameter the current one with the keys a user presses in the list, and
    // types the value into the field under it.
    void edit(const std::string& parameter, const std::string& value) {
        const ProbeView shown = probe.read();
        const std::vector<std::string> lines = sheetLines(shown);
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(parameter + "=", 0) == 0;
        });
        ASSERT_NE(at, lines.end()) << "the page lists no " << parameter;
        const ProbeControl* list = shown.control(sheetTitle, listName);
        ASSERT_NE(list, nullptr);
        click({list->screen.x + 4, list->screen.y + 4, 1, 1});
        ASSERT_FALSE(HasFatalFailure());
        keys({"Home"});
        for (auto i = lines.begin(); i != at; ++i)
            keys({"Down"});
        ASSERT_FALSE(HasFatalFailure());
        ProbeView now = probe.readUntil(
            [&](const ProbeView& view) {
                return controlText(view, captionName) == "Value of " + parameter + ":";
            },
            "the caption does not name " + parameter);
        const ProbeControl* field = now.control(sheetTitle, valueName);
        ASSERT_NE(field, nullptr);
        click(field->screen);
        ASSERT_FALSE(HasFatalFailure());
        probe.keyboardIn(sheetTitle);
        bool ok = false;
        display.xdotool({"key", "ctrl+a"}, &ok);
        display.xdotool({"type", "--delay", "10", value}, &ok);
        ASSERT_TRUE(ok);
        probe.readUntil([&](const ProbeView& view) { return controlText(view, valueName) == value; },
                        "the field does not show what was typed");
    }

    void press(const std::string& button) {
        const ProbeView shown = probe.read();
        const ProbeControl* control = shown.button(sheetTitle, button);
        ASSERT_NE(control, nullptr) << "the sheet has no " << button;
        click(control->screen);
    }

    platform::ChildProcess box;
};

TEST_F(ReconfigSheetE2E, TheLinkModulesParametersAreEditedOnTheirPage) {
    ASSERT_TRUE(box.start({KIV_QVT_BOX_USB, dir.file("usb"), "emulator", "80001", "3"})) << box.error();
    ASSERT_TRUE(eventually([] { return platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size() == 1; }))
        << "the simulated emulator did not show on the bus";
    std::filesystem::create_directories(run);
    std::ofstream((run / "dsp.ini").string())
        << "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" << dir.file("cache") << "\n"
        << "Target0.Configured=1\nTarget0.Name=Dsp\nTarget0.Config=OrvEmu\nTarget0.Active=1\n"
           "Target0.SelectedTarget=C3x\nTarget0.SelectedEmulator=QVTnet\nTarget0.SelectedInterface=USB\n";
    const std::vector<std::string> commands = {
        "COM", "WINOPEN Dsp:CONFIGCOMM", "COM", "WINOPEN Dsp:CONFIGCOMM", "COM", "REFRESH",
    };
    writeStartUpMacro(commands);
    RunningKrestovan program({"-config=dsp", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);

    // The first sheet: the module's parameters as the page found them; the timeout is changed and OK'd.
    const ProbeView first = probe.readUntil([](const ProbeView& view) { return !sheetLines(view).empty(); },
                                            "the sheet showed no parameter lines");
    ASSERT_FALSE(HasFatalFailure()) << log();
    const std::vector<std::string> found = sheetLines(first);
    const auto timeout = std::find_if(found.begin(), found.end(),
                                      [](const std::string& line) { return line.rfind("timeout=", 0) == 0; });
    ASSERT_NE(timeout, found.end());
    ASSERT_NE(*timeout, "timeout=7");
    edit("timeout", "7");
    ASSERT_FALSE(HasFatalFailure());
    press("OK");
    ASSERT_FALSE(HasFatalFailure());

    // The second sheet lists the module's new value; another line chosen applies the edited one, which
    // Cancel then puts back.
    probe.readUntil(
        [](const ProbeView& view) {
            const std::vector<std::string> lines = sheetLines(view);
            return std::find(lines.begin(), lines.end(), "timeout=7") != lines.end();
        },
        "the sheet opened again does not list the timeout OK'd");
    ASSERT_FALSE(HasFatalFailure());
    edit("timeout", "9");
    ASSERT_FALSE(HasFatalFailure());
    keys({"shift+Tab", "Home"});
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(
        [](const ProbeView& view) {
            const std::vector<std::string> lines = sheetLines(view);
            return std::find(lines.begin(), lines.end(), "timeout=9") != lines.end();
        },
        "leaving the line did not apply its value");
    ASSERT_FALSE(HasFatalFailure());
    press("Cancel");
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(startUpMacroRan()) << log();
    const std::string session = log();
    SCOPED_TRACE(session);
    const std::vector<std::string> out = sessionOutputs(session, commands);
    ASSERT_EQ(out.size(), commands.size());
    // The page listed what COM lists, but for the internal parameters.
    EXPECT_EQ(found, listedParameters(out[0]));
    EXPECT_NE(out[0].find("Name: OrvComUSB"), std::string::npos) << out[0];
    const std::vector<std::string> afterOk = listedParameters(out[2]);
    EXPECT_NE(std::find(afterOk.begin(), afterOk.end(), "timeout=7"), afterOk.end()) << out[2];
    EXPECT_EQ(listedParameters(out[4]), afterOk) << "Cancel put back the value the page changed";
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(out[3], "");
    EXPECT_EQ(program.terminate(), 0);
}

} // namespace
