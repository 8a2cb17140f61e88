// The trace analysis on an 80186 bus: 8086 code assembled by the GNU assembler, listed by
// objdump -D -b binary -m i8086, and a bus trace of one run of it in word fetches (a byte fetch at an odd
// branch target), prefetched words after each taken branch, data cycles between and the fetches where
// the CPU stopped. Instruction starts that fall in the upper byte of a word are found there.

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "A186.h"
#include "AsmStandIn.h"
#include "KivTrace/KivTraceCursor186.h"
#include "KivTrace/TraceDisas.h"
#include "NullTraceCallback.h"
#include "ObjdumpI8086.h"
#include "OracleTool.h"
#include "ScriptedTraceSource.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

const char* const program = R"(
    .code16
    .text
start:
    mov $0x1234, %ax
    add %bx, %ax
    call sub1
    mov $5, %cx
    add %cx, %ax
    jmp skip
    mov $0, %dx
    mov $0, %dx
    mov $0, %dx
skip:
    mov $7, %si
stop:
    mov $1, %di
    mov $2, %di
sub1:
    mov $9, %dl
    ret
)";

struct Instruction {
    std::uint32_t address = 0, length = 0;
    std::string mnemonic, text;
    std::uint32_t target = 0;
};

class I8086Listing final : public AsmStandIn {
public:
    bool read(const std::string& text) {
        static const Regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)\s*(.*)$)");
        std::istringstream in(text);
        for (std::string each; std::getline(in, each);) {
            RegexMatch match;
            if (!regexMatch(each, match, line))
                continue;
            Instruction instruction;
            instruction.address = static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16));
            std::istringstream bytes(match[2].str());
            for (std::string byte; bytes >> byte;)
                memory[instruction.address + instruction.length++] =
                    static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16));
            instruction.mnemonic = match[3];
            instruction.text = match[3].str() + " " + match[4].str();
            if (RegexMatch target; regexSearch(each, target, Regex(R"(\s0x([0-9a-f]+)$)")))
                instruction.target = static_cast<std::uint32_t>(std::stoul(target[1], nullptr, 16));
            instructions[instruction.address] = instruction;
        }
        return !instructions.empty();
    }
    static std::uint32_t kindOf(const Instruction& instruction) {
        if (instruction.mnemonic == "call")
            return 3;
        if (instruction.mnemonic == "ret")
            return 4;
        return instruction.mnemonic[0] == 'j' ? 2 : 1;
    }

    int GetMaxInstrLength() override { return 6; }
    int Disassemble(const unsigned char*, char* text, std::uint32_t address, OrvAsmIF*) override {
        const auto found = instructions.find(address);
        std::snprintf(text, 200, "%s", found != instructions.end() ? found->second.text.c_str() : "db");
        return found != instructions.end() ? static_cast<int>(found->second.length) : 1;
    }
    int GetInfo(const unsigned char*, std::uint32_t address, std::uint32_t* info, OrvAsmIF*) override {
        const auto found = instructions.find(address);
        info[0] = found != instructions.end() ? kindOf(found->second) : 1;
        info[1] = found != instructions.end() ? found->second.length : 1;
        return 1;
    }

    std::map<std::uint32_t, Instruction> instructions;
    std::map<std::uint32_t, std::uint8_t> memory;
};

class Cpu186 final : public NullTraceCallback {
public:
    explicit Cpu186(I8086Listing* listing) : listing_(listing) {}
    void* GetAsmObject() override { return static_cast<IOrvAsm*>(listing_); }
    std::uint32_t GetCpuPC(std::uint32_t* value) override {
        *value = pc;
        return 1;
    }
    std::uint32_t GetUnitSize() override { return 1; }
    std::uint32_t GetMaxInstrLength() override { return 6; }
    std::int32_t Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t address) override {
        return listing_->Disassemble(bytes, text, address, nullptr);
    }
    std::uint32_t pc = 0;

