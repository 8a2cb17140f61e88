// Every target family as a new user reaches it: Krestovan on a virtual X display under a window manager,
// started with a configuration that has no target yet, opens the System Configuration sheet; the user adds
// the target there (family, emulator, interface, name, the link's page) against the simulator of its
// emulator, and from then on the target bar names it and the menus and buttons that need a target are
// live. What the user types into the status form at a user's pace reaches the target ("?" reads it back).
// The 80186 in-circuit emulator sits on a pseudo-terminal that COM1 stands for; the C3x network emulator
// behind the USB emulator, reached with the module framing its own requests and through the target
// driver. On the C3x the words of a small program show as the instructions the TMS320C30 objdump reads in
// them, in the source window and the listing, ASM assembles a line into memory, source-level steps go
// where the lines say, and the stack pointer typed into the status window is still there after the program
// is started again. On the 80186 a breakpoint is listed with its function. The profile the sheet leaves
// holds the lines the README shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KrestovanWithProbe.h"
#include "OracleTool.h"
#include "Regex.h"
#include "SimulatorProcess.h"
#include "ToolOutput.h"
#include "WindowProbe.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "platform/UsbDevice.h"

namespace {

namespace fs = std::filesystem;

const std::string sheetTitle = "System Configuration";
const std::string setupTitle = "Target Selection";
const std::string tic30Objdump = "/usr/local/bin/tic30-coff-objdump";

// A text's words, lower case, with commas as blanks and every number as its decimal value: "LDI
// 4660,R1" and "ldi 4660,r1" read alike, and so do "CALL 048h" and "call 0x48".
std::vector<std::string> instructionWords(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::vector<std::string> found;
    std::istringstream in(spaced);
    for (std::string word; in >> word;) {
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        RegexMatch number;
        if (regexMatch(word, number, Regex("0x([0-9a-f]+)")) ||
            regexMatch(word, number, Regex("([0-9a-f]+)h")))
            word = std::to_string(std::stoul(number[1], nullptr, 16));
        found.push_back(word);
    }
    return found;
}

// A number as the commands print it, hexadecimal with or without "0x".
unsigned long numberIn(const std::string& text) {
    RegexMatch digits;
    if (!regexSearch(text, digits, Regex("(0[xX])?([0-9A-Fa-f]+)")))
        return ~0ul;
    return std::stoul(digits[2], nullptr, 16);
}

// The lines of the n-th profile the README's section on the 80186 and the C3x shows, "[GLOBAL]" and
// the version left out: what a user reads there that the sheet writes.
std::vector<std::string> readmeProfile(int n) {
    std::istringstream readme(readWholeFile(KIV_README));
    std::vector<std::string> lines;
    bool inSection = false, inBlock = false;
    int block = -1;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Reaching the 80186 and the C3x";
        else if (inSection && line == "```ini")
            inBlock = ++block == n;
        else if (line == "```")
            inBlock = false;
        else if (inBlock && line.rfind("Target0.", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// Whether the profile holds the entry: the line itself, or for a selection the target keeps among its
// own properties (as the 80186 does), that property with the value.
bool holdsEntry(const std::string& profile, const std::string& line, const std::string& target) {
    if (profile.find(line + "\n") != std::string::npos)
        return true;
    RegexMatch selection;
    if (!regexMatch(line, selection, Regex("Target0\\.(Selected[A-Za-z]+)=(.*)")))
        return false;
    RegexMatch named;
    const std::string prefix = target + "\\.PropertyName#([0-9]+)=" + selection[1].str() + "\n";
    if (!regexSearch(profile, named, Regex(prefix)))
        return false;
    return profile.find(target + ".PropertyValue#" + named[1].str() + "=" + selection[2].str() + "\n") !=
           std::string::npos;
}

class AddTargetE2E : public KrestovanWithProbe {
protected:
    AddTargetE2E() : KrestovanWithProbe(Desktop::WindowManager) {}
    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        fs::create_directories(run);
    }
    void TearDown() override {
        box.kill();
        KrestovanWithProbe::TearDown();
        unsetenv("KIV_USB_DEVICES");
        unsetenv("SPORT_COM1");
    }

    // The start-up macro of the target of this name, which the program looks for in the folder it runs
    // in: the session log, then the commands, REFRESH last, as startUpMacroRan waits for.
    void writeTargetMacro(const std::string& target, const std::vector<std::string>& commands) {
        std::error_code gone;
        fs::remove(run / "session.log", gone);
        std::string macro = "LOG " + (run / "session.log").string() + "\n";
        for (const std::string& line : commands)
            macro += line + "\n";
        std::ofstream((run / (target + ".mac")).string()) << macro << "REFRESH\n";
    }
    // What a command handed to the running program printed, as a second start hands it.
    std::string command(const std::string& line) {
        EXPECT_TRUE(send(line)) << line << " did not run";
        const std::string text = log();
        const std::string echo = ">" + line + "\n";
        const std::size_t at = text.rfind(echo);
        if (at == std::string::npos || text.empty())
            return "<" + line + " not in the log>";
        const std::size_t from = at + echo.size();
        return text.substr(from, text.size() - 1 - from);
    }

    void keys(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            bool ok = false;
            display.xdotool({"key", "--clearmodifiers", name}, &ok);
            ASSERT_TRUE(ok) << name;
        }
    }
    // Types the text a key at a time, as slowly as the delay says.
    void type(const std::string& text, int delayMs = 60) {
        bool ok = false;
        display.xdotool({"type", "--delay", std::to_string(delayMs), text}, &ok);
        ASSERT_TRUE(ok) << text;
    }
    void clickControl(const std::string& window, const std::string& name) {
        const ProbeView shown =
            probe.readUntil([&](const ProbeView& view) { return view.control(window, name) != nullptr; },
                            window + " shows no " + name);
        const ProbeControl* control = shown.control(window, name);
        ASSERT_NE(control, nullptr);
        click(control->screen);
    }
    void pressButton(const std::string& window, const std::string& text) {
        const ProbeView shown = probe.readUntil(
            [&](const ProbeView& view) {
                const ProbeControl* button = view.button(window, text);
                return button != nullptr && button->enabled;
            },
            window + " has no " + text + " to press");
        const ProbeControl* button = shown.button(window, text);
        ASSERT_NE(button, nullptr);
        click(button->screen);
    }
    // Chooses the row of the text in a list of the setup dialog: a click into the list, then the keys
    // that move to the row. Lists are told apart by their identifiers; a tree's first row lies under its
    // heading.
    void chooseRow(const std::string& list, int listIndex, const std::string& text, bool tree) {
        ProbeView shown = probe.readUntil(
            [&](const ProbeView& view) {
                const auto lists = setupLists(view);
                return view.control(setupTitle, list) != nullptr && int(lists.size()) > listIndex &&
                       std::find(lists[std::size_t(listIndex)].begin(), lists[std::size_t(listIndex)].end(),
                                 text) != lists[std::size_t(listIndex)].end();
            },
            "the setup dialog offers no " + text);
        ASSERT_FALSE(HasFatalFailure());
        const auto rows = setupLists(shown)[std::size_t(listIndex)];
        const ProbeControl* control = shown.control(setupTitle, list);
        click({control->screen.x + 8, control->screen.y + (tree ? 30 : 8), 1, 1});
        ASSERT_FALSE(HasFatalFailure());
        keys({"Home"});
        for (auto row = rows.begin(); *row != text; ++row)
            keys({"Down"});
    }
    // The rows of the setup dialog's three lists, in their order: families, emulators, interfaces.
    static std::vector<std::vector<std::string>> setupLists(const ProbeView& view) {
        std::vector<std::vector<std::string>> lists;
        for (const ProbeRow& row : view.rowsOf(setupTitle)) {
            if (row.index == 0 || lists.empty())
                lists.emplace_back();
            lists.back().push_back(row.columns.empty() ? "" : row.columns.front());
        }
        return lists;
    }

    // The user's road: the sheet opens by itself on a configuration without a target; Add target, the
    // family, emulator and interface, the name, OK; the link's page, OK. `linkPage` is checked on that
    // page before its OK.
    template <class Check>
    void addTarget(pid_t pid, const std::string& family, const std::string& emulator, const std::string& link,
                   const std::string& name, Check linkPage) {
        pressButton(sheetTitle, "Add target...");
        ASSERT_FALSE(HasFatalFailure()) << windowNames(pid);
        chooseRow("id1484", 0, family, false);
        ASSERT_FALSE(HasFatalFailure());
        chooseRow("id1496", 1, emulator, true);
        ASSERT_FALSE(HasFatalFailure());
        chooseRow("id1604", 2, link, true);
        ASSERT_FALSE(HasFatalFailure());
        clickControl(setupTitle, "id1303");
        ASSERT_FALSE(HasFatalFailure());
        keys({"ctrl+a"});
        type(name);
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil(
            [&](const ProbeView& view) {
                const ProbeControl* field = view.control(setupTitle, "id1303");
                return field != nullptr && field->text == name;
            },
            "the name field does not show the name typed");
        pressButton(setupTitle, "OK");
        ASSERT_FALSE(HasFatalFailure());
        const std::string page = name + ":configuration";
        const ProbeView shown =
            probe.readUntil([&](const ProbeView& view) { return view.button(page, "OK") != nullptr; },
                            "the link's page did not open");
        ASSERT_FALSE(HasFatalFailure()) << windowNames(pid);
        linkPage(shown, page);
        pressButton(page, "OK");
    }

    // The target bar names the target, the buttons that need a target are live, and so are the View
    // menu's entries.
    void targetIsLive(const std::string& name) {
        const ProbeView shown = probe.readUntil(
            [&](const ProbeView& view) {
                const ProbeControl* targets = view.control("3", "1268");
                const auto tool = [&](const std::string& text) {
                    return std::find_if(view.tools.begin(), view.tools.end(), [&](const ProbeTool& t) {
                               std::string plain = t.text;
                               plain.erase(std::remove(plain.begin(), plain.end(), '&'), plain.end());
                               return plain == text && t.enabled;
                           }) != view.tools.end();
                };
                return targets != nullptr && targets->text == name && tool("Go") && tool("Source") &&
                       tool("Status") && tool("Command");
            },
            "the target bar does not name " + name + " with the target's buttons live");
        ASSERT_FALSE(HasFatalFailure());
        const auto view = std::find_if(shown.menus.begin(), shown.menus.end(),
                                       [](const ProbeMenuItem& item) { return item.text == "&View"; });
        ASSERT_NE(view, shown.menus.end());
        click(view->rect);
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil(
            [](const ProbeView& now) {
                for (const ProbeMenuItem& item : now.menuItems)
                    if (item.text == "&Source" || item.text == "&Memory")
                        if (!item.enabled)
                            return false;
                return std::count_if(now.menuItems.begin(), now.menuItems.end(),
                                     [](const ProbeMenuItem& item) {
                                         return item.text == "&Source" || item.text == "&Memory";
                                     }) == 2;
            },
            "the View menu's windows of a target are not live");
        keys({"Escape"});
    }

    // The edit beside the label of the text in the window, the one nearest to its right.
    static const ProbeControl* editBeside(const ProbeView& view, const std::string& window,
                                          const std::string& label) {
        const ProbeControl* found = nullptr;
        for (const ProbeControl& each : view.controls) {
            if (each.window != window || each.className != "QLabel")
                continue;
            std::string text;
            std::istringstream(each.text) >> text;
            if (!text.empty() && text.back() == ':')
                text.pop_back();
            if (text != label)
                continue;
            for (const ProbeControl& edit : view.controls)
                if (edit.window == window && edit.className != "QLabel" && edit.className != "QPushButton" &&
                    edit.className != "QCheckBox" && edit.screen.x > each.screen.x &&
                    std::abs(edit.screen.centreY() - each.screen.centreY()) * 2 < edit.screen.h &&
                    (found == nullptr || edit.screen.x < found->screen.x))
                    found = &edit;
        }
        return found;
    }

    // Types the value into the register's edit of the status window at a user's pace: a pause after every
    // two keys long enough for the window to load the target's registers again meanwhile; what was typed
    // still shows before the edit is left with the key given.
    void typeIntoStatus(const std::string& window, const std::string& reg, const std::string& value,
                        const std::string& leaveKey) {
        // The user reads the register's value before typing over it: an edit still empty gets the value
        // the form loads, and what is typed would go after it.
        const ProbeView shown = probe.readUntil(
            [&](const ProbeView& view) {
                const ProbeControl* edit = editBeside(view, window, reg);
                return edit != nullptr && !edit->text.empty();
            },
            window + " shows no value of " + reg);
        ASSERT_FALSE(HasFatalFailure()) << windowNames(krestovan->pid());
        const ProbeControl* field = editBeside(shown, window, reg);
        ASSERT_NE(field, nullptr);
        click(field->screen);
        ASSERT_FALSE(HasFatalFailure());
        probe.keyboardIn(window);
        keys({"ctrl+a"});
        for (std::size_t i = 0; i < value.size(); i += 2) {
            type(value.substr(i, 2), 400);
            ASSERT_FALSE(HasFatalFailure());
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
        const ProbeView typed = probe.read();
        const ProbeControl* edit = editBeside(typed, window, reg);
        ASSERT_NE(edit, nullptr);
        std::string titles;
        for (const ProbeWindow& each : typed.windows)
            titles += "[" + each.title + "]";
        EXPECT_EQ(edit->text, value) << "what the user typed was written over; showing: " << titles
                                     << " focus " << typed.focusWindow << " " << typed.focusClass << "\n"
                                     << log();
        keys({leaveKey});
    }

    platform::ChildProcess box;
    std::unique_ptr<RunningKrestovan> krestovan;
};

TEST_F(AddTargetE2E, An80186AddedInTheSheetIsLiveAtOnceAndKeepsWhatIsTypedIntoItsStatusForm) {
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    // COM1 of the definitions is the simulator's terminal.
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    config = "wex";
    writeTargetMacro("Wex", {"WINOPEN Wex:status"});
    krestovan = std::make_unique<RunningKrestovan>(
        std::vector<std::string>{"-config=" + config, "-nohello", "-nogoodbye"}, run.string());
    ASSERT_GT(krestovan->pid(), 0);
    addTarget(krestovan->pid(), "WEX186", "WEX186", "Serial", "Wex",
              [&](const ProbeView& page, const std::string& title) {
                  // The serial page shows the port and the baud rate the definitions give.
                  std::vector<std::string> boxes;
                  for (const ProbeControl& each : page.controls)
                      if (each.window == title && each.className == "QComboBox")
                          boxes.push_back(each.text);
                  EXPECT_EQ(boxes, (std::vector<std::string>{"COM1", "115200"}));
              });
    ASSERT_FALSE(HasFatalFailure()) << windowNames(krestovan->pid());
    targetIsLive("Wex");
    ASSERT_FALSE(HasFatalFailure());
    // The emulator has power and the CPU is stopped: so says the target bar once the emulator answered.
    probe.readUntil(
        [](const ProbeView& view) {
            const ProbeControl* state = view.control("3", "1214");
            return state != nullptr && state->text == "Stopped";
        },
        "the target bar does not say the 80186 is stopped");
    ASSERT_TRUE(startUpMacroRan()) << log();

    // The form shows every one of its controls whole: nothing is cut at its right or below it.
    const ProbeView form = probe.readUntil(
        [](const ProbeView& view) { return editBeside(view, "Wex:status", "RUN") != nullptr; },
        "the status form did not show");
    ASSERT_FALSE(HasFatalFailure());
    for (const ProbeControl& each : form.controls)
        if (each.window == "Wex:status" && each.w > 0) {
            EXPECT_EQ(each.shownW, each.w) << each.className << " " << each.text;
            EXPECT_EQ(each.shownH, each.h) << each.className << " " << each.text;
        }

    typeIntoStatus("Wex:status", "AX", "1234", "Tab");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([&] { return numberIn(command("? AX")) == 0x1234; })) << log();
    typeIntoStatus("Wex:status", "BX", "BEEF", "Tab");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([&] { return numberIn(command("? BX")) == 0xBEEF; })) << log();
    EXPECT_EQ(numberIn(command("? AX")), 0x1234u) << "the other register stays as written";

    // A breakpoint in a function is listed with the function and its distance from its start.
    std::ofstream((run / "prog.oxf").string(), std::ios::binary)
        << "Module.0{\r\nname=\"prog186\";\r\nlanguage=c;\r\n}\r\n"
           "Type.0{\r\nkind=function;\r\ntype=int;\r\n}\r\n"
           "Symbol.0{\r\nname=\"main\";\r\naddress=code "
           "0x20010;\r\ntype=@Type.0;\r\nmodule=@Module.0;\r\n}\r\n"
           "Code.0{\r\naddress=code 0x20010;\r\nbody=10 \"9090B834129090EBFE90\";\r\n}\r\n";
    command("LOAD " + (run / "prog.oxf").string());
    command("BREAK SET 0x2000:0x0015");
    EXPECT_NE(command("BREAK LIST").find(" 0: 0x20015 = main+0x5\n"), std::string::npos) << log();
    EXPECT_EQ(krestovan->terminate(), 0);

    // The profile keeps the target the sheet added as the README shows it, and no empty entries beside it.
    const std::string profile = readWholeFile(run / "wex.ini");
    const std::vector<std::string> shown = readmeProfile(0);
    ASSERT_FALSE(shown.empty()) << "the README shows no profile of an 80186";
    for (const std::string& line : shown)
        EXPECT_TRUE(holdsEntry(profile, line, "Wex")) << line << "\n" << profile;
    EXPECT_EQ(profile.find("Target1."), std::string::npos) << profile;
    emulator.end();
}

class AddC3xTargetE2E : public AddTargetE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(AddC3xTargetE2E, AC3xAddedInTheSheetShowsInstructionsAndKeepsItsStackPointerAcrossARestart) {
    if (!fs::exists(tic30Objdump))
        KIV_TOOL_MISSING() << tic30Objdump << " is missing (tools/tic30-binutils.sh builds it)";
    const std::string emulatorName = GetParam();
    const bool driver = emulatorName == "QVTnet driver";
    // The network emulator with a C3x behind it, as the only USB emulator there is; through the driver a
    // TMS320C30 stands on its scan controller's path.
    ::setenv("KIV_USB_DEVICES", dir.file("usb").c_str(), 1);
    std::vector<std::string> boxCommand = {KIV_QVT_BOX_USB, dir.file("usb"), "emulator", "80001", "3"};
    if (driver)
        boxCommand.insert(boxCommand.end(), {"scan", "2"});
    ASSERT_TRUE(box.start(boxCommand)) << box.error();
    ASSERT_TRUE(eventually([] { return platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size() == 1; }))
        << "the simulated emulator did not show on the bus";

