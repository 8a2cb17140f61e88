/*
 * Checks the load window's model without a window: which controls are enabled for given settings,
 * how settings and recent files go to the profile and come back, and what the file dialog starts
 * with. File kinds are plain indexes: the custom kinds come first and the four built-in ones
 * follow, so a built-in kind's number depends on customKinds. readProfile() can run before the
 * kinds are known; fillKinds() then counts them and reads the stored kind again. Choosing, typing
 * or browsing a file name updates the settings, and for object files the source path as well.
 */
#include <gtest/gtest.h>

#include <memory>

#include "KivLoad/KivLoadViewModel.h"
#include "core/KivConfig.h"
#include "platform/Profile.h"

#include "ProgramLogCapture.h"
#include "TempFolder.h"

namespace {

using C = KivLoadControl;

// File kinds with two custom kinds: 0, 1 custom, 2 linker output, 3 hex, 4 binary, 5 SREC.
enum Kind { Custom = 0, Linker = 2, Hex = 3, Binary = 4, Srec = 5 };

// Counts two custom kinds, which is what makes the numbers in Kind hold: with none, linker output
// would be 0 and binary 2.
KivLoadViewModel modelOf(int kind, bool load, bool verify, bool symbols, bool range) {
    KivLoadViewModel model;
    model.settings.customKinds = 2;
    model.settings.fileKind = kind;
    model.settings.loadCode = load;
    model.settings.verifyCode = verify;
    model.settings.loadSymbols = symbols;
    model.settings.limitRange = range;
    return model;
}

// One row gives the inputs of controls() and then the state expected from it. symbolsEnabled also
// stands for the source tree, the path button and forced conversion, and fromEnabled for both ends
// of the range.
struct MatrixRow {
    int kind;
    bool load, verify, symbols, range, feature5, busy;
    const char* loadText;
    bool loadEnabled, hwVisible, hwEnabled, setPcEnabled, offsetEnabled, symbolsEnabled, keepEnabled,
        openModules, rangeEnabled, fromEnabled, abortEnabled;
    const char* offsetLabel;
    const char* setPcText;
};

TEST(KivLoadViewModelTest, EnableMatrixFollowsKindSettingsFeatureAndBusy) {
    // The text of the load button takes the first that is on of load, verify and symbols, and
    // ClearSym if none is. It does not look at the kind, so a binary file with only symbols on
    // reads LoadSym while the button is disabled. The range box needs load or verify, and its two
    // ends also need the range switched on. In the busy row nothing but Abort is enabled.
    const MatrixRow rows[] = {
        // kind  load  verify symbols range  f5    busy   text        load  hwV   hwE   setPc offs  sym   keep
        // open  rng   from  abort
        {Linker, true, true,  true,  false, false,     false,
         "Load", true, false, false, true,  false,     true,
         true,   true, true,  false, false, "Offset:", "Initialize CPU, Set PC"},
        {Linker, true, false, true, true,  true,      false,
         "Load", true, true,  true, false, false,     true,
         true,   true, true,  true, false, "Offset:", "Initialize CPU, Set PC"},
        {Linker,   false, true, true,  false, true,      false,
         "Verify", true,  true, false, false, false,     true,
         false,    true,  true, false, false, "Offset:", "Initialize CPU, Set PC"},
        {Linker,    false, false, true,  true,  true,      false,
         "LoadSym", true,  true,  true,  false, false,     true,
         false,     true,  false, false, false, "Offset:", "Initialize CPU, Set PC"},
        {Custom,     false, false, false, false, false,     false,
         "ClearSym", true,  false, false, true,  false,     true,
         false,      false, false, false, false, "Offset:", "Initialize CPU, Set PC"},
        {Hex,    true,  true, true,  true,  true,      false,
         "Load", true,  true, false, true,  true,      false,
         false,  false, true, true,  false, "Offset:", "Initialize CPU, Set PC"},
        {Srec,     false, true,  false, false, false,     false,
         "Verify", true,  false, false, true,  true,      false,
         false,    false, true,  false, false, "Offset:", "Initialize CPU, Set PC"},
        {Binary, true, false, true,  false, false, false, "Load", true,       false,           false,
         true,   true, false, false, false, true,  false, false,  "Address:", "Initialize CPU"},
        {Binary, false, false, true,  false, false, false, "LoadSym", false,      false,           false,
         true,   true,  false, false, false, false, false, false,     "Address:", "Initialize CPU"},
        {Binary, false, false, false, true,  false, false, "ClearSym", false,      false,           false,
         true,   true,  false, false, false, false, false, false,      "Address:", "Initialize CPU"},
        {Linker, true,  true,  true,  true,  true,      true,
         "Load", false, true,  false, false, false,     false,
         false,  false, false, false, true,  "Offset:", "Initialize CPU, Set PC"},
    };
    for (const MatrixRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << " load " << row.load << " verify "
                                        << row.verify << " symbols " << row.symbols << " range " << row.range
                                        << " f5 " << row.feature5 << " busy " << row.busy);
        const KivLoadViewModel model = modelOf(row.kind, row.load, row.verify, row.symbols, row.range);
        const KivLoadControlState state = model.controls(row.busy, row.feature5, true);
        EXPECT_EQ(state.loadText, row.loadText);
        EXPECT_EQ(state.isEnabled(C::Load), row.loadEnabled);
        EXPECT_EQ(state.hwLinesVisible, row.hwVisible);
        EXPECT_EQ(state.isEnabled(C::HwLines), row.hwEnabled);
        EXPECT_EQ(state.isEnabled(C::SetStartPc), row.setPcEnabled);
        EXPECT_EQ(state.isEnabled(C::Offset), row.offsetEnabled);
        EXPECT_EQ(state.isEnabled(C::Symbols), row.symbolsEnabled);
        EXPECT_EQ(state.isEnabled(C::SourceTree), row.symbolsEnabled);
        EXPECT_EQ(state.isEnabled(C::SetPath), row.symbolsEnabled);
        EXPECT_EQ(state.isEnabled(C::ForceConversion), row.symbolsEnabled);
        EXPECT_EQ(state.isEnabled(C::KeepBreakpoints), row.keepEnabled);
        EXPECT_EQ(state.isEnabled(C::OpenModules), row.openModules);
        EXPECT_EQ(state.isEnabled(C::LimitRange), row.rangeEnabled);
        EXPECT_EQ(state.isEnabled(C::From), row.fromEnabled);
        EXPECT_EQ(state.isEnabled(C::To), row.fromEnabled);
        EXPECT_EQ(state.isEnabled(C::Abort), row.abortEnabled);
        // These three depend on busy alone, whatever the kind and the settings.
        EXPECT_EQ(state.isEnabled(C::Close), !row.busy);
        EXPECT_EQ(state.isEnabled(C::Browse), !row.busy);
        EXPECT_EQ(state.isEnabled(C::FlashEnable), !row.busy);
        EXPECT_EQ(state.offsetLabel, row.offsetLabel);
        EXPECT_EQ(state.setStartPcText, row.setPcText);
    }
}

