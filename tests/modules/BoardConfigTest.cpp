// The board configuration compiler: device types, errors, chain geometry, and the scan-path file read
// back by a reader of the test's own.

#include "modules/link_c3x/BoardConfig.h"
#include "FileRightsHonoured.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The scan-path file as a driver reads it, decoded field by field from its documented layout.
struct ScanPathFile {
    struct Record {
        std::uint32_t word[15];
        std::uint32_t code;
        std::string name;
    };
    std::uint32_t nameOffset = 0;
    std::uint8_t complete = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> classes; // index, value
    std::vector<Record> devices;
};

// Puts `n` bytes together, lowest first: 48 01 00 gives 0x48 + 0x01 x 256 = 0x148. `n` may be 4 at
// most, as the result has 32 bits. at() throws on a file that is too short instead of reading past
// it.
std::uint32_t le(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= std::uint32_t(b.at(at + std::size_t(i))) << (8 * i);
    return v;
}

// Walks the file once from front to back: a 12-byte header, 16 bytes per class, 60 per device,
// then 12 per name entry. The position `at` is carried from loop to loop, so a section of an
// unexpected size shifts what follows and fails a position check.
ScanPathFile readScanPath(const Bytes& b) {
    ScanPathFile f;
    f.nameOffset = le(b, 0, 3);
    f.complete = b.at(3);
    const std::uint32_t devices = le(b, 4, 4), classes = le(b, 8, 4);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < classes; ++i, at += 16) {
        f.classes.emplace_back(le(b, at, 4), le(b, at + 4, 4));
        // The upper eight bytes of a class entry must be zero; joining both words with OR lets one
        // check cover them.
        EXPECT_EQ(le(b, at + 8, 4) | le(b, at + 12, 4), 0u);
    }
    // Only two words change places: the file has the devices before (word 13) ahead of the bits
    // after (word 12). Tests index the words in memory order, as LinkerChainGeometry lists them.
    const int stored[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 14}; // word at each file position
    for (std::uint32_t i = 0; i < devices; ++i, at += 60) {
        ScanPathFile::Record r{};
        for (int p = 0; p < 15; ++p)
            r.word[stored[p]] = le(b, at + 4 * std::size_t(p), 4);
        f.devices.push_back(r);
    }
    // The names begin where the device records end, so the offset in the header must be 12 + 16 x
    // classes + 60 x devices.
    EXPECT_EQ(at, f.nameOffset);
    // A name entry carries no device number. The first belongs to the first record and so on,
    // which is why the records are collected before this loop.
    for (auto& r : f.devices) {
        r.code = le(b, at, 4);
        for (std::size_t i = 0; i < 8; ++i) {
            const char c = char(b.at(at + 4 + i));
            // Names shorter than eight characters are filled up with zero bytes, which are left
            // out here.
            if (c)
                r.name += c;
        }
        at += 12;
    }
    EXPECT_EQ(at, b.size());
    return f;
}

// `file` stays empty when `error` is not 0, so a test that looks only at the number of devices
// still notices a failed parse.
struct Compiled {
    int error = 0;
    ScanPathFile file;
};

// Takes the text through the parser, the encoder and the verifier, then decodes the bytes with the
// reader above. The words under test are therefore those in the file, not the parser's own
// structures.
Compiled compile(const std::string& text) {
    std::istringstream in(text);
    urdo::BoardScanPath path;
    Compiled c;
    c.error = urdo::parseBoardConfig(in, path);
    if (c.error)
        return c;
    int encodeError = 0;
    const Bytes bytes = urdo::encodeBoardScanPath(path, encodeError);
    EXPECT_EQ(encodeError, 0);
    EXPECT_TRUE(urdo::verifyBoardScanPath(bytes));
    c.file = readScanPath(bytes);
    return c;
}