    // nop; ldi r2,r1; ldi 4660,r1; call 0x48
    const std::vector<std::uint32_t> program = {0x0C800000, 0x08010002, 0x08611234, 0x62000048};
    std::string words;
    for (std::uint32_t word : program) {
        char text[16];
        std::snprintf(text, sizeof text, " 0x%08X", word);
        words += text;
    }
    config = "dsp";
    writeTargetMacro("Dsp", {"SD 0x40 =" + words, "PC = 0x40", "WINOPEN Dsp:source", "WINOPEN Dsp:status"});
    krestovan = std::make_unique<RunningKrestovan>(
        std::vector<std::string>{"-config=" + config, "-nohello", "-nogoodbye"}, run.string());
    ASSERT_GT(krestovan->pid(), 0);
    addTarget(krestovan->pid(), "C3x", emulatorName, "USB", "Dsp",
              [](const ProbeView&, const std::string&) {});
    ASSERT_FALSE(HasFatalFailure()) << windowNames(krestovan->pid());
    targetIsLive("Dsp");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(startUpMacroRan()) << log();

    // What the TMS320C30 objdump reads in the words, by word address.
    {
        std::ofstream image((run / "prog.bin").string(), std::ios::binary);
        for (std::uint32_t word : program)
            for (int shift : {24, 16, 8, 0})
                image.put(char(word >> shift));
    }
    bool dumped = false;
    const std::string listing = captureOutput(
        {tic30Objdump, "-D", "-b", "binary", "-m", "tic30", (run / "prog.bin").string()}, &dumped);
    ASSERT_TRUE(dumped) << listing;
    std::map<std::uint32_t, std::vector<std::string>> objdump;
    for (const RegexMatch& line : regexAll(listing, Regex("\n *([0-9a-f]+):\t[0-9a-f ]+\t *([^\n]+)")))
        objdump[0x40 + std::uint32_t(std::stoul(line[1], nullptr, 16)) / 4] = instructionWords(line[2]);
    ASSERT_EQ(objdump.size(), 4u) << listing;
    EXPECT_EQ(objdump[0x40], (std::vector<std::string>{"nop"}));
    EXPECT_EQ(objdump[0x43], (std::vector<std::string>{"call", "72"}));