TEST(KivLoadViewModelTest, SwitchingLoadCodeOnSwitchesHardwareLinesOnButNeverOff) {
    KivLoadViewModel model = modelOf(Linker, false, true, true, false);
    model.settings.hardwareLines = false;
    // setLoadCode(true) sets hardwareLines as well; setLoadCode(false) leaves it as it is, whether
    // on or off.
    model.setLoadCode(true);
    EXPECT_TRUE(model.settings.hardwareLines);
    model.setLoadCode(false);
    EXPECT_TRUE(model.settings.hardwareLines);
    model.settings.hardwareLines = false;
    model.setLoadCode(false);
    EXPECT_FALSE(model.settings.hardwareLines);
}

// The members build on one another in this order: the folder holds the ini file, the profile is
// opened on that file and the config works on the profile. They are destroyed the other way round,
// so none outlives what it uses. Each test gets a fresh fixture and with it an empty profile.
class KivLoadViewProfileTest : public ::testing::Test {
protected:
    TempFolder dir;
    platform::Profile profile{dir.file("load.ini")};
    KivConfig config{"LoadProfileConfig", "GLOBAL", profile};
};

TEST_F(KivLoadViewProfileTest, DefaultsWhenTheProfileHoldsNothing) {
    KivLoadViewModel model;
    model.readProfile(&config, "T1:LOAD");
    const KivLoadSettings& s = model.settings;
    EXPECT_EQ(s.extension, "KDB");
    EXPECT_TRUE(s.loadCode && s.verifyCode && s.loadSymbols && s.hardwareLines && s.setStartPc &&
                s.openModules);
    EXPECT_FALSE(s.limitRange || s.keepBreakpoints || s.autoClose || s.forceConversion);
    EXPECT_EQ(s.fileKind, 0);
    EXPECT_TRUE(model.history.empty());
}

