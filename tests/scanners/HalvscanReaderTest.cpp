// The TASKING IEEE-695 reader: processors and models, public names and the blocks of the debug part.

#include "HalvscanTestSupport.h"

#include "OxfWriter.h"
#include "TaskingReader.h"

#include <gtest/gtest.h>

namespace {

// The names go into the fourth of the eight parts and the other parts stay empty, so no debug
// block can add symbols of its own to the ones a test passes in.
std::string withPublicNames(const std::string& processor, const std::string& external) {
    return taskingModule(processor, {"", "", "", external, "", "", "", ""});
}

// Decodes the staged Globals table in stored order. The loop condition leaves out a tail shorter
// than one 36-byte record, and an empty table gives an empty vector. Each symbol's name is still
// an offset into the image, which the caller has to resolve.
std::vector<fst::FstSymbol> globals(halvscan::HalvscanTables& t) {
    std::vector<fst::FstSymbol> result;
    uint8_t record[36];
    PagedBuffer& table = t.staging(fst::Staged::Globals);
    for (int32_t at = 0; at + 36 <= table.size(); at += 36) {
        table.read_at(at, record, sizeof record);
        result.push_back(fst::FstSymbol::decode(record, fst::kHalvscanLayout));
    }
    return result;
}

// A row with an error text must fail with exactly that text, and a row with "" must convert. The
// accepted name and the written CPU can differ: 80166 is written as C166, while C166 itself is
// refused as input. 296SA_E and 296sa_e1 give the same model, so neither case nor the digit after
// the model letter matters there.
TEST(HalvscanReaderTest, ProcessorAndModel) {
    struct {
        const char* processor;
        const char* error;
        int family;
        int model;
        const char* cpu;
        int pointerSize;
    } cases[] = {
        {"296SA_E", "", 12, 3, "", 3},
        {"296sa_e1", "", 12, 3, "", 3},
        {"296sa_C", "", 12, 1, "", 3},
        {"296sa_x", "Unknown model: 296sa_x", 0, 0, "", 0},
        {"296sa_", "Unknown model: 296sa_", 0, 0, "", 0},
        {"TRICORE", "", 13, 1, "Tricore", 4},
        {"tri", "", 13, 1, "Tricore", 4},
        {"80166", "", 17, 1, "C166", 2},
        {"C166", "Unknown processor: C166", 0, 0, "", 0},
        {"", "Unknown processor, please declare processor with /p", 0, 0, "", 0},
    };
    for (const auto& c : cases) {
        HalvscanRun run;
        EXPECT_EQ(run.convert(taskingModule(c.processor)), c.error) << c.processor;
        // A row that fails has no result to compare, so its zeros for family, model and pointer
        // size are only fillers.
        if (*c.error)
            continue;
        const auto& t = *run.halvscan.tables();
        EXPECT_EQ(t.header.family, c.family) << c.processor;
        // Only the low six bits are compared, so a change in the higher bits of memoryModel would
        // pass unnoticed here.
        EXPECT_EQ(t.header.memoryModel & 0x3F, c.model) << c.processor;
        EXPECT_EQ(run.result.attrib("CPU"), c.cpu) << c.processor;
        EXPECT_EQ(t.targetPointerSize, c.pointerSize) << c.processor;
        EXPECT_EQ(t.header.format, 20);
    }
}

// The sizes are indexed by basic type number, 0 to 12. TriCore differs from the other two in types
// 5 and 6, with 4 bytes instead of 2, and in types 10 and 11, with 8 instead of 4.
TEST(HalvscanReaderTest, BasicSizesPerProcessor) {
    struct {
        const char* processor;
        std::array<int, 13> sizes;
    } cases[] = {
        {"tri", {0, 1, 1, 2, 2, 4, 4, 4, 4, 4, 8, 8, 0}},
        {"80166", {0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 0}},
        {"296sa_c", {0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 0}},
    };
    for (const auto& c : cases) {
        HalvscanRun run;
        ASSERT_EQ(run.convert(taskingModule(c.processor)), "");
        for (uint32_t type = 0; type <= 12; ++type)
            EXPECT_EQ(run.halvscan.tables()->basic_size(type), c.sizes[type])
                << c.processor << " type " << type;
    }
}

// One leading underscore is removed and no more: "__x" is stored as "_x", and "_main" becomes
// "main", which collides with the first name. The first definition wins, so main keeps 0x100 and
// the 0x200 is dropped.
TEST(HalvscanReaderTest, PublicNames) {
    Ieee695Builder external;
    publicName(external, 32, "main", 0x100);
    publicName(external, 33, "_main", 0x200);
    publicName(external, 34, "__x", 0x300);
    publicName(external, 35, "_buffer", 0x400, 8, 6);
    publicName(external, 36, "_dunno", 0x500, 16, 2);
    publicName(external, 37, "_bare", 0x600, 20);
    publicName(external, 38, "_regs", 0x700, 19, 3, 5);
    HalvscanRun run;
    // Test level 1 makes the reader report the duplicate. The same module is converted again below
    // without it, and the row checks use that second result.
    ASSERT_EQ(run.convert(withPublicNames("tri", external.str()), 1), "");
    EXPECT_NE(run.printed.find("Ext symbol: \"main\" already defined -- ignore\n"), std::string::npos);
    // What the reader stored, before finishing moves it.
    ASSERT_EQ(run.convert(withPublicNames("tri", external.str())), "");
    struct Row {
        std::string name;
        uint32_t value;
        int storageClass;
        int space;
        uint32_t type;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    PagedBuffer& image = run.halvscan.tables()->image;
    for (const fst::FstSymbol& s : globals(*run.halvscan.tables())) {
        std::string name;
        // The offset grows with the name read so far. A zero byte ends the loop, and so does a
        // failed read, so a name that runs to the end of the image cannot loop forever.
        for (char c = 0; image.read_at(static_cast<int32_t>(s.name + name.size()), &c, 1) && c;)
            name += c;
        rows.push_back({name, s.value, s.storageClass, s.space, s.type});
    }
    // Seven names went in and six rows come out, in input order. For "_regs" the 3 after attribute
    // 19 becomes space 8, as id 3 does in MemoryIdsAndStorageClasses, and type index 5 becomes
    // type 3.
    std::vector<Row> expected = {{"main", 0x100, 0, 2, 6},   {"_x", 0x300, 0, 2, 6},
                                 {"buffer", 0x400, 1, 0, 6}, {"dunno", 0x500, 1, 6, 6},
                                 {"bare", 0x600, 1, 2, 6},   {"regs", 0x700, 0, 8, 3}};
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i] == expected[i])
            << rows[i].name << " " << rows[i].value << " " << rows[i].storageClass << " " << rows[i].space
            << " " << rows[i].type;
    // A static in no known space is stored but not written.
    EXPECT_TRUE(run.result.hasComment("REJECTING Static SYMBOL dunno"));
    // Six symbols are stored, and without the rejected dunno five are written.
    EXPECT_EQ(run.result.all("Symbol").size(), 5u);
}

