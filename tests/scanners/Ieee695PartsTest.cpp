/*
 * Builds small IEEE-695 modules and reads them part by part, then compares the stored code, header
 * fields, printed lines and fatal messages. ModuleRun takes a whole module through a paged or a
 * memory source, while DebugRun and ExternalRun hand a single part to its reader at offset 0. The
 * runs catch a fatal stop and keep its text, so a test can also look at what was gathered before
 * it. Many expected messages contain hexadecimal file offsets, so changing a built record can move
 * the expected position.
 */
#include "DebugPart.h"
#include "Ieee695Builder.h"
#include "Parts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using namespace ieee695;
using B = Ieee695Builder;

// One stored code chunk, reduced to its header fields and its first data byte. That byte is enough
// to tell which load a chunk came from and where a repeated pattern stands when a piece begins.
struct PartChunk {
    uint32_t address;
    uint32_t size;
    uint8_t kind;
    uint8_t first;
    bool operator==(const PartChunk&) const = default;
};

// One module read through one byte source, with what the reading left behind.
struct ModuleRun {
    // Verbose output is switched on because several tests look for progress lines. The printer is
    // set before anything is read, so messages of the first records are caught too.
    ModuleRun(const std::string& bytes, Dialect dialect, bool fromMemory) {
        tables.options.verbose = true;
        tables.set_printer([this](std::string_view text) { printed += text; });
        std::unique_ptr<ByteSource> in;
        if (fromMemory) {
            in = std::make_unique<MemorySource>(tables, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        } else {
            tables.input.transfer(1, const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0);
            tables.input.seek(0, 0);
            in = std::make_unique<PagedSource>(tables, "IN.ABS");
        }
        SegmentTable segments(tables, dialect);
        PartContext c{*in, tables, segments, dialect, "IN.ABS"};
        // A fatal stop ends only the reading. The segment table and the chunks stored up to then
        // are still collected below, and an empty text means that the module was read to its end.
        try {
            read_module(c, {});
        } catch (const fst::FstFatal& f) {
            fatal = f.what();
        }
        table = segments.entries();
        auto& code = tables.staging(fst::Staged::Code);
        // Chunks lie one behind the other, a fixed header and then as many data bytes as it
        // states, so the step is the header size plus the chunk's own size.
        for (int32_t at = 0; at < code.size();) {
            uint8_t head[fst::FstChunk::kSize];
            code.read_at(at, head, sizeof head);
            auto chunk = fst::FstChunk::decode(head);
            uint8_t first = 0;
            code.read_at(at + static_cast<int32_t>(sizeof head), &first, 1);
            chunks.push_back({chunk.address, chunk.size, chunk.kind, first});
            at += static_cast<int32_t>(sizeof head + chunk.size);
        }
    }
    bool printedLine(const std::string& line) const { return printed.find(line) != std::string::npos; }

    fst::FstTables tables;
    std::string printed;
    std::string fatal;
    std::vector<Segment> table;
    std::vector<PartChunk> chunks;
};

// The fixed header that Ieee695Builder::module writes: MB with "Z80" and "prog", AD, eight ASW of 8 bytes.
constexpr uint32_t kHeader = 10 + 4 + 64;

// One code section with index 1 and a base address. The records take 14 bytes with base 0 and 16
// with base 0x100, whose number needs three bytes; expected offsets in the data part depend on
// this.
std::string code_section(uint32_t base) {
    return B().ST(1, "ASP", "CODE").AS('L', {1, base}).str();
}

std::string module(const std::string& segment, const std::string& data, const std::string& trailer = "",
                   const std::string& adExtension = "", const std::string& environment = "") {
    // The arguments are ordered by how often tests use them, but the array follows the part
    // pointers: AD extension, environment, segment, external, debug, data, trailer and module end.
    // External and debug are left empty here, and an empty part gets pointer 0.
    return B::module({adExtension, environment, segment, "", "", data, trailer, B().ME().str()});
}

struct Way {
    Dialect dialect;
    bool memory;
};
// The PLC dialect is read from both sources and the TASKING dialect from memory only. Tests that
// loop over this list expect the same outcome in the three runs.
const Way kWays[] = {{Dialect::Plc, false}, {Dialect::Plc, true}, {Dialect::Tasking, true}};

TEST(Ieee695PartsTest, ModuleWithEveryPartGivesCodeStartAndVersion) {
    // An AS G record, 0xE2 0xC7, whose start address stands between 0xBE and 0xBF. The number 0x81
    // 0x20 is 0x20, printed in hexadecimal as "BegAddr=20".
    std::string trailer = "\xE2\xC7\xBE\x81\x20\xBF";
    // Attribute 37 carries the version, of which 4 reaches the header. Attribute 38 with the value
    // 1 declares the file absolute; the failure cases show 0 and 2 being refused.
    std::string ad = B().NN(37, "").ATN(37, 0, 37, {4, 1}).NN(38, "").ATN(38, 0, 38, {1}).str();
    // Attribute 52 is the link status: 1 gives a warning and reading goes on, while 2 stops it in
    // the failure cases. Attribute 51 holds text instead of numbers and must be passed over
    // correctly to reach the next part.
    std::string env = B().NN(52, "").ATN(52, 0, 52, {1}).NN(51, "").ATN(51, 0, 51).name("lnk -o x").str();
    std::string bytes = module(code_section(0x100), B().SB(1).LD("\x11\x22\x33\x44").str(), trailer, ad, env);
    for (const auto& way : kWays) {
        ModuleRun r(bytes, way.dialect, way.memory);
        SCOPED_TRACE(int(way.dialect) * 2 + way.memory);
        EXPECT_EQ(r.fatal, "");
        EXPECT_EQ(r.chunks, (std::vector<PartChunk>{{0x100, 4, 0, 0x11}}));
        EXPECT_EQ(r.tables.header.startAddress, 0x20u);
        EXPECT_EQ(r.tables.header.startKnown, 1);
        EXPECT_EQ(r.tables.header.plcVersion, 4);
        EXPECT_TRUE(r.printedLine("File IN.ABS was linked with warning\n"));
        EXPECT_TRUE(r.printedLine("BegAddr=20\n"));
        EXPECT_TRUE(r.printedLine("End of Module End part -- OK\n"));
    }
}

TEST(Ieee695PartsTest, AbsentPartsAreNotRead) {
    // Seven pointers are 0 and only the module end has an offset. The start address must stay
    // unknown, since no trailer supplies one.
    ModuleRun r(B::module({"", "", "", "", "", "", "", B().ME().str()}), Dialect::Plc, false);
    EXPECT_EQ(r.fatal, "");
    EXPECT_FALSE(r.printedLine("Begin of Segment Part"));
    EXPECT_FALSE(r.printedLine("Begin of Trailer"));
    EXPECT_EQ(r.tables.header.startKnown, 0);
    EXPECT_TRUE(r.printedLine("Begin of Module End\n"));
}

TEST(Ieee695PartsTest, RepeatedAndLongLoadData) {
    std::string four = "\x01\x02\x03\x04";
    struct {
        const char* what;
        std::string data;
        // A chunk holds at most 256 bytes. 100 copies of three bytes are 300, stored as 256 and
        // 44; since 256 leaves a remainder of 1 when divided by 3, the second piece starts with
        // the second byte of the pattern, 2.
        std::vector<PartChunk> chunks;
    } cases[] = {
        {"no count repeats once", B().RE(std::nullopt).LD(four).str(), {{0x100, 4, 0, 1}}},
        // The copies follow one another: one run, in whole pieces, the bytes going on where a piece ends.
        {"three times", B().RE(3).LD(four).str(), {{0x100, 12, 0, 1}}},
        {"a run longer than a piece",
         B().RE(100).LD("\x01\x02\x03").str(),
         {{0x100, 256, 0, 1}, {0x200, 44, 0, 2}}},
        {"zero stores nothing, reading goes on", B().RE(0).LD(four).LD("\x09").str(), {{0x100, 1, 0, 9}}},
        {"negative stores nothing", B().RE(0xFFFFFFFF).LD(four).str(), {}},
        {"the count returns to one",
         B().RE(2).LD("\x05").LD("\x06").str(),
         {{0x100, 2, 0, 5}, {0x102, 1, 0, 6}}},
        {"600 bytes in pieces",
         B().LD(std::string(600, '\x07')).str(),
         {{0x100, 256, 0, 7}, {0x200, 256, 0, 7}, {0x300, 88, 0, 7}}},
        {"load address", B().AS('P', {1, 0x2000}).LD("\x08").str(), {{0x2000, 1, 0, 8}}},
        {"relocation ends the part at once", B().byte(0xE3).str(), {}},
    };
    for (const auto& c : cases)
        for (const auto& way : kWays) {
            // SB 1 selects the section first, so loads start at its base of 0x100 unless an AS P
            // record in the data sets another address. Consecutive loads go on where the last one
            // ended, as with 0x100 and 0x102.
            ModuleRun r(module(code_section(0x100), B().SB(1).str() + c.data), way.dialect, way.memory);
            EXPECT_EQ(r.fatal, "") << c.what;
            EXPECT_EQ(r.chunks, c.chunks) << c.what;
        }
}

// Repeated loads add no more over the part than the sections the file declares can hold; a file that
// declares no sizes is held to 16 MiB (the FailureMessages case).
TEST(Ieee695PartsTest, RepeatsAreBoundedByTheDeclaredSectionSizes) {
    // The two sections declare 8 bytes each, which allows 16 repeated bytes. Sixteen copies of one
    // byte just fit. In the second case 4 + 13 = 17 is one too many, while the 40-byte load
    // between them has no repeat count and is not refused.
    const std::string segments =
        code_section(0x100) + B().AS('S', {1, 8}).ST(2, "ASD", "DATA").AS('S', {2, 8}).str();
    const struct {
        const char* what;
        std::string data;
        std::vector<PartChunk> chunks;
        bool refused; // at the count of the last LD, one byte of data after it
    } cases[] = {
        {"both sections full", B().SB(1).RE(16).LD("\x01").str(), {{0x100, 16, 0, 1}}, false},
        {"counted over the part",
         B().SB(1).RE(4).LD("\x01").LD(std::string(40, '\x03')).RE(13).LD("\x02").str(),
         {},
         true},
        {"one repeat beyond them", B().SB(1).RE(0x82AABB).LD("\x10").str(), {}, true},
    };
    for (const auto& c : cases)
        for (const auto& way : kWays) {
            SCOPED_TRACE(c.what);
            ModuleRun r(module(segments, c.data), way.dialect, way.memory);
            // A refused file is judged by its message alone, so the empty chunk lists of those
            // cases are not compared.
            if (!c.refused) {
                EXPECT_EQ(r.fatal, "");
                EXPECT_EQ(r.chunks, c.chunks);
                continue;
            }
            char message[64];
            // The last LD is three bytes: 0xED, the count 1 and one data byte. Its count is
            // therefore the second byte from the end of the data part, which begins behind the
            // header and the segment part.
            std::snprintf(message, sizeof message, "Unexpected record at %x\n",
                          kHeader + static_cast<uint32_t>(segments.size() + c.data.size() - 2));
            EXPECT_EQ(r.fatal, message);
        }
}

TEST(Ieee695PartsTest, SegmentMemoryTypes) {
    // The third letter decides the memory type: P and R give 0, and D gives 2. The size is written
    // as 0x40 and printed in decimal, 64.
    std::string segment = B().ST(1, "ASP", "C").ST(2, "EAD", "D").ST(3, "ASR", "R").AS('S', {2, 0x40}).str();
    ModuleRun r(module(segment, ""), Dialect::Plc, false);
    ASSERT_EQ(r.table.size(), 3u);
    EXPECT_EQ(r.table[0].memType, 0);
    EXPECT_EQ(r.table[1].memType, 2);
    EXPECT_EQ(r.table[1].size, 0x40u);
    EXPECT_EQ(r.table[2].memType, 0);
    EXPECT_TRUE(r.printedLine("Segment: idx=2, mem_type=2\n"));
    EXPECT_TRUE(r.printedLine("Segment Size: idx=2, size=64\n"));

    // The other reader takes an unknown third letter as an undetermined space and reads on.
    ModuleRun t(module(B().ST(1, "ASX", "").SA(1).str(), ""), Dialect::Tasking, true);
    EXPECT_EQ(t.fatal, "");
    ASSERT_EQ(t.table.size(), 1u);
    EXPECT_EQ(t.table[0].memType, 6);
}

TEST(Ieee695PartsTest, SegmentTableLimits) {
    B plc;
    // One section more than the PLC table takes. Overflow is fatal in this dialect, whereas the
    // TASKING table below prints a message, keeps its first 50 entries and reads on.
    for (uint32_t i = 1; i <= 21; ++i)
        plc.ST(i, "ASP", "");
    ModuleRun r(module(plc.str(), ""), Dialect::Plc, false);
    EXPECT_EQ(r.fatal,
              "Internal error: segment table overflow\nPlease contact Orvane Systems Technical Support\n");

    B tasking;
    for (uint32_t i = 1; i <= 51; ++i)
        tasking.ST(i, "ASD", "");
    // Index 99 is in no entry. The size, base and offset records each have to report it without
    // storing anything, and SB 99 in the data part then asks for the base and the memory type of
    // the same unknown section.
    tasking.AS('S', {99, 1}).AS('L', {99, 1}).AS('R', {99, 1});
    ModuleRun t(module(tasking.str(), B().SB(99).str()), Dialect::Tasking, true);
    EXPECT_EQ(t.fatal, "");
    EXPECT_EQ(t.table.size(), 50u);
    EXPECT_TRUE(t.printedLine("**** Segment Table Overflow, limit is 50\n"));
    for (const char* line : {"**** SetSegmentSize: inv seg=99\n", "**** SetSegmentBase: inv seg=99\n",
                             "**** SetSegmentOffset: inv seg=99\n", "**** GetSegmentBase: inv seg=99\n",
                             "**** GetSegmentMemType: inv seg=99\n"})
        EXPECT_TRUE(t.printedLine(line)) << line;

    ModuleRun p(module(B().ST(1, "ASP", "").AS('S', {9, 1}).str(), B().SB(9).LD("\x01").str()), Dialect::Plc,
                false);
    EXPECT_EQ(p.fatal, "");
    for (const char* line : {"SetSegmentSize: inv seg=9\n", "GetSegmentLoadAddr: inv seg=9\n",
                             "GetSegmentMemType: inv seg=9\n", "SetSegmentLoadAddr: inv seg=9\n"})
        EXPECT_TRUE(p.printedLine(std::string("\n") + line)) << line;
    // An unknown section's code is in the undetermined space, which the tables leave out by default.
    EXPECT_TRUE(p.chunks.empty());
    EXPECT_TRUE(p.printedLine("Ignoring unexpected UNTYPED code chunk, address=0, size=0x1\n"));
}

TEST(Ieee695PartsTest, FailureMessages) {
    // The ST record begins at 0x4e, right behind the 78-byte header. After its lead byte, the
    // index and two letters, the X is at 0x52, the position in the message. The TASKING dialect
    // accepts the same letter.
    std::string segmentX = B().ST(1, "ASX", "CODE").str();
    // The LD announces 8 bytes and the file ends after 2. The paged source reports a read error
    // with the file's name, the memory source the position of the record.
    std::string truncatedLd =
        B::module({"", "", code_section(0), "", "", B().SB(1).byte(0xED).number(8).raw("ab").str(), "", ""});
    struct {
        const char* what;
        std::string bytes;
        Dialect dialect;
        bool memory;
        std::string message;
    } cases[] = {
        {"no MB", "\xE1", Dialect::Plc, false, "File IN.ABS not in PLC IEEE-695 format\n"},
        {"no MB", "\xE1", Dialect::Tasking, true, "File IN.ABS not in TASKING IEEE-695 format\n"},
        {"third ST letter", module(segmentX, ""), Dialect::Plc, false, "Unexpected record at 52\n"},
        {"SA in the PLC segment part", module(B().ST(1, "ASP", "").SA(1).str(), ""), Dialect::Plc, false,
         "Unexpected record at " +
             [] {
                 char hex[16];
                 // The ST record with an empty name takes 6 bytes: lead byte, index, three letters
                 // and a zero length. The SA that this dialect does not accept here is directly
                 // behind it.
                 snprintf(hex, sizeof hex, "%x\n", kHeader + 6);
                 return std::string(hex);
             }()},
        {"non-absolute", module("", "", "", B().NN(38, "").ATN(38, 0, 38, {2}).str()), Dialect::Plc, false,
         "File IN.ABS is non-absolute PLC IEEE-695 format\n"},
        {"non-absolute", module("", "", "", B().NN(38, "").ATN(38, 0, 38, {0}).str()), Dialect::Tasking, true,
         "File IN.ABS is non-absolute TASKING IEEE-695 format\n"},
        {"link status", module("", "", "", "", B().NN(52, "").ATN(52, 0, 52, {2}).str()), Dialect::Plc, false,
         "File IN.ABS was not linked successfully\n"},
        {"wide number", module(B().ST(1, "ASP", "").AS('S', {1}).byte(0x85).raw("\1\2\3\4\5").str(), ""),
         Dialect::Plc, false, "Numbers longer than 32 bits are not supported\n"},
        {"trailer without AS G", module("", "", B().ME().str()), Dialect::Plc, false,
         "Unexpected record at " +
             [] {
                 char hex[16];
                 // The trailer is the first part present, so the wrong record is the first byte
                 // after the header.
                 snprintf(hex, sizeof hex, "%x\n", kHeader);
                 return std::string(hex);
             }()},
        {"load data past the end", truncatedLd, Dialect::Plc, false,
         "Error reading PLC IEEE-695 file IN.ABS\n"},
        // The LD record starts 2 bytes into the data part, after the segment part's 14 bytes.
        {"load data past the end", truncatedLd, Dialect::Tasking, true, "Unexpected record at 5e\n"},
        // 2 bytes repeated 2^23 + 1 times, more than 16 MiB from one record: a damaged count. RE (F7 83 80 00
        // 01) is at 0x5e, so the LD's count, the last byte read, is at 0x64.
        {"repeat count beyond any memory",
         B::module(
             {"", "", code_section(0), "", "", B().SB(1).RE(0x800001).LD("ab").str(), "", B().ME().str()}),
         Dialect::Plc, false, "Unexpected record at 64\n"},
    };
    for (const auto& c : cases) {
        // The run uses exactly the dialect and source of the case, because the wording depends on
        // both: the dialect names the format, and the source decides how the end of the data is
        // reported.
        ModuleRun r(c.bytes, c.dialect, c.memory);
        EXPECT_EQ(r.fatal, c.message) << c.what;
    }
}

} // namespace

