#include "OrvJtag/JtagChainFile.h"

#include "TempFolder.h"
#include "TextFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ChainFileBench {
    TempFolder folder;
    JtagChainFile module{JtagChainFile::configModuleTypes(), JtagChainFile::ConfigModuleLimit};
    JtagChainFile main{JtagChainFile::mainProgramTypes(), JtagChainFile::MainProgramLimit};
    std::string file(const std::string& text) {
        std::string path = folder.file("chain.cfg");
        writeFile(path, text);
        return path;
    }
};

std::string devices(const JtagChainFile& chain) {
    std::string out;
    for (int i = 0; i < chain.getDeviceCount(); ++i) {
        std::string name, description, type;
        int32_t ir = -5;
        EXPECT_TRUE(chain.getDevice(i, &name, &description, &type, &ir));
        out += name + ":" + type + ":" + std::to_string(ir) + (description.empty() ? "" : ":" + description) +
               " ";
    }
    return out;
}

TEST(JtagChainFile, FileFormsAndMessages) {
    struct Case {
        const char* text;
        const char* error;
        const char* devices;
    } cases[] = {
        {"cpu ARM7TDMI\ndsp TMS320C6713\ndsp TMS320C6701\nmcu C166SV1M\nx BYPASS\nx BYPASS10\ny \"88F111\"\n",
         nullptr,
         "cpu:ARM7TDMI:4 dsp:TMS320C6713:46 dsp:TMS320C6701:8 mcu:C166SV1M:8 x:BYPASS:1 x:BYPASS10:16 "
         "y:88F111:4 "},
        {"cpu ARM9\r\n+ etm ETB\r\n", nullptr, "cpu:ARM9:4 etm:ETB:0 "},
        {"cpu ARM9 core0 ; the core\n", nullptr, "cpu:ARM9:4:core0 "},
        {"cpu ARM9 core0 // the core\n", nullptr, "cpu:ARM9:4:core0 "},
        {"cpu \"arm9,fast\" \"main core\"\n", nullptr, "cpu:ARM9:4:main core "},
        {"cpu ARM9 core0 extra\n", "Extra text after device type", ""},
        {"cpu ARM9\ndsp ARM11\nfoo BAR\nlater ARM7\n", "Unknown device type", "cpu:ARM9:4 dsp:ARM11:5 "},
        {"cpu ARM9\n12 ARM9\n", "Device name expected", "cpu:ARM9:4 "},
        {"+ 12 ARM9\n", "Device name expected", ""},
        {"cpu\n", "Device type expected", ""},
        {"cpu 88F111\n", "Device type expected", ""},
        {"; a comment\n;@@Title@@: Board\n\n", "No devices defined", ""},
        {"cpu PXA320\n", "Unknown device type", ""},
    };
    for (const Case& c : cases) {
        ChainFileBench b;
        const char* error = b.module.load(b.file(c.text).c_str());
        EXPECT_STREQ(error ? error : "(none)", c.error ? c.error : "(none)") << c.text;
        EXPECT_EQ(devices(b.module), c.devices) << c.text;
    }
}

TEST(JtagChainFile, OptionsAreCutFromTheTypeWord) {
    ChainFileBench b;
    ASSERT_EQ(b.main.load(b.file("cpu \"arm926,fast,le\"\n").c_str()), nullptr);
    EXPECT_EQ(b.main.device(0)->type, "ARM926");
    EXPECT_EQ(b.main.device(0)->options, "fast,le");
}

TEST(JtagChainFile, TheModuleTableLacksPxa3AndHoldsTwentyDevices) {
    ChainFileBench b;
    std::string path = b.file("cpu PXA320\n");
    EXPECT_STREQ(b.module.load(path.c_str()), "Unknown device type");
    ASSERT_EQ(b.main.load(path.c_str()), nullptr);
    EXPECT_EQ(b.main.device(0)->irLength, 11);
    EXPECT_EQ(JtagChainFile::configModuleTypes().size() + 1, JtagChainFile::mainProgramTypes().size());

    std::string chain;
    for (int i = 0; i < 21; ++i)
        chain += "d" + std::to_string(i) + " ARM7\n";
    chain += "bad ARM7 ! here\n";
    path = b.file(chain);
    EXPECT_EQ(b.module.load(path.c_str()), nullptr);
    EXPECT_EQ(b.module.getDeviceCount(), 20);
    EXPECT_FALSE(b.module.getDevice(20, nullptr, nullptr, nullptr, nullptr));
    // What was left out is counted and said; the line that fails past the table is not read as chain.
    EXPECT_EQ(b.module.getLeftOut(), 1);
    EXPECT_EQ(b.module.leftOutText(), "1 device of the file left out: the chain holds at most 20.");
    EXPECT_STREQ(b.main.load(path.c_str()), "Extra text after device type");
    EXPECT_EQ(b.main.getDeviceCount(), 21);
    EXPECT_EQ(b.main.leftOutText(), "");
}

