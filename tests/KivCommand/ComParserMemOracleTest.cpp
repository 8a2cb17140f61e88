// Displays and listings checked against real tools: the bytes a display shows are what od shows of the
// same bytes, and the instructions a listing cuts ARM and Thumb code into are objdump's, for code that
// the cross compiler writes now.

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "ArmTarget.h"
#include "MemoryFakes.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The stream buffer iterator takes every byte, white space included. A file that cannot be opened
// gives an empty result, which the size check in the listing test catches.
Bytes readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Splits at any run of white space, so column widths and line breaks do not count when two tools'
// outputs are compared.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string word; in >> word;)
        found.push_back(word);
    return found;
}

// The items of a display, lower case, without its header and row addresses.
std::vector<std::string> displayedItems(const std::string& display) {
    std::istringstream in(display);
    std::vector<std::string> items;
    for (std::string line; std::getline(in, line);) {
        // The row address ends with this five-character escape sequence, and the items follow it.
        // Lines without it, such as the header or an error message, add nothing, so a failed
        // display yields an empty list and the comparison fails.
        const std::size_t at = line.find("\033[27m");
        if (at == std::string::npos)
            continue;
        for (std::string item : words(line.substr(at + 5))) {
            // The display writes hex digits in capitals and od in small letters. The cast to
            // unsigned char is needed because tolower is undefined for negative values.
            for (char& c : item)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            items.push_back(item);
        }
    }
    return items;
}

TEST(ComParserMemOracle, DisplayedItemsAreWhatOdShows) {
    // The fixed seed gives the same bytes on every run. Random content also keeps rows from
    // repeating, which od would shorten to an asterisk.
    std::mt19937 random(48);
    Bytes bytes(0x60);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    TempFolder temp;
    const std::string file = temp.file("bytes.bin");
    writeFile(file, bytes);
    // Addresses and lengths count memory units, so each case covers the same 0x60 bytes at byte
    // offset 0x40: 0x30 units from 0x20 with 2-byte units, 0x18 from 0x10 with 4-byte units. DB on
    // wider units shows whole units, hence -tx2 and -tx4 there.
    const struct {
        std::uint32_t unit, bigEndian;
        const char* line;
        std::vector<std::string> od;
    } cases[] = {
        {1, 0, "DB 0x40 L 0x60", {"-An", "-tx1"}},
        {1, 0, "DW 0x40 L 0x60", {"-An", "-tx2", "--endian=little"}},
        {1, 1, "DW 0x40 L 0x60", {"-An", "-tx2", "--endian=big"}},
        {1, 1, "DD 0x40 L 0x60", {"-An", "-tx4", "--endian=big"}},
        {2, 0, "DB 0x20 L 0x30", {"-An", "-tx2", "--endian=little"}},
        {2, 1, "DB 0x20 L 0x30", {"-An", "-tx2", "--endian=big"}},
        {4, 1, "DB 0x10 L 0x18", {"-An", "-tx4", "--endian=big"}},
    };
    for (const auto& c : cases) {
        MemoryRig rig(c.unit, c.bigEndian);
        // A byte offset into the backing store, the same for every unit size.
        std::memcpy(rig.memory.memory.data() + 0x40, bytes.data(), bytes.size());
        std::vector<std::string> argv{"od"};
        argv.insert(argv.end(), c.od.begin(), c.od.end());
        argv.push_back(file);
        bool ok = false;
        const std::string od = captureOutput(argv, &ok);
        ASSERT_TRUE(ok) << "od did not run";
        EXPECT_EQ(displayedItems(rig.run(c.line)), words(od)) << c.line << " unit " << c.unit;
    }
}

// Equality takes in the address and every code unit in order, so code cut at another place differs
// even when its bytes are the same.
struct Instruction {
    std::uint32_t address;
    std::vector<std::string> code;
    bool operator==(const Instruction&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Instruction& instruction) {
    out << std::hex << instruction.address << ':';
    for (const std::string& unit : instruction.code)
        out << ' ' << unit;
    return out;
}

// The instructions of the lines that match: group 1 the address, group 2 the code units.
std::vector<Instruction> instructions(const std::string& text, const Regex& line) {
    std::vector<Instruction> found;
    std::istringstream in(text);
    for (std::string one; std::getline(in, one);) {
        RegexMatch match;
        // Lines that do not match are dropped. The address is parsed as a number because the
        // listing writes it in capitals and objdump in small letters.
        if (regexMatch(one, match, line))
            found.push_back({static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16)), words(match[2])});
    }
    return found;
}

// The code group is lazy and must be followed by at least two blanks, so it stops before the
// padding in front of the instruction text.
const Regex listingLine("\033\\[7m0x([0-9A-F]+)\033\\[27m  ([0-9a-f ]*?)  +(arm|thumb).*");
const Regex objdumpLine(" *([0-9a-f]+):\t([0-9a-f ]+?) *\t.*");

