// The breakpoints dialog without its window: the entry texts of a program the cross compiler made,
// compared with addr2line and readelf, the editing of the list, and apply against a debug-resource layer
// that records what it is asked and refuses where the test says.

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <map>
#include <sstream>

#include "CodeListingRig.h"
#include "KivCode/KivBreakpointsModel.h"
#include "KivSym/KivSymAccGlobals.h"
#include "OracleTool.h"
#include "RecordingDrm.h"

namespace {

class RecordingModelHost : public KivBreakpointsModel::Host {
public:
    void message(const std::string& text, const std::string& caption,
                 KivBreakpointsModel::Icon icon) override {
        messages.push_back(caption + "|" + text);
        icons.push_back(icon);
    }
    void codeFocus(std::uint32_t linear) override { focus.push_back(linear); }
    std::vector<std::string> messages;
    std::vector<KivBreakpointsModel::Icon> icons;
    std::vector<std::uint32_t> focus;
};

class KivBreakpointsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.symbols.opened, 0);
        installTargetDependencies(state);
        model.drm.connect(&drm);
        model.symbols.connect(&rig.symbols.server);
        model.addrUniv.connect(&rig.universe);
        model.eval.connect(&eval);
        model.state.connect(&state);
        model.cpu.connect(&cpu);
        mix = rig.addressOf("mix");
        classify = rig.addressOf("classify");
    }
    std::vector<std::uint32_t> targetBreaks() {
        std::vector<std::uint32_t> addresses;
        for (std::uint32_t address = 0; drm.breaks.findNext(&address) != 0; ++address)
            addresses.push_back(address);
        return addresses;
    }

    CodeListingRig rig{"Breaks.kivCode"};
    RigEvaluator evaluator{rig, "Breaks"};
    KivEval& eval = evaluator.eval;
    KivState state{"Breaks.state"};
    PcCpu cpu{"Breaks.cpu"};
    RecordingDrm drm;
    RecordingModelHost host;
    KivBreakpointsModel model{&host};
    std::uint32_t mix = 0, classify = 0;
};

TEST_F(KivBreakpointsModelTest, EditingTheListAndTheButtonsItEnables) {
    drm.breaks.set(mix, 1, nullptr);
    model.load();
    ASSERT_EQ(model.lines, (std::vector<std::string>{"mix", KivBreakpointsModel::addRow}));
    EXPECT_EQ(model.selected, 0);
    EXPECT_EQ(model.entryTextValue, "mix");
    EXPECT_TRUE(model.removeEnabled && model.removeAllEnabled && model.viewAtEnabled);
    EXPECT_FALSE(model.applyEnabled);

    // Typing into the add row makes an entry and a fresh add row.
    model.select(1);
    EXPECT_EQ(model.entryTextValue, "");
    EXPECT_FALSE(model.removeEnabled || model.viewAtEnabled);
    model.edit("c");
    model.edit("classify");
    EXPECT_EQ(model.lines, (std::vector<std::string>{"mix", "classify", KivBreakpointsModel::addRow}));
    EXPECT_EQ(model.selected, 1);
    EXPECT_TRUE(model.applyEnabled);
    // Clearing an entry's text removes the entry; the add row is selected.
    model.edit("");
    EXPECT_EQ(model.lines, (std::vector<std::string>{"mix", KivBreakpointsModel::addRow}));
    EXPECT_EQ(model.selected, 1);
    // Remove takes the selected entry and selects the next line.
    model.select(0);
    model.remove();
    EXPECT_EQ(model.lines, (std::vector<std::string>{KivBreakpointsModel::addRow}));
    EXPECT_FALSE(model.removeAllEnabled);
    // Cancel is not applying: the target keeps its breakpoint.
    EXPECT_EQ(targetBreaks(), (std::vector<std::uint32_t>{mix}));
    model.destroy();
    EXPECT_TRUE(model.lines.empty());
}

TEST_F(KivBreakpointsModelTest, ApplyClearsThenSetsWithTheDefaultAttribute) {
    drm.breaks.set(mix, 0xC0000001, nullptr);
    drm.breaks.set(mix + 4, 1, nullptr);
    model.load();
    model.select(1);
    model.remove();
    // Two lines at one address set one breakpoint.
    model.select(int(model.lines.size()) - 1);
    model.edit("classify");
    model.select(int(model.lines.size()) - 1);
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", classify);
    model.edit(text);
    const std::uint32_t age = state.getAge(KivState::SETUP_STATE);
    cpu.setStatus(KivLoCpu::STATUS_RUNNING);
    EXPECT_EQ(model.apply(), 1);
    EXPECT_EQ(drm.calls, (std::vector<RecordingDrm::Call>{{2, mix + 4, 0, 1}, {1, classify, 0x0D, 1}}));
    // The kept breakpoint keeps its attribute.
    EXPECT_EQ(drm.breaks.find(mix), 0xC0000001u);
    EXPECT_GT(state.getAge(KivState::SETUP_STATE), age);
    EXPECT_FALSE(model.applyEnabled);

    // An empty list removes every breakpoint.
    drm.calls.clear();
    model.removeAll();
    EXPECT_EQ(model.apply(), 1);
    EXPECT_TRUE(targetBreaks().empty());
    EXPECT_EQ(drm.calls.size(), 2u);
}