TEST(BoardConfig, EveryDeviceType) {
    struct Case {
        const char* word;
        int error;
        std::uint32_t irBits, code, classes, value;
    };
    // The two digits after BYPASS are hexadecimal and give the register length, which is also the
    // code: 0f is 15. A single digit or a length of 0 is refused. Type words match in any case but
    // only as a whole, so DBMX and TI320C33 are unknown.
    const std::vector<Case> cases = {
        {"BYPASS08", 0, 8, 8, 1, 0},
        {"bypass0f", 0, 15, 15, 1, 0},
        {"BYPASS00", 112, 0, 0, 0, 0},
        {"BYPASS8", 112, 0, 0, 0, 0},
        {"TI320C4x", 0, 8, 0x200, 16, 0x1400},
        {"TI320C5x", 0, 8, 0x300, 16, 0x1400},
        {"ti320c5X", 0, 8, 0x300, 16, 0x1400},
        {"TI320C50", 0, 8, 0x300, 16, 0x1400},
        {"TI320C51", 0, 8, 0x301, 16, 0x1400},
        {"TI320C6x", 0, 8, 0x400, 16, 0x1400},
        {"TI320C8x", 0, 8, 0x500, 16, 0x8300},
        {"TI320C2xx", 0, 8, 0x600, 16, 0x1400},
        {"TI320C5xx", 0, 8, 0x700, 16, 0x1400},
        {"DBM", 0, 8, 0x800, 16, 0x1400},
        {"BTT", 0, 8, 0x900, 16, 0x1400},
        {"TI370P08xxx", 0, 8, 0xA00, 16, 0x1400},
        {"TI370P16xxx", 0, 8, 0xB00, 16, 0x1400},
        {"TI470R1x", 0, 4, 0x800, 16, 0x1400},
        {"TI320C27xx", 0, 38, 0xD00, 32, 0x1400},
        {"TI320C55xx", 0, 38, 0xE00, 32, 0x1400},
        {"TI320C61x", 0, 46, 0xF00, 16, 0x1400},
        {"TI320C33xx", 0, 8, 0xE00, 16, 0x1400},
        {"TI320C4", 112, 0, 0, 0, 0},
        {"TI320C9x", 112, 0, 0, 0, 0},
        {"DBMX", 112, 0, 0, 0, 0},
        {"TI320C33", 112, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(std::string("\"dev\" ") + c.word + "\n");
        ASSERT_EQ(r.error, c.error) << c.word;
        // Refused words have no compiled file to look at; the other columns of their rows are only
        // fillers.
        if (c.error)
            continue;
        ASSERT_EQ(r.file.devices.size(), 1u) << c.word;
        EXPECT_EQ(r.file.devices[0].word[10], c.irBits) << c.word;
        EXPECT_EQ(r.file.devices[0].code, c.code) << c.word;
        EXPECT_EQ(r.file.classes.size(), c.classes) << c.word;
        // Class entries are numbered from 0, so the last of 16 has index 15 and the single one of
        // a bypass has index 0.
        EXPECT_EQ(r.file.classes.back(), std::make_pair(c.classes - 1, c.value)) << c.word;
    }
}

TEST(BoardConfig, Errors) {
    struct Case {
        const char* what;
        const char* text;
        int error;
    };
    // A malformed first name has no error of its own. It ends the list before the first device,
    // and the empty list gives 118. Nine characters are one more than the eight bytes of the name
    // field.
    const std::vector<Case> cases = {
        {"missing type word", "\"a\"  ; the type is missing\n", 111},
        {"unknown type", "\"a\" TI320C9x\n", 112},
        {"a linker inside a subpath", "\"l\" SPL { \"m\" SPL } { } { } { }\n", 112},
        {"duplicate in another case", "\"cpu\" DBM\n\"CPU\" BTT\n", 113},
        {"end where a brace belongs", "\"l\" SPL { } {\n", 114},
        {"end before the fourth subpath", "\"l\" SPL { } { } { }", 114},
        {"token where a brace belongs", "\"l\" SPL { } x { } { }\n", 115},
        {"no device at all", "; only a comment\n", 118},
        {"no valid name first", "dev DBM\n\"a\" DBM\n", 118},
        {"a name of nine characters", "\"abcdefghi\" DBM\n", 118},
        {"a name starting with a digit", "\"9a\" DBM\n", 118},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compile(c.text).error, c.error) << c.what;
}

TEST(BoardConfig, ListEndsAtTheFirstTokenThatIsNoName) {
    // The carriage return and the tab separate tokens as blanks do. Device "c" is well formed but
    // stands behind the token that ended the list, so it is not compiled, and the parse still
    // succeeds.
    const Compiled r = compile("\"a\" DBM ; first\r\n\t\"b_2\" BTT\nnot-a-name \"c\" DBM\n");
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.file.devices.size(), 2u);
    EXPECT_EQ(r.file.devices[1].name, "b_2");
}