    // The source window shows each word with the instruction objdump reads in it.
    std::vector<std::string> rows;
    int shownInstructions = 0;
    probe.readUntil(
        [&](const ProbeView& view) {
            rows = view.shownOf("Dsp:source.1");
            shownInstructions = 0;
            for (const std::string& row : rows) {
                RegexMatch at;
                if (!regexSearch(row, at, Regex("0x0000(4[0-3])\\s+([0-9A-F]{8})\\s+(.*)$")))
                    continue;
                const std::uint32_t address = std::uint32_t(std::stoul(at[1], nullptr, 16));
                if (std::stoul(at[2], nullptr, 16) == program[address - 0x40] &&
                    instructionWords(at[3]) == objdump[address])
                    ++shownInstructions;
            }
            return shownInstructions == 4;
        },
        "the source window does not show the words as objdump's instructions");
    EXPECT_EQ(shownInstructions, 4) << [&] {
        std::string all;
        for (const std::string& row : rows)
            all += row + "\n";
        return all;
    }();

    // The listing reads them alike; ASM assembles a line into memory.
    const std::string listed = command("L 0x40 L 4");
    for (const RegexMatch& line : regexAll(listed, Regex("0x0000(4[0-3])\\s+([0-9a-f]{8})\\s+([^\n]+)"))) {
        const std::uint32_t address = std::uint32_t(std::stoul(line[1], nullptr, 16));
        EXPECT_EQ(instructionWords(line[3]), objdump[address]) << line[0];
    }
    EXPECT_EQ(regexAll(listed, Regex("0x0000(4[0-3])")).size(), 4u) << listed;
    EXPECT_EQ(command("ASM 0x50 \"ldi 4660,r1\""), "");
    EXPECT_EQ(numberIn(command("DD 0x50 L 1").substr(9)), 0x08611234u);

