/*
 * Runs the emulator-family trace cursors over scripted samples and checks the disassembly, source,
 * address and search results they give. A test writes a record description as text and make()
 * compiles it, loads the rows into the source, connects a cursor to both and stands it on the
 * first sample. CodeTarget answers the cursor's questions about code memory, instructions, source
 * lines and system variables. The first tests use samples of 4 bytes with KivTraceCursorOrvEmu,
 * the later ones 80186 samples of 10 bytes with KivTraceCursor186.
 */
#include "KivTrace/KivTraceCursorOrvEmu.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KivTrace/KivTraceCursor186.h"
#include "KivTrace/TraceDisas8bit.h"
#include "KivTrace/TraceDisasAccessOrvEmu.h"
#include "NullTraceCallback.h"
#include "ScriptedTraceSource.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A target with code memory, an 8-bit disassembler (0x01 a one-byte "NOP", 0x02 a two-byte "LD", both
// with a marking character above 0x7F in their text), source lines and system variables.
class CodeTarget final : public NullTraceCallback {
public:
    std::uint32_t ReadCode(std::uint32_t address, std::uint32_t length, void* buffer) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // All or nothing for the caller: the first address without a byte makes the read fail,
        // even when earlier bytes have already been copied.
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto found = code.find(address + i);
            if (found == code.end())
                return 0;
            out[i] = found->second;
        }
        return 1;
    }
    std::uint32_t GetMaxInstrLength() override { return 2; }
    std::uint32_t GetUnitSize() override { return 1; }
    std::int32_t Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t) override {
        if (bytes[0] == 0x02) {
            // The blanks after the escape also end it, since an A right behind \x81 would be read
            // as another hex digit. The cursor's text is expected without the mark and with single
            // blanks: "LD A,0x44".
            std::snprintf(text, 200, "LD \x81  A,0x%02X", bytes[1]);
            return 2;
        }
        // Any first byte other than 0x02 decodes as this one-byte instruction.
        std::snprintf(text, 200, "  NOP\x82");
        return 1;
    }
    std::uint32_t FindSource(std::uint32_t address, std::uint32_t* file, std::uint32_t* line,
                             std::uint32_t* lineAddress) override {
        if (address < 0x10 || address > 0x11)
            return 0;
        *file = 2;
        *line = 7;
        *lineAddress = 0x10;
        return 1;
    }
    // This state is what getSourceLine() hands back for a sample with a source line.
    std::int32_t GetFileState(std::int32_t file) override { return file == 2 ? 3 : 0; }
    const char* GetLineText(std::int32_t file, std::int32_t line) override {
        return file == 2 && line == 7 ? "x = 1;" : nullptr;
    }
    std::uint32_t GetTargetPropertyString(const char* name, std::string* text) override {
        const auto found = variables.find(name);
        // An unset variable leaves text untouched and returns 0, so a parameter keeps the value it
        // had.
        if (found == variables.end())
            return 0;
        *text = found->second;
        return 1;
    }

    std::map<std::uint32_t, std::uint8_t> code;
    std::map<std::string, std::string> variables;
};

struct FamilyCursor : ::testing::Test {
    template <class Cursor = KivTraceCursorOrvEmu>
    std::unique_ptr<Cursor> make(const std::string& text, std::uint32_t size, std::vector<Bytes> rows) {
        // The description, the source's rows and the compiled def are shared by the fixture and
        // set anew on each call, so a test works with one cursor at a time.
        scan.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
        def = std::make_unique<DefComp>();
        // Compile() gives null on success.
        EXPECT_EQ(def->Compile(&scan), nullptr);
        source.setSamples(size, std::move(rows));
        auto cursor = std::make_unique<Cursor>("Family.kivTraceCursor");
        // The target and the source are connected before the description is loaded, and first()
        // comes last, when there are fields and samples to stand on.
        cursor->setCallback(&target);
        cursor->sourceGate().connect(&source);
        EXPECT_EQ(cursor->loadDescription(def.get(), nullptr), 1);
        cursor->first();
        return cursor;
    }
    static std::uint32_t column(KivTraceCursor& cursor, const char* name) {
        for (std::uint32_t i = 0; i < cursor.getFieldCount(); ++i)
            if (cursor.getField(i)->name == name)
                return i;
        // A fatal assertion needs a function returning void, so the failure is only recorded and
        // column 0 returned to let the test go on.
        ADD_FAILURE() << "no column " << name;
        return 0;
    }

