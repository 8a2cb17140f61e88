// Auto detection on programs that arm-none-eabi-gcc compiles at test time and the converter turns into
// the debugger's database: the handler symbols the plug-in looks for are found as the program names
// them, with the addresses nm reports.

#include "VioTestSupport.h"

#include "KivSym/KivSymAccGlobals.h"
#include "KivSym/KivSymBase.h"
#include "OracleTool.h"
#include "ToolOutput.h"

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The target's symbol service over a database: functions and labels are code symbols (class 2).
class DatabaseSymbols final : public NameOnlySymbols {
public:
    // Both services get names built from the caller's unique text. server_ is declared first and
    // so outlives globals_, whose gate is connected to it.
    explicit DatabaseSymbols(const std::string& unique)
        : server_(unique + ".sym"), globals_(unique + ".acc", 11) {
        globals_.symbolGate().connect(&server_);
    }
    ~DatabaseSymbols() { globals_.symbolGate().disconnect(); }
    int open(const std::string& kdb) { return server_.open(kdb); }

    // Returns 0 when the symbol is found and 1 when it is not, in which case the output values are
    // left untouched.
    int GetSymbolInfo(const char* name, std::uint32_t* spaceClass, std::uint32_t* spaceWord,
                      std::uint32_t* size, std::uint32_t* address) override {
        CpuAddress where{};
        SymTypeRef type;
        if (globals_.findSymbolType(0, name, &where, &type) < 0)
            return 1;
        *spaceClass = type.code == kivdb::T_FUNCTION || type.code == kivdb::T_LABEL ? 2 : 0;
        *spaceWord = where.space;
        *size = 0;
        *address = where.value;
        return 0;
    }

private:
    KivSymBase server_;
    KivSymAccGlobals globals_;
};

class VioAutoOracle : public VioFixture {
protected:
    void SetUp() override {
        // These are the programs that build() runs, plus the converter's Dwarvik.so; they are
        // looked for before the fixture is set up.
        if (!std::filesystem::exists("/usr/bin/arm-none-eabi-gcc") ||
            !std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Filverto") ||
            !std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Dwarvik.so"))
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        VioFixture::SetUp();
        module.script->OfferDx(false);
    }

    // Compiles the program, converts it and returns the address nm gives each of its symbols.
    std::map<std::string, std::uint32_t> build(const std::string& name, const std::string& source) {
        const std::string c = folder.file(name + ".c");
        const std::string elf = folder.file(name + ".elf");
        std::ofstream(c) << source;
        bool ok = false;
        // The programs bring their own _start and use no library, hence -nostdlib. Without
        // optimisation the small handler functions and the calls to them stay as written. The last
        // two debug options hold the debug data to DWARF 2 without extensions.
        captureOutput({"/usr/bin/arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-O0", "-gdwarf-2",
                       "-gstrict-dwarf", "-o", elf, c},
                      &ok);
        EXPECT_TRUE(ok) << "compiling " << name;
        // The converter is given the folder for its result, where the test then opens the .kdb
        // file with the program's name.
        captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", elf, "-c" + folder.path().string()}, &ok);
        std::map<std::string, std::uint32_t> found;
        std::istringstream lines(captureOutput({"nm", elf}));
        // Takes text, data and bss symbols, local ones in small letters and global ones in
        // capitals. Undefined symbols have no address in nm's output and do not match.
        static const Regex line(R"(^([0-9a-f]+) [TtDdBb] (\S+)$)");
        RegexMatch m;
        for (std::string text; std::getline(lines, text);)
            if (regexMatch(text, m, line))
                found[m[2]] = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)) & ~1u; // Thumb bit
        return found;
    }

    // Numbers the databases so that the services of one case do not share their names with those
    // of another.
    static inline int serial_ = 0;
};

TEST_F(VioAutoOracle, HandlersOfARealProgramAreFoundAtTheirAddresses) {
    struct Case {
        const char* name;
        const char* source;
        OrvVio::Style style;
        const char* handler; // whose address the breakpoint takes, null: none
        bool dccMode;
    };
    // The last program has both _orvane_dccenable and __dotsyscall, and the first one decides: the
    // style is orvprint in DCC mode and no handler breakpoint is set, where __dotsyscall alone
    // gives GHS with a breakpoint. The plain program has neither and stays Disabled.
    const Case cases[] = {
        {"plain", "void _start(void) { for (;;) ; }\n", OrvVio::Style::Disabled, nullptr, false},
        {"printing",
         "void orvprint(const char* text) { (void)text; }\nvoid _start(void) { orvprint(\"hi\"); for (;;) ; "
         "}\n",
         OrvVio::Style::orvprint, "orvprint", false},
        {"ghs", "int __dotsyscall(int n) { return n; }\nvoid _start(void) { __dotsyscall(14); for (;;) ; }\n",
         OrvVio::Style::GHS, "__dotsyscall", false},
        {"dcc",
         "void _orvane_dccenable(void) {}\nint __dotsyscall(int n) { return n; }\n"
         "void _start(void) { _orvane_dccenable(); __dotsyscall(2); for (;;) ; }\n",
         OrvVio::Style::orvprint, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nm = build(c.name, c.source);
        DatabaseSymbols database("VioAutoOracle." + std::to_string(++serial_));
        ASSERT_EQ(database.open(folder.file(std::string(c.name) + ".kdb")), 0);
        // The symbol service is attached before Init and the enable command, as auto detection
        // looks the handler names up in it.
        vio.AttachInterface("IOrvSym", &database);
        ASSERT_EQ(vio.Init(0, 0), nullptr);
        ASSERT_EQ(run("enable auto"), nullptr);
        EXPECT_EQ(vio.style(), c.style);
        EXPECT_EQ(vio.dccMode(), c.dccMode);
        EXPECT_EQ(vio.handlerSet(), c.handler != nullptr);
        if (c.handler != nullptr) {
            // Ends the test if nm did not list the handler, so that at() below does not throw.
            ASSERT_EQ(nm.count(c.handler), 1u);
            EXPECT_EQ(vio.handlerAddress(), nm.at(c.handler));
        }
        vio.Term();
        // The database is local to this pass of the loop, so the plug-in must let go of it before
        // the next one begins.
        vio.AttachInterface("IOrvSym", nullptr);
    }
}

} // namespace