// A type index that no types block defines is written as int.
TEST(HalvscanReaderTest, PublicNameOfAnUndefinedTypeIsWrittenAsInt) {
    Ieee695Builder external;
    publicName(external, 32, "_table", 0x100, 19, 1, 300);
    HalvscanRun run;
    ASSERT_EQ(run.convert(withPublicNames("tri", external.str())), "");
    ASSERT_EQ(run.result.all("Symbol").size(), 1u);
    EXPECT_EQ(run.result.all("Symbol")[0]->fields.at("type"), "int");
}

// Attribute 7 is valid for a line in an assembler module but not for a public name. Searching with
// rfind from position 0 compares only the start of the message, so the file position that follows
// it is left open.
TEST(HalvscanReaderTest, PublicNameOfAnUnknownDefinitionStops) {
    Ieee695Builder external;
    publicName(external, 32, "_odd", 0x100, 7);
    HalvscanRun run;
    EXPECT_EQ(run.convert(withPublicNames("tri", external.str())).rfind("Unexpected record at ", 0), 0u);
}

// The scope block creates module 0, "startup", and startup.src reduces to the same name, so the
// assembler block reuses that module. The path C:\work\other.src loses its folder and extension
// and becomes module 1, "other".
TEST(HalvscanReaderTest, AssemblerBlockOfAModuleMadeAlreadyAddsNone) {
    Ieee695Builder debug;
    debug.BB(1, 0).name("startup.c").BE();
    debug.BB(3, 0).name("startup.c").BE();
    // This block carries six numbers after its last name and the one for other.src carries none.
    // Both forms have to be accepted for the conversion to end without a message.
    debug.BB(10, 0).name("startup.src").name("x").number(0).name("y").numbers({0, 0, 0, 0, 0, 0}).BE();
    debug.BB(5, 0).name("startup.c").BE();
    debug.BB(10, 0).name("C:\\work\\other.src").name("x").number(0).name("y").BE();
    HalvscanRun run;
    ASSERT_EQ(run.convert(taskingModule("80166", {"", "", "", "", debug.str(), "", "", ""}), 1), "");
    // The source file names its module a second time.
    auto modules = run.result.all("Module");
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(unquote(modules[0]->fields.at("name")), "startup");
    EXPECT_EQ(modules[0]->fields.at("language"), "c");
    EXPECT_EQ(modules[1]->index, 0);
    EXPECT_EQ(unquote(modules[1]->fields.at("name")), "startup.c");
    EXPECT_EQ(unquote(modules[2]->fields.at("name")), "other");
    EXPECT_EQ(modules[2]->fields.at("language"), "asm");
    // Each line is searched for on its own, so the check proves that it was printed but not in
    // which order.
    for (const char* line :
         {"Module=startup.c, scanning unique types\n", "Module 0 = \"startup\", scanning scope info\n",
          "BB10:startup.src\n", "Module \"startup\" already added, now ignoring\n",
          "AsmModule 0 = \"startup\"\n", "Module=startup, scanning lines\n", "AsmModule 1 = \"other\"\n",
          "EOB10:End of AsmModule\n", "EOF:\n\n"})
        EXPECT_NE(run.printed.find(line), std::string::npos) << line << run.printed;
}

