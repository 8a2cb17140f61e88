/*
 * Checks what a press of the load button does, from the settings up to the start of the worker, by
 * comparing the calls made on the window and the target. One Recorder plays both roles, so calls
 * to either side land in a single list and their relative order can be checked. The fixture's
 * load() runs a fresh request over settings and run state that live as long as the test. Nothing
 * here plays the worker's part, so a successful load leaves the run state busy until the test
 * clears it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "KivLoad/KivLoadRequest.h"
#include "ProgramLogCapture.h"

namespace {

using Calls = std::vector<std::string>;

// Window and target in one, recording every call in order as one line each.
class Recorder : public IKivLoadView, public IKivLoadTarget {
public:
    void clearStatus() override { calls.push_back("clearStatus"); }
    void setStatus(const std::string& text) override { calls.push_back("status " + text); }
    void messageBox(const std::string& text, const std::string& caption, Icon icon) override {
        calls.push_back("box " + caption + (icon == Icon::Error ? " (error) " : " ") + text);
    }
    void refreshControls() override {}
    void startWorker() override { calls.push_back("worker"); }

    // An absent result means that there is no evaluator, -1 a bad expression and 0 success. An
    // empty text counts as bad. Base 0 lets the prefix choose the number system, so "0x10" gives
    // 16 and "10" gives ten.
    std::optional<int> evaluate(const std::string& text, std::uint32_t& value) override {
        calls.push_back("evaluate " + text);
        if (!evaluator)
            return std::nullopt;
        if (text.empty() || text.find_first_not_of("0123456789abcdefxABCDEF") != std::string::npos)
            return -1;
        value = std::uint32_t(std::stoul(text, nullptr, 0));
        return 0;
    }
    std::optional<std::string> customSwitches(int kind) override {
        if (!switches.count(kind))
            return std::nullopt;
        return switches[kind];
    }
    // kdbName works both ways: it arrives as the bare name, which is what gets recorded, and
    // leaves as the database's path, so "prog.elf" becomes "/cache/prog.elf.kdb". With
    // converterError set the result is 0 and the name stays as it came.
    int convert(const std::string& inputList, std::string& kdbName, std::string& error, bool force,
                const std::string& with) override {
        calls.push_back("convert " + inputList + " -> " + kdbName + (force ? " force" : "") + " [" + with +
                        "]");
        if (!converterError.empty()) {
            error = converterError;
            return 0;
        }
        kdbName = "/cache/" + kdbName + ".kdb";
        return 1;
    }
    // The result tells whether a symbol server exists, not whether a database was open.
    bool closeSymbols() override {
        calls.push_back("close");
        return haveSymbols;
    }
    // The bank error travels beside the open result, so a database can open with 0 and the load
    // still fail on its banks.
    OpenResult openSymbols(const std::string& kdbName, bool withSymbols) override {
        calls.push_back("open " + kdbName + (withSymbols ? "" : " banks without symbols"));
        return {haveSymbols, openResult, !bankError.empty(), bankError};
    }
    // The mask is folded into the recorded text, so a test that compares the whole list also fails
    // on a different mask.
    void changeState(std::uint32_t mask) override {
        calls.push_back(mask == 0x80000200u ? "changeState" : "changeState wrong mask");
    }
    bool dataSourcesPresent() override { return haveDataSources; }
    bool setSourcePath(const std::string& path) override {
        calls.push_back("sourcePath " + path);
        return true;
    }

    Calls calls;
    bool evaluator = true, haveSymbols = true, haveDataSources = true;
    int openResult = 0;
    std::string converterError, bankError;
    std::map<int, std::string> switches;
};

class KivLoadRequestTest : public ::testing::Test {
protected:
    KivLoadRequestTest() {
        settings.customKinds = 1; // kind 0 custom, 1 linker output, 2 hex, 3 binary, 4 SREC
        settings.fileKind = 1;
        settings.fileName = "prog.elf";
    }
    // Only the recorded calls are reset here. run keeps its busy flag from the previous load, so a
    // test that loads again has to clear it first.
    Calls load() {
        recorder.calls.clear();
        KivLoadRequest(settings, run, recorder, recorder).onLoad();
        return recorder.calls;
    }

    ProgramLogCapture log;
    KivLoadSettings settings;
    KivLoadRunState run;
    Recorder recorder;
};

TEST_F(KivLoadRequestTest, ObjectFileIsConvertedOpenedAndHandedToTheWorker) {
    settings.converterSwitches = "-nodebug";
    settings.sourcePath = "src;lib";
    // The order matters as much as the calls: the old symbols are closed before the converter
    // runs, the path that the converter returned is the one opened, and the source path is set
    // only after the worker was started.
    const Calls expected = {"clearStatus",
                            "status Converting...",
                            "close",
                            "convert prog.elf -> prog.elf [-nodebug]",
                            "status Loading...",
                            "status Accessing file ...",
                            "open /cache/prog.elf.kdb",
                            "changeState",
                            "clearStatus",
                            "worker",
                            "sourcePath src;lib"};
    EXPECT_EQ(load(), expected);
    EXPECT_TRUE(run.busy);
    EXPECT_EQ(run.stop, KivLoadRunState::Running);
    EXPECT_EQ(settings.extension, "elf");
    // A second press while the worker runs does nothing.
    EXPECT_EQ(load(), Calls{});
}

// The first file of an input list names the database and gives the extension: "a.out+b.lib(x)"
// converts to "a.out" with extension "out", while the converter still gets the whole list.
// Switches of the custom kind come before those typed by the user.
TEST_F(KivLoadRequestTest, InputListsCustomSwitchesAndDatabases) {
    settings.fileName = "a.out+b.lib(x)";
    settings.fileKind = 0;
    recorder.switches[0] = "-custom";
    settings.converterSwitches = "-more";
    const Calls calls = load();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "convert a.out+b.lib(x) -> a.out [-custom -more]"),
              calls.end());
    EXPECT_EQ(settings.extension, "out");

    // Without this the next load would return at once, as a press during a running load does.
    run.busy = false;
    settings.fileName = "prog.KdB";
    settings.fileKind = 1;
    settings.converterSwitches.clear();
    const Calls direct = load();
    // The ending is matched whatever its case, so "prog.KdB" counts as a database: it is opened
    // under its own name, with no conversion and no separate close before it.
    EXPECT_EQ(std::count_if(direct.begin(), direct.end(),
                            [](const std::string& c) { return c.starts_with("convert") || c == "close"; }),
              0);
    EXPECT_NE(std::find(direct.begin(), direct.end(), "open prog.KdB"), direct.end());

    // Cleared again so that the empty call list below is due to the empty file name and not to a
    // load still marked as running.
    run.busy = false;
    settings.fileName.clear();
    EXPECT_EQ(load(), Calls{});
    EXPECT_FALSE(run.busy);
}

TEST_F(KivLoadRequestTest, AddressExpressionsAreCheckedForEveryKind) {
    struct Case {
        const char* name;
        int kind;
        const char *offset, *from, *to;
        bool evaluator;
        std::string box; // empty: the load goes on
    };
    // Each row sets the kind, offset and range anew. An empty offset is accepted, a range may
    // start and end at the same address, and an end below the start is refused for linker output,
    // hex and SREC alike. The binary kind words its offset error as a start address.
    const Case cases[] = {
        {"binary start address", 3, "zz", "", "", true,
         "box Error (error) Incorrect start address expression!"},
        {"object offset", 1, "zz", "", "", true, "box Error (error) Incorrect offset expression!"},
        {"hex offset", 2, "zz", "", "", true, "box Error (error) Incorrect offset expression!"},
        {"no evaluator", 1, "", "0x100", "0x200", false,
         "box Error (error) Cannot specify range in this configuration"},
        {"bad from", 1, "", "q", "0x200", true, "box Error (error) Incorrect 'From' expression!"},
        {"bad to", 1, "", "0x100", "q", true, "box Error (error) Incorrect 'To' expression!"},
        {"reversed", 1, "", "0x200", "0x100", true, "box Error (error) Incorrect range specified"},
        {"reversed hex", 2, "", "0x200", "0x100", true, "box Error (error) Incorrect range specified"},
        {"reversed SREC", 4, "", "0x200", "0x100", true, "box Error (error) Incorrect range specified"},
        {"one address", 1, "", "0x100", "0x100", true, ""},
        {"hex range", 2, "0x10", "0x100", "0x1ff", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.busy = false;
        settings.fileKind = c.kind;
        settings.offsetText = c.offset;
        settings.limitRange = true;
        settings.fromText = c.from;
        settings.toText = c.to;
        // Both accepted rows start at 0x100, so without this reset the second could pass on the
        // value the first left behind.
        settings.fromValue = 0x5555;
        recorder.evaluator = c.evaluator;
        const Calls calls = load();
        // No recorded line is empty, so a row with an empty box never matches here and boxed stays
        // false.
        const bool boxed = std::find(calls.begin(), calls.end(), c.box) != calls.end();
        EXPECT_EQ(boxed, !c.box.empty());
        EXPECT_EQ(run.busy, c.box.empty());
        if (c.box.empty()) {
            EXPECT_EQ(settings.fromValue, std::uint32_t(std::stoul(c.from, nullptr, 0)));
            EXPECT_EQ(settings.toValue, std::uint32_t(std::stoul(c.to, nullptr, 0)));
        }
    }
    // Left by the last row, whose offset "0x10" evaluates to 16. The log is not cleared between
    // rows, so the message from the row without an evaluator is still there.
    EXPECT_EQ(settings.offsetValue, 0x10u);
    EXPECT_TRUE(log.contains("No key to kivEval"));
}

TEST_F(KivLoadRequestTest, FailuresAfterTheRequestStartedLeaveTheWindowIdle) {
    struct Case {
        const char* name;
        bool haveSymbols, haveDataSources;
        int openResult;
        const char *converterError, *bankError;
        std::string box, logText;
    };
    // Each row spoils one answer and keeps the others good, which pins the message to that
    // failure. In the banks row the database itself opens with 0 and the bank error alone stops
    // the load.
    const Case cases[] = {
        {"no symbol server", false, true, 0, "", "",
         "box Error! System configuration error - missing database", "No key to kivSym"},
        {"converter failed", true, true, 0, "Cannot locate executable file", "",
         "box Error (error) Cannot locate executable file", ""},
        {"cannot open", true, true, -1, "", "", "box Error! (error) Can't open selected file", ""},
        {"old layout", true, true, -3, "", "",
         "box Error! (error) Not compatible version of KDB file detected.\nPlease load linker output file "
         "again.",
         ""},
        {"cannot read", true, true, -2, "", "", "box Error! (error) Can't read selected file", ""},
        {"banks", true, true, 0, "", "bad bank", "box Error! (error) bad bank", ""},
        {"no data sources", true, false, 0, "", "",
         "box Error! System configuration error - missing database",
         "No key to kivSymDataSrc or targetDataSrc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.busy = false;
        recorder.haveSymbols = c.haveSymbols;
        recorder.haveDataSources = c.haveDataSources;
        recorder.openResult = c.openResult;
        recorder.converterError = c.converterError;
        recorder.bankError = c.bankError;
        // Cleared for each row, or a message logged by an earlier row could satisfy a later check.
        log.clear();
        const Calls calls = load();
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.box), calls.end());
        // A failed load must neither start the worker nor stay busy, or the next press would be
        // ignored.
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "worker"), calls.end());
        EXPECT_FALSE(run.busy);
        if (!c.logText.empty()) {
            EXPECT_TRUE(log.contains(c.logText));
        }
    }
}

// Switching symbols off does not skip the open: the database is still passed on, with the flag
// that reloads the banks without symbols.
TEST_F(KivLoadRequestTest, BanksReloadWithoutSymbolsWhenSymbolsAreOff) {
    settings.loadSymbols = false;
    settings.fileName = "prog.kdb";
    const Calls calls = load();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "open prog.kdb banks without symbols"), calls.end());
}

} // namespace