TEST(BoardConfig, OneDeviceFileByteForByte) {
    TempFolder folder;
    const std::string text = folder.file("one.cfg"), data = folder.file("one.dat");
    // The unnamed stream is closed at the end of the statement, so the compiler finds the whole
    // text on disk.
    std::ofstream(text) << "; Board configuration file.\n\"CPU_A\" TI320C33xx\n";
    ASSERT_EQ(urdo::compileBoardConfig(text, data), 1);
    std::ifstream in(data, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 12u + 16 * 16 + 60 + 12);
    // The names start at 12 + 16 x 16 + 60 = 328 = 0x148, stored as 48 01 00. The fourth byte
    // marks the file complete; one device and 16 classes follow.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
              (Bytes{0x48, 0x01, 0x00, 0x01, 1, 0, 0, 0, 16, 0, 0, 0}));
    const ScanPathFile f = readScanPath(bytes);
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(f.classes[i], std::make_pair(i, 0x1400u));
    // A lone device has number 1 and its 8 register bits; with no neighbours and no linker the
    // other words are 0.
    const std::uint32_t words[15] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(words, words + 15, f.devices[0].word));
    EXPECT_EQ(f.devices[0].code, 0xE00u);
    // Names are stored in lower case, whatever the spelling in the text.
    EXPECT_EQ(f.devices[0].name, "cpu_a");
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), (Bytes{'c', 'p', 'u', '_', 'a', 0, 0, 0}));
    // The two entries are one.cfg and one.dat.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2)
        << "no temporary file left";
}

TEST(BoardConfig, LinkerChainGeometry) {
    // Subpaths 0 and 2 of the linker are filled, 1 and 3 are empty. Register lengths are 8 for x,
    // l, a and b, 4 for c and 2 for y.
    const Compiled r = compile("\"x\" DBM\n\"l\" SPL { \"a\" TI320C4x \"b\" TI320C4x } { } { \"c\" BYPASS04 "
                               "} { }\n\"y\" BYPASS02\n");
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.file.devices.size(), 6u);
    using W = std::vector<std::uint32_t>;
    auto words = [&](int i) {
        return W(r.file.devices[std::size_t(i)].word, r.file.devices[std::size_t(i)].word + 15);
    };
    // number, class, predecessor, linker, subpath, kind, four subpath heads, IR, before, after, devices
    // before, after
    EXPECT_EQ(words(0), (W{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 10, 0, 2})) << "x";
    // The outer chain is x, l, y, so l has 8 bits before it and 2 after. Its heads 3 and 5 are the
    // numbers of a and c; an empty subpath has head 0. Class 16 is the first entry behind the 16
    // of x.
    EXPECT_EQ(words(1), (W{2, 16, 1, 0, 0, 1, 3, 0, 5, 0, 8, 8, 2, 1, 1})) << "l, joining after its subpaths";
    // Counts within a subpath cover its own devices plus one bit and one device more: a has the 8
    // bits of b and 1, so 9 bits and 2 devices after it.
    EXPECT_EQ(words(2), (W{3, 17, 0, 2, 0, 0, 0, 0, 0, 0, 8, 0, 9, 0, 2})) << "a";
    EXPECT_EQ(words(3), (W{4, 17, 3, 2, 0, 0, 0, 0, 0, 0, 8, 8, 1, 1, 1})) << "b";
    EXPECT_EQ(words(4), (W{5, 33, 0, 2, 2, 0, 0, 0, 0, 0, 4, 0, 1, 0, 1})) << "c";
    // The predecessor of y is l (2), not c, although c was read just before it. Its class is that
    // of c: bypasses share one entry whatever their length.
    EXPECT_EQ(words(5), (W{6, 33, 2, 0, 0, 0, 0, 0, 0, 0, 2, 16, 0, 2, 0})) << "y";
    EXPECT_EQ(r.file.devices[1].code, 256u);
    // x brings 16 entries, the linker 1, a and b together 16, and the two bypasses 1. Class 33 is
    // thus the last of 34.
    EXPECT_EQ(r.file.classes.size(), 16u + 1 + 16 + 1);
}