private:
    I8086Listing* listing_;
};

// 10-byte samples: the cycle in the low nibble of byte 0 and the run bit in its bit 7, the 20-bit address
// in bytes 8, 1 and 2, the data in bytes 4 (low) and 3 (high).
const char* const disasDescription = R"(UI { Display { Name = D; Format {
    Field = Cycle "hex"; Field = Addr "hex"; Field = Data "hex"; Field = Disassembly "string" 40;
    Disas { Field = Disassembly; Addr = Addr; Data = Data; AddrAllignment = 2;
            Condition { Name = Cycle; Value = 12; } Param { Name = StopPCDetect; Value = "4"; } } } } }
    TraceRecord { Name = R; Field { Name = Cycle; Location { Start = 0; Size = 4; } }
        Field { Name = Addr; Location { Start = 68; Size = 4; } Location { Start = 8; Size = 8; }
                             Location { Start = 16; Size = 8; } }
        Field { Name = Data; Location { Start = 32; Size = 8; } Location { Start = 24; Size = 8; } } })";

enum Expect { NoCode = 1, Start = 2, Continuation = 3, Prefetch = 4, Stopped = 5 };

// A run from start to stop in word fetches, and what the analysis must say of each sample.
struct Run186 {
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<Expect> expect;
    std::map<std::size_t, std::uint32_t> starts; // sample -> the instruction that begins in it

    void fetch(const I8086Listing& listing, std::uint32_t address, Expect kind) {
        const auto byte = [&](std::uint32_t at) {
            const auto found = listing.memory.find(at);
            return found != listing.memory.end() ? found->second : std::uint8_t{0x90};
        };
        const bool odd = (address & 1) != 0;
        const std::uint8_t low = odd ? 0 : byte(address);
        const std::uint8_t high = odd ? byte(address) : byte(address + 1);
        rows.push_back({12, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), high,
                        low, 0, 0, 0, static_cast<std::uint8_t>((address >> 16) << 4), 0});
        expect.push_back(kind);
        covered = {address, odd ? address : address + 1};
        next = odd ? address + 1 : address + 2;
    }
    void dataCycle() {
        rows.push_back({13, 0x20, 0x00, 0, 1, 0, 0, 0, 0, 0});
        expect.push_back(NoCode);
    }

    bool run(const I8086Listing& listing, std::uint32_t stop) {
        std::vector<std::uint32_t> returns;
        std::uint32_t pc = 0;
        next = 0;
        int executed = 0;
        for (int steps = 0; steps < 100; ++steps) {
            const auto found = listing.instructions.find(pc);
            if (found == listing.instructions.end())
                return false;
            const Instruction& instruction = found->second;
            // The instruction's first byte: in the word fetched last, or in the next fetch.
            if (!(covered.first <= pc && pc <= covered.second) || rows.empty() || expect.back() == Prefetch)
                fetch(listing, pc, Continuation);
            std::size_t first = rows.size() - 1;
            while (expect[first] == NoCode)
                --first;
            if (pc == stop) {
                expect[first] = Stopped;
                while (next < pc + instruction.length)
                    fetch(listing, next, NoCode);
                return true;
            }
            expect[first] = Start;
            starts[first] = pc;
            while (next < pc + instruction.length)
                fetch(listing, next, Continuation);
            std::uint32_t following = pc + instruction.length;
            const std::uint32_t kind = I8086Listing::kindOf(instruction);
            if (kind == 3)
                returns.push_back(following);
            if (kind != 1) {
                following = kind == 4 ? returns.back() : instruction.target;
                if (kind == 4)
                    returns.pop_back();
                for (int n = 0; n < 2; ++n)
                    fetch(listing, next, Prefetch);
            } else if (++executed % 2 == 0) {
                dataCycle();
            }
            pc = following;
        }
        return false;
    }

    std::pair<std::uint32_t, std::uint32_t> covered{1, 0};
    std::uint32_t next = 0;
};