    // Source-level steps: a line step from start's first line to its second, then over its call to main.
    std::ofstream((run / "prog.oxf").string(), std::ios::binary)
        << "Module.0{\r\nname=\"progc3x\";\r\nlanguage=c;\r\n}\r\nSource.0{\r\npath=\"progc3x.c\";\r\n}\r\n"
           "Type.0{\r\nkind=function;\r\ntype=int;\r\n}\r\n"
           "Symbol.0{\r\nname=\"start\";\r\naddress=code 0x40;\r\ntype=@Type.0;\r\nmodule=@Module.0;\r\n}\r\n"
           "Symbol.1{\r\nname=\"main\";\r\naddress=code 0x48;\r\ntype=@Type.0;\r\nmodule=@Module.0;\r\n}\r\n"
           "Line.0{\r\naddress=code 0x40;\r\nnumber=3;\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n"
           "Line.1{\r\naddress=code 0x43;\r\nnumber=4;\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n"
           "Line.2{\r\naddress=code 0x48;\r\nnumber=7;\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n"
           "Code.0{\r\naddress=code 0x40;\r\nbody=20 \"0000800C0200010834126108480000620000800C\";\r\n}\r\n";
    command("LOAD " + (run / "prog.oxf").string());
    command("PC = 0x40");
    EXPECT_EQ(command("LSTEP"), "");
    EXPECT_EQ(numberIn(command("? PC")), 0x43u) << log();
    EXPECT_EQ(command("FS"), "");
    EXPECT_EQ(numberIn(command("? PC")), 0x44u) << log();