TEST_F(KivBreakpointsModelTest, RefusalsAndTextsThatDoNotEvaluate) {
    drm.breaks.set(mix, 1, nullptr);
    drm.breaks.set(mix + 8, 1, nullptr);
    model.load();
    model.select(2);
    model.edit("no_such_symbol");
    EXPECT_EQ(model.apply(), 0);
    EXPECT_EQ(model.selected, 2);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Cannot calculate address|no_such_symbol");
    EXPECT_EQ(host.icons[0], KivBreakpointsModel::Icon::Stop);
    EXPECT_TRUE(drm.calls.empty());
    model.viewAt();
    EXPECT_EQ(host.icons.back(), KivBreakpointsModel::Icon::Exclamation);

    // A refused clear sets nothing after it; the clear made before it stays.
    model.edit("classify");
    model.select(0);
    model.remove();
    model.select(0);
    model.remove();
    drm.refuseCall = 2;
    host.messages.clear();
    const std::uint32_t age = state.getAge(KivState::SETUP_STATE);
    EXPECT_EQ(model.apply(), 0);
    EXPECT_EQ(drm.calls.size(), 2u);
    EXPECT_EQ(drm.calls[0].op, 2);
    EXPECT_EQ(drm.calls[1].op, 2);
    EXPECT_EQ(targetBreaks(), (std::vector<std::uint32_t>{mix + 8}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], std::string("Feature not supported|") + stopCpuFirstText);
    EXPECT_GT(state.getAge(KivState::SETUP_STATE), age);

    // "&View at" sends the entry's address as the code focus.
    model.select(0);
    model.viewAt();
    EXPECT_EQ(host.focus, (std::vector<std::uint32_t>{classify}));

    // Without an evaluator nothing can be validated.
    model.eval.disconnect();
    drm.calls.clear();
    EXPECT_EQ(model.apply(), 0);
    EXPECT_TRUE(drm.calls.empty());
}

// --- Entry texts against the tools --------------------------------------------------------------------

struct ElfSymbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

std::map<std::string, ElfSymbol> readelfFunctions(const std::string& elf) {
    std::map<std::string, ElfSymbol> functions;
    std::istringstream lines(captureOutput({"arm-none-eabi-readelf", "-sW", elf}));
    const Regex row(R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+FUNC\s+\S+\s+\S+\s+\S+\s+(\S+))");
    for (std::string line; std::getline(lines, line);) {
        RegexMatch match;
        if (regexSearch(line, match, row))
            functions[match[3]] = {std::uint32_t(std::stoul(match[1], nullptr, 16)) & ~1u,
                                   std::uint32_t(std::stoul(match[2]))};
    }
    return functions;
}

// addr2line's function name, file and line (0 when it knows none).
struct Addr2Line {
    std::string function, file;
    int line = 0;
};

Addr2Line addr2line(const std::string& elf, std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    std::istringstream lines(captureOutput({"arm-none-eabi-addr2line", "-f", "-e", elf, text}));
    Addr2Line result;
    std::string where;
    std::getline(lines, result.function);
    std::getline(lines, where);
    const std::size_t colon = where.rfind(':');
    result.file = where.substr(0, colon);
    if (colon != std::string::npos && where.compare(colon + 1, 1, "?") != 0)
        result.line = std::atoi(where.c_str() + colon + 1);
    return result;
}

TEST(KivBreakpointsEntryOracle, EntryTextsFollowSymbolsAndLines) {
    const std::string elf = std::string(KIV_ELF_FIXTURES) + "/breaks.elf";
    for (const char* tool : {"/usr/bin/arm-none-eabi-readelf", "/usr/bin/arm-none-eabi-addr2line"})
        if (!std::filesystem::exists(tool) || !std::filesystem::exists(elf))
            KIV_TOOL_MISSING() << tool << " or the cross compiler is not installed";
    ConvertedSymbols symbols(elf, "Entry.symbols");
    ASSERT_EQ(symbols.opened, 0);
    CpuAddressUniverse universe("Entry.universe");
    KivBreakpointsModel model;
    model.symbols.connect(&symbols.server);
    model.addrUniv.connect(&universe);

    const auto functions = readelfFunctions(elf);
    ASSERT_TRUE(functions.count("weigh") && functions.count("plain_sum"))
        << captureOutput({"arm-none-eabi-readelf", "-s", elf});
    // A function's first instruction: its name.
    const ElfSymbol weigh = functions.at("weigh");
    EXPECT_EQ(addr2line(elf, weigh.address).function, "weigh");
    EXPECT_EQ(model.entryText(weigh.address), "weigh");
    // Inside a function with lines: the file and line addr2line gives.
    const Addr2Line inside = addr2line(elf, weigh.address + 4);
    ASSERT_GT(inside.line, 0);
    const std::string text = model.entryText(weigh.address + 4);
    const std::string file = inside.file.substr(inside.file.rfind('/') + 1);
    EXPECT_TRUE(regexMatch(text, Regex("\\{\"(.*/)?" + file + "\"\\}@" + std::to_string(inside.line))))
        << text;
    // Inside a function without lines: the name and the distance.
    const ElfSymbol plain = functions.at("plain_sum");
    const Addr2Line noLine = addr2line(elf, plain.address + 6);
    EXPECT_EQ(noLine.function, "plain_sum");
    EXPECT_EQ(noLine.line, 0);
    EXPECT_EQ(model.entryText(plain.address + 6), "plain_sum+0x6");
    // Below every symbol: the address text.
    ASSERT_GT(std::min(weigh.address, plain.address), 0x100u);
    EXPECT_EQ(addr2line(elf, 0x100).function, "??");
    EXPECT_EQ(model.entryText(0x100), "0x00000100");
    model.addrUniv.disconnect();
    EXPECT_EQ(model.entryText(0x100), "0x00000100");
}

} // namespace