// A chain of ten thousand devices is read to its end in bounded memory, and says how many it left out.
TEST(JtagChainFile, ALongChainSaysHowManyDevicesItLeftOut) {
    ChainFileBench b;
    std::string chain;
    for (int i = 0; i < 10000; ++i)
        chain += "d" + std::to_string(i) + " ARM7\n";
    const std::string path = b.file(chain);
    ASSERT_EQ(b.main.load(path.c_str()), nullptr);
    EXPECT_EQ(b.main.getDeviceCount(), 256);
    EXPECT_EQ(b.main.leftOutText(), "9744 devices of the file left out: the chain holds at most 256.");
    ASSERT_EQ(b.module.load(path.c_str()), nullptr);
    EXPECT_EQ(b.module.leftOutText(), "9980 devices of the file left out: the chain holds at most 20.");
    // A load that fits says nothing again.
    ASSERT_EQ(b.module.load(b.file("cpu ARM9\n").c_str()), nullptr);
    EXPECT_EQ(b.module.leftOutText(), "");
}

TEST(JtagChainFile, InlineForms) {
    struct Case {
        const char* source;
        const char* error;
        const char* devices;
    } cases[] = {
        {"!arm7 arm9", nullptr, "arm7:ARM7:4 arm9:ARM9:4 "},
        {"!4 ARM9", nullptr, "4:BYPASS4:4 ARM9:ARM9:4 "},
        {"!16", nullptr, "16:BYPASS10:16 "},
        {"!foo", "No devices defined", ""},
        {"!arm7 0", "No devices defined", ""},
        {"!arm7 , arm9", "No devices defined", ""},
        {"!", "No devices defined", ""},
        {"!arm7 @@Title@@: Board @ arm9", nullptr, "arm7:ARM7:4 arm9:ARM9:4 "},
        // An IR length beyond 31 bits is refused, not cut to its low bits.
        {"!2147483647", nullptr, "2147483647:BYPASS7FFFFFFF:2147483647 "},
        {"!00002147483647", nullptr, "00002147483647:BYPASS7FFFFFFF:2147483647 "},
        {"!arm7 2147483648", "No devices defined", ""},
        {"!99999999999", "No devices defined", ""},
        {"!4294967300", "No devices defined", ""},
        {"!99999999999999999999999", "No devices defined", ""},
    };
    for (const Case& c : cases) {
        ChainFileBench b;
        const char* error = b.module.load(c.source);
        EXPECT_STREQ(error ? error : "(none)", c.error ? c.error : "(none)") << c.source;
        EXPECT_EQ(devices(b.module), c.devices) << c.source;
    }
    ChainFileBench b;
    std::string many = "!";
    for (int i = 0; i < 25; ++i)
        many += "arm7 ";
    EXPECT_EQ(b.module.load(many.c_str()), nullptr);
    EXPECT_EQ(b.module.getDeviceCount(), 20);
    EXPECT_EQ(b.module.getLeftOut(), 5);
    EXPECT_EQ(b.module.getProperty("title"), "");
    ASSERT_EQ(b.module.load("!arm7 @@Title@@: Board @ arm9"), nullptr);
    EXPECT_EQ(b.module.getProperty("TITLE"), "Board ");
}

TEST(JtagChainFile, PropertiesJoinAcrossLinesAndLoads) {
    ChainFileBench b;
    std::string path =
        b.file(";@@JtagInit@@: j.i\n;@@JTAGINIT@@:j.geo 4\n;@@Title@@: First\n"
               ";@@title@@:Second;ignored\n; @@Other@@: not a property\n;@@Broken@@ x\ncpu ARM9\n");
    ASSERT_EQ(b.module.load(path.c_str()), nullptr);
    EXPECT_EQ(b.module.getProperty("jtaginit"), "*j.i|j.geo 4");
    EXPECT_EQ(b.module.getProperty("Title"), "First\nSecond");
    EXPECT_EQ(b.module.getProperty("Other"), "");
    EXPECT_EQ(b.module.getProperty("Broken"), "");
    // Properties of an earlier load stay; a device line ending in ";" hides a property behind it.
    ASSERT_EQ(b.module.load(b.file("cpu ARM9 ;@@Title@@: Hidden\n").c_str()), nullptr);
    EXPECT_EQ(b.module.getProperty("Title"), "First\nSecond");
}