    // A stack pointer typed into the status window reaches the target, and a second start finds it.
    typeIntoStatus("Dsp:status", "SP", "00809F00", "Return");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([&] { return numberIn(command("? SP")) == 0x809F00; })) << log();
    EXPECT_EQ(krestovan->terminate(), 0);
    // The profile keeps the target as the README shows it, the emulator being the road's.
    const std::string profile = readWholeFile(run / "dsp.ini");
    std::vector<std::string> shown = readmeProfile(1);
    ASSERT_FALSE(shown.empty()) << "the README shows no profile of a C3x";
    for (std::string& line : shown)
        if (line == "Target0.SelectedEmulator=QVTnet")
            line = "Target0.SelectedEmulator=" + emulatorName;
    for (const std::string& line : shown)
        EXPECT_TRUE(holdsEntry(profile, line, "Dsp")) << line << "\n" << profile;
    writeTargetMacro("Dsp", {"? SP"});
    krestovan = std::make_unique<RunningKrestovan>(
        std::vector<std::string>{"-config=" + config, "-nohello", "-nogoodbye"}, run.string());
    ASSERT_TRUE(startUpMacroRan()) << log();
    EXPECT_NE(log().find(">? SP\n0x809F00\n"), std::string::npos) << log();
    EXPECT_EQ(krestovan->terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, AddC3xTargetE2E, ::testing::Values("QVTnet", "QVTnet driver"),
                         [](const ::testing::TestParamInfo<const char*>& road) {
                             return std::string(road.param) == "QVTnet" ? "TheModuleFramesItsRequests"
                                                                        : "ThroughTheTargetDriver";
                         });

} // namespace