// Enough functions for more code than one window of the listing holds, with calls and divisions.
std::string programSource() {
    // The function sink is only declared, which is enough because the code is compiled and never
    // linked. The constants differ from function to function, for example 78777 in f1, so the
    // bodies are not copies of each other.
    std::string source = "extern int sink(int);\n";
    for (int i = 0; i < 24; ++i) {
        const std::string n = std::to_string(i);
        source += "int f" + n + "(int a, int b) { int s = 0; for (int i = 0; i < a; ++i) s += (b * " + n +
                  ") / (i + 3) + sink(i ^ " + n + "); return s - " + std::to_string(i * 1000 + 77777) +
                  "; }\n";
    }
    return source;
}

TEST(ComParserMemOracle, ListingsCutCodeAsObjdumpDoes) {
    if (captureOutput({"arm-none-eabi-gcc", "--version"}).empty())
        KIV_TOOL_MISSING() << "the cross compiler is missing";
    TempFolder temp;
    {
        // The enclosing block closes the file, so the source is completely on disk before the
        // compiler opens it.
        std::ofstream source(temp.file("code.c"));
        source << programSource();
    }
    const struct {
        const char* name;
        std::int32_t mode;
        bool bigEndian;
    } cases[] = {{"arm", 1, false}, {"thumb", 2, false}, {"arm", 1, true}, {"thumb", 2, true}};
    for (const auto& c : cases) {
        const std::string label = std::string(c.name) + (c.bigEndian ? " big-endian" : "");
        const std::string object = temp.file(label + ".o");
        const std::string flat = temp.file(label + ".bin");
        bool ok = false;
        captureOutput({"arm-none-eabi-gcc", "-c", "-O2", c.mode == 1 ? "-marm" : "-mthumb",
                       c.bigEndian ? "-mbig-endian" : "-mlittle-endian", "-o", object, temp.file("code.c")},
                      &ok);
        ASSERT_TRUE(ok) << label;
        // Only the raw bytes of .text are kept, so both the listing and objdump count addresses
        // from 0.
        captureOutput({"arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", object, flat}, &ok);
        ASSERT_TRUE(ok) << label;
        const Bytes code = readFile(flat);
        ASSERT_GT(code.size(), 1024u) << label;

        // A raw binary has no symbols, sections or byte order of its own, so everything must be
        // told: -D disassembles all of it, -z keeps runs of zeros from being skipped, and Thumb
        // state and byte order are forced by the options added below.
        std::vector<std::string> argv{"arm-none-eabi-objdump", "-D", "-z", "-b", "binary", "-marm"};
        if (c.mode == 2)
            argv.insert(argv.end(), {"-M", "force-thumb"});
        argv.push_back(c.bigEndian ? "-EB" : "-EL");
        argv.push_back(flat);
        const std::string dump = captureOutput(argv, &ok);
        ASSERT_TRUE(ok) << label;
        const std::vector<Instruction> expected = instructions(dump, objdumpLine);
        // objdump reads Thumb code a word at a time and shows nothing of a last lone halfword, which the
        // listing reads on past the code.
        const bool loneHalf = c.mode == 2 && dump.find("is out of bounds") != std::string::npos;

        MemoryRig rig(1, c.bigEndian ? 1 : 0);
        ArmTarget target("Oracle.target");
        target.mode = c.mode;
        target.selectAsm(-1, 2);
        ArmLengthAsm arm("Oracle.arm", target);
        rig.set.targetGate.connect(&target);
        // The rig comes with an assembler connected, which has to leave the gate before this one
        // takes its place.
        rig.set.asmGate.disconnect();
        rig.set.asmGate.connect(&arm);
        std::memcpy(rig.memory.memory.data(), code.data(), code.size());
        char line[64];
        // TO names the last address itself, hence the minus one: 0x500 bytes are listed up to
        // 0x4ff.
        std::snprintf(line, sizeof line, "L 0 TO 0x%zx", code.size() - 1);
        std::vector<Instruction> listed = instructions(rig.run(line), listingLine);
        if (loneHalf && !listed.empty()) {
            // The extra entry must be exactly the last halfword; for 0x502 bytes that is address
            // 0x500. Only then is it taken off, so that the two lists can be compared.
            EXPECT_EQ(listed.back().address, code.size() - 2) << label;
            listed.pop_back();
        }
        EXPECT_EQ(listed.size(), expected.size()) << label;
        // Stops at the first difference, because one wrong cut usually shifts the instructions
        // after it and would bury the cause in follow-up failures.
        for (std::size_t i = 0; i < std::min(listed.size(), expected.size()); ++i)
            if (!(listed[i] == expected[i])) {
                ADD_FAILURE() << label << ": " << listed[i] << " listed where objdump has " << expected[i];
                break;
            }
        // The target and the assembler were declared after the rig and are destroyed before it, so
        // its gates must let go of them first.
        rig.set.asmGate.disconnect();
        rig.set.targetGate.disconnect();
    }
}

} // namespace
