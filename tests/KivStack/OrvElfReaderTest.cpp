// The ELF section reader against what binutils say of the same files, the failure messages of damaged
// files, and a seeded run of damaged copies that must never read outside what was read.

#include "KivStack/OrvElfReader/OrvElfReader.h"

#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include "Regex.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The two paths below are built from this string while the program starts. Objects of one source
// file are initialized in the order of their definitions, so it has to stay above them.
const std::string Fixtures = KIV_ELF_FIXTURES;
const std::string LittleElf = Fixtures + "/le_O0.elf";
const std::string BigElf = Fixtures + "/be_O2.elf";

// A file that cannot be opened gives an empty vector and no error, so a caller for whom that
// matters has to check for it.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters because the damaged copies reuse one path: the tail of a longer earlier copy
// would otherwise remain. The stream closes on return, before a reader opens the file.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the low byte first, so it suits only copies of the little-endian fixture. The caller must
// make sure that the bytes exist; nothing is checked here.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// The top byte is widened to unsigned before the shift. As a plain int, a byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// One row of the listing. The index is also the row's place in the file's section header table,
// which the damage test uses to find the fields to overwrite.
struct ListedSection {
    int index;
    std::string name, type;
    std::uint32_t offset, size;
};

// The section table as readelf lists it.
std::vector<ListedSection> readelfSections(const std::string& path) {
    bool ok = false;
    const std::string out = captureOutput({"readelf", "-S", "-W", path}, &ok);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(ok);
    std::vector<ListedSection> sections;
    // Captures index, name, type, offset and size, and skips the address between type and offset.
    // Row 0 has no name, so its columns slide one to the left and its type is taken for the name;
    // callers must not rely on that row.
    static const Regex line(R"(\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+))");
    std::istringstream lines(out);
    std::string text;
    RegexMatch m;
    while (std::getline(lines, text))
        if (regexSearch(text, m, line))
            sections.push_back({std::stoi(m[1]), m[2], m[3], std::uint32_t(std::stoul(m[4], nullptr, 16)),
                                std::uint32_t(std::stoul(m[5], nullptr, 16))});
    return sections;
}

class OrvElfReaderOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(LittleElf) || !fs::exists(BigElf))
            KIV_TOOL_MISSING() << "the cross-compiled fixtures are missing";
    }
    TempFolder temp;
};

// Takes objcopy's dump of the section as the truth and compares it with the bytes from both ways
// of opening: naming the section in the options, and no options at all, which makes every section
// available.
TEST_F(OrvElfReaderOracle, DebugFrameIsByteExactInBothModesAndByteOrders) {
    for (const std::string& elf : {LittleElf, BigElf}) {
        SCOPED_TRACE(elf);
        const std::string dumped = temp.file("frame.bin");
        bool ok = false;
        // objcopy rewrites its input when no output file is given, so it gets a throwaway output
        // and the fixture stays as it is.
        captureOutput(
            {"arm-none-eabi-objcopy", "--dump-section", ".debug_frame=" + dumped, elf, temp.file("x")}, &ok);
        ASSERT_TRUE(ok);
        const Bytes expected = readFile(dumped);
        ASSERT_FALSE(expected.empty());
        // The cast gives both list elements the same type, const char*. A bare nullptr has a type
        // of its own, and the loop would not compile.
        for (const char* options : {"sect=.debug_frame", static_cast<const char*>(nullptr)}) {
            OrvElfReader reader;
            ASSERT_EQ(reader.open(elf.c_str(), options), nullptr);
            std::uint32_t size = 0;
            const std::uint8_t* data = reader.getSection(".debug_frame", &size);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(Bytes(data, data + size), expected);
            EXPECT_EQ(reader.isBigEndian(0), elf == BigElf ? 1u : 0u);
            // Asked with 1, the reader answers 0 for the big-endian file as well, so only the
            // question with 0 tells the byte order.
            EXPECT_EQ(reader.isBigEndian(1), 0u);
        }
    }
}