    TxtScan scan;
    std::unique_ptr<DefComp> def;
    // Belongs to the fixture like the target, so both outlive the cursors, which are local to a
    // test.
    ScriptedTraceSource source{"FamilyTrace"};
    CodeTarget target;
};

// Samples of 4 bytes: a 16-bit address, the cycle kind, a length in the fourth byte.
std::string codeMemoryDescription(const std::string& disas) {
    // Len and Operand read the same fourth byte, once as the length of a fetch and once as its
    // data. Source text is shown only where Cycle is 0; the condition for the disassembly comes
    // with the disas text put in between.
    return R"(UI { Display { Name = D; Format {
        Field = Address "hex"; Field = Cycle "hex"; Field = Len "hex"; Field = Dis "string" 30;
        Field = Src "string" 30; Field = Operand "hex"; CodeAddr = Address; )" +
           disas + R"( Source { Field = Src; Condition { Name = Cycle; Value = 0; } } } } }
        TraceRecord { Name = R; Field { Name = Address; Location { Start = 0; Size = 16; } }
            Field { Name = Cycle; Location { Start = 16; Size = 8; } }
            Field { Name = Len; Location { Start = 24; Size = 8; } }
            Field { Name = Operand; Location { Start = 24; Size = 8; } } })";
}

TEST_F(FamilyCursor, TheEightBitAnalyserServesOnlyAlignedOneByteFetchesWithOperandMarks) {
    struct Case {
        std::int32_t alignment;
        std::int32_t dataBits;
        bool operand;
        bool eightBit;
    };
    // The first case meets all three conditions, and each of the others breaks just one of them.
    const Case cases[] = {
        {1, 8, true, true}, {2, 8, true, false}, {1, 16, true, false}, {1, 8, false, false}};
    for (const Case& c : cases) {
        const std::string disas = "Disas { Field = Dis; Addr = Address; Data = Operand; AddrAllignment = " +
                                  std::to_string(c.alignment) + "; Condition { Name = Cycle; Value = 1; } " +
                                  (c.operand ? "Operand = 2; " : "") + "}";
        std::string text = codeMemoryDescription(disas);
        // The name is part of the pattern because Len has the same location. The pattern must
        // match the description to the letter, or replace() throws on the position that find() did
        // not find.
        const std::string narrow = "Name = Operand; Location { Start = 24; Size = 8; }";
        if (c.dataBits == 16)
            text.replace(text.find(narrow), narrow.size(),
                         "Name = Operand; Location { Start = 16; Size = 16; }");
        auto cursor = make(text, 4, {Bytes{0x10, 0, 1, 0x01}});
        // Each case has some disassembler, so a failed cast means another type and not that there
        // is none.
        ASSERT_NE(cursor->disassembler(), nullptr);
        EXPECT_EQ(dynamic_cast<TraceDisas8bit*>(cursor->disassembler()) != nullptr, c.eightBit)
            << "alignment " << c.alignment << " bits " << c.dataBits << " operand " << c.operand;
    }
}