TEST_F(KivLoadViewProfileTest, EverySettingAndTheHistoryComeBackUnchanged) {
    KivLoadViewModel written;
    KivLoadSettings& s = written.settings;
    s.fileName = "/work/prog.elf";
    s.extension = "elf";
    s.sourcePath = "/work;!/lib";
    // Of the flags set here only verifyCode equals its default, so another flag that was not
    // stored would come back with the wrong value.
    s.loadCode = false;
    s.verifyCode = true;
    s.loadSymbols = false;
    s.hardwareLines = false;
    s.limitRange = true;
    s.fromText = "0x100";
    s.toText = "0x1ff";
    s.fileKind = 1;
    s.offsetText = "0x40";
    s.setStartPc = false;
    s.keepBreakpoints = true;
    s.autoClose = true;
    s.forceConversion = true;
    s.converterSwitches = "-x -v";
    s.openModules = false;
    written.history = {"/work/prog.elf", "/a/b.hex"};
    written.writeProfile(&config, "T1:LOAD");

    KivLoadViewModel read;
    read.readProfile(&config, "T1:LOAD");
    const KivLoadSettings& r = read.settings;
    EXPECT_EQ(r.fileName, s.fileName);
    EXPECT_EQ(r.extension, s.extension);
    EXPECT_EQ(r.sourcePath, s.sourcePath);
    EXPECT_EQ(std::make_tuple(r.loadCode, r.verifyCode, r.loadSymbols, r.hardwareLines, r.limitRange),
              std::make_tuple(false, true, false, false, true));
    EXPECT_EQ(r.fromText, "0x100");
    EXPECT_EQ(r.toText, "0x1ff");
    EXPECT_EQ(r.fileKind, 1);
    EXPECT_EQ(r.offsetText, "0x40");
    EXPECT_EQ(std::make_tuple(r.setStartPc, r.keepBreakpoints, r.autoClose, r.forceConversion, r.openModules),
              std::make_tuple(false, true, true, true, false));
    EXPECT_EQ(r.converterSwitches, "-x -v");
    EXPECT_EQ(read.history, written.history);
    std::string text;
    // Kind 1 takes its offset from Offset, so the check above covers that key. The same text is
    // stored under StartAddr too.
    ASSERT_TRUE(config.readString(1, "T1:LOAD", "StartAddr", text));
    EXPECT_EQ(text, "0x40");
}

TEST_F(KivLoadViewProfileTest, OffsetComesFromStartAddrOnlyWhenTheStoredKindIsTwo) {
    config.writeString(1, "W", "StartAddr", "0x8000");
    config.writeString(1, "W", "Offset", "0x10");
    for (int format : {0, 1, 2, 3}) {
        // The choice rests on the raw stored number, before custom kinds are counted. With no
        // custom kinds 2 is the binary file, whose offset is an address; formats 0, 1 and 3 read
        // Offset.
        config.writeInt(1, "W", "Format", format);
        KivLoadViewModel model;
        model.readProfile(&config, "W");
        EXPECT_EQ(model.settings.offsetText, format == 2 ? "0x8000" : "0x10") << format;
    }
}

TEST_F(KivLoadViewProfileTest, FormatIsReadAgainOnceTheKindsAreCounted) {
    config.writeInt(1, "W", "Format", 4);
    KivLoadViewModel model;
    model.readProfile(&config, "W");
    // Cleared so that the 4 below can only come from the second reading of Format.
    model.settings.fileKind = 0;
    // Two custom kinds put linker output at 2, hex at 3 and binary at 4. A kind with an empty
    // filter counts like the others.
    model.fillKinds({{"Custom A", "A (*.a)|*.a|"}, {"Custom B", ""}}, &config, "W");
    EXPECT_EQ(model.settings.customKinds, 2);
    EXPECT_EQ(model.settings.fileKind, 4);
    EXPECT_TRUE(model.settings.isBinary());
    EXPECT_EQ(model.kindNames(), (std::vector<std::string>{"Custom A", "Custom B", "Linker output",
                                                           "Hex file", "Binary file", "SREC file"}));
    // A stored kind the list does not have any more is not kept.
    config.writeInt(1, "W", "Format", 7);
    // Without custom kinds the list has four entries, 0 to 3, so the stored 7 falls back to 0.
    model.fillKinds({}, &config, "W");
    EXPECT_EQ(model.settings.fileKind, 0);
}

