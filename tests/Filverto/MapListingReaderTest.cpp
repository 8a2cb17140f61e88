// Source lines of assembler modules from a linker map, a locator map and the modules' listings,
// reported to a recording sink; and the two maps named by the extra options.

#include "Filverto/maps/MapListingReader.h"

#include "FilvertoTestSupport.h"
#include "Omf86Builder.h"
#include "ScannedDatabase.h"

#include "Filverto/ConverterSettings.h"
#include "Filverto/omf86/Omf86Reader.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Overrides both reporting calls of the reader, so that what a map or listing yields ends up as
// plain strings in call order and can be compared as a whole.
struct RecordingReader : MapListingReader {
    std::int32_t addSourceFile(const std::string& path) override {
        sources.push_back(path);
        // The first source gets number 10 (1 + 9), the next 11. A source number in a reported line
        // therefore cannot be mistaken for a zero-based index or for the module numbers 3 and 4
        // that the tests pass in.
        return std::int32_t(sources.size()) + 9;
    }
    bool addLine(std::int32_t module, std::int32_t source, std::int32_t line,
                 std::uint32_t address) override {
        char text[64];
        // The address is packed with the segment in the upper 16 bits and the offset in the lower
        // 16, so 0x01000010 is recorded as "0100:0010".
        std::snprintf(text, sizeof text, "%d %d %d %04x:%04x", int(module), int(source), int(line),
                      unsigned(address >> 16), unsigned(address & 0xFFFF));
        lines.push_back(text);
        return true;
    }
    std::vector<std::string> sources;
    std::vector<std::string> lines;
};

// The maps name files relative to the working folder, as the converter is run beside them.
class MapListingReaderTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string data = std::string(KIV_TEST_DATA_DIR) + "/Filverto/maps/";
        // The linker map is stored in upper case and asked for as link.map, while the locator map
        // is stored in lower case and once asked for as LOC.MAP. On a file system that tells case
        // apart, both open only if the reader looks names up regardless of case.
        fs::copy_file(data + "link.map", work.file("LINK.MAP"));
        fs::copy_file(data + "loc.map", work.file("loc.map"));
        // "C:" is an ordinary folder name below the work folder here. The DOS path C:\OBJ\MAIN.LST
        // can then be found relative to the current folder, again with a difference in case.
        fs::create_directories(work.file("C:/OBJ"));
        fs::copy_file(data + "main.lst", work.file("C:/OBJ/main.lst"));
        // The current folder belongs to the whole process, so it is kept for TearDown, which puts
        // it back before the members, among them the work folder, are destroyed.
        previous = fs::current_path();
        fs::current_path(work.path);
    }
    void TearDown() override { fs::current_path(previous); }

    // Runs the call with standard output captured and returns the text. The call's own result has
    // to leave through a variable the lambda captures by reference. Captures of standard output
    // cannot be nested, so a call passed in here must not use this helper itself.
    template <typename Call> std::string printed(Call call) {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    WorkFolder work;
    fs::path previous;
    RecordingReader reader;
};