TEST_F(FamilyCursor, WithoutTraceDataTheColumnIsReadFromCodeMemory) {
    // NOP at 0x10 and 0x11, a whole LD at 0x12 and another at 0x20; nothing at 0x40.
    target.code = {{0x10, 0x01}, {0x11, 0x01}, {0x12, 0x02}, {0x13, 0x44}, {0x20, 0x02}, {0x21, 0x55}};
    const std::string disas =
        "Disas { Field = Dis; Addr = Address; Length = Len; LengthMpy = 2; LengthAdd = -1; "
        "Condition { Name = Cycle; Value = 0; } }";
    // Each row is the low and high address byte, the cycle and Len.
    auto cursor = make(codeMemoryDescription(disas), 4,
                       {Bytes{0x10, 0, 0, 1}, Bytes{0x12, 0, 0, 1}, Bytes{0x20, 0, 1, 1},
                        Bytes{0x11, 0, 0, 2}, Bytes{0x10, 0, 0, 2}, Bytes{0x40, 0, 0, 1}});
    // No Data entry in the description means no disassembler object; the column's text comes from
    // the target alone.
    EXPECT_EQ(cursor->disassembler(), nullptr);
    const std::uint32_t dis = column(*cursor, "Dis");
    const std::uint32_t src = column(*cursor, "Src");
    const struct {
        KivTraceIndex sample;
        const char* disassembly;
        const char* source;
    } cases[] = {
        {0, "NOP", "x = 1;"},                        // length 1 * 2 - 1
        {1, "?? LD A,0x00", ""},                     // one byte of a two-byte instruction
        {2, "", ""},                                 // not a fetch
        {3, "NOP && LD A,0x44", ""},                 // the line starts before it
        {4, "NOP && NOP && ?? LD A,0x00", "x = 1;"}, // two one-byte instructions
        {5, "", ""},                                 // no code memory there
    };
    for (const auto& c : cases) {
        ASSERT_EQ(cursor->seek(c.sample), c.sample);
        EXPECT_EQ(cursor->getFieldText(dis), c.disassembly) << "sample " << c.sample;
        EXPECT_EQ(cursor->getFieldText(src), c.source) << "sample " << c.sample;
    }
    cursor->seek(0);
    std::int32_t line = 0;
    // The second result is not wanted here, and null is accepted for it.
    EXPECT_EQ(cursor->getSourceLine(&line, nullptr), 3);
    EXPECT_EQ(line, 7);
    std::uint32_t address = 0;
    EXPECT_EQ(cursor->getCodeAddr(&address), 1);
    EXPECT_EQ(address, 0x10u);
    cursor->seek(2);
    // Sample 2 has cycle 1, so it has no code address.
    EXPECT_EQ(cursor->getCodeAddr(&address), 0);
}

TEST_F(FamilyCursor, ParametersComeFromTheRecordsOrFromSystemVariables) {
    const std::string disas =
        "Disas { Field = Dis; Addr = Address; Data = Address; AddrAllignment = 2; "
        "Condition { Name = Cycle; Value = 0; } Param { Name = MaxFetch; Sysvar = TRCFETCH; } "
        "Param { Name = MaxBackFetch; Value = \"3\"; } }";
    auto read = [&](const char* name) {
        // A new cursor for each question, so that the variable set between two calls is taken into
        // account.
        auto cursor = make(codeMemoryDescription(disas), 4, {Bytes{0x10, 0, 0, 1}});
        // Zeroed, so that it is an empty string if no value is written.
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        cursor->disassembler()->ParamGetValue(name, value);
        return std::string(value);
    };
    // TRCFETCH is not set yet, so the disassembler's own value shows; the parameter with a literal
    // value needs no variable.
    EXPECT_EQ(read("MaxFetch"), "5");
    EXPECT_EQ(read("MaxBackFetch"), "3");
    target.variables["TRCFETCH"] = "7";
    EXPECT_EQ(read("MaxFetch"), "7");
}

// 80186 samples of 10 bytes: the cycle in the low nibble of byte 0 and the run bit in its bit 7, the
// 20-bit address in bytes 8 (high nibble), 1 and 2, the data in bytes 4 and 3.
std::string i186Description(int dataBits) {
    // With 8 bits only byte 4 is left, the one i186Sample() fills with the low half of the data.
    const std::string data = dataBits == 16
                                 ? "Location { Start = 32; Size = 8; } Location { Start = 24; Size = 8; }"
                                 : "Location { Start = 32; Size = 8; }";
    return R"(UI { Display { Name = D; Format {
        Field = Cycle "hex"; Field = Addr "hex"; Field = Data "hex"; Field = Disassembly "string" 40;
        Disas { Field = Disassembly; } } } }
        TraceRecord { Name = R; Field { Name = Cycle; Location { Start = 0; Size = 4; } }
            Field { Name = Addr; Location { Start = 68; Size = 4; } Location { Start = 8; Size = 8; }
                                 Location { Start = 16; Size = 8; } }
            Field { Name = Data; )" +
           data + " } }";
}