// Braces are tokens by themselves: the subpaths written without blanks around them, as a board's file
// usually writes them, compile to what the spaced-out form gives.
TEST(BoardConfig, BracesNeedNoBlanksAroundThem) {
    const Compiled spaced = compile("\"l\" SPL { \"a\" TI320C4x \"b\" TI320C4x } { } { } { }\n");
    const Compiled tight = compile("\"l\" SPL {\"a\" TI320C4x \"b\" TI320C4x} {} {} {}\n");
    ASSERT_EQ(spaced.error, 0);
    ASSERT_EQ(tight.error, 0);
    ASSERT_EQ(tight.file.devices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(spaced.file.devices[i].word, spaced.file.devices[i].word + 15,
                               tight.file.devices[i].word))
            << i;
    EXPECT_EQ(tight.file.devices[1].word[12], 9u) << "a: bits after within the subpath";
    EXPECT_EQ(tight.file.devices[2].word[12], 1u) << "b";
    // Braces also end the type word before them and separate the last subpath from the next name.
    // A parse error would leave 0 devices here.
    EXPECT_EQ(compile("\"l\" SPL{}{}{}{}\"m\" DBM\n").file.devices.size(), 2u);
    EXPECT_EQ(compile("\"l\" SPL {\"m\" SPL} {} {} {}\n").error, 112) << "no linker inside a subpath";
}

// Lines are read 2000 characters at a time: what stands beyond is read as the next line, so a token that
// the limit cuts is two tokens.
TEST(BoardConfig, ALineIsReadTwoThousandCharactersAtATime) {
    const std::string first = "\"a\" DBM", second = "\"b\" DBM";
    // The line's first `before` characters, then the second entry.
    const auto line = [&](std::size_t before) {
        return first + std::string(before - first.size(), ' ') + second + "\n";
    };
    // The second entry fills offsets 1993 to 1999, the last of the first piece.
    const Compiled whole = compile(line(2000 - second.size()));
    EXPECT_EQ(whole.error, 0);
    EXPECT_EQ(whole.file.devices.size(), 2u) << "the second entry ends at the limit";
    // The first piece ends in a quote and b without the closing quote. That is no valid name, so
    // the list ends there without an error.
    const Compiled cutName = compile(line(2000 - 2));
    EXPECT_EQ(cutName.error, 0);
    EXPECT_EQ(cutName.file.devices.size(), 1u) << "the name cut in two ends the list";
    // Starting at 1994, six characters fit: the name, a blank and DB. The name is whole, so DB is
    // looked up as its type and refused.
    EXPECT_EQ(compile(line(2000 - 6)).error, 112) << "the type word cut into DB and M";
}

TEST(BoardConfig, ADuplicateAmongManyDevicesIsFound) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "\"d" + std::to_string(i) + "\" BYPASS01\n";
    // The longest name, d19999, has six characters and stays within the limit of eight.
    EXPECT_EQ(compile(text).file.devices.size(), 20000u);
    // D17 differs from the earlier d17 in case only, which counts as the same name.
    EXPECT_EQ(compile(text + "\"D17\" DBM\n").error, 113);
}

