// The COD and HEX readers against files that real tools write at test time: gpasm assembles a PIC
// program (its listing tool gpvc says what the COD file holds), objcopy and srec_cat write Intel HEX.

#include "FerrowTestSupport.h"
#include "FstImage.h"
#include "HexReader.h"
#include "OracleTool.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Looks only in /usr/bin and not along the search path, because the commands below are started by
// the same full paths.
bool haveTools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!fs::exists(std::string("/usr/bin/") + tool))
            return false;
    return true;
}

// The second org leaves a gap. Addresses here count words of two bytes, so sub at word 0x210 lies
// at byte 0x420, in the 512-byte block that starts at 1024, while the main part fills words 0 to 5
// in the first block.
const char* const kPicProgram = "        list p=16f84a\n"
                                "counter equ 0x0C\n"
                                "        org 0\n"
                                "start:  movlw 5\n"
                                "        movwf counter\n"
                                "loop:   decfsz counter, f\n"
                                "        goto loop\n"
                                "        call sub\n"
                                "        goto start\n"
                                "        org 0x210\n"
                                "sub:    nop\n"
                                "        return\n"
                                "        end\n";

TEST(FerrowCodOracle, ConvertedCodMatchesTheAssemblersListing) {
    if (!haveTools({"gpasm", "gpvc", "objcopy"}) || !fs::exists(std::string(KIV_BIN_DIR) + "/Ferrow.so"))
        KIV_TOOL_MISSING() << "gputils, objcopy or the scanner library is missing";
    FerrowRun run;
    run.write("pic.asm", kPicProgram);
    bool ok = false;
    captureOutput({"/usr/bin/gpasm", "-p", "p16f84a", "-o", run.file("pic.hex"), run.file("pic.asm")}, &ok);
    ASSERT_TRUE(ok);
    std::string listing = captureOutput({"/usr/bin/gpvc", run.file("pic.cod")}, &ok);
    ASSERT_TRUE(ok);

    // gpvc's line rows: list line, source line, word address, flags, file.
    std::set<std::pair<uint32_t, uint32_t>> expectedLines;
    std::set<std::string> expectedModules;
    // Starts at the heading of the line table, so rows of the tables before it are not taken for
    // lines.
    std::istringstream rows(listing.substr(listing.find("Line Number Information:")));
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        std::string list, source, address, flags, flagText, file;
        // Headings and empty lines are dropped here: a real row has all six fields and a number in
        // front.
        if (!(fields >> list >> source >> address >> flags >> flagText >> file) ||
            list.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Rows with other flags do not count as source lines, but their file still counts as a
        // module below.
        if (flags == "80" || flags == "c0")
            expectedLines.insert({std::stoul(source), std::stoul(address, nullptr, 16)});
        // The module name ends at the first dot and has at most 31 characters; pic.asm gives pic.
        // Without a dot, find returns a huge value and the limit of 31 applies.
        expectedModules.insert(file.substr(0, std::min<size_t>(file.find('.'), 31)));
    }
    // Two empty sets would compare equal, so without this a listing that was not understood could
    // pass.
    ASSERT_FALSE(expectedLines.empty()) << listing;

    captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", "-c", run.file("pic.cod"), "-f", "cod"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(fs::exists(run.file("pic.kdb")));
    OxfFile oxf = parseOxf(FerrowRun::read(run.file("pic.oxf")));
    std::set<std::string> modules;
    for (const OxfRecord* r : oxf.all("Module"))
        modules.insert(unquote(r->fields.at("name")));
    EXPECT_EQ(modules, expectedModules);
    std::set<std::pair<uint32_t, uint32_t>> lines;
    // Line addresses are compared as the word addresses of the listing, whereas the code records
    // further down are placed by byte address.
    for (const OxfRecord* r : oxf.all("Line"))
        lines.insert({parseNumber(r->fields.at("number")), parseNumber(r->fields.at("address"))});
    EXPECT_EQ(lines, expectedLines);

    // The code bytes are those of the companion HEX file; COD code lies in blocks of 512 bytes.
    captureOutput(
        {"/usr/bin/objcopy", "-I", "ihex", "-O", "binary", run.file("pic.hex"), run.file("pic.bin")}, &ok);
    ASSERT_TRUE(ok);
    std::string image = FerrowRun::read(run.file("pic.bin"));
    std::string code;
    for (const OxfRecord* r : oxf.all("Code")) {
        uint32_t at = parseNumber(r->fields.at("address"));
        // Grows the image only when needed, so the records may come in any order. Gaps are filled
        // with zeros, as objcopy fills them in its binary output.
        if (code.size() < at + r->body.size())
            code.resize(at + r->body.size());
        std::copy(r->body.begin(), r->body.end(), code.begin() + at);
    }
    ASSERT_GE(code.size(), image.size());
    // The program starts at address 0, so offsets in both images agree. Only the common length is
    // compared: the binary ends after the last instruction at byte 1060, while the last COD block
    // runs on to 1536.
    EXPECT_EQ(code.substr(0, image.size()), image);
    EXPECT_EQ(code.size() % 512, 0u);
}