TEST_F(OrvElfReaderOracle, WholeModeFindsEverySectionReadelfLists) {
    for (const std::string& elf : {LittleElf, BigElf}) {
        SCOPED_TRACE(elf);
        const Bytes file = readFile(elf);
        OrvElfReader reader;
        ASSERT_EQ(reader.open(elf.c_str(), nullptr), nullptr);
        const std::vector<ListedSection> listed = readelfSections(elf);
        // Guards against a listing the pattern no longer matches: with no rows the loop below
        // would pass without testing anything.
        ASSERT_GT(listed.size(), 10u);
        for (const ListedSection& s : listed) {
            // Row 0 is the unnamed null entry, and NOBITS sections such as .bss have a size but no
            // bytes in the file to compare.
            if (s.index == 0 || s.type == "NOBITS")
                continue;
            std::uint32_t size = 0;
            const std::uint8_t* data = reader.getSection(s.name.c_str(), &size);
            ASSERT_NE(data, nullptr) << s.name;
            EXPECT_EQ(size, s.size) << s.name;
            EXPECT_EQ(Bytes(data, data + size),
                      Bytes(file.begin() + s.offset, file.begin() + s.offset + s.size))
                << s.name;
        }
    }
}

TEST_F(OrvElfReaderOracle, SelectiveModeHandsOutOnlyWhatWasAskedFor) {
    OrvElfReader reader;
    ASSERT_EQ(reader.open(LittleElf.c_str(), "sect=.debug_frame"), nullptr);
    // 99 is a value the reader would not give here, so the 0 checked below proves that a failed
    // lookup writes the size.
    std::uint32_t size = 99;
    EXPECT_EQ(reader.getSection(".text", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(reader.getSection(".DEBUG_FRAME", nullptr), nullptr); // exact names only
    EXPECT_NE(reader.getSection(".debug_frame", nullptr), nullptr);

    // Two entries name two sections; a comma list after one "sect=" names only its first.
    ASSERT_EQ(reader.open(LittleElf.c_str(), "sect=.text,sect=.debug_line"), nullptr);
    EXPECT_NE(reader.getSection(".text", nullptr), nullptr);
    EXPECT_NE(reader.getSection(".debug_line", nullptr), nullptr);
    ASSERT_EQ(reader.open(LittleElf.c_str(), "sect=.text,.debug_line"), nullptr);
    EXPECT_NE(reader.getSection(".text", nullptr), nullptr);
    EXPECT_EQ(reader.getSection(".debug_line", nullptr), nullptr);

    // A section the file lacks: the open succeeds and the answer is empty.
    ASSERT_EQ(reader.open(LittleElf.c_str(), "sect=.debug_missing,sect=.debug_frame"), nullptr);
    size = 99;
    EXPECT_EQ(reader.getSection(".debug_missing", &size), nullptr);
    EXPECT_EQ(size, 0u);

    // Whole mode compares without regard to case.
    ASSERT_EQ(reader.open(LittleElf.c_str(), ""), nullptr);
    // Compares the pointers and not the contents: both spellings must lead to the same stored
    // section.
    EXPECT_EQ(reader.getSection(".DEBUG_FRAME", &size), reader.getSection(".debug_frame", nullptr));
    EXPECT_NE(reader.getSection(".Text", nullptr), nullptr);
}

TEST_F(OrvElfReaderOracle, SecondOpenReplacesTheFirst) {
    OrvElfReader reader;
    ASSERT_EQ(reader.open(BigElf.c_str(), "sect=.debug_frame"), nullptr);
    EXPECT_EQ(reader.isBigEndian(0), 1u);
    ASSERT_EQ(reader.open(LittleElf.c_str(), "sect=.debug_line"), nullptr);
    EXPECT_EQ(reader.isBigEndian(0), 0u);
    // The second open did not ask for this section, so finding it would mean that data of the
    // first file was still held.
    EXPECT_EQ(reader.getSection(".debug_frame", nullptr), nullptr);
    EXPECT_NE(reader.getSection(".debug_line", nullptr), nullptr);
    // A failed open leaves nothing of the last one.
    EXPECT_NE(reader.open(temp.file("absent").c_str(), nullptr), nullptr);
    EXPECT_EQ(reader.getSection(".debug_line", nullptr), nullptr);
    reader.close();
    // Closing a reader that is already closed must do no harm.
    reader.close();
}

TEST_F(OrvElfReaderOracle, HostObjectOfThe64BitClassIsRefused) {
    const std::string source = temp.file("host.c"), object = temp.file("host.o");
    std::ofstream(source) << "int value = 3;\nint get(void) { return value; }\n";
    bool ok = false;
    // The host compiler builds for the machine the tests run on, so the 64-bit class of this
    // object depends on a 64-bit host.
    captureOutput({"gcc", "-c", "-g", "-o", object, source}, &ok);
    ASSERT_TRUE(ok);
    OrvElfReader reader;
    const char* failure = reader.open(object.c_str(), nullptr);
    ASSERT_NE(failure, nullptr);
    EXPECT_STREQ(failure, "Cannot read 64-bit ELF file");
}

// One way to spoil a good file and what the reader must answer. `apply` changes a fresh copy in
// place, so the cases do not add up.
struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* whole;     // message in whole mode, null when the open succeeds
    const char* selective; // message with "sect=.debug_frame"
    bool frameFound;       // when the open succeeds
};

TEST_F(OrvElfReaderOracle, DamagedFilesGiveTheirMessageAndNeverReadOutside) {
    const Bytes original = readFile(LittleElf);
    // Offset of the section header table, read from byte 32 of the ELF header.
    const std::uint32_t shoff = get32(original, 32);
    int frame = -1, names = -1;
    for (const ListedSection& s : readelfSections(LittleElf)) {
        if (s.name == ".debug_frame")
            frame = s.index;
        if (s.name == ".shstrtab")
            names = s.index;
    }
    // Both start at -1, so a section missing from the listing stops the test here and does not
    // send the writes below to a wrong place.
    ASSERT_GE(frame, 0);
    ASSERT_GE(names, 0);
    // File position of a 32-bit word in a section's header. A header is 40 bytes, or ten words:
    // word 0 is the name's offset, word 4 the data's offset and word 5 its size. For section 3,
    // word 5 is at shoff + 120 + 20.
    auto field = [&](int section, int word) { return shoff + 40 * section + 4 * word; };
    const std::uint32_t length = std::uint32_t(original.size());
    // Type 0 and type 0x0202 read the same in either byte order, so they cannot tell which one the
    // file uses. The name table size 0xFFFFFFF0 makes offset plus size wrap in 32 bits: 0x1000 +
    // 0xFFFFFFF0 gives 0xFF0, which looks as if it were inside the file. Section data past the end
    // splits the modes: whole mode opens and only withholds that section, while selective mode
    // fails at once.
    const Damage damages[] = {
        {"short file", [](Bytes& b) { b.resize(40); }, "Cannot read ELF file header",
         "Cannot read ELF file header", false},
        {"not ELF", [](Bytes& b) { b[1] = 'X'; }, "This is not an ELF file", "This is not an ELF file",
         false},
        {"type 0", [](Bytes& b) { put16(b, 16, 0); },
         "Unrecognized ELF type (cannot deduct the ELF endianess)",
         "Unrecognized ELF type (cannot deduct the ELF endianess)", false},
        {"type with both bytes", [](Bytes& b) { put16(b, 16, 0x0202); },
         "Unrecognized ELF type (cannot deduct the ELF endianess)",
         "Unrecognized ELF type (cannot deduct the ELF endianess)", false},
        {"section table past the end", [&](Bytes& b) { put32(b, 32, length - 8); }, "Cannot read sections.",
         "Cannot read sections.", false},
        {"too many sections", [&](Bytes& b) { put16(b, 48, 0xFFFF); }, "Cannot read sections.",
         "Cannot read sections.", false},
        {"section header too short", [&](Bytes& b) { put16(b, 46, 20); }, "Cannot read sections.",
         "Cannot read sections.", false},
        {"name table past the end", [&](Bytes& b) { put32(b, field(names, 4), length - 2); },
         "Cannot read strings.", "Cannot read strings.", false},
        {"name table too long", [&](Bytes& b) { put32(b, field(names, 5), 0xFFFFFFF0); },
         "Cannot read strings.", "Cannot read strings.", false},
        {"section data past the end", [&](Bytes& b) { put32(b, field(frame, 5), length); }, nullptr,
         "Cannot read section data.", false},
        {"section name outside the name table", [&](Bytes& b) { put32(b, field(frame, 0), 0x7FFFFFFF); },
         nullptr, nullptr, false},
        {"no section table", [](Bytes& b) { put32(b, 32, 0); }, nullptr, nullptr, false},
        {"no name table", [](Bytes& b) { put16(b, 50, 0); }, nullptr, nullptr, false},
        {"name table index out of range", [](Bytes& b) { put16(b, 50, 999); }, nullptr, nullptr, false},
        {"name table without terminator",
         [&](Bytes& b) { b[get32(b, field(names, 4)) + get32(b, field(names, 5)) - 1] = 'x'; }, nullptr,
         nullptr, true},
    };
    const std::string damaged = temp.file("damaged.elf");
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes bytes = original;
        d.apply(bytes);
        writeFile(damaged, bytes);
        for (bool whole : {true, false}) {
            // A new reader for each mode, so that nothing of an earlier open can answer for this
            // one.
            OrvElfReader reader;
            const char* failure = reader.open(damaged.c_str(), whole ? nullptr : "sect=.debug_frame");
            const char* expected = whole ? d.whole : d.selective;
            if (expected) {
                ASSERT_NE(failure, nullptr);
                EXPECT_STREQ(failure, expected);
                EXPECT_EQ(reader.getSection(".debug_frame", nullptr), nullptr);
                EXPECT_EQ(reader.isBigEndian(0), 0u);
            } else {
                // The message is streamed only when the check fails, and then the pointer is not
                // null.
                EXPECT_EQ(failure, nullptr) << failure;
                EXPECT_EQ(reader.getSection(".debug_frame", nullptr) != nullptr, d.frameFound);
            }
        }
    }
    OrvElfReader reader;
    EXPECT_STREQ(reader.open(temp.file("absent.elf").c_str(), nullptr), "Cannot open ELF file");
}

