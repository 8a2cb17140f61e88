// What the high-level-language set says of the cross-compiled program's symbols is what gdb says of the
// same file: types, sizes and addresses of SYM INFO, also through one and two dereferences, and the
// values that ? shows in the default radix, sixteen (a single digit goes without its "0x").

#include <gtest/gtest.h>

#include "Regex.h"

#include "HllRig.h"
#include "OracleTool.h"
#include "ToolOutput.h"

namespace {

std::string withoutBlanks(std::string text) {
    std::erase_if(text, [](char c) { return c == ' '; });
    return text;
}

// gdb's answers, one line each, to the commands given.
std::vector<std::string> gdbLines(const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {"gdb-multiarch", "-batch", "-nx"};
    for (const std::string& command : commands)
        argv.insert(argv.end(), {"-ex", command});
    argv.push_back(hllFixtureElf());
    bool ok = false;
    std::istringstream out(captureOutput(argv, &ok));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

TEST(ComParserHLLOracle, SymbolInformationAgreesWithGdb) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const struct {
        const char* name; // as SYM INFO takes it
        const char* bare; // the symbol behind it
    } symbols[] = {{"counter", "counter"}, {"pc", "pc"},     {"*pc", "pc"},    {"pp", "pp"}, {"*pp", "pp"},
                   {"**pp", "pp"},         {"item", "item"}, {"half", "half"}, {"op", "op"}};
    const Regex info("type = (.*)\nsize = (-?[0-9]+) bits [^\n]*\naddr = 0x([0-9A-Fa-f]+)\n");
    const Regex address("Symbol \"[a-z]+\" is static storage at address 0x([0-9a-f]+)\\.");
    for (const auto& s : symbols) {
        SCOPED_TRACE(s.name);
        const std::string text = rig.run(std::string("SYM INFO ") + s.name);
        RegexMatch ours;
        ASSERT_TRUE(regexMatch(text, ours, info)) << text;
        const std::vector<std::string> gdb =
            gdbLines({std::string("whatis ") + s.name, std::string("p sizeof(") + s.name + ")",
                      std::string("info address ") + s.bare});
        ASSERT_EQ(gdb.size(), 3u);
        // The symbol server names every pointer type by its kind.
        const std::string type = withoutBlanks(gdb[0].substr(gdb[0].find(" = ") + 3));
        EXPECT_EQ(withoutBlanks(ours[1]), type.ends_with("*") ? "pointer" : type);
        EXPECT_EQ(std::stoi(ours[2]), 8 * std::stoi(gdb[1].substr(gdb[1].find(" = ") + 3)));
        RegexMatch theirs;
        ASSERT_TRUE(regexMatch(gdb[2], theirs, address)) << gdb[2];
        EXPECT_EQ(std::stoul(ours[3], nullptr, 16), std::stoul(theirs[1], nullptr, 16));
    }
}

// A function's size is the length of its code, as nm -S gives it.
TEST(ComParserHLLOracle, SymbolInformationOfAFunctionGivesTheLengthOfItsCode) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const std::map<std::string, CodeSymbol> code = nmCodeSymbols(hllFixtureElf());
    const Regex info("type = function\nsize = ([0-9]+) bits ([0-9]+) bytes\naddr = 0x([0-9A-Fa-f]+)\n");
    for (const char* name : {"leaf", "middle", "main", "_start"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(code.contains(name));
        const std::string text = rig.run(std::string("SYM INFO ") + name);
        RegexMatch ours;
        ASSERT_TRUE(regexMatch(text, ours, info)) << text;
        const std::uint32_t bytes = code.at(name).last - code.at(name).first + 1;
        EXPECT_EQ(std::stoul(ours[1]), 8 * bytes);
        EXPECT_EQ(std::stoul(ours[2]), bytes);
        EXPECT_EQ(std::stoul(ours[3], nullptr, 16), code.at(name).first);
    }
}

TEST(ComParserHLLOracle, DisplayedValuesAgreeWithGdb) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const std::vector<std::string> expressions = {
        "counter", "half", "**pp", "*pc + 1", "item.tag + 0", "item.pos.x + 0", "item.values[2]", "half * 3"};
    std::vector<std::string> commands;
    for (const std::string& e : expressions)
        commands.push_back("p/x " + e);
    const std::vector<std::string> gdb = gdbLines(commands);
    ASSERT_EQ(gdb.size(), expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const std::string shown = rig.run("? " + expressions[i]);
        // An unsigned value in hex, a signed one in decimal, an element or member as its type decides.
        ASSERT_TRUE(regexMatch(shown, Regex("(0x[0-9A-F]+|[0-9]+)\n"))) << expressions[i] << ": " << shown;
        EXPECT_EQ(std::stoul(shown, nullptr, 0),
                  std::stoul(gdb[i].substr(gdb[i].find(" = ") + 3), nullptr, 16))
            << expressions[i];
        EXPECT_EQ(rig.result, 1);
    }
}

} // namespace