TEST(FerrowHexOracle, HexFilesOfBinutilsAndSrecord) {
    if (!haveTools({"objcopy", "srec_cat"}))
        KIV_TOOL_MISSING() << "objcopy or srec_cat is missing";
    FerrowRun run;
    std::string data(3000, '\0');
    // The i / 7 part keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
    // 36, so data moved by a whole page is noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + i / 7);
    run.write("data.bin", data);
    // srec_cat gives addresses above 64 KB a segment record; in bank 1 that segment is the bank's start.
    struct {
        const char* what;
        std::vector<std::string> argv;
        std::string output;
        int bank;
        uint32_t base;
    } tools[] = {
        {"objcopy",
         {"/usr/bin/objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x1234",
          run.file("data.bin"), run.file("objcopy.hex")},
         run.file("objcopy.hex"),
         0,
         0x1234},
        {"srec_cat",
         {"/usr/bin/srec_cat", run.file("data.bin"), "-binary", "-offset", "0x10000", "-o",
          run.file("srec.hex"), "-Intel", "--address-length=3"},
         run.file("srec.hex"),
         1,
         0x10000},
    };
    for (const auto& tool : tools) {
        bool ok = false;
        captureOutput(tool.argv, &ok);
        ASSERT_TRUE(ok) << tool.what;
        FerrowRun read;
        ferrow::Ferrow& f = read.ferrow;
        // The steps of a conversion are done by hand here to reach the image before any OXF file
        // is made from it. The name, the bank and the started image must be in place before the
        // reader runs.
        f.fileName = "DATA.HEX";
        f.bank = tool.bank;
        f.tables.start_image();
        std::string text = FerrowRun::read(tool.output);
        f.tables.input.transfer(1, text.data(), static_cast<uint32_t>(text.size()), 0);
        // The reader takes its input from the current position, so that has to be the first byte.
        f.tables.input.seek(0, 0);
        ferrow::compile_hex(f);
        // The tables are closed and their sizes stored before the header is written, since the
        // image opened below finds the chunks through that header.
        f.tables.finish_tables();
        f.tables.store_basic_sizes();
        f.tables.write_header();
        fst::FstImage image(f.tables.image);
        ASSERT_TRUE(image.open()) << tool.what;
        std::string code;
        uint32_t offset = image.header().codeTable, first = 0;
        for (uint32_t i = 0; i < image.header().chunkCount; ++i) {
            uint32_t at = offset;
            std::optional<fst::FstChunk> c = image.fst_chunk(offset, &offset);
            ASSERT_TRUE(c);
            if (i == 0)
                first = c->address;
            // Each chunk must begin where the bytes so far end, which rules out gaps and overlaps
            // however the reader splits the data.
            EXPECT_EQ(c->address, first + code.size()) << tool.what << " chunk " << i;
            std::string bytes(c->size, '\0');
            image.fst_read(at + 16, bytes.data(), c->size);
            code += bytes;
        }
        // For srec_cat the segment already contains the bank, so the start stays 0x10000 and is
        // not raised to 0x20000.
        EXPECT_EQ(first, tool.base) << tool.what;
        EXPECT_EQ(code, data) << tool.what;
    }
}

} // namespace