namespace {

// Reads a debug part alone from memory, so the offsets in its messages count from the start of the
// part and not from a module header.
struct DebugRun {
    explicit DebugRun(const std::string& part, Dialect dialect = Dialect::Plc) {
        tables.options.verbose = true;
        tables.set_printer([this](std::string_view text) { printed += text; });
        MemorySource in(tables, std::vector<uint8_t>(part.begin(), part.end()));
        SegmentTable segments(tables, dialect);
        PartContext c{in, tables, segments, dialect, "IN.ABS"};
        try {
            // The value returned by the reader is the current module. The initial -2 remains when
            // the reader throws, which keeps a fatal stop apart from the -1 of a part that made no
            // module.
            current = read_debug_part(c, 0, {});
        } catch (const fst::FstFatal& f) {
            fatal = f.what();
        }
        for (uint32_t n = 0; n < tables.staging(fst::Staged::Modules).size() / fst::FstModule::kSize; ++n) {
            uint8_t record[fst::FstModule::kSize];
            tables.read_staged(fst::Staged::Modules, n, record, sizeof record);
            auto m = fst::FstModule::decode(record);
            std::string name;
            char ch = 0;
            // A module record holds the offset of its name in the image. The name ends at a zero
            // byte, and a failed read ends the loop as well.
            for (int32_t at = static_cast<int32_t>(m.name); tables.image.read_at(at, &ch, 1) && ch; ++at)
                name += ch;
            modules.emplace_back(name, m.language);
        }
    }
    fst::FstTables tables;
    std::string printed, fatal;
    int current = -2;
    std::vector<std::pair<std::string, int>> modules;
    bool printedLine(const std::string& line) const { return printed.find(line) != std::string::npos; }
};

TEST(Ieee695DebugPartTest, BlocksMakeModules) {
    struct {
        const char* what;
        std::string part;
        // Name and language of the module records. Folder and extension are dropped, so
        // "C:\work\main.c" gives "main" with language 0, while .asm and .s give language 1. Names
        // are cut to 31 characters. The assembler block and the scope block after it give two
        // records, the types and scope blocks of a C file one.
        std::vector<std::pair<std::string, int>> modules;
        // Positions are those of the last byte read. In the case of the differing names the first
        // block takes 8 bytes, the second has its name length at 0xb, and the name "b.c" ends at
        // 0xe.
        std::string fatal;
    } cases[] = {
        {"C module in a folder",
         B().BB(1, 0)
             .name("C:\\work\\main.c")
             .BE()
             .BB(3, 0)
             .name("C:\\work\\main.c")
             .BE()
             .BB(5, 0)
             .BE()
             .ME()
             .str(),
         {{"main", 0}},
         ""},
        {"assembler block",
         B().BB(10, 0)
             .name("startup.asm")
             .name("")
             .number(0)
             .name("")
             .BE()
             .BB(3, 0)
             .name("startup")
             .BE()
             .str(),
         {{"startup", 1}, {"startup", 1}},
         ""},
        {"scope name not the types block's",
         B().BB(1, 0).name("a.c").BE().BB(3, 0).name("b.c").BE().str(),
         {},
         "Unexpected record at e\n"},
        {"scope block before any module",
         B().BB(3, 0).name("a.c").BE().str(),
         {},
         "Unexpected record at 6\n"},
        {"a long name",
         B().BB(1, 0)
             .name(std::string(40, 'n') + ".s")
             .BE()
             .BB(3, 0)
             .name(std::string(40, 'n') + ".s")
             .BE()
             .str(),
         {{std::string(31, 'n'), 1}},
         ""},
        {"no block", B().ME().str(), {}, "Unexpected record at 0\n"},
    };
    for (const auto& c : cases) {
        DebugRun r(c.part);
        EXPECT_EQ(r.fatal, c.fatal) << c.what;
        EXPECT_EQ(r.modules, c.modules) << c.what;
    }
    // A complete block of type 5 makes no module. The part ends at the first record that opens no
    // block, here AS G, whose bytes 0xE2 0xC7 are printed with the second one first, as c7e2.
    DebugRun ended(B().BB(5, 0).BE().AS('G', {0}).str());
    EXPECT_TRUE(ended.printedLine("End of Debug Info part, rec=c7e2\n")) << ended.printed;
    EXPECT_EQ(ended.current, -1);
}

} // namespace