TEST(BoardConfig, AFailedCompileKeepsTheGoodFile) {
    TempFolder folder;
    const std::string text = folder.file("b.cfg"), data = folder.file("b.dat");
    std::ofstream(text) << "\"a\" DBM\n";
    ASSERT_EQ(urdo::compileBoardConfig(text, data), 1);
    const auto good = std::filesystem::file_size(data);
    // The three texts fail in different ways: a duplicate name (113), no device at all (118) and
    // an end inside a subpath (114).
    for (const char* bad : {"\"a\" DBM \"A\" DBM\n", "", "\"a\" SPL {\n"}) {
        std::ofstream(text) << bad;
        EXPECT_EQ(urdo::compileBoardConfig(text, data), 0) << bad;
        EXPECT_EQ(std::filesystem::file_size(data), good) << bad;
    }
    EXPECT_EQ(urdo::compileBoardConfig(folder.file("none.cfg"), data), 0);
    EXPECT_EQ(urdo::compileBoardConfig(text, folder.file("no/such/folder.dat")), 0);
    // Only b.cfg and b.dat are there: the failed runs left no file of their own behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

// A board's folder that takes no new file for the user (an installed one, mode 0555): a data file the
// user may write is compiled where it stands, whole and marked complete; one that is not there cannot be.
TEST(BoardConfig, AFolderTheUserCannotWriteIntoHasItsDataFileWrittenInPlace) {
    TempFolder folder;
    const std::string text = folder.file("b.cfg"), data = folder.file("b.dat");
    std::ofstream(text) << "\"a\" DBM\n";
    // The older file has 29 bytes and the compiled one 340, so writing in place has to replace the
    // content and let the file grow.
    std::ofstream(data) << "an older file of another size";
    ::chmod(folder.path().c_str(), 0555);
    // Both start with the value opposite to the expected one. They are checked after the folder
    // has its rights back, since a folder without write permission does not let its files be
    // removed.
    int written = 0, missing = 1;
    {
        FileRightsHonoured asAUser;
        written = urdo::compileBoardConfig(text, data);
        missing = urdo::compileBoardConfig(text, folder.file("new.dat"));
    }
    ::chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(missing, 0);
    std::ifstream in(data, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The expected bytes come from encoding the same text in memory, so the file written in place
    // must equal an ordinary result in full.
    std::istringstream source("\"a\" DBM\n");
    urdo::BoardScanPath path;
    ASSERT_EQ(urdo::parseBoardConfig(source, path), 0);
    int error = 0;
    EXPECT_EQ(bytes, urdo::encodeBoardScanPath(path, error));
    EXPECT_TRUE(urdo::verifyBoardScanPath(bytes));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(BoardConfig, TheNameSectionMustStartWithinTwentyFourBits) {
    // 12 + 60 x 279620 = 0xFFFFFC is the last offset the header's 24 bits can hold.
    urdo::BoardScanPath path;
    // The devices are put in directly, without the parser and without class entries, so that their
    // number alone decides the offset.
    path.devices.resize(279620);
    int error = -1;
    const Bytes largest = urdo::encodeBoardScanPath(path, error);
    EXPECT_EQ(error, urdo::BOARD_OK);
    ASSERT_EQ(largest.size(), 0xFFFFFCu + 12 * 279620);
    EXPECT_EQ(Bytes(largest.begin(), largest.begin() + 4), (Bytes{0xFC, 0xFF, 0xFF, 1}));
    EXPECT_TRUE(urdo::verifyBoardScanPath(largest));

    // One more device, or one class entry, pushes it past.
    path.devices.emplace_back();
    EXPECT_TRUE(urdo::encodeBoardScanPath(path, error).empty());
    EXPECT_EQ(error, urdo::BOARD_TOO_LARGE);
    // Back to the largest size, so that the 16 bytes of a class entry alone cause the next
    // refusal.
    path.devices.pop_back();
    path.classes.emplace_back();
    EXPECT_TRUE(urdo::encodeBoardScanPath(path, error).empty());
    EXPECT_EQ(error, urdo::BOARD_TOO_LARGE);
}

TEST(BoardConfig, VerificationRefusesIncompleteFiles) {
    std::istringstream in("\"a\" DBM\n");
    urdo::BoardScanPath path;
    ASSERT_EQ(urdo::parseBoardConfig(in, path), 0);
    int error = 0;
    const Bytes good = urdo::encodeBoardScanPath(path, error);
    ASSERT_TRUE(urdo::verifyBoardScanPath(good));
    // The sound file has 340 bytes, so `cut` ends within the class entries.
    Bytes unfinished = good, cut(good.begin(), good.begin() + 100), moved = good;
    unfinished[3] = 0;
    // The offset of the names becomes 0x14C instead of 0x148 and no longer agrees with the counts
    // in the header.
    moved[0] ^= 4;
    // Eleven bytes are one short of the header, so the size has to be checked before a header
    // field is read.
    for (const Bytes& bad : {unfinished, cut, moved, Bytes(11, 0)})
        EXPECT_FALSE(urdo::verifyBoardScanPath(bad));
}

} // namespace