TEST(JtagChainFile, UnreadableAndOverlongInput) {
    ChainFileBench b;
    EXPECT_STREQ(b.module.load(b.folder.file("missing.cfg").c_str()), "Cannot open JTAG configuration file.");
    EXPECT_STREQ(b.module.load(nullptr), "Cannot open JTAG configuration file.");
    // A folder opens as a stream but is no configuration file.
    EXPECT_STREQ(b.module.load(b.folder.path().c_str()), "Cannot open JTAG configuration file.");
    // A long line is read whole, so the devices behind it are not lost.
    std::string path =
        b.file("cpu ARM9\nwide" + std::string(5000, ' ') + "ARM9 // " + std::string(2000, 'x') +
               "\nlater ARM7 ;" + std::string(3000, '-') + "\nlast ARM11\n");
    for (JtagChainFile* chain : {&b.module, &b.main}) {
        ASSERT_EQ(chain->load(path.c_str()), nullptr);
        EXPECT_EQ(devices(*chain), "cpu:ARM9:4 wide:ARM9:4 later:ARM7:4 last:ARM11:5 ");
    }
    EXPECT_EQ(b.main.irLengthOf("BYPASSFFFFFFFFFFFF"), INT32_MAX);

    // A line beyond what a line may hold, a FIFO nobody writes to and a device without end are refused at
    // once, without waiting or reading on.
    EXPECT_STREQ(b.main.load(b.file("cpu ARM9 //" + std::string(70000, 'x') + "\n").c_str()),
                 "Line longer than 65535 characters");
    const std::string fifo = b.folder.file("pipe.cfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = b.folder.file("zero.cfg");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& special : {fifo, zero})
        EXPECT_STREQ(b.main.load(special.c_str()), "Cannot open JTAG configuration file.") << special;
    // Properties are bounded too: a file of comments is not read into memory.
    std::string comments;
    for (int i = 0; i < 20000; ++i)
        comments += ";@@Name" + std::to_string(i) + "@@: " + std::string(40, 'v') + "\n";
    ASSERT_EQ(b.module.load(b.file(comments + "cpu ARM9\n").c_str()), nullptr);
    EXPECT_NE(b.module.getProperty("Name0"), "");
    EXPECT_EQ(b.module.getProperty("Name19999"), "");
}

TEST(JtagChainFile, EditingKeepsTheTableInOrder) {
    ChainFileBench b;
    ASSERT_EQ(b.main.load(b.file("cpu \"arm9,fast\" core\ndsp TMS320C6713\n").c_str()), nullptr);
    std::string options = "unset";
    EXPECT_TRUE(b.main.getOptions(0, &options));
    EXPECT_EQ(options, "fast");
    EXPECT_FALSE(b.main.getOptions(2, &options));

    EXPECT_EQ(b.main.insertDevice(-3), 0);
    EXPECT_EQ(b.main.insertDevice(99), 3);
    EXPECT_EQ(b.main.getDeviceCount(), 4);
    EXPECT_FALSE(b.main.setDevice(0, "", "", "ARM7", 4));
    EXPECT_FALSE(b.main.setDevice(4, "x", "", "ARM7", 4));
    EXPECT_TRUE(b.main.setDevice(0, "first", "d", "ARM7", 4));
    EXPECT_TRUE(b.main.setDevice(1, "cpu", "core", "ARM9", 4));
    EXPECT_TRUE(b.main.setDevice(3, "tail", "", "BYPASS5", 5));
    EXPECT_TRUE(b.main.getOptions(1, &options));
    EXPECT_EQ(options, "");
    EXPECT_EQ(devices(b.main), "first:ARM7:4:d cpu:ARM9:4:core dsp:TMS320C6713:46 tail:BYPASS5:5 ");
    EXPECT_EQ(b.main.findDevice("DSP"), 2);
    EXPECT_EQ(b.main.findDevice("nobody"), -1);

    EXPECT_FALSE(b.main.removeDevice(4));
    EXPECT_TRUE(b.main.removeDevice(1));
    EXPECT_EQ(devices(b.main), "first:ARM7:4:d dsp:TMS320C6713:46 tail:BYPASS5:5 ");
    int32_t lengths[8] = {};
    EXPECT_EQ(b.main.getIrLengths(lengths), 3);
    EXPECT_EQ(lengths[1], 46);
    EXPECT_EQ(b.main.getIrLengths(std::span<int32_t>(lengths, 2)), 2);

    // The table keeps one entry free: the 255th device is the last one inserted.
    while (b.main.getDeviceCount() < JtagChainFile::MainProgramLimit - 1)
        ASSERT_GE(b.main.insertDevice(0), 0);
    EXPECT_EQ(b.main.insertDevice(0), -1);
    EXPECT_EQ(b.main.device(b.main.getDeviceCount() - 1)->name, "tail");
}

} // namespace