namespace {

struct ExternalRun {
    ExternalRun(const std::string& part, Dialect dialect) {
        tables.set_printer([](std::string_view) {});
        MemorySource in(tables, std::vector<uint8_t>(part.begin(), part.end()));
        SegmentTable segments(tables, dialect);
        PartContext c{in, tables, segments, dialect, "IN.ABS"};
        try {
            // The reader hands over a name through the callback once it is complete, so names
            // finished before a fatal stop are still in the list.
            read_external_part(c, 0, [this](const PublicName& p) { names.push_back(p); });
        } catch (const fst::FstFatal& f) {
            fatal = f.what();
        }
    }
    fst::FstTables tables;
    std::string fatal;
    std::vector<PublicName> names;
};

TEST(Ieee695ExternalPartTest, PublicNames) {
    std::string longName(40, 'x');
    // A name needs three records with the same index: NI with the text, ATI with the type first,
    // and ASI with the value. SB 2 comes before them and supplies the section. One leading
    // underscore is dropped, and names are cut to 32 characters.
    ExternalRun r(B().SB(2)
                      .NI(32, "_main")
                      .ATI(32, {0, 19, 0})
                      .ASI(32, 0x1234)
                      .NI(33, longName)
                      .ATI(33, {5, 19, 1})
                      .ASI(33, 7)
                      .ME()
                      .str(),
                  Dialect::Plc);
    EXPECT_EQ(r.fatal, "");
    ASSERT_EQ(r.names.size(), 2u);
    EXPECT_EQ(r.names[0].name, "main");
    EXPECT_EQ(r.names[0].value, 0x1234u);
    EXPECT_EQ(r.names[0].section, 2u);
    EXPECT_EQ(r.names[1].name, std::string(32, 'x'));
    EXPECT_EQ(r.names[1].type, 5u);

    struct {
        const char* what;
        std::string part;
        Dialect dialect;
        // The second case counts 4 bytes for NI and 6 for ATI, so the record found instead of ASI
        // is at 0xa. With the TASKING dialect a missing ASI is no error: "a" is dropped, "b" is
        // kept and the count is 1. Index 31 is refused at its own byte, offset 1.
        std::string fatal;
        size_t names;
    } cases[] = {
        // NI 32 "a" (4 bytes), ATI 32 0 19 0 (6 bytes), AS I 32: the byte at 0xd is no number.
        {"ASI without a value",
         B().NI(32, "a").ATI(32, {0, 19, 0}).byte(0xE2).byte(0xC9).number(32).ME().str(), Dialect::Plc,
         "Unrecognized value at d\n", 0},
        {"no ASI after the attributes", B().NI(32, "a").ATI(32, {0, 19, 0}).ME().str(), Dialect::Plc,
         "Unexpected record at a\n", 0},
        {"no ASI drops the name",
         B().NI(32, "a").ATI(32, {0, 19}).AS('F', {}).NI(33, "b").ATI(33, {0, 19}).ASI(33, 1).str(),
         Dialect::Tasking, "", 1},
        {"name index below 32", B().NI(31, "a").str(), Dialect::Plc, "Unexpected record at 1\n", 0},
    };
    for (const auto& c : cases) {
        ExternalRun e(c.part, c.dialect);
        EXPECT_EQ(e.fatal, c.fatal) << c.what;
        EXPECT_EQ(e.names.size(), c.names) << c.what;
    }
}

} // namespace