// The whole output is compared, not searched, so a single progress line that escapes the test
// level breaks this test. The file path is expected in upper case.
TEST(HalvscanReaderTest, VerboseLinesOnlyWithATestLevel) {
    Ieee695Builder debug;
    debug.BB(1, 0).name("main.c").BE();
    HalvscanRun run;
    ASSERT_EQ(run.convert(taskingModule("tri", {"", "", "", "", debug.str(), "", "", ""})), "");
    EXPECT_EQ(run.printed, "IEEE695 converter version 1.44 is running ...\nCompiling TASKING IEEE-695 file " +
                               halvscanUpper(run.file("prog.abs")) + "\n");
}

// Or-ing 0x30 into an id must not change its space, so bits 4 and 5 are ignored: 0x33 gives space
// 8 just as 3 does.
TEST(HalvscanReaderTest, MemoryIdsAndStorageClasses) {
    fst::FstTables t;
    t.set_printer([](std::string_view) {});
    const uint8_t spaces[16] = {2, 2, 0, 8, 2, 2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t id = 0; id < 16; ++id) {
        EXPECT_EQ(halvscan::CvtTkMemType(t, id), spaces[id]) << id;
        EXPECT_EQ(halvscan::CvtTkMemType(t, id | 0x30), spaces[id]) << id;
    }
    // Two bytes are consumed first so that the message has a position to report. It names the last
    // byte read, not the next one: after two reads that is offset 1.
    std::vector<uint8_t> bytes(8);
    ieee695::MemorySource in(t, bytes);
    in.get();
    in.get();
    EXPECT_EQ(halvscan::CvtTkStorageClass(t, in, 1), halvscan::kAuto);
    EXPECT_EQ(halvscan::CvtTkStorageClass(t, in, 2), halvscan::kRegister);
    EXPECT_EQ(halvscan::CvtTkStorageClass(t, in, 0xB), halvscan::kStatic);
    try {
        // Reaching the line after this call means that nothing was thrown, which is why
        // ADD_FAILURE stands there.
        halvscan::CvtTkStorageClass(t, in, 4);
        ADD_FAILURE();
    } catch (const fst::FstFatal& e) {
        EXPECT_STREQ(e.what(), "CvtTkStorageClass: unknown storage class encountered at 1\n");
    }
}

// The same index can mean different types: 26 is type 7 for family 13 but type 5 with the c166
// flag set. Up to 255 the result is a basic type. Index 256 comes back as 0x800100, the index
// itself with bit 0x800000 set, so it cannot be mistaken for a basic type.
TEST(HalvscanReaderTest, BasicTypeIndices) {
    fst::FstTables t;
    t.set_printer([](std::string_view) {});
    struct {
        uint32_t index;
        uint8_t family;
        bool c166;
        uint32_t type;
    } cases[] = {{0, 13, false, 0},   {1, 13, false, 32},  {3, 13, false, 1},   {11, 13, false, 10},
                 {14, 13, false, 42}, {15, 13, false, 34}, {16, 13, false, 6},  {25, 13, false, 0},
                 {26, 13, false, 7},  {28, 13, false, 3},  {26, 12, true, 5},   {72, 12, true, 5},
                 {73, 12, true, 6},   {72, 13, false, 5},  {255, 12, false, 5}, {256, 12, false, 0x800100}};
    for (const auto& c : cases)
        EXPECT_EQ(halvscan::CvtTkTypeIndex(t, c.family, c.c166, c.index), c.type) << c.index;
}

} // namespace