// The 80186 cursor over the samples with the description above, on the CPU given.
struct Cursor186 {
    Cursor186(IOrvTraceCallback& cpu, const std::vector<std::vector<std::uint8_t>>& rows) {
        scan.Init(disasDescription, static_cast<std::int32_t>(std::strlen(disasDescription)));
        compiled = def.Compile(&scan) == nullptr;
        source.setSamples(10, rows);
        cursor.setCallback(&cpu);
        cursor.sourceGate().connect(&source);
    }
    TxtScan scan;
    DefComp def;
    bool compiled = false;
    ScriptedTraceSource source{"Trace186"};
    KivTraceCursor186 cursor{"I186.kivTraceCursor"};
};

} // namespace

TEST(TraceDisas186Oracle, InstructionStartsInEitherByteOfAWordAreFoundAsTheListingHasThem) {
    if (!std::filesystem::exists("/usr/bin/as") || !std::filesystem::exists("/usr/bin/objdump") ||
        !std::filesystem::exists("/usr/bin/objcopy") || !std::filesystem::exists("/usr/bin/nm"))
        KIV_TOOL_MISSING() << "binutils are not installed";
    TempFolder folder;
    std::ofstream(folder.file("p.s")) << program;
    bool ok = false;
    captureOutput({"/usr/bin/as", "--32", "-o", folder.file("p.o"), folder.file("p.s")}, &ok);
    ASSERT_TRUE(ok);
    captureOutput(
        {"/usr/bin/objcopy", "-O", "binary", "-j", ".text", folder.file("p.o"), folder.file("p.bin")}, &ok);
    ASSERT_TRUE(ok);
    I8086Listing listing;
    ASSERT_TRUE(listing.read(
        captureOutput({"/usr/bin/objdump", "-D", "-b", "binary", "-m", "i8086", folder.file("p.bin")}, &ok)));
    std::uint32_t stop = 0;
    std::istringstream symbols(captureOutput({"/usr/bin/nm", folder.file("p.o")}, &ok));
    for (std::string address, type, name; symbols >> address >> type >> name;)
        if (name == "stop")
            stop = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    ASSERT_NE(stop, 0u);

    Run186 run;
    ASSERT_TRUE(run.run(listing, stop));
    Cpu186 cpu(&listing);
    cpu.pc = stop;
    Cursor186 rig(cpu, run.rows);
    ASSERT_TRUE(rig.compiled);
    ASSERT_EQ(rig.cursor.loadDescription(&rig.def, nullptr), 1);
    KivTraceCursor186& cursor = rig.cursor;
    cursor.first();
    TraceDisasBase& analyser = *cursor.disassembler();
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const auto index = static_cast<KivTraceIndex>(i);
        EXPECT_EQ(analyser.getSampleKind(index), run.expect[i]) << "sample " << i;
        if (run.expect[i] == Start) {
            std::uint32_t address = 0;
            EXPECT_EQ(analyser.getInstruction(index, &address), listing.instructions.at(run.starts[i]).length)
                << "sample " << i;
            EXPECT_EQ(address, run.starts[i]) << "sample " << i;
            ASSERT_EQ(cursor.seek(index), index);
            EXPECT_EQ(cursor.getFieldText(4), listing.instructions.at(run.starts[i]).text) << "sample " << i;
        }
    }
    EXPECT_EQ(run.starts.size(), 9u);
}