TEST(KivLoadViewModelTest, WithoutSettingsStoreTheDefaultsStayAndTheLogSaysSo) {
    ProgramLogCapture log;
    KivLoadViewModel model;
    model.settings.fileName = "kept";
    model.readProfile(nullptr, "W");
    model.writeProfile(nullptr, "W");
    EXPECT_EQ(model.settings.fileName, "kept");
    EXPECT_TRUE(log.contains("No key to kivConfig"));
}

// Names that differ only in case are two files: the history keeps both, each as it was typed.
TEST(KivLoadViewModelTest, HistoryKeepsTenDistinctNamesWithTheirCase) {
    KivLoadViewModel model;
    // updateHistory() puts a new name in front and returns the index of the current name. The
    // eleventh name pushes out the oldest, file0, so the list runs from file10 down to file1.
    for (int i = 0; i < 11; ++i) {
        model.settings.fileName = "/p/file" + std::to_string(i) + ".elf";
        EXPECT_EQ(model.updateHistory(), 0);
    }
    ASSERT_EQ(model.history.size(), 10u);
    EXPECT_EQ(model.history.front(), "/p/file10.elf");
    EXPECT_EQ(model.history.back(), "/p/file1.elf");
    model.settings.fileName = "/p/file5.elf";
    // A name already listed stays where it is: file5 is the sixth entry, after file10 to file6.
    // The upper-case name is new and goes in front, which moves file5 to index 6 and drops file1.
    EXPECT_EQ(model.updateHistory(), 5);
    model.settings.fileName = "/P/FILE5.ELF";
    EXPECT_EQ(model.updateHistory(), 0);
    EXPECT_EQ(model.history.size(), 10u);
    EXPECT_EQ(model.history[0], "/P/FILE5.ELF");
    EXPECT_EQ(model.history[6], "/p/file5.elf");
}

TEST(KivLoadViewModelTest, ARecentFileFromAnotherFolderBecomesTheSourcePathForObjectKindsOnly) {
    KivLoadViewModel model = modelOf(Linker, true, true, true, false);
    model.settings.sourcePath = "/old";
    // The result says whether the source path changed. It does here, but not for the next file
    // from the same folder. The folder is cut off at a backslash as well as at a slash.
    EXPECT_TRUE(model.fileNameChosen("/new/dir/prog.elf"));
    EXPECT_EQ(model.settings.sourcePath, "/new/dir");
    EXPECT_FALSE(model.fileNameChosen("/new/dir/other.elf"));
    EXPECT_TRUE(model.fileNameTyped("C:\\win\\prog.axf"));
    EXPECT_EQ(model.settings.sourcePath, "C:\\win");
    // A bare name names no folder and keeps the path.
    EXPECT_FALSE(model.fileNameTyped("prog.elf"));
    EXPECT_EQ(model.settings.sourcePath, "C:\\win");
    EXPECT_EQ(model.settings.fileName, "prog.elf");

    model.settings.fileKind = Hex;
    EXPECT_FALSE(model.fileNameChosen("/elsewhere/image.hex"));
    EXPECT_EQ(model.settings.sourcePath, "C:\\win");
}

// customDefExt says whether a filter for the custom kind is passed in. filter is the part expected
// between the All files entry and the closing bar; the linker rows leave it empty and are compared
// with the object entries instead.
struct BrowseRow {
    int kind;
    const char* fileName;
    bool customDefExt;
    const char* filter;
    int index;
    const char* defaultExt;
};