TEST_F(OrvElfReaderOracle, SeededDamageNeverReadsOutsideTheFile) {
    const Bytes original = readFile(BigElf);
    const std::string damaged = temp.file("mutated.elf");
    // A fixed seed makes each run damage the same bytes. The raw generator output is used because
    // the standard fixes its sequence, which it does not do for the distributions.
    std::mt19937 random(34);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = original;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Mostly the headers, where offsets and sizes live.
            const std::uint32_t shoff =
                (std::uint32_t(bytes[32]) << 24) | (bytes[33] << 16) | (bytes[34] << 8) | bytes[35];
            // One change in three falls into the 52-byte ELF header, the others into the 800 bytes
            // from the section table on, room for 20 headers. The table's offset comes from the
            // copy being damaged and may already be wild, so the remainder keeps the index inside
            // the buffer.
            std::size_t at = random() % 3 == 0 ? random() % 52 : (shoff + random() % 800) % bytes.size();
            bytes[at] = std::uint8_t(random());
        }
        // Cuts about one copy in ten, possibly down to nothing. This has to follow the changes,
        // which read bytes 32 to 35 and need them to exist.
        if (random() % 10 == 0)
            bytes.resize(random() % bytes.size());
        writeFile(damaged, bytes);
        for (const char* options : {static_cast<const char*>(nullptr), "sect=.debug_frame,sect=.text"}) {
            OrvElfReader reader;
            // Refusing a damaged file is a valid answer. Only copies that still open are examined
            // further.
            if (reader.open(damaged.c_str(), options))
                continue;
            for (const char* name : {".debug_frame", ".text", ".shstrtab", ".symtab", ""}) {
                std::uint32_t size = 0;
                const std::uint8_t* data = reader.getSection(name, &size);
                if (!data)
                    continue;
                // Every byte handed out can be read (the sanitizers watch) and came from the file.
                unsigned sum = 0;
                for (std::uint32_t i = 0; i < size; ++i)
                    sum += data[i];
                (void)sum;
                // Bounds each section by itself; damaged headers may make sections overlap, so
                // their sum could exceed the file.
                ASSERT_LE(size, bytes.size());
            }
        }
    }
}

} // namespace
