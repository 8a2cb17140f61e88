// The symbol server over databases that the converter made from cross-compiled programs, checked against
// what binutils say of the same ELF files: names and addresses (nm), lines and sources (objdump's decoded
// line table, addr2line) and function ranges (readelf's debugging information).

#include "KivSym/KivSymBase.h"

#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include "Regex.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kivdb;
namespace fs = std::filesystem;

namespace {

const std::string Fixtures = KIV_SYM_FIXTURES;
const std::string Converter = std::string(KIV_BIN_DIR) + "/Filverto";
// Each entry is the base name of a fixture ELF file and of the database made from it, and part of
// the server's name. The ending counts too: a name ending in "O2" skips the addr2line comparison.
const char* const Variants[] = {"le_O0", "le_O2", "be_O0", "be_O2"};

// A failed run is recorded as a non-fatal failure and its output still returned, so the callers'
// checks on minimum counts must catch empty or cut-off output.
std::string run(const std::vector<std::string>& argv) {
    bool ok = false;
    std::string out = captureOutput(argv, &ok);
    EXPECT_TRUE(ok) << argv[0];
    return out;
}

struct LineRow {
    std::string file;
    std::uint32_t line, address;
};

// The rows of objdump's decoded line table, end-of-sequence rows left out.
std::vector<LineRow> decodedLines(const std::string& elf) {
    std::vector<LineRow> rows;
    // The second column must be digits followed by a 0x address, which is what drops headings and
    // end-of-sequence rows. A file name with spaces would not match.
    static const Regex row(R"(^(\S+)\s+(\d+)\s+(0x[0-9a-f]+))");
    std::istringstream lines(run({"objdump", "--dwarf=decodedline", elf}));
    std::string text;
    RegexMatch m;
    while (std::getline(lines, text))
        if (regexSearch(text, m, row))
            rows.push_back(
                {m[1], std::uint32_t(std::stoul(m[2])), std::uint32_t(std::stoul(m[3], nullptr, 16))});
    return rows;
}

// The range is half open: high is the first address after the function. Separate flags are kept
// because 0 is a valid address and cannot stand for a missing bound.
struct Function {
    std::uint32_t low = 0, high = 0;
    bool hasLow = false, hasHigh = false;
};

// Subprograms with a code range, from readelf's dump of the debugging information.
std::vector<Function> functionRanges(const std::string& elf) {
    std::vector<Function> functions;
    std::istringstream lines(run({"readelf", "--debug-dump=info", elf}));
    std::string text;
    bool inFunction = false;
    Function current;
    static const Regex pc(R"(DW_AT_(low|high)_pc\s*:\s*(0x[0-9a-f]+))");
    RegexMatch m;
    // Closes the entry collected so far. A subprogram lacking either bound, such as a mere
    // declaration, is dropped, and the reset keeps its values out of the next entry.
    auto flush = [&] {
        if (inFunction && current.hasLow && current.hasHigh)
            functions.push_back(current);
        current = Function{};
    };
    while (std::getline(lines, text)) {
        // Every entry in the dump starts with such a line, so it ends the previous entry as well.
        // A nested entry clears inFunction, which keeps a lexical block's bounds from overwriting
        // those of its function.
        if (text.find("Abbrev Number") != std::string::npos) {
            flush();
            inFunction = text.find("DW_TAG_subprogram") != std::string::npos;
        } else if (inFunction && regexSearch(text, m, pc)) {
            const std::uint32_t value = std::uint32_t(std::stoul(m[2], nullptr, 16));
            if (m[1] == "low") {
                current.low = value;
                current.hasLow = true;
            } else {
                // Taken as an absolute address, not as a length counted from low; the block test
                // compares it directly with addresses.
                current.high = value;
                current.hasHigh = true;
            }
        }
    }
    // No further entry header follows the last subprogram, so it is stored here.
    flush();
    return functions;
}

class KivSymOracle : public ::testing::TestWithParam<const char*> {
protected:
    // Converts each variant once for the whole suite, as the tests only open the results. Nothing
    // is reported here when a conversion fails; SetUp notices the absent database.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempFolder>();
        for (const char* variant : Variants) {
            const std::string elf = Fixtures + "/" + variant + ".elf";
            if (fs::exists(elf) && fs::exists(Converter))
                captureOutput({Converter, elf, "-c" + folder_->path().string()});
        }
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override {
        elf = Fixtures + "/" + GetParam() + ".elf";
        const std::string kdb = folder_->file(std::string(GetParam()) + ".kdb");
        if (!fs::exists(elf) || !fs::exists(kdb))
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        ASSERT_EQ(server.open(kdb), 0);
    }