Bytes i186Sample(std::uint8_t cycle, std::uint32_t address, std::uint16_t data, bool stopped = false) {
    // For the address 0x12345 byte 1 is 0x23, byte 2 is 0x45 and byte 8 is 0x10, its top four bits
    // in the high nibble. The cycle must fit the low nibble, as bit 7 carries the run bit.
    return {static_cast<std::uint8_t>(cycle | (stopped ? 0x80 : 0)),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(data >> 8),
            static_cast<std::uint8_t>(data),
            0,
            0,
            0,
            static_cast<std::uint8_t>((address >> 16) << 4),
            0};
}

TEST_F(FamilyCursor, EightyOneEightySixCyclesAsText) {
    // Cycles 9 and 10 read and write I/O, 13 and 14 read and write memory. Data has four hex
    // digits on a 16-bit bus and two on an 8-bit one; I/O addresses have four digits and memory
    // addresses five. Cycle 0 gives a message instead, and cycle 5 no text.
    const struct {
        int bus;
        Bytes sample;
        const char* text;
    } cases[] = {
        {16, i186Sample(10, 0x80, 0x12), "   0x0012 -> IO(0x0080)"},
        {16, i186Sample(9, 0x80, 0x12), "   IO(0x0080) -> 0x0012"},
        {16, i186Sample(13, 0x12345, 0xABCD), "   mem(0x12345) -> 0xABCD"},
        {8, i186Sample(13, 0x12345, 0xCD), "   mem(0x12345) -> 0xCD"},
        {16, i186Sample(14, 0x12345, 0xABCD), "   0xABCD -> mem(0x12345)"},
        {8, i186Sample(14, 0x12345, 0xCD), "   0xCD -> mem(0x12345)"},
        {16, i186Sample(0, 0, 0), "CPU RUNNING - SAMPLE NOT AVAILABLE"},
        {16, i186Sample(5, 0x100, 0), ""},
    };
    for (const auto& c : cases) {
        auto cursor = make<KivTraceCursor186>(i186Description(c.bus), 10, {c.sample});
        // The bus width follows from the size of the Data field in the description.
        EXPECT_EQ(cursor->busBits(), static_cast<std::uint32_t>(c.bus));
        EXPECT_EQ(cursor->getFieldText(column(*cursor, "Disassembly")), c.text);
    }
}

