#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/JtagKnownDevices.h"

#include "RecordingParams.h"
#include "TempFolder.h"
#include "TextFiles.h"

#include "core/DefCheck.h"
#include "core/DefComp.h"
#include "core/OrvAPILocator.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvJtag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

struct CfgBench {
    TempFolder folder;
    OrvJtagCfg cfg;
    CfgBench() { cfg.ParamSet("RootDir", folder.path().c_str()); }
    void file(const std::string& name, const std::string& text) { writeFile(folder.file(name), text); }
    JtagCfgRecord* root() { return cfg.GetRoot(); }
    // The keys of a record as "name=text" and "name{...}", to compare whole trees.
    std::string tree(JtagCfgRecord* record) {
        std::string out;
        for (const auto& key : record->keys)
            out +=
                key.record ? key.name + "{" + tree(key.record.get()) + "}" : key.name + "=" + key.text + ";";
        return out;
    }
};

TEST(OrvJtagCfg, RecordAndKeyRules) {
    CfgBench b;
    JtagCfgRecord* r = b.cfg.AddRecord(b.root(), "Chain", -1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(b.cfg.GetParent(r), b.root());
    EXPECT_EQ(b.cfg.GetParent(b.root()), nullptr);
    b.cfg.SetText(r, "Hex", "  0x1F", 0);
    b.cfg.SetText(r, "Word", "abc", 0);
    b.cfg.SetText(r, "Neg", " -12", 0);
    b.cfg.AddRecord(r, "Sub", -1);
    JtagCfgRecord* devices[3];
    for (JtagCfgRecord*& device : devices)
        device = b.cfg.AddRecord(r, "Device", -1);
    struct NumberCase {
        const char* pattern;
        int n, expected;
    } numbers[] = {{"hex", 0, 31},     {"Word", 0, -7}, {"Sub", 0, -7}, {"Neg", 0, -12},
                   {"missing", 0, -7}, {"H*", 0, 31},   {"*", 1, -7},   {"*", 2, -12}};
    for (const NumberCase& c : numbers)
        EXPECT_EQ(b.cfg.GetNumber(r, c.pattern, -7, c.n), c.expected) << c.pattern << " " << c.n;
    EXPECT_EQ(b.cfg.GetRecord(r, "Device", 2), devices[2]);
    EXPECT_EQ(b.cfg.GetRecord(r, "DEV*", 0), devices[0]);
    EXPECT_EQ(b.cfg.GetRecord(r, "Word", 0), nullptr);
    EXPECT_STREQ(b.cfg.GetText(r, "Sub", "d", 0), "");
    EXPECT_STREQ(b.cfg.GetText(r, "Nothing", "d", 0), "d");
    EXPECT_EQ(b.cfg.CountKeys(r, "*"), 7);
    // A record placed before the first of its name; text replacing a record destroys it.
    JtagCfgRecord* first = b.cfg.AddRecord(r, "device", 0);
    EXPECT_EQ(b.cfg.GetRecord(r, "Device", 0), first);
    EXPECT_EQ(b.cfg.SetText(r, "Sub", "now text", 0), 1);
    EXPECT_STREQ(b.cfg.GetText(r, "sub", "", 0), "now text");
    // A second "Title" is appended when the fifth does not exist.
    b.cfg.SetText(r, "Title", "one", 0);
    EXPECT_EQ(b.cfg.SetText(r, "Title", "x", 5), 1);
    EXPECT_EQ(b.cfg.CountKeys(r, "Title"), 2);
    EXPECT_STREQ(b.cfg.GetText(r, "Title", "", 1), "x");
    b.cfg.SetHex(r, "Mask", 0xABCul, 0);
    b.cfg.SetLong(r, "Count", -3, 0);
    EXPECT_STREQ(b.cfg.GetText(r, "Mask", "", 0), "0xABC");
    EXPECT_EQ(b.cfg.GetLong(r, "Count", 0, 0), -3);
    EXPECT_EQ(b.cfg.RemoveKey(r, "Device", 3), 1);
    EXPECT_EQ(b.cfg.RemoveKey(r, "Device", 3), 0);
    EXPECT_EQ(b.cfg.RemoveRecord(devices[0]), 1);
    EXPECT_EQ(b.cfg.CountKeys(r, "Device"), 2);
    EXPECT_EQ(b.cfg.RemoveKey(r, "*", -1), 1);
    EXPECT_EQ(b.cfg.CountKeys(r, "*"), 0);
    // Operations on no record.
    EXPECT_EQ(b.cfg.CountKeys(nullptr, "*"), 0);
    EXPECT_EQ(b.cfg.SetText(nullptr, "a", "b", 0), 0);
    EXPECT_EQ(b.cfg.GetNumber(nullptr, "a", 5, 0), 5);
    EXPECT_EQ(b.cfg.RemoveRecord(b.root()), 1);
    EXPECT_EQ(b.cfg.CountKeys(b.root(), "*"), 0);
}

TEST(OrvJtagCfg, SavedTextAndItsRoundTrip) {
    CfgBench b;
    JtagCfgRecord* data = b.cfg.AddRecord(b.root(), "UserData", -1);
    // Keys in the order the definition compiler gives them back: by name.
    JtagCfgRecord* configuration = b.cfg.AddRecord(data, "Configuration", -1);
    b.cfg.SetText(configuration, "After", "", 0);
    b.cfg.SetText(configuration, "Count", "10 ", 0);
    b.cfg.SetText(configuration, "Huge", "99999999999", 0);
    JtagCfgRecord* jtag = b.cfg.AddRecord(configuration, "JTAG", -1);
    b.cfg.AddRecord(jtag, "Device", -1);
    b.cfg.SetText(jtag, "JtagSpeed", "12000", 0);
    b.cfg.SetText(configuration, "Mask", "0xFF", 0);
    b.cfg.SetText(configuration, "Path", "c:\\temp\\x.def", 0);
    b.cfg.SetText(configuration, "Title", "Board \"A\"", 0);
    b.cfg.SetText(configuration, "Version", "10a", 0);
    ASSERT_EQ(b.cfg.Save("saved.def", data), nullptr);
    EXPECT_EQ(readFile(b.folder.file("saved.def")),
              readFile(std::string(KIV_TEST_DATA_DIR) + "/OrvJtag/saved.def"));

    // A number is read back as a number: "10 " comes back without its space.
    std::string before = b.tree(data);
    before.replace(before.find("Count=10 ;"), 10, "Count=10;");
    OrvJtagCfg other;
    other.ParamSet("RootDir", b.folder.path().c_str());
    ASSERT_EQ(other.Load("saved.def", nullptr), nullptr);
    EXPECT_EQ(b.tree(other.GetRoot()), before);

    EXPECT_STREQ(b.cfg.Save(nullptr, data),
                 "Database record update is not implemented - please save to new file.");
    EXPECT_STREQ(b.cfg.Save("no/such/folder/x.def", data), "Cannot create file to save");
    EXPECT_STREQ(b.cfg.DumpDatabase(nullptr), nullptr);
    EXPECT_NE(readFile(b.folder.file("OrvaneDump.def")).find("UserData {"), std::string::npos);
    EXPECT_EQ(b.cfg.DumpDatabase("user.def"), nullptr);
    std::string expected = readFile(b.folder.file("saved.def"));
    for (std::size_t at; (at = expected.find("saved.def")) != std::string::npos;)
        expected.replace(at, 9, "user.def");
    EXPECT_EQ(readFile(b.folder.file("user.def")), expected);
}

TEST(OrvJtagCfg, DatabasesLoadMakerThenUserAndTheConfigurationsFromTheRootFolder) {
    CfgBench b;
    b.file("OrvaneJEDEC.def", "Maker = 1;\n");
    b.file("OrvaneUserJEDEC.def", "User = 2;\n");
    b.file("OrvaneUserDevices.def", "Device { ID = 0x3BA00477; Name = \"Cortex_%d\"; }\n");
    b.file("mine.def", "Configuration { Title = \"Mine\"; JTAG { JtagSpeed = 900; } }\n");
    b.file("OrvaneConfigs.def", "Configuration { Title = \"Maker board\"; JTAG { } }\n");
    b.file("OrvaneUserConfigs.def", "Configuration { Title = \"User board\"; }\n");
    // The working folder holds none of the files.
    const auto working = std::filesystem::current_path();
    TempFolder elsewhere;
    std::filesystem::current_path(elsewhere.path());
    const char* error = b.cfg.LoadDatabases("mine.def");
    std::filesystem::current_path(working);
    ASSERT_EQ(error, nullptr) << error;
    EXPECT_EQ(b.tree(b.root()),
              "JEDEC{Maker=1;User=2;}Devices{Device{ID=0x3BA00477;Name=Cortex_%d;}}"
              "UserData{Configuration{JTAG{JtagSpeed=900;}Title=Mine;}}"
              "Configurations{Title=Orvane pre-defined configurations;Configuration{JTAG{}Title=Maker "
              "board;}}Configurations{Title=User pre-defined configurations;"
              "Configuration{Title=User board;}}");
    EXPECT_EQ(b.cfg.FindConfiguration(nullptr), b.cfg.FindConfiguration("MINE"));
    JtagCfgRecord* maker = b.cfg.FindConfiguration("maker board");
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(b.cfg.GetParent(maker), b.cfg.GetRecord(b.root(), "Configurations", 0));
    EXPECT_NE(b.cfg.FindConfiguration("User board"), nullptr);
    EXPECT_EQ(b.cfg.FindConfiguration("Nobody"), nullptr);
}

TEST(OrvJtagCfg, AListFileNamesTheDatabasesAndTheMakerPairFillsWhatItLeaves) {
    CfgBench b;
    b.file("OrvaneJEDEC.def", "Maker = 1;\n");
    b.file("OrvaneParts.def", "MakerPart = 1;\n");
    b.file("OrvaneDevices.def", "MakerDevice = 1;\n");
    b.file("a.def", "A = 1;\n");
    b.file("b.def", "B = 2;\n");
    b.file("user.def", "Configuration { Title = \"Listed\"; }\n");
    b.file("list.ini", "[DB_JEDEC]\r\nFile_1=a.def\r\nFile_2=b.def\r\nFile_4=a.def\r\n\r\n"
                       "[DB_Parts]\r\nFile_1=missing.def\r\n\r\n[DB_UserData]\r\nFile_1=user.def\r\n");
    ASSERT_EQ(b.cfg.LoadDatabases("@list.ini"), nullptr);
    EXPECT_EQ(b.tree(b.root()), "JEDEC{A=1;B=2;}Parts{MakerPart=1;}Devices{MakerDevice=1;}"
                                "UserData{Configuration{Title=Listed;}}");
    // A list that does not open: the maker files, no user data.
    ASSERT_EQ(b.cfg.LoadDatabases("@nothing.ini"), nullptr);
    EXPECT_EQ(b.tree(b.root()), "JEDEC{Maker=1;}Parts{MakerPart=1;}Devices{MakerDevice=1;}");
}

TEST(OrvJtagCfg, LoadErrorsLeaveAnEmptyDatabase) {
    CfgBench b;
    b.file("OrvaneJEDEC.def", "Maker = 1;\n");
    b.file("broken.def", "Configuration { Title = ;\n");
    ASSERT_EQ(b.cfg.LoadDatabases(nullptr), nullptr);
    EXPECT_EQ(b.cfg.CountKeys(b.root(), "*"), 1);
    EXPECT_STREQ(b.cfg.Load("absent.def", b.root()), "Cannot open file to load");
    EXPECT_EQ(b.cfg.Load(nullptr, b.root()), nullptr);
    const char* compile = b.cfg.Load("broken.def", b.root());
    ASSERT_NE(compile, nullptr);
    b.file("OrvaneUserConfigs.def", "Configuration { Title = ;\n");
    EXPECT_STREQ(b.cfg.LoadDatabases(nullptr), compile);
    EXPECT_EQ(b.cfg.CountKeys(b.root(), "*"), 0);
    std::filesystem::create_directory(b.folder.file("OrvaneParts.def"));
    std::filesystem::remove(b.folder.file("OrvaneUserConfigs.def"));
    b.file("OrvaneUserParts.def", "x = 1;");
    std::filesystem::permissions(b.folder.file("OrvaneUserParts.def"), std::filesystem::perms::none);
    if (geteuid() != 0) {
        EXPECT_STREQ(b.cfg.LoadDatabases(nullptr), "Cannot open file to load");
        EXPECT_EQ(b.cfg.CountKeys(b.root(), "*"), 0);
    }
}

TEST(OrvJtagCfg, NewConfigurationWritesTheDefaults) {
    CfgBench b;
    JtagCfgRecord* configuration = b.cfg.NewConfiguration(-3, nullptr, nullptr);
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(b.cfg.GetParent(configuration), b.cfg.GetRecord(b.root(), "UserData", 0));
    EXPECT_EQ(
        b.tree(configuration),
        "Title=New configuration;JTAG{JtagHeader=0;JtagSpeed=10000;XPinFixedMask=0x0;XPinFixedValue=0xFF;"
        "PinFixedMask=0x0;PinFixedValue=0xFF;XPinReset=0x4;XPinPowerUp=0xFF;PinPowerUp=0xFF;TrstMode=0x1;"
        "PinDefaults=1;JtagSpeedAuto=0;ResetTime=100;TrstTime=10;InitDelay=200;ExtraOptions=;}");
    JtagCfgRecord* ti = b.cfg.NewConfiguration(1, nullptr, "TI board");
    EXPECT_STREQ(b.cfg.GetText(b.cfg.GetRecord(ti, "JTAG", 0), "XPinReset", "", 0), "0x0");
    EXPECT_EQ(b.cfg.CountKeys(b.root(), "UserData"), 1);
}

TEST(OrvJtagCfg, ClockTexts) {
    const std::pair<int, const char*> cases[] = {{12000, "12MHz"},   {12500, "12.5MHz"}, {7350, "7.35MHz"},
                                                 {7351, "7.351MHz"}, {900, "900KHz"},    {0, "Adaptive/RTCK"},
                                                 {1000, "1MHz"}};
    for (const auto& [kHz, text] : cases)
        EXPECT_EQ(OrvJtagCfg::clockText(kHz), text) << kHz;
}

// A configuration of three devices: IR 4, 5 and an unnamed 4-bit one.
JtagCfgRecord* threeDevices(OrvJtagCfg& cfg, const char* title) {
    JtagCfgRecord* configuration = cfg.NewConfiguration(2, nullptr, title);
    JtagCfgRecord* jtag = cfg.GetRecord(configuration, "JTAG", 0);
    cfg.SetText(jtag, "JtagSpeed", "12500", 0);
    cfg.SetText(jtag, "SelectedDevice", "1", 0);
    const std::pair<int, const char*> devices[] = {{4, "ARM7TDMI"}, {5, "ARM926EJ-S"}, {4, ""}};
    for (const auto& [length, model] : devices) {
        JtagCfgRecord* device = cfg.AddRecord(jtag, "Device", -1);
        cfg.SetLong(device, "IRLength", length, 0);
        cfg.SetText(device, "Model", model, 0);
    }
    return jtag;
}

TEST(OrvJtagCfg, DescribeConfiguration) {
    CfgBench b;
    EXPECT_STREQ(b.cfg.DescribeConfiguration(nullptr), "No configuration");
    b.cfg.SetText(b.cfg.AddRecord(b.cfg.AddRecord(b.root(), "UserData", -1), "Configuration", -1), "Title",
                  "Bare", 0);
    EXPECT_STREQ(b.cfg.DescribeConfiguration("Bare"), "No JTAG configuration");
    JtagCfgRecord* jtag = threeDevices(b.cfg, "Three");
    EXPECT_STREQ(b.cfg.DescribeConfiguration("Three"),
                 "JTAG Probe:\tARM14\r\nJTAG Clock:\t12.5MHz\r\nJTAG Mode:\tJTAG\r\n"
                 "JTAG Initialization:\tStandard (without TRST)\r\nJTAG Chain:\t3 devices:\r\n"
                 "\t\t    ARM7TDMI\r\n\t\t    ARM926EJ-S (selected)\r\n\t\t    4-bit BYPASS\r\n");
    b.cfg.RemoveKey(jtag, "Device", 2);
    b.cfg.RemoveKey(jtag, "Device", 1);
    b.cfg.SetText(jtag, "JtagInitMode", "7", 0);
    b.cfg.SetText(jtag, "JtagHeader", "9", 0);
    b.cfg.SetText(jtag, "JtagSpeed", "0", 0);
    EXPECT_STREQ(b.cfg.DescribeConfiguration("Three"),
                 "JTAG Clock:\tAdaptive/RTCK\r\nJTAG Mode:\tJTAG\r\nJTAG Initialization:\tCustom\r\n"
                 "JTAG Chain:\tSingle ARM7TDMI\r\n");
    b.cfg.SetText(jtag, "SwdMode", "1", 0);
    EXPECT_STREQ(b.cfg.DescribeConfiguration("Three"), "JTAG Clock:\tAdaptive/RTCK\r\nJTAG Mode:\tSWD\r\n");
}

// An emulator object that records its parameters and can refuse one of them.
struct RefusingEmulator : RecordingParams {
    std::string refused;
    int ParamSet(const char* name, const char* value) override {
        if (refused == name)
            return 0;
        return RecordingParams::ParamSet(name, value);
    }
};

TEST(OrvJtagCfg, ApplyConfigurationSetsTheEmulator) {
    CfgBench b;
    RefusingEmulator emulator;
    EXPECT_STREQ(b.cfg.ApplyConfiguration(&emulator, nullptr), "No configuration");
    JtagCfgRecord* jtag = threeDevices(b.cfg, "Chain");
    EXPECT_STREQ(b.cfg.ApplyConfiguration(nullptr, "Chain"), "No configuration");
    b.cfg.RemoveKey(jtag, "Device", 2);
    b.cfg.SetText(jtag, "JtagHeader", "0", 0);
    ASSERT_EQ(b.cfg.ApplyConfiguration(&emulator, "Chain"), nullptr);
    EXPECT_EQ(emulator.sets,
              (std::vector<std::string>{"Emulator=STROVIK", "JtagSpeed=12500", "Processor=ARM926EJ-S",
                                        "BoardCfg=! 4 \"ARM926EJ-S\"", "BoardDID=ARM926EJ-S",
                                        "JtagHeader=ARM20", "CoreSightSWJ=JTAG"}));

    struct ErrorCase {
        const char* key;
        const char* value;
        const char* refused;
        const char* error;
    } cases[] = {{"SelectedDevice", "1", "Processor", "Selected processor is not supported"},
                 {"SelectedDevice", "2", "", "No selected device"},
                 {"DeviceCount", "3", "", "Cannot access selected device description"},
                 {"SelectedDevice", "3", "", "No selected device"}};
    for (const ErrorCase& c : cases) {
        emulator.refused = c.refused;
        b.cfg.SetText(jtag, c.key, c.value, 0);
        EXPECT_STREQ(b.cfg.ApplyConfiguration(&emulator, "Chain"), c.error) << c.key << "=" << c.value;
    }
    emulator.refused.clear();
    b.cfg.SetText(jtag, "SelectedDevice", "1", 0);
    b.cfg.SetText(jtag, "DeviceCount", "0", 0);
    b.cfg.SetText(b.cfg.GetRecord(jtag, "Device", 0), "IRLength", "0", 0);
    EXPECT_STREQ(b.cfg.ApplyConfiguration(&emulator, "Chain"), "Not all IR values are known");
    b.cfg.RemoveKey(jtag, "Device", -1);
    EXPECT_STREQ(b.cfg.ApplyConfiguration(&emulator, "Chain"), "No JTAG devices are defined");

    // SWD: a Cortex-M3 alone, the board texts empty, the adaptive clock by name.
    emulator.sets.clear();
    b.cfg.SetText(jtag, "SwdMode", "1", 0);
    b.cfg.SetText(jtag, "JtagSpeed", "0", 0);
    b.cfg.SetText(jtag, "JtagHeader", "5", 0);
    ASSERT_EQ(b.cfg.ApplyConfiguration(&emulator, "Chain"), nullptr);
    EXPECT_EQ(emulator.sets,
              (std::vector<std::string>{"Emulator=STROVIK", "JtagSpeed=adaptive", "Processor=Cortex-M3",
                                        "BoardCfg=", "BoardDID=", "JtagHeader=ARM-SWD", "CoreSightSWJ=SWD"}));
}

TEST(OrvJtagCfg, ParametersAndTheRootFolderOfTheModule) {
    OrvJtagCfg cfg;
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(cfg.ParamSet("rootdir", "/some/where"), 1);
    EXPECT_EQ(cfg.ParamGetValue("ROOTDIR", value), 1);
    EXPECT_STREQ(value, "/some/where/");
    EXPECT_EQ(cfg.ParamSet("RootDir", ""), 1);
    EXPECT_EQ(cfg.ParamGetValue("RootDir", value), 1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(cfg.ParamSet("RootDir", nullptr), 0);
    EXPECT_EQ(cfg.ParamSet("Other", "x"), 0);
    EXPECT_EQ(cfg.LinkAttach("Other", nullptr), -1);
    cfg.AddRecord(cfg.GetRoot(), "X", -1);
    EXPECT_EQ(cfg.LinkAttach("shmem", nullptr), 1);
    EXPECT_EQ(cfg.CountKeys(cfg.GetRoot(), "*"), 0);

    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IOrvJtag", "OrvJtag", "");
    ASSERT_NE(object, nullptr);
    auto* database =
        static_cast<IOrvJtagCfg*>(static_cast<IOrvJtag*>(object)->AcquireInterface("IOrvJtagCfg"));
    ASSERT_NE(database, nullptr);
    EXPECT_STREQ(database->InterfaceName(), "IOrvJtagCfg");
    EXPECT_EQ(database->InterfaceVersion(), 101);
    EXPECT_EQ(database->Version(), 105);
    EXPECT_EQ(database->ParamGetValue("RootDir", value), 1);
    EXPECT_EQ(std::filesystem::canonical(value), std::filesystem::canonical(KIV_BIN_DIR));
    broker->ObjectRelease(object);
    releaseOrvAPI();
}

// The chain layer's shipped databases must pass the definition checker, and the known devices they
// list must be the ones the detection has built in.
TEST(OrvJtagCfg, ShippedDefinitionsPassTheCheckerAndLoad) {
    for (const char* name :
         {"OrvaneJEDEC.def", "OrvaneParts.def", "OrvaneDevices.def", "OrvaneConfigs.def"}) {
        const std::string path = std::string(KIV_BIN_DIR) + "/" + name;
        const std::string text = readFile(path);
        ASSERT_FALSE(text.empty()) << path;
        TxtScan scan(text.c_str(), int32_t(text.size()));
        DefComp compiled;
        ASSERT_EQ(compiled.Compile(&scan), nullptr) << name;
        DefCheck checker;
        checker.setReportFunction([](int level, void*, DefCheck*) { return level; }, nullptr);
        EXPECT_EQ(checker.check(&compiled, path.c_str(), KIV_BIN_DIR), 1)
            << name << ": " << checker.getMessage();
    }
    OrvJtagCfg cfg;
    cfg.ParamSet("RootDir", KIV_BIN_DIR);
    ASSERT_EQ(cfg.LoadDatabases(nullptr), nullptr);
    EXPECT_NE(cfg.FindConfiguration("STM32F10x"), nullptr);
    JtagCfgRecord* devices = cfg.GetRecord(cfg.GetRoot(), "Devices", 0);
    const std::vector<JtagKnownDevice> builtIn = jtagBuiltInDevices();
    ASSERT_EQ(cfg.CountKeys(devices, "Device"), int(builtIn.size()));
    for (int i = 0; i < int(builtIn.size()); ++i) {
        JtagCfgRecord* row = cfg.GetRecord(devices, "Device", i);
        const JtagKnownDevice& known = builtIn[std::size_t(i)];
        EXPECT_EQ(std::uint32_t(cfg.GetLong(row, "ID", 0, 0)), known.id) << i;
        EXPECT_EQ(std::uint32_t(cfg.GetLong(row, "IDMask", 0, 0)), known.mask) << i;
        EXPECT_EQ(cfg.GetNumber(row, "IRLength", 0, 0), known.irLength) << i;
        for (const auto& [key, value] : {std::pair{"Name", known.name}, std::pair{"Family", known.family},
                                         std::pair{"Model", known.model}, std::pair{"Part", known.part}})
            EXPECT_EQ(cfg.GetText(row, key, "", 0), value) << i << " " << key;
    }
}

} // namespace