TEST(KivLoadViewModelTest, BrowseFiltersAndIndexFollowTheKindAndTheCurrentExtension) {
    const std::string objects =
        "ELF file (.ELF;.AXF;.OUT)|*.elf;*.axf;*.out|COFF file (.OUT;.COF;.X)|*.out;*.cof;*.x|"
        "Borland AXE file (.AXE)|*.axe|Intel OMF file (.OMF)|*.omf|"
        "Orvane KDB or OXF file (.KDB;.OXF)|*.kdb;*.oxf|";
    const std::string all = "All files |*.*|";
    // The index counts from 1, with All files first, so the ELF entry is 2 and the KDB entry 6.
    // For linker output it is the first entry listing the current extension in whatever case: out
    // is in both the ELF and the COFF entry and gives 2. An extension in none of them, such as
    // abs, gives 1. A name without an extension counts as elf, and the dot in the folder name /w.d
    // is not taken for one.
    const BrowseRow rows[] = {
        {Linker, "", false, "", 2, "elf"},
        {Linker, "/w/a.elf", false, "", 2, "elf"},
        {Linker, "/w/a.cof", false, "", 3, "cof"},
        {Linker, "/w/a.out", false, "", 2, "out"},
        {Linker, "/w/a.axe", false, "", 4, "axe"},
        {Linker, "/w/a.oxf", false, "", 6, "oxf"},
        {Linker, "/w/a.ELF", false, "", 2, "ELF"},
        {Linker, "/w/a.abs", false, "", 1, "abs"},
        {Linker, "/w.d/a", false, "", 2, "elf"},
        {Hex, "", false, "Hex files (.hex)|*.hex|", 2, "hex"},
        {Binary, "", false, "Binary files (.bin)|*.bin|", 2, "bin"},
        {Srec, "/w/x.s19", false, "SREC files (.sre)|*.sre|", 2, "s19"},
        {Custom, "", true, "Mine (.abs)|*.abs|Orvane KivDb file (.KDB)|*.kdb|", 2, ""},
        {Custom, "", false, "Orvane KivDb file (.KDB)|*.kdb|", 1, ""},
    };
    for (const BrowseRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.fileName);
        KivLoadViewModel model = modelOf(row.kind, true, true, true, false);
        model.settings.fileName = row.fileName;
        const KivBrowseSetup setup = model.browseSetup(
            row.customDefExt ? std::optional<std::string>("Mine (.abs)|*.abs|") : std::nullopt, "/opt/kiv",
            "ARM7");
        const std::string middle = row.kind == Linker ? objects : row.filter;
        // Each entry ends in a bar, and one more bar closes the whole list.
        EXPECT_EQ(setup.filter, all + middle + "|");
        EXPECT_EQ(setup.filterIndex, row.index);
        EXPECT_EQ(setup.defaultExt, row.defaultExt);
    }
}

TEST(KivLoadViewModelTest, BrowseStartsInTheProgramFolderAndTheSelectedTargetWhenNoFileIsNamed) {
    KivLoadViewModel model = modelOf(Linker, true, true, true, false);
    // With no file named the dialog starts at a pattern: the program folder, then the target's own
    // folder if a target is selected, then *.elf for linker output. A file name in the settings is
    // used as it stands instead.
    EXPECT_EQ(model.browseSetup(std::nullopt, "/opt/kiv", "ARM7").initialName, "/opt/kiv/ARM7/*.elf");
    EXPECT_EQ(model.browseSetup(std::nullopt, "/opt/kiv", std::nullopt).initialName, "/opt/kiv/*.elf");
    model.settings.fileName = "/w/prog.elf";
    EXPECT_EQ(model.browseSetup(std::nullopt, "/opt/kiv", "ARM7").initialName, "/w/prog.elf");
}

TEST(KivLoadViewModelTest, BrowsedFileSetsNameExtensionSourcePathAndHistory) {
    KivLoadViewModel model = modelOf(Linker, true, true, true, false);
    model.settings.sourcePath = "/old";
    // The dot in the folder name is not mistaken for the start of the extension, and the result
    // again says whether the source path changed.
    EXPECT_TRUE(model.browsed("/w.v2/prog.axf"));
    EXPECT_EQ(model.settings.fileName, "/w.v2/prog.axf");
    EXPECT_EQ(model.settings.extension, "axf");
    EXPECT_EQ(model.settings.sourcePath, "/w.v2");
    EXPECT_EQ(model.history, (std::vector<std::string>{"/w.v2/prog.axf"}));
    model.settings.fileKind = Hex;
    // A hex file goes into the history just as the object file did, but leaves the source path
    // alone.
    EXPECT_FALSE(model.browsed("/x/image.hex"));
    EXPECT_EQ(model.settings.sourcePath, "/w.v2");
    EXPECT_EQ(model.history.front(), "/x/image.hex");
}

TEST(KivLoadViewModelTest, SourcePathBecomesOneItemPerElementWithRecursiveOnesMarked) {
    // A leading ! marks a folder as recursive and is not part of the text.
    auto items = KivLoadViewModel::sourcePathItems("/src;!/lib;;/more");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "/src");
    EXPECT_FALSE(items[0].recursive);
    EXPECT_EQ(items[1].text, "/lib");
    EXPECT_TRUE(items[1].recursive);
    // An empty element is an empty item and hides nothing after it.
    EXPECT_EQ(items[2].text, "");
    EXPECT_EQ(items[3].text, "/more");
    // An empty first element still counts, so this gives an empty item and then a. The empty
    // string gives no items at all rather than one empty item.
    EXPECT_EQ(KivLoadViewModel::sourcePathItems(";a").size(), 2u);
    EXPECT_TRUE(KivLoadViewModel::sourcePathItems("").empty());
}

} // namespace