TEST_F(FamilyCursor, EightyOneEightySixAddressSearchesLeaveOnlyTheirConditions) {
    auto cursor = make<KivTraceCursor186>(i186Description(16), 10,
                                          {i186Sample(10, 0x81, 1), i186Sample(13, 0x2000, 2),
                                           i186Sample(10, 0x90, 3), i186Sample(10, 0x80, 4),
                                           i186Sample(14, 0x2001, 5), i186Sample(12, 0x400, 6, true)});
    // A condition left from an earlier search. It must not survive the address search, since
    // sample 3, the one to be found, has the data 4.
    cursor->addSearchValue(column(*cursor, "Data"), 1);
    // The cursor stands on sample 0, which has this very address, but the search begins behind it.
    // Bit 0 of the address is ignored, so 0x81 is looked for as 0x80: sample 2 with 0x90 is passed
    // over and sample 3 matches.
    EXPECT_EQ(cursor->findIoAddr(0x81), 1);
    EXPECT_EQ(cursor->getIndex(), 3u);
    // A reference into the cursor's own set, so it is checked before the next search fills that
    // set anew.
    const auto& held = cursor->searchSet().conditions;
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].field, static_cast<std::int32_t>(column(*cursor, "Cycle")));
    EXPECT_EQ(held[0].lo, 10u);
    EXPECT_EQ(held[1].field, static_cast<std::int32_t>(column(*cursor, "Addr")));
    EXPECT_EQ(held[1].mask, 0xFFFFFFFEu);
    EXPECT_EQ(held[1].lo, 0x80u);
    std::uint32_t address = 0;
    EXPECT_EQ(cursor->getIoAddr(&address), 1);
    EXPECT_EQ(address, 0x80u);
    // An I/O cycle has no data address.
    EXPECT_EQ(cursor->getDataAddr(&address), 0);

    // Goes on from sample 3, so sample 1 with exactly 0x2000 lies behind. Sample 4 matches with
    // bit 0 ignored, and its address is reported as recorded, 0x2001.
    EXPECT_EQ(cursor->findDataAddr(0x2000), 1);
    EXPECT_EQ(cursor->getIndex(), 4u);
    EXPECT_EQ(cursor->getDataAddr(&address), 1);
    EXPECT_EQ(address, 0x2001u);
    // The one fetch in the trace is at 0x400.
    EXPECT_EQ(cursor->findCodeAddr(0x500), 0);

    const Bytes stopped = i186Sample(12, 0x54321, 0, true);
    // Both calls take raw sample bytes, so they work for a sample that is not in the trace.
    EXPECT_EQ(cursor->isStopSample(stopped.data()), 1);
    EXPECT_EQ(cursor->getSampleAddr(stopped.data()), 0x54321u);
}

TEST_F(FamilyCursor, AnEightyOneEightySixFetchScanEndsWhereTheRunBitChanges) {
    // Samples 0 and 1 have the run bit clear, samples 2 to 4 have it set, so the run changes
    // between 1 and 2.
    auto cursor = make<KivTraceCursor186>(i186Description(16) + " ", 10,
                                          {i186Sample(13, 0x2000, 1), i186Sample(13, 0x2002, 2),
                                           i186Sample(13, 0x2004, 3, true), i186Sample(12, 0x400, 4, true),
                                           i186Sample(12, 0x402, 5, true)});
    TraceDisasAccessOrvEmu access(cursor.get(), &target, 2, 2);
    // Cycle 12 in the low nibble is a fetch, which makes samples 3 and 4 the only ones; the mask
    // keeps the run bit out of the comparison.
    access.setFetchCondition(0, 0x0F, 12, 12);
    KivTraceIndex found = 0;
    std::uint32_t address = 0;
    std::uint8_t data[2] = {};
    // Forwards the scan stops at the first sample of the next run; backwards at the last one of its own.
    EXPECT_EQ(access.findFetch(0, 10, true, &address, data, &found), 2);
    EXPECT_EQ(found, 2u);
    // The starting sample is tested too, so a scan from a fetch ends at once, in either direction.
    EXPECT_EQ(access.findFetch(4, 10, false, &address, data, &found), 1);
    EXPECT_EQ(found, 4u);
    EXPECT_EQ(address, 0x402u);
    EXPECT_EQ(data[0], 5);
    // Sample 2 is no fetch and sample 1 has the other run bit, so the scan stays on 2.
    EXPECT_EQ(access.findFetch(2, 10, false, &address, data, &found), 2);
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(access.findFetch(3, 10, true, &address, data, &found), 1);
    EXPECT_EQ(found, 3u);
    // Only the emulator-module family scans without a run marker.
    TraceDisasAccessOrvEmu unmarked(nullptr, &target, 2, 2);
    EXPECT_EQ(unmarked.capacity(), 1u);
    // Without a cursor nothing can be scanned: the result is 0 and the index is set to the invalid
    // one, not left at 3.
    EXPECT_EQ(unmarked.findFetch(0, 10, true, &address, data, &found), 0);
    EXPECT_EQ(found, kivTraceIndexInvalid);
}

} // namespace
