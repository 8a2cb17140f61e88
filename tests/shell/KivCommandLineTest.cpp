#include "core/KivCommandLine.h"
#include "KivSetup/TargetSpecification.h"
#include "shell/TargetSpec.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

using Args = std::vector<std::string>;

TEST(KivCommandLineTest, SplitsArgumentsByTheQuotingRules) {
    const struct {
        const char* line;
        Args expected;
    } cases[] = {
        {"", {}},
        {"  -config=abc   /nohello ", {"-config=abc", "/nohello"}},
        {"\"a b\" c", {"a b", "c"}},
        {"-signal=\"go  now\"", {"-signal=go  now"}},
        {"x\"y\tz\"w", {"xy zw"}},      // white space inside quotes becomes a blank
        {"a\\\"b", {"a\"b"}},           // backslash-quote inside an argument: a literal quote
        {"\\\"a b\\\" c", {"a b\" c"}}, // at the start the backslash goes and the quote toggles
        {"\"\"", {""}},                 // an argument of two quotes is empty
        {"a\\b", {"a\\b"}},             // other backslashes stay
        {"\"unterminated quote", {"unterminated quote"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.expected) << c.line;
}

TEST(KivCommandLineTest, FindsSwitchesByNameWithoutRegardToCase) {
    const Args args = {"-CONFIG=abc", "/configx=zzz", "/nohello", "-view=", "macro.mac", "/config=second"};
    EXPECT_EQ(findSwitch(args, "config"), "abc"); // the first matching argument wins
    EXPECT_EQ(findSwitch(args, "nohello"), "");
    EXPECT_EQ(findSwitch(args, "view"), "");
    EXPECT_EQ(findSwitch(args, "hello"), std::nullopt);
    EXPECT_EQ(findSwitch({"/configdelete"}, "config"), std::nullopt); // merely begins with the name
    EXPECT_EQ(findSwitch({"/configx=abc"}, "config"), std::nullopt);
    EXPECT_EQ(findSwitch({"config=abc"}, "config"), std::nullopt); // not a switch
    EXPECT_EQ(findSwitch({"-signal=a=b"}, "signal"), "a=b");
    EXPECT_EQ(fileArgument(args), "macro.mac");
    EXPECT_EQ(fileArgument({"-x"}), "");
}

// An absolute path begins with "/" as a switch does: a file that exists is the file argument, and what is
// neither a known switch nor a file is reported rather than dropped.
TEST(KivCommandLineTest, AnAbsolutePathIsTheFileArgumentAndUnknownSwitchesAreFound) {
    ShellTempDir folder;
    folder.write("s.mac", "");
    const std::string mac = folder.file("s.mac");
    const std::string missing = folder.file("gone.mac");
    const struct {
        Args args;
        std::string file;
        Args unknown;
    } cases[] = {
        {{"-config=demo", mac}, mac, {}},
        {{mac, "rel.mac"}, mac, {}}, // the first file argument wins
        {{"/nohello", "rel.mac", mac}, "rel.mac", {}},
        {{"-config=demo", missing}, "", {missing}}, // no such file: an unknown switch
        {{"/nohelo", "-x", "/Config=a"}, "", {"/nohelo", "-x"}},
        {{"/configx=1", "-view=", "/probe=3"}, "", {"/configx=1"}},
        {{"-" + folder.file("s.mac")}, "", {"-" + mac}}, // only the "/" form can be a path
        {{folder.path()}, "", {folder.path()}},          // a folder is not a file
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileArgument(c.args), c.file) << c.args.front();
        EXPECT_EQ(unknownSwitches(c.args), c.unknown) << c.args.front();
    }
    EXPECT_TRUE(isKnownSwitch("/SIGNAL=go"));
    EXPECT_FALSE(isKnownSwitch("/signals"));
}

TEST(KivCommandLineTest, TargetSpecificationNeedsItsChainFile) {
    ShellTempDir folder;
    folder.write("lab.cfg", "");
    TargetSpecResult ok = parseTargetSpec("lab:arm7", folder.path());
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.text, "lab_arm7");
    ASSERT_NE(getTargetCpuName(), nullptr);
    EXPECT_STREQ(getTargetCpuName(), "arm7");
    EXPECT_EQ(getTargetCfgName(), "lab");

    for (const char* bad : {"lab", "lab:", ":arm7", "lab:arm7:x", "lab:_arm", "a:-x", "a:b:c"}) {
        TargetSpecResult result = parseTargetSpec(bad, folder.path());
        EXPECT_FALSE(result.ok) << bad;
        EXPECT_EQ(result.error, "Target specification syntax error") << bad;
        EXPECT_EQ(result.text.rfind("Syntax of target specification is as follows:", 0), 0u);
        EXPECT_EQ(getTargetCpuName(), nullptr) << bad;
    }
    // A missing file is reported, with the parts left in force.
    TargetSpecResult missing = parseTargetSpec("bench:c33", folder.path());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, folder.path() + "/bench.cfg file does not exist");
    EXPECT_STREQ(getTargetCpuName(), "c33");
    // The parts are held as texts of any length.
    const std::string longCpu(400, 'c');
    folder.write(std::string(240, 'f') + ".cfg", "");
    TargetSpecResult longer = parseTargetSpec(std::string(240, 'f') + ":" + longCpu, folder.path());
    EXPECT_TRUE(longer.ok);
    EXPECT_EQ(getTargetCpuName(), longCpu);
    clearTargetSpecification();
}