TEST_F(MapListingReaderTest, MapsNamedByTheOptions) {
    struct Case {
        const char* options;
        bool opened;
        const char* printed;
    };
    // The option's value ends at a space. "link.map loc.map" thus lacks its comma and is a syntax
    // error, whereas "link.map, loc.map" has the comma but an empty second name, hence the two
    // spaces in its warning. A linker map without the module list is refused even though the file
    // opens, and the last case finds the option between two others.
    const Case cases[] = {
        {"-other", false, ""},
        {"-maps=link.map", false,
         "** ERROR: -maps option syntax error.\nUse -maps=LINKERMAP,LOCATORMAP (no spaces).\n"},
        {"-maps=link.map loc.map", false,
         "** ERROR: -maps option syntax error.\nUse -maps=LINKERMAP,LOCATORMAP (no spaces).\n"},
        {"-maps=link.map, loc.map", false, "** WARNING: Cannot open  file.\n"},
        {"-maps=none.map,loc.map", false, "** WARNING: Cannot open none.map file.\n"},
        {"-maps=link.map,none.map", false, "** WARNING: Cannot open none.map file.\n"},
        {"-maps=loc.map,loc.map", false,
         "** WARNING: File loc.map does not have INPUT MODULES INCLUDED pattern - all modules skipped.\n"},
        {"-x -maps=link.map,LOC.MAP -y", true,
         "** OK - LINKER  MAP FILE USED: link.map\n        LOCATOR MAP FILE USED: LOC.MAP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // A new reader for each case keeps maps opened by one option string from influencing the
        // next.
        RecordingReader fresh;
        bool opened = false;
        EXPECT_EQ(printed([&] { opened = fresh.ReadLinkerMaps(c.options); }), c.printed);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(MapListingReaderTest, ListingLinesAnchoredAtALocatedLabel) {
    // The maps have to be opened before any listing is read, because they supply both the module's
    // listing name and the address its label was located at.
    ASSERT_TRUE(printed([&] { reader.ReadLinkerMaps("-maps=link.map,loc.map"); }).size() > 0);
    bool read = false;
    // The 3 passed here is the caller's module number. It comes back unchanged as the first number
    // of every recorded line.
    EXPECT_EQ(printed([&] { read = reader.ReadListingLines("MAIN", 3); }),
              "        Module MAIN - processing C:\\OBJ\\MAIN.LST listing file.\n"
              "          OK - 3 source lines found.\n");
    EXPECT_TRUE(read);
    EXPECT_EQ(reader.sources, std::vector<std::string>{"C:\\OBJ\\MAIN.ASM"});
    // START at 0004 lies at 0100H:0010H; the line after it, at 0008, at 0100H:0014H. Lines behind a
    // comment mark and after the segment's end are not reported.
    EXPECT_EQ(reader.lines,
              (std::vector<std::string>{"3 10 5 0100:0010", "3 10 6 0100:0014", "3 10 9 0100:0018"}));

    // The same module again reads the map from its module list.
    reader.lines.clear();
    // The lower-case name must still find MAIN. The lines were cleared just before, so the count
    // of 3 comes from this call alone.
    printed([&] { reader.ReadListingLines("main", 4); });
    EXPECT_EQ(reader.lines.size(), 3u);
}

TEST_F(MapListingReaderTest, ModulesThatCannotBeRead) {
    ASSERT_FALSE(printed([&] { reader.ReadLinkerMaps("-maps=link.map,loc.map"); }).empty());
    struct Case {
        const char* module;
        const char* printed;
    };
    // "sub" is in the linker map, but SetUp provides no listing for it, so it gets a different
    // warning from modules the map lacks. "mai" shows that the beginning of a module name is not
    // accepted as a match.
    const Case cases[] = {
        {"other",
         "** WARNING - Module other (Linker map file does not include OBJ file - module skipped).\n"},
        {"sub", "** WARNING - Module sub (Cannot open listing file SUB.LST - module skipped).\n"},
        {"absent",
         "** WARNING - Module absent (Linker map file does not include OBJ file - module skipped).\n"},
        {"mai", "** WARNING - Module mai (Linker map file does not include OBJ file - module skipped).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Starts as true, so the check below proves that the call really returned false.
        bool read = true;
        EXPECT_EQ(printed([&] { read = reader.ReadListingLines(c.module, 0); }), c.printed);
        EXPECT_FALSE(read);
    }
    EXPECT_TRUE(reader.lines.empty());
    // Without a preceding ReadLinkerMaps there is no module list to search, and the call has to
    // fail instead of reading through maps that were not opened.
    RecordingReader unopened;
    EXPECT_FALSE(unopened.ReadListingLines("MAIN", 0));
}

TEST_F(MapListingReaderTest, LabelsInTheLocatorMap) {
    ASSERT_FALSE(printed([&] { reader.ReadLinkerMaps("-maps=link.map,loc.map"); }).empty());
    struct Case {
        const char* module;
        const char* label;
        bool found;
        std::uint32_t address;
        const char* printed;
    };
    // Labels match regardless of case but in full: "STAR" must not find START, nor "OTHE" a longer
    // module name. A found address is packed as segment and offset, so 0x01000010 is 0100H:0010H.
    // A label whose entry cannot be parsed gets a warning of its own, apart from one that is
    // absent.
    const Case cases[] = {
        {"MAIN", "start", true, 0x01000010, ""},
        {"MAIN", "OTHER", true, 0x02000000, ""},
        {"MAIN", "FIRST", true, 0x03000000, ""},
        {"MAIN", "X", false, 0, "** WARNING: Label X from module MAIN not found in locator map file.\n"},
        {"MAIN", "STAR", false, 0,
         "** WARNING: Label STAR from module MAIN not found in locator map file.\n"},
        {"MAIN", "BAD", false, 0,
         "** WARNING: Label BAD from module MAIN has wrong format in locator map file.\n"},
        {"NOPE", "START", false, 0, "** WARNING: Module NOPE not found in locator map file.\n"},
        {"OTHE", "START", false, 0, "** WARNING: Module OTHE not found in locator map file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint32_t address = 0;
        bool found = false;
        EXPECT_EQ(printed([&] { found = reader.findLocatorLabel(c.module, c.label, address); }), c.printed);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(address, c.address);
    }
}

TEST_F(MapListingReaderTest, TheBaseReaderPrintsWhatItIsGiven) {
    // Used without a derived class, the reader numbers sources from 0 in the order they are added
    // and prints each report to standard output.
    MapListingReader base;
    EXPECT_EQ(printed([&] {
                  EXPECT_EQ(base.addSourceFile("a.asm"), 0);
                  EXPECT_EQ(base.addSourceFile("b.asm"), 1);
                  base.addLine(0, 1, 7, 0x01000014);
              }),
              "File0=|a.asm|\nFile1=|b.asm|\nFile=1,Line=7,Addr=0x0100:0x0014\n");
}

// The OMF-86 reader asks the maps for each module's lines, which land in the database.
TEST_F(MapListingReaderTest, OmfModulesTakeTheirLinesFromTheMaps) {
    // This is a reference to settings shared beyond this test, so the changed options must be put
    // back.
    ConverterSettings& settings = converterSettings();
    const std::string previousOptions = settings.extraOptions;
    settings.extraOptions = "-maps=link.map,loc.map";
    OmfBuilder b;
    // The object holds no line records of its own, so every line row found below must have come
    // from the maps.
    b.lheadr("prog").theadr("MAIN");
    ScannedDatabase s;
    s.db->createTables();
    s.db->addName("");
    Omf86Reader omf;
    omf.write(b.bytes.data(), b.bytes.size());
    // Writing the image leaves the position behind its last byte, and open has to start at the
    // first record.
    omf.seek(0, SEEK_SET);
    s.out = printed([&] { s.ok = omf.open() && omf.scan(*s.db, 0, 0); });
    // Restored ahead of the assertions, because a failing ASSERT leaves the test at once and the
    // option would stay set for later tests.
    settings.extraOptions = previousOptions;
    ASSERT_TRUE(s.ok) << s.out;
    ASSERT_EQ(s.rows(MkSource), 1u);
    EXPECT_EQ(s.name(s.row(MkSource, 0)[0]), "C:\\OBJ\\MAIN.ASM");
    ASSERT_EQ(s.rows(MkLine), 3u);
    // Column 0 is the linear address and column 4 the packed one: 0100H:0010H gives 0x100 * 16 +
    // 0x10 = 0x1010 and 0x01000010.
    EXPECT_EQ(s.row(MkLine, 0), (Row{0x1010, 5, 0, 0, 0x01000010, 1}));
    EXPECT_EQ(s.row(MkLine, 2), (Row{0x1018, 9, 0, 0, 0x01000018, 1}));
}

} // namespace