namespace {

// A module with something in every part the reader takes: sections, public names, debug blocks, code
// with a repeat, and the start address.
std::string everyPart(const std::string& processor) {
    Ieee695Builder segments;
    segments.ST(1, "ASP", "code").AS('L', {1, 0x100}).AS('S', {1, 8}).ST(2, "ASD", "data").SA(2);
    Ieee695Builder external;
    publicName(external, 32, "_main", 0x100);
    publicName(external, 33, "__CSTART_TASK", 0x104, 19, 2, 0);
    publicName(external, 34, "_buf", 0x2000, 16, 1);
    Ieee695Builder debug;
    debug.BB(1, 0).name("main.c").BE().BB(3, 0).name("main.c").BE();
    debug.BB(10, 0)
        .name("main.src")
        .name("x")
        .number(0)
        .name("y")
        .numbers({0, 0, 0, 0, 0, 0})
        .BE()
        .BB(5, 0)
        .BE();
    Ieee695Builder data;
    data.SB(1).LD("\x01\x02\x03\x04").RE(3).LD("\xAA\xBB").AS('P', {2, 0x2000}).LD("\x10");
    Ieee695Builder trailer;
    // The start address matches both the base of section 1 and the address of _main, so the
    // undamaged module is consistent in itself.
    trailer.ASG(0x100);
    return taskingModule(
        processor, {"", "", segments.str(), external.str(), debug.str(), data.str(), trailer.str(), ""});
}

} // namespace

// Damaged files convert or end in one of the reader's messages; the sanitizers of the test build see
// every read past the image.
TEST(HalvscanReaderTest, DamagedFilesEndInTheReadersMessages) {
    // Every way the reader may give up is listed here. The texts are searched for anywhere in the
    // message, because some of them follow other words such as a file name. A new fatal message in
    // the reader needs an entry, or a round that hits it will fail.
    const char* const messages[] = {"Unexpected record at ",
                                    "Numbers longer than 32 bits are not supported",
                                    "not in TASKING IEEE-695 format",
                                    "is non-absolute TASKING IEEE-695 format",
                                    "was not linked successfully",
                                    "Unrecognized value at ",
                                    "Unknown processor",
                                    "Unknown model: ",
                                    "Unexpected record=",
                                    "ASN:Unexpected record at ",
                                    "Not ASN record = ",
                                    "Unexpected misc record=",
                                    "Unexpected type ident at ",
                                    "Unrecognized compound type at ",
                                    "Cannot scan type index at ",
                                    " encountered at ",
                                    "CvtTkStorageClass: unknown storage class encountered at ",
                                    "Error: not enough memory"};
    // The seed is fixed, so each run damages the same bytes and a failing round can be repeated.
    // Changing an original module or the order of the calls to next changes all later damage.
    uint32_t state = 72;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    int converted = 0, stopped = 0;
    // Files with types, scopes, lines and stack adjustments too: damaged type chains and block nesting end
    // in a message, never in an endless walk or a stack overflow.
    for (const std::string& original :
         {everyPart("tri"), everyPart("80166"), everyPart("296sa_c"), taskingProgram("tri"),
          taskingProgram("80166"), taskingProgram("296sa_c")}) {
        for (int round = 0; round < 400; ++round) {
            std::string bytes = original;
            // One to three bytes are overwritten. A position can be hit twice or receive its old
            // value, so a round may leave the file unchanged.
            for (uint32_t n = 1 + next() % 3; n > 0; --n)
                bytes[next() % bytes.size()] = static_cast<char>(next() & 0xFF);
            // Every fifth round also cuts the file. The remainder keeps the new length below the
            // old one, and a length of zero is possible.
            if (round % 5 == 0)
                bytes.resize(next() % bytes.size());
            // Tables and folder are new in each round, so nothing a damaged file left behind can
            // influence the next one.
            halvscan::HalvscanTables t;
            t.set_printer([](std::string_view) {});
            TempFolder folder;
            t.setOutputName(folder.file("out.oxf"));
            try {
                t.start_image();
                ASSERT_TRUE(t.outHeader(144));
                halvscan::compile_tasking_ieee695(t, std::vector<uint8_t>(bytes.begin(), bytes.end()), "IN");
                EXPECT_TRUE(t.outFinish());
                ++converted;
            } catch (const fst::FstFatal& e) {
                // The exception skipped outFinish, so the output has to be closed here, before the
                // temporary folder goes at the end of the round. Exceptions of other types are not
                // caught and fail the test.
                CloseOxfOutput();
                std::string what = e.what();
                bool known = false;
                for (const char* m : messages)
                    known = known || what.find(m) != std::string::npos;
                EXPECT_TRUE(known) << what;
                ++stopped;
            }
        }
    }
    // Both outcomes must occur. If all files converted or all stopped, the rounds would exercise
    // only one of the two paths.
    EXPECT_GT(converted, 0);
    EXPECT_GT(stopped, 0);
}