    std::string elf;
    KivSymBase server{std::string("KivSymOracle.") + GetParam()};
    static std::unique_ptr<TempFolder> folder_;
};

std::unique_ptr<TempFolder> KivSymOracle::folder_;

TEST_P(KivSymOracle, NamesAndAddressesAgreeWithNm) {
    std::istringstream lines(run({"arm-none-eabi-nm", "-n", elf}));
    std::string address, kind, name;
    int functions = 0;
    // Reads three fields per symbol, so every symbol must have an address, as in a fully linked
    // program. An undefined one would shift all later fields.
    while (lines >> address >> kind >> name) {
        SCOPED_TRACE(name);
        // Thumb functions carry their mode in the lowest address bit.
        const std::uint32_t flat = std::uint32_t(std::stoul(address, nullptr, 16)) & ~1u;
        const int record = server.findNameCached(name.c_str());
        ASSERT_GE(record, 0);
        std::uint32_t row[symb::COLUMNS];
        ASSERT_EQ(server.getTable(SYMB)->get(record, row), 0);
        EXPECT_STREQ(server.getName(row[symb::name]), name.c_str());
        EXPECT_EQ(row[symb::address], flat);
        // Data and local symbols are checked by name and address only; the lookups by address
        // below are for global code symbols.
        if (kind != "T")
            continue;
        ++functions;
        const int atAddress = server.findSymbolAt(flat, true);
        ASSERT_GE(atAddress, 0);
        ASSERT_EQ(server.getTable(SYMB)->get(atAddress, row), 0);
        EXPECT_EQ(row[symb::address], flat);
        // Inside the function its symbol is the one at the address.
        std::uint32_t found[symb::COLUMNS] = {};
        // Asks for the symbol alone, hence the null source and line arguments. The function must
        // be longer than two bytes for this address to lie inside it.
        EXPECT_EQ(server.findByAddress(flat + 2, found, nullptr, 0, nullptr, 1), 1);
        EXPECT_STREQ(server.getName(found[symb::name]), name.c_str());
    }
    EXPECT_GE(functions, 3);
}

TEST_P(KivSymOracle, LinesAgreeWithTheDecodedLineTableAndAddr2line) {
    const std::vector<LineRow> rows = decodedLines(elf);
    ASSERT_GT(rows.size(), 10u);
    // The pointers refer to elements of rows, which must not change while this map is in use.
    std::map<std::uint32_t, std::vector<const LineRow*>> byAddress;
    for (const LineRow& r : rows)
        byAddress[r.address].push_back(&r);
    const bool optimised = std::string(GetParam()).ends_with("O2");
    int single = 0;
    for (const auto& [address, here] : byAddress) {
        SCOPED_TRACE(address);
        std::uint32_t line[line::COLUMNS] = {};
        ASSERT_GE(server.getLineAt(address, line), 0);
        char source[256];
        std::uint32_t number = 0;
        // The same address goes through a second lookup, and both answers must match the table.
        // Only file names are compared here, since the server returns a path.
        EXPECT_EQ(server.findByAddress(address, nullptr, source, sizeof source, &number, 2), 2);
        EXPECT_EQ(fs::path(source).filename(), here.front()->file);
        if (here.size() > 1) {
            // Several rows at one address: the answer is one of them.
            std::set<std::uint32_t> numbers;
            for (const LineRow* r : here)
                numbers.insert(r->line);
            EXPECT_TRUE(numbers.count(line[line::number])) << line[line::number];
            EXPECT_TRUE(numbers.count(number)) << number;
            continue;
        }
        ++single;
        EXPECT_EQ(line[line::number], here.front()->line);
        EXPECT_EQ(number, here.front()->line);
        if (optimised)
            continue; // addr2line cannot place lines of the views the optimiser writes
        std::ostringstream hex;
        hex << "0x" << std::hex << address;
        std::istringstream answer(run({"arm-none-eabi-addr2line", "-f", "-e", elf, hex.str()}));
        std::string function, place;
        // With -f the function name comes first, then path:line. Reading by whitespace drops
        // anything after the line number, such as a discriminator note.
        answer >> function >> place;
        // The last colon is the separator, because a path may itself contain colons.
        const std::size_t colon = place.rfind(':');
        ASSERT_NE(colon, std::string::npos);
        EXPECT_EQ(place.substr(0, colon), source);
        EXPECT_EQ(std::stoul(place.substr(colon + 1)), number);
    }
    // Guards against a run in which nearly every address has several rows and the exact comparison
    // is hardly exercised.
    EXPECT_GE(single, 5);
}

TEST_P(KivSymOracle, FunctionBlocksAgreeWithReadelf) {
    const std::vector<Function> functions = functionRanges(elf);
    ASSERT_GE(functions.size(), 3u);
    for (const Function& f : functions) {
        SCOPED_TRACE(f.low);
        std::uint32_t block[bloc::COLUMNS] = {};
        const int record = server.getBlockAt(f.low, block);
        ASSERT_GE(record, 0);
        EXPECT_EQ(block[bloc::blkbegin], f.low);
        // The block ends with the function's last instruction.
        EXPECT_LT(block[bloc::blkend], f.high);
        EXPECT_GE(block[bloc::blkend] + 4, f.high);
        // The first address after the function must give another block or none, which shows that
        // the end is not reached too late.
        EXPECT_NE(server.getBlockAt(f.high, nullptr), record);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KivSymOracle, ::testing::ValuesIn(Variants));

} // namespace