namespace {

// A word fetch of the 80186 bus at an even address: the low byte at the address, the high byte after it.
std::vector<std::uint8_t> wordFetch(std::uint32_t address, std::uint8_t low, std::uint8_t high) {
    return {12,
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            high,
            low,
            0,
            0,
            0,
            static_cast<std::uint8_t>((address >> 16) << 4),
            0};
}

// A program that waits in "jmp $" is stopped there with the jump fetched many times over, each fetch
// followed by the word it prefetched in vain. The stop is the last fetch of the jump, and it stays there
// whichever samples are read first: an analysis of earlier samples checks the stop again, and a check that
// passed over the mark it made would find the jump's fetch before it and move the mark back one turn.
TEST(TraceDisas186, TheStopMarkStaysOnTheLastFetchOfATightLoop) {
    I8086Listing listing;
    std::string text;
    for (std::uint32_t a = 0; a < 0x20; ++a) {
        char line[64];
        std::snprintf(line, sizeof line, "%4x:\t90                   \tnop\n", a);
        text += line;
    }
    text += "  20:\teb fe                \tjmp    0x20\n  22:\t90                   \tnop\n";
    ASSERT_TRUE(listing.read(text));
    Run186 run;
    for (std::uint32_t a = 0; a < 0x20; a += 2)
        run.rows.push_back(wordFetch(a, 0x90, 0x90));
    for (int turn = 0; turn < 5; ++turn) {
        run.rows.push_back(wordFetch(0x20, 0xEB, 0xFE));
        run.rows.push_back(wordFetch(0x22, 0x90, 0x90));
    }
    Cpu186 cpu(&listing);
    cpu.pc = 0x20;
    Cursor186 rig(cpu, run.rows);
    ASSERT_TRUE(rig.compiled);
    ASSERT_EQ(rig.cursor.loadDescription(&rig.def, nullptr), 1);
    rig.cursor.last();
    TraceDisasBase& analyser = *rig.cursor.disassembler();
    const auto last = static_cast<KivTraceIndex>(run.rows.size() - 1);
    // As the trace window reads it: the end first, then from the top down.
    EXPECT_EQ(analyser.getSampleKind(last), NoCode);
    EXPECT_EQ(analyser.getSampleKind(last - 1), Stopped);
    for (KivTraceIndex i = 0; i <= last; ++i) {
        const Expect expected = i == last - 1          ? Stopped
                                : i == last            ? NoCode
                                : i < 16 || i % 2 == 0 ? Start
                                                       : Prefetch;
        EXPECT_EQ(analyser.getSampleKind(i), expected) << "sample " << i;
    }
}

// The 80186 disassembler the program folder ships, as the target hands it to the trace.
class ShippedDisassembler final : public NullTraceCallback {
public:
    void* GetAsmObject() override { return static_cast<IOrvAsm*>(&module); }
    std::uint32_t GetCpuPC(std::uint32_t* value) override {
        *value = pc;
        return 1;
    }
    std::uint32_t GetUnitSize() override { return 1; }
    std::uint32_t GetMaxInstrLength() override {
        return static_cast<std::uint32_t>(module.GetMaxInstrLength());
    }
    std::int32_t Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t address) override {
        return module.Disassemble(bytes, text, address, nullptr);
    }

    a186::A186 module;
    std::uint32_t pc = 0;
};

// The bytes as word fetches from address on, with a data cycle after the fetch of `dataAfter`.
std::vector<std::vector<std::uint8_t>> fetchesOf(const std::vector<std::uint8_t>& bytes,
                                                 std::uint32_t address, std::uint32_t dataAfter) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto at = address + static_cast<std::uint32_t>(i);
        rows.push_back(wordFetch(at, bytes[i], bytes[i + 1]));
        if (at == dataAfter)
            rows.push_back({13, 0x20, 0x00, 0, 1, 0, 0, 0, 0, 0});
    }
    return rows;
}

// The disassembly column of every sample.
std::vector<std::string> columnOf(KivTraceCursor186& cursor, std::size_t rows) {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < rows; ++i) {
        EXPECT_EQ(cursor.seek(static_cast<KivTraceIndex>(i)), i);
        shown.push_back(cursor.getFieldText(4));
    }
    return shown;
}

