// The set whose commands a processor definition brings, over the emulator without hardware created through
// the broker: what reaches the emulator, what is printed, and the mapper line of the data-map command.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../orvemu/VoidrelModule.h"
#include "CommandFakes.h"
#include "KivCommand/KivComParserTargetDep.h"
#include "ProgramLogCapture.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

const char* const mapperTable[] = {"map: MAP $words[string*0-5]", nullptr};

struct Definition {
    explicit Definition(const std::string& text) : text_(text) {
        scan.Init(text_.c_str(), -1);
        error = tree.Compile(&scan);
    }
    DefHandle parser() const { return tree.findField(tree.getRoot(), "CommandParser"); }
    std::string text_;
    TxtScan scan;
    DefComp tree;
    const char* error;
};

std::string fixtureText() {
    std::ifstream file(std::string(KIV_CMD_SOURCES) + "/targetdep.def");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TargetDepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
        target.parts().state = &state;
        head.nextHandler.connect(&mapper);
        mapper.nextHandler.connect(&set);
        const KivCommandLinks links{&head, &eval, nullptr, &target};
        mapper.connectLinks(links);
        set.connectLinks(links);
        set.setEmulator(voidrel.emu);
    }
    void TearDown() override {
        mapper.nextHandler.disconnect();
        head.nextHandler.disconnect();
        set.shutdown();
        mapper.shutdown();
        target.parts() = {};
    }
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
    void load() {
        ASSERT_EQ(fixture.error, nullptr) << fixture.error;
        ASSERT_NE(fixture.parser(), 0u);
        EXPECT_EQ(set.loadCommands(fixture.tree, fixture.parser()), 1);
    }

    VoidrelModule voidrel;
    FakeEval eval;
    StandInTarget target{"ARM"};
    KivState state{"T.state"};
    KivCommand head{"T.MainCommandHandler"};
    StandInSet mapper{"T.Mapper", mapperTable};
    KivComParserTargetDep set{"T.KivComParserTargetDep"};
    Definition fixture{fixtureText()};
};

TEST_F(TargetDepTest, DefinitionGivesTitleAndOneDescriptorPerCompilableSyntax) {
    EXPECT_EQ(set.title(), "Target dependent commands");
    load();
    EXPECT_EQ(set.title(), "Family extras");
    // Nine records: the one without "Syntax" and the number cost a slot each but compile to nothing.
    EXPECT_EQ(set.descriptorCount(), 9);
    EXPECT_TRUE(set.loaded());
    EXPECT_EQ(set.KivComParser::descriptorCount(), 7u);
}

TEST_F(TargetDepTest, FieldWithoutCommandsLeavesTheSetEmpty) {
    Definition empty("CommandParser { Name = Bare; }\n");
    ASSERT_EQ(empty.error, nullptr);
    EXPECT_EQ(set.loadCommands(empty.tree, empty.parser()), 1);
    EXPECT_EQ(set.title(), "Bare");
    EXPECT_FALSE(set.loaded());
    // Every line passes on to the end of the chain.
    EXPECT_EQ(run("STACKD").first, 0);
}

TEST_F(TargetDepTest, CommandsReachTheEmulatorAndPrintItsAnswer) {
    load();
    const std::uint32_t before = state.getAge(0x1FF);
    struct Case {
        const char* line;
        std::int32_t result;
        const char* output;
    } cases[] = {
        {"STACK main 12", 1, "stack main 12\n"},
        {"STACKD", 1, "stack\n"},
        {"XADR 0x100", 1, "xadr 0x100\n"},
        {"XADRD", 1, "xadr\n"},
        {"DMD", 1, "dm off\n"},
        // The data map runs the mapper line after the emulator accepted it.
        {"DM ON", 1, "dm on\nT.Mapper map\n"},
        {"DM off", 1, "dm off\nT.Mapper map\n"},
        // A refused command shows the emulator's answer and fails; no mapper line, no change announced.
        {"DM sideways", -1, "dm: ON or OFF expected\n"},
        // A tag outside the executor's table matches but is not a command of the set.
        {"PROBEX", 0, ""},
    };
    for (const Case& c : cases) {
        const auto [result, text] = run(c.line);
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_EQ(text, c.output) << c.line;
    }
    EXPECT_GT(state.getAge(0x1FF), before);
    ASSERT_EQ(mapper.tags().size(), 2u);
    const KivCommandParams last = mapper.last();
    EXPECT_STREQ(last.getString("words", 0), "XDATA");
    EXPECT_STREQ(last.getString("words", 1), "all");
    EXPECT_STREQ(last.getString("words", 2), "none");
}

TEST_F(TargetDepTest, FailedCommandAnnouncesNoChange) {
    load();
    const std::uint32_t before = state.getAge(0x1FF);
    EXPECT_EQ(run("DM sideways").first, -1);
    EXPECT_EQ(state.getAge(0x1FF), before);
    EXPECT_TRUE(mapper.tags().empty());
}

TEST_F(TargetDepTest, DestinationsAreJoinedAndCutAt1023Characters) {
    load();
    const std::string word(400, 'a');
    const auto [result, text] = run("STACK " + word + " " + word + " " + word);
    EXPECT_EQ(result, 1);
    // The emulator echoes "stack " before what it received, and its answer has room for 1023 characters.
    const std::string joined = word + " " + word + " " + word;
    EXPECT_EQ(text, ("stack " + joined).substr(0, 1023) + "\n");

    KivCommandParams params;
    KivCommandParam dest;
    dest.name = "dest";
    dest.values = {word, word, word};
    params.params.push_back(dest);
    char buffer[KivComParserTargetDep::textSize];
    EXPECT_EQ(KivComParserTargetDep::joinValues(params, "dest", buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), joined.substr(0, 1023));
    params.params.back().values = {"ab", "cd"};
    char small[4];
    EXPECT_EQ(KivComParserTargetDep::joinValues(params, "dest", small, sizeof small), 1);
    EXPECT_STREQ(small, "ab ");
}

TEST_F(TargetDepTest, WithoutEmulatorTheCommandFails) {
    load();
    set.setEmulator(nullptr);
    ProgramLogCapture log;
    EXPECT_EQ(run("STACKD"), std::make_pair(-1, std::string("No access to emulator\n")));
    EXPECT_TRUE(log.contains("No access to emulator")) << log.text();
}

} // namespace
