/*
 * Checks how the diagnostics program's command line becomes its settings. Each case hands the
 * arguments over twice, as one raw line in which the options and the emulator kind are looked for
 * and as the first argument that counts as a file, together with the access word that opens level
 * 10. A table covers the options. Separate tests cover what needs a disk: a file that exists, and
 * an access word kept in a profile.
 */
#include "diag/Sondrel/SondrelStart.h"
#include "platform/Profile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace sondrel;

namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;
    int level;
    int logOption;
    std::string kind;
    // Empty when no argument counts as a file.
    std::string updateFile;
};

class SondrelCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(SondrelCommandLine, SetsLevelLogKindAndUpdateFile) {
    const CommandLineCase& c = GetParam();
    SondrelSettings settings =
        readCommandLine(rawCommandLine(c.arguments), firstFileArgument(c.arguments), "mechanic");
    EXPECT_EQ(settings.internalLevel, c.level);
    EXPECT_EQ(settings.logOption, c.logOption);
    EXPECT_EQ(settings.emulatorKind, c.kind);
    EXPECT_EQ(settings.updateFile, c.updateFile);
}

// Numeric levels are capped at 4 but may be negative: 7 and the overflowing 99999999999 both give
// 4, while -2 stays. Level 10 comes from the access word alone, in either case and also as a
// prefix ("mechanics"). A bare option counts as 1 and an unreadable number as 0. Only the empty
// command line gives Strovik by default; other lines that name no kind give WEX.
INSTANTIATE_TEST_SUITE_P(Table, SondrelCommandLine,
                         testing::Values(CommandLineCase{{}, 0, 0, "Strovik", ""},
                                         CommandLineCase{{"/ORVANE=MECHANIC"}, 10, 0, "WEX", ""},
                                         CommandLineCase{{"/orvane=mechanics"}, 10, 0, "WEX", ""},
                                         CommandLineCase{{"/orvane=7"}, 4, 0, "WEX", ""},
                                         CommandLineCase{{"/orvane=-2"}, -2, 0, "WEX", ""},
                                         CommandLineCase{{"/orvane=x"}, 0, 0, "WEX", ""},
                                         CommandLineCase{{"/orvane"}, 1, 0, "WEX", ""},
                                         CommandLineCase{{"/orvane=99999999999"}, 4, 0, "WEX", ""},
                                         CommandLineCase{{"/log"}, 0, 1, "WEX", ""},
                                         CommandLineCase{{"/log=4"}, 0, 4, "WEX", ""},
                                         CommandLineCase{{"/LOG=5", "/orvane=3"}, 3, 5, "WEX", ""},
                                         CommandLineCase{{"/log=x"}, 0, 0, "WEX", ""},
                                         CommandLineCase{{"/no/such/Board.upg"}, 0, 0, "WEX", ""},
                                         CommandLineCase{{"fw/board.upg"}, 0, 0, "WEX", "fw/board.upg"},
                                         CommandLineCase{{"/emu=xlp"}, 0, 0, "QVTnet", ""},
                                         CommandLineCase{{"QVT"}, 0, 0, "QVTnet", "QVT"},
                                         CommandLineCase{{"qvt", "vik"}, 0, 0, "Strovik", "qvt"}));

TEST(SondrelFileArgument, AnAbsolutePathThatExistsIsTheUpdateFile) {
    TempFolder folder;
    const std::string path = folder.file("Strovik-USB.upg");
    // The file has to exist: an absolute path starts with a slash as an option does, and the
    // table's "/no/such/Board.upg" is not taken as a file.
    std::ofstream(path) << "manifest";
    const std::vector<std::string> arguments{"/log=4", path};
    SondrelSettings settings =
        readCommandLine(rawCommandLine(arguments), firstFileArgument(arguments), "mechanic");
    EXPECT_EQ(settings.updateFile, path);
    EXPECT_EQ(settings.emulatorKind, "Strovik");
    EXPECT_EQ(settings.logOption, 4);
}

TEST(SondrelAccessWord, ComesFromTheProfileAndAnEmptyWordOpensNothing) {
    TempFolder folder;
    platform::Profile profile(sondrelProfilePath(folder.path().string()));
    EXPECT_EQ(accessWord(profile), "mechanic");

    // A new word replaces the built-in one: "WORKSHOP" now gives 10 and "mechanic" drops to 0.
    ASSERT_TRUE(writeAccessWord(profile, "Workshop"));
    EXPECT_EQ(readCommandLine("/orvane=WORKSHOP", "", accessWord(profile)).internalLevel, 10);
    EXPECT_EQ(readCommandLine("/orvane=mechanic", "", accessWord(profile)).internalLevel, 0);

    ASSERT_TRUE(writeAccessWord(profile, ""));
    EXPECT_EQ(readCommandLine("/orvane=mechanic", "", accessWord(profile)).internalLevel, 0);
    // An empty word would match this empty value, and as a prefix every other value, so it has to
    // be ruled out. Plain numbers still work, as the 2 below shows.
    EXPECT_EQ(readCommandLine("/orvane=", "", accessWord(profile)).internalLevel, 0);
    EXPECT_EQ(readCommandLine("/orvane=2", "", accessWord(profile)).internalLevel, 2);
}

} // namespace
