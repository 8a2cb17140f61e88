/*
 * Checks how the converter reads its command line and how it works out its program folder. Probe
 * parses one argument list and copies the outcome, from the application's own members and from
 * converterSettings(), into a plain Parsed that the tests compare. The free parse function makes a
 * new Probe for each command line.
 */
#include "Filverto/ConverterSettings.h"
#include "Filverto/FilvertoApp.h"

#include "FilvertoTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The options of one command line, read by a fresh application object.
struct Parsed {
    bool ok;
    std::string input, output, format, bank, extension;
    int quiet, test, version, dump;
    bool cacheOff;
};

// Derives from FilvertoApp to reach the members in which parsing leaves its results.
class Probe : public FilvertoApp {
public:
    Parsed parse(std::vector<std::string> args) {
        args.insert(args.begin(), "Filverto");
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change from here until
        // parseOptions returns.
        for (std::string& a : args)
            argv.push_back(a.data());
        // Captured and thrown away: the tests judge the stored values, not the messages.
        testing::internal::CaptureStdout();
        const bool ok = parseOptions(int(argv.size()), argv.data());
        testing::internal::GetCapturedStdout();
        const ConverterSettings& s = converterSettings();
        return {ok,
                inputList_,
                outputName_,
                formatKey_,
                bankFileName_,
                sourceExtension_,
                s.quietLevel,
                s.testLevel,
                s.compilerVersion,
                dumpLevel_,
                !cacheDirectory_.has_value()};
    }
};

Parsed parse(std::vector<std::string> args) {
    Probe probe;
    return probe.parse(std::move(args));
}

TEST(ConverterOptionsTest, SwitchesAttachedOrSeparate) {
    WorkFolder dir;
    const std::string in = dir.file("in.oxf");
    writeText(in, "");
    Parsed p = parse({"-o", "x", "-fAUTO", in, "-bbanks.def", "-e", "asm", "-t2", "-d0x3", "-v4.5"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.input, in);
    EXPECT_EQ(p.output, "x");
    EXPECT_EQ(p.format, "");
    EXPECT_EQ(p.bank, "banks.def");
    EXPECT_EQ(p.extension, "asm");
    EXPECT_EQ(p.test, 2);
    EXPECT_EQ(p.dump, 3);
    // A version with a point is held in hundredths: 4.5 becomes 450 and 2.46 becomes 246, while
    // 630 without a point stays 630.
    EXPECT_EQ(p.version, 450);
    EXPECT_FALSE(p.cacheOff);

    // Numbers at their edges: a bare -q, -t or -d counts as 1 but a bare -v as 0; 0x10 is read as
    // 16; text that is no number gives 1 after -q, as in -qz, but 0 after -t or -v, as in -t0xg
    // and -vx. -T3 shows that the letter's case doesn't matter.
    struct Number {
        std::vector<std::string> args;
        int quiet, test, version, dump;
    } numbers[] = {
        {{"-q", "-t", "-d"}, 1, 1, 0, 1},        {{"-qz", "-t0x10", "-v", "2.46"}, 1, 16, 246, 0},
        {{"-q0", "-v630", "-d2"}, 0, 0, 630, 2}, {{"-T3", "-v"}, 0, 3, 0, 0},
        {{"-t0xg", "-vx"}, 0, 1, 0, 0},
    };
    for (const Number& n : numbers) {
        std::vector<std::string> args = n.args;
        args.insert(args.begin(), in);
        Parsed q = parse(args);
        EXPECT_TRUE(q.ok);
        EXPECT_EQ(q.quiet, n.quiet) << n.args[0];
        EXPECT_EQ(q.test, n.test) << n.args[0];
        EXPECT_EQ(q.version, n.version) << n.args[0];
        EXPECT_EQ(q.dump, n.dump) << n.args[0];
    }

    // "-c" alone switches the cache off and takes nothing after it; the last file name wins; the output
    // name follows the first listed file.
    p = parse({"-c", dir.file("other.oxf"), in});
    EXPECT_TRUE(p.cacheOff);
    EXPECT_EQ(p.input, in);
    EXPECT_EQ(p.output, dir.file("in.kdb"));
    // With a folder attached, -c keeps the cache on.
    p = parse({in, "-c" + dir.path});
    EXPECT_FALSE(p.cacheOff);
    // An absolute name is a file name, not the slash form of a switch.
    EXPECT_EQ(parse({in}).input, in);
    EXPECT_FALSE(parse({"/x", in}).ok);
    EXPECT_FALSE(parse({in, "-?"}).ok);
    EXPECT_FALSE(parse({"-o", "x"}).ok);
    // A missing input file is refused on its own but accepted once -o names the output.
    EXPECT_FALSE(parse({dir.file("none.oxf")}).ok);
    EXPECT_TRUE(parse({dir.file("none.oxf"), "-o", "x"}).ok);
}

// A last folder called Debug or release is dropped whatever its case, and so is a trailing slash.
// The whole name has to match, so Debugger stays, and /Debug stays although its name matches.
TEST(ConverterOptionsTest, ProgramFolderDropsBuildFolders) {
    struct Case {
        const char* folder;
        const char* dir;
    } cases[] = {
        {"/opt/tools/Debug", "/opt/tools"},
        {"/opt/tools/release/", "/opt/tools"},
        {"/opt/tools", "/opt/tools"},
        {"/opt/tools/", "/opt/tools"},
        {"/Debug", "/Debug"},
        {"/opt/Debugger", "/opt/Debugger"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConverterApp::programDirOf(c.folder), c.dir) << c.folder;
}

} // namespace