// A run through mov, add, inc, mov, inc, dec, jmp, nop, nop, int and ret fetched a word at a time, a data
// cycle among the fetches, and the CPU stopped at the word after them. Each fetch shows the instructions
// that begin in it as objdump reads the same bytes, the two of a word joined, and the stop is marked.
TEST(TraceDisas186Oracle, TheShippedDisassemblerReadsTheTraceAsObjdumpReadsTheBytes) {
    if (!std::filesystem::exists("/usr/bin/objdump"))
        KIV_TOOL_MISSING() << "binutils are not installed";
    const std::uint32_t base = 0x20008, stop = 0x2001A;
    const std::vector<std::uint8_t> bytes = {0xB8, 0x34, 0x12, 0x01, 0xC3, 0x43, 0x89, 0xD8, 0x40, 0x48,
                                             0xEB, 0xFE, 0x90, 0x90, 0xCD, 0x21, 0xC3, 0x90, 0x90, 0x90};
    TempFolder folder;
    bool ok = false;
    const std::map<std::uint32_t, std::string> read =
        objdumpI8086Texts(objdumpI8086(bytes, base, folder.file("code.bin"), &ok));
    ASSERT_TRUE(ok) << "objdump failed";
    ASSERT_EQ(read.at(0x2000B), "add bx,ax");

    ShippedDisassembler cpu;
    cpu.pc = stop;
    const std::vector<std::vector<std::uint8_t>> rows = fetchesOf(bytes, base, 0x2000C);
    Cursor186 rig(cpu, rows);
    ASSERT_TRUE(rig.compiled);
    ASSERT_EQ(rig.cursor.loadDescription(&rig.def, nullptr), 1);
    rig.cursor.first();
    std::vector<std::string> expected;
    for (const std::vector<std::uint8_t>& row : rows) {
        const std::uint32_t address = std::uint32_t{row[8]} << 12 | std::uint32_t{row[1]} << 8 | row[2];
        std::string text;
        if (row[0] != 12)
            text = "   mem(0x02000) -> 0x0001";
        else if (address == stop)
            text = "     <<== CPU stopped here";
        else
            for (std::uint32_t at : {address, address + 1})
                if (read.contains(at))
                    text += (text.empty() ? "" : " && ") + read.at(at);
        expected.push_back(text);
    }
    EXPECT_EQ(columnOf(rig.cursor, rows.size()), expected);
}

// Bytes no 80186 runs in the middle of a run: one in the upper byte of the word that ends a mov, one
// with a word to itself. The mov keeps its last byte, neither word is taken for a prefetch, each shows as
// the listing shows bytes that are no instruction, and the analysis goes on with the next word.
TEST(TraceDisas186, AnInstructionTheDisassemblerDoesNotKnowLeavesTheOneBeforeItWholeAndIsNoPrefetch) {
    const std::vector<std::uint8_t> bytes = {0xB8, 0x34, 0x12, 0xD6, 0x63, 0xC0,
                                             0x40, 0x48, 0x90, 0x90, 0x90, 0x90};
    ShippedDisassembler cpu;
    cpu.pc = 0x2000A;
    const std::vector<std::vector<std::uint8_t>> rows = fetchesOf(bytes, 0x20000, 0);
    Cursor186 rig(cpu, rows);
    ASSERT_TRUE(rig.compiled);
    ASSERT_EQ(rig.cursor.loadDescription(&rig.def, nullptr), 1);
    rig.cursor.first();
    EXPECT_EQ(columnOf(rig.cursor, rows.size()),
              (std::vector<std::string>{"mov ax,0x1234", "???", "???", "inc ax && dec ax", "nop && nop",
                                        "     <<== CPU stopped here"}));
    TraceDisasBase& analyser = *rig.cursor.disassembler();
    std::uint8_t taken[16] = {};
    EXPECT_EQ(analyser.getInstructionBytes(0, taken), 3u);
    for (KivTraceIndex i : {1u, 2u})
        EXPECT_EQ(analyser.getSampleKind(i), TraceDisasBase::KindUndecoded) << "sample " << i;
}

} // namespace
