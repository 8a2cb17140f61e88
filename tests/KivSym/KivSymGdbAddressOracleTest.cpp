// Address lookups of the symbol server on programs of several compilation units that the cross compiler
// builds at test time, checked address by address against gdb-multiarch on the same ELF file: the line
// at an address ("info line *address") and the function at it ("info symbol address"), for line starts,
// addresses inside functions and addresses in the gaps between functions.

#include "KivSym/KivSymBase.h"

#include "OracleTool.h"
#include "Regex.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kivdb;
namespace fs = std::filesystem;

namespace {

const std::string AddressIndexConverter = std::string(KIV_BIN_DIR) + "/Filverto";
constexpr int Units = 4;
constexpr int FunctionsPerUnit = 30;

// Functions of several shapes: straight code, loops, nested blocks with locals, switches and calls, so
// that the compiler writes several lines per function, out of order at -O2, and blocks inside functions.
// Each body differs from every other, so that no two are folded into one.
void writeUnit(const fs::path& file, int unit) {
    std::ofstream c(file);
    c << "int total" << unit << ";\nint table" << unit << "[16];\n";
    for (int i = 0; i < FunctionsPerUnit; ++i) {
        const std::string n = "u" + std::to_string(unit) + "_" + std::to_string(i);
        switch (i % 4) {
        case 0:
            c << "int f" << n << "(int x)\n{\n    int y = x * " << i + 3 << ";\n    total" << unit
              << " += y;\n    return y + 1;\n}\n";
            break;
        case 1:
            c << "int f" << n << "(int n)\n{\n    int s = 0;\n    for (int k = 0; k < n; ++k) {\n"
              << "        int t = table" << unit << "[k & 15];\n        s += t * k + " << i
              << ";\n    }\n    return s;\n}\n";
            break;
        case 2:
            c << "int f" << n << "(int a, int b)\n{\n    if (a > b) {\n        int d = a - b;\n"
              << "        total" << unit << " -= d;\n        return d;\n    }\n    switch (a) {\n"
              << "    case 1:\n        return b + " << i
              << ";\n    case 2:\n        return b * 3;\n    default:\n"
              << "        break;\n    }\n    return a + b;\n}\n";
            break;
        default:
            c << "int f" << n << "(int v)\n{\n    int r = fu" << unit << "_" << i - 1 << "(v, v + 1);\n"
              << "    table" << unit << "[v & 15] = r;\n    return r + fu" << unit << "_" << i - 3
              << "(v);\n}\n";
            break;
        }
    }
}

struct GdbAnswer {
    bool hasLine = false;
    int line = 0;
    std::string file;
    std::string function; // empty when gdb knows no symbol there
};

// One gdb run for every address: a marker, then "info line" and "info symbol" of the address.
std::map<std::uint32_t, GdbAnswer> askGdb(const std::string& elf, const std::vector<std::uint32_t>& addresses,
                                          const fs::path& scriptFile) {
    {
        std::ofstream script(scriptFile);
        for (std::uint32_t a : addresses) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", a);
            script << "echo @@" << hex << "\\n\ninfo line *" << hex << "\ninfo symbol " << hex << "\n";
        }
    }
    bool ok = false;
    const std::string out =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-x", scriptFile.string(), elf}, &ok);
    EXPECT_TRUE(ok) << "gdb-multiarch";
    std::map<std::uint32_t, GdbAnswer> answers;
    static const Regex line(R"re(^Line (\d+) of "([^"]*)")re");
    static const Regex symbol(R"(^(\S+)( \+ \d+)? in section )");
    std::istringstream lines(out);
    std::string text;
    GdbAnswer* current = nullptr;
    RegexMatch m;
    while (std::getline(lines, text)) {
        if (text.rfind("@@", 0) == 0) {
            current = &answers[std::uint32_t(std::stoul(text.substr(2), nullptr, 16))];
        } else if (current && regexSearch(text, m, line)) {
            current->hasLine = true;
            current->line = std::stoi(m[1]);
            current->file = fs::path(m[2].str()).filename().string();
        } else if (current && regexSearch(text, m, symbol)) {
            current->function = m[1];
        }
    }
    return answers;
}

class KivSymGdbAddressOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(KivSymGdbAddressOracle, LinesAndFunctionsAtAddressesAgreeWithGdb) {
    TempFolder folder;
    // Functions on 16-byte boundaries leave gaps of padding between them. Nothing is inlined: the
    // converter reads no out-of-line copy of an inlined function (a subprogram that only refers to its
    // abstract origin), which gdb places.
    std::vector<std::string> compile = {
        "arm-none-eabi-gcc",    "-mthumb",     "-g",        "-gdwarf-2", GetParam(),
        "-falign-functions=16", "-fno-inline", "-nostdlib", "-o",        folder.file("prog.elf")};
    for (int u = 0; u < Units; ++u) {
        writeUnit(folder.file("unit" + std::to_string(u) + ".c"), u);
        compile.push_back(folder.file("unit" + std::to_string(u) + ".c"));
    }
    {
        std::ofstream start(folder.file("start.c"));
        start << "int main(void);\nvoid _start(void)\n{\n    for (;;) {\n    }\n}\n";
        compile.push_back(folder.file("start.c"));
    }
    bool compiled = false;
    captureOutput(compile, &compiled);
    if (!compiled || !fs::exists(AddressIndexConverter))
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const std::string elf = folder.file("prog.elf");
    captureOutput({AddressIndexConverter, elf, "-c" + folder.path().string()});
    KivSymBase server("KivSymGdbAddressOracle");
    ASSERT_EQ(server.open(folder.file("prog.kdb")), 0);

    // Line starts, addresses inside functions and the gaps between functions, from what the program holds.
    std::map<std::uint32_t, std::set<int>> starts; // line numbers of the rows at each address
    KivDbTable* lineTable = server.getTable(LINE);
    for (std::uint32_t r = 0; r < lineTable->header.nofRecords; ++r) {
        std::uint32_t row[line::COLUMNS];
        ASSERT_EQ(lineTable->get(int(r), row), 0);
        starts[row[line::address]].insert(int(row[line::number]));
    }
    std::map<std::uint32_t, std::uint32_t> functions; // first byte → last byte
    std::map<std::uint32_t, std::string> nameAt;
    for (const auto& [name, range] : nmCodeSymbols(elf))
        if (range.last > range.first) {
            functions[range.first] = range.last;
            nameAt[range.first] = name;
        }
    ASSERT_GE(functions.size(), std::size_t(Units * FunctionsPerUnit));
    std::mt19937 random(145);
    std::set<std::uint32_t> sample;
    for (const auto& [address, numbers] : starts)
        sample.insert(address);
    std::uint32_t gaps = 0;
    for (auto f = functions.begin(); f != functions.end(); ++f) {
        for (int k = 0; k < 6; ++k)
            sample.insert(f->first + 2 * std::uint32_t(random() % ((f->second - f->first) / 2 + 1)));
        const auto next = std::next(f);
        for (std::uint32_t a = f->second + 1; next != functions.end() && a < next->first; a += 2, ++gaps)
            sample.insert(a);
    }
    // Below the first function. Above the last one gdb finds no section, where the server answers with
    // the last function up to 4 KiB on: the two differ there by design.
    sample.insert(functions.begin()->first - 2);
    ASSERT_GE(sample.size(), 1000u);
    EXPECT_GT(gaps, 0u);

    const std::vector<std::uint32_t> addresses(sample.begin(), sample.end());
    const std::map<std::uint32_t, GdbAnswer> gdb = askGdb(elf, addresses, folder.path() / "ask.gdb");
    ASSERT_EQ(gdb.size(), addresses.size());
    int withLine = 0, withFunction = 0, inGaps = 0, shared = 0;
    // Where the optimiser put several rows at one address (statements moved together, views), the server
    // takes the statement that begins there and gdb the last row: both must name one of those rows.
    auto sameLine = [&](std::uint32_t a, int ours, int theirs) {
        auto at = starts.upper_bound(a);
        if (at == starts.begin() || std::prev(at)->second.size() == 1)
            return ours == theirs;
        const std::set<int>& rows = std::prev(at)->second;
        ++shared;
        return rows.count(ours) && rows.count(theirs);
    };
    for (std::uint32_t a : addresses) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << a);
        const GdbAnswer& expected = gdb.at(a);
        auto below = functions.upper_bound(a);
        const bool inside = below != functions.begin() && a <= std::prev(below)->second;
        std::uint32_t lineRow[line::COLUMNS] = {};
        const int record = server.getLineAt(a, lineRow);
        std::uint32_t symbol[symb::COLUMNS] = {};
        char source[512];
        std::uint32_t number = 0;
        const int found = server.findByAddress(a, symbol, source, sizeof source, &number,
                                               KivSymBase::WANT_SYMBOL | KivSymBase::WANT_SOURCE);
        const bool function = found & KivSymBase::FOUND_FUNCTION;
        if (found & KivSymBase::FOUND_SOURCE) {
            // The line a stop at the address shows, in the gaps too (gdb's line runs on to the next).
            EXPECT_TRUE(expected.hasLine);
            EXPECT_TRUE(sameLine(a, int(number), expected.line)) << number << " / " << expected.line;
            EXPECT_EQ(fs::path(source).filename().string(), expected.file);
        }
        if (!inside && !starts.count(a)) {
            // In a gap gdb knows no function, as the symbol's size ends below; the server names the function
            // below (up to 4 KiB on), and finds no line, as no block holds the address.
            ++inGaps;
            EXPECT_EQ(expected.function, "");
            EXPECT_LT(record, 0);
            if (below != functions.begin()) {
                EXPECT_TRUE(function);
                EXPECT_EQ(server.getName(symbol[symb::name]), nameAt[std::prev(below)->first]);
            }
            continue;
        }
        EXPECT_EQ(record >= 0, expected.hasLine);
        if (record >= 0 && expected.hasLine) {
            ++withLine;
            EXPECT_TRUE(sameLine(a, int(lineRow[line::number]), expected.line))
                << lineRow[line::number] << " / " << expected.line;
            std::uint32_t path = 0;
            ASSERT_EQ(server.getTable(SORC)->get(int(lineRow[line::source]), sorc::path, &path), 0);
            EXPECT_EQ(fs::path(server.getName(path)).filename().string(), expected.file);
        }
        EXPECT_EQ(function, !expected.function.empty());
        if (function) {
            ++withFunction;
            EXPECT_EQ(server.getName(symbol[symb::name]), expected.function);
        }
    }
    EXPECT_GE(inGaps, 50);
    // Most addresses have one row: the comparison is exact there.
    EXPECT_LT(shared, int(addresses.size()) / 2);
    EXPECT_GE(withLine, 500);
    EXPECT_GE(withFunction, 500);
}

INSTANTIATE_TEST_SUITE_P(Levels, KivSymGdbAddressOracle, ::testing::Values("-O0", "-O2"),
                         [](const auto& level) { return std::string(level.param + 1); });

} // namespace
