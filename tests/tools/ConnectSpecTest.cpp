/*
 * Pins down the text form of a connection specification: entries split by ';', each a key with an
 * optional '=' and comma-separated items. The low-level readers are driven together through one
 * walking helper, then the search, the adding of values and the building of a line from a link
 * object are checked against tables of input and expected text. The later tests cover the same
 * text on disk and the dash options in front of it. Tests share no state: each makes its own
 * strings, options and temporary folder, so a row can be added without regard to the others.
 */
#include "tools/Brevoc/ConnectSpec.h"
#include "FileText.h"
#include "tools/Brevoc/BuildConnectSpec.h"
#include "tools/Brevoc/ConnectOptions.h"
#include "tools/Brevoc/ConnectionFile.h"

#include "FramedPeer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace brevoc;

namespace {

// The entries a visit sees, as "key" or "key=item|item".
std::string visit(const char* line) {
    // Drives the readers as a caller must: entryKey tells whether an entry is there, entryValue
    // whether it has a list, and nextListItem and nextEntry move on until they give null. The
    // result is one string, so a table row can show both the order and the boundaries.
    std::string seen;
    std::string key;
    std::string item;
    // A key of length zero ends the walk as well as a null pointer does, so whatever stands behind
    // an empty entry is not seen.
    for (const char* entry = line; entry && entryKey(entry, key) > 0; entry = nextEntry(entry)) {
        seen += (seen.empty() ? "" : " ") + key;
        // Null means no '=' in this entry. An empty list is not null, which keeps "Shared" and
        // "Port=" apart in the result.
        if (const char* value = entryValue(entry)) {
            seen += "=";
            // The body runs at least once for a value, so "Port=" reads one empty item and adds
            // nothing behind the '='.
            for (const char* at = value; at; at = nextListItem(at)) {
                listItem(at, item);
                // Comparing with the start of the list, not testing whether the text is empty,
                // puts the '|' in the right place even if the first item is empty.
                seen += (at == value ? "" : "|") + item;
            }
        }
    }
    return seen;
}

// A link module of a given class and version.
class VersionedLink : public sim::FramedPeer {
public:
    // The version is set here because the mode of a parallel port link is derived from different
    // parameters below and from version 400.
    VersionedLink(const char* name, int version) : FramedPeer(name) { setVersion(version); }
};

} // namespace

TEST(ConnectSpecTest, EntriesKeysAndItemsAreReadAsTheGrammarSays) {
    // Blanks are dropped inside a key and in front of an item but kept inside and behind one: "P
    // ort = USB 12 " reads as key "Port" and item "USB 12 ". That kept blank is why the expected
    // text has two spaces before "Mode".
    struct Case {
        const char* line;
        const char* seen;
    } cases[] = {
        {"Emu=Strovik,WEX;Port=USB,LPT,COM", "Emu=Strovik|WEX Port=USB|LPT|COM"},
        {"P ort = USB 12 ;  Mode=  AUTO , EPP", "Port=USB 12  Mode=AUTO |EPP"},
        {"Shared;Port=USB", "Shared Port=USB"},
        {"Port=", "Port="},
        // An escaped ';' belongs to its entry; the readers keep the backslash.
        {"Port=NET a\\;b;Mode=STD", "Port=NET a\\;b Mode=STD"},
        // The visit ends at an empty entry.
        {"Emu=WEX;;Port=LPT", "Emu=WEX"},
        {";Emu=WEX", ""},
        {"Emu=WEX;   ", "Emu=WEX"},
        {"Emu=WEX\\", "Emu=WEX\\"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visit(c.line), c.seen) << c.line;

    EXPECT_EQ(nextEntry(nullptr), nullptr);
    // The backslash is the last character, so there is nothing for it to escape; the step must
    // stop at the terminator and not jump over it.
    EXPECT_EQ(nextEntry("A=1\\"), nullptr);
    // Filled beforehand, so the check below shows that a null entry empties the output and does
    // not merely leave it alone.
    std::string out = "x";
    EXPECT_EQ(entryKey(nullptr, out), 0);
    EXPECT_EQ(out, "");
    // The search for '=' ends at the ';'. Otherwise the bare key would take the value of the entry
    // behind it.
    EXPECT_EQ(entryValue("Shared;Port=USB"), nullptr);
    EXPECT_EQ(listItem(nullptr, out), 0);
}

TEST(ConnectSpecTest, KeysAndItemsOfAnyLengthAreReadWhole) {
    // Lengths far beyond ordinary keys and items, so a fixed buffer anywhere in the readers would
    // show up as a cut text or a failed match.
    std::string longKey(300, 'K');
    std::string longItem(500, 'i');
    std::string line = longKey + "=" + longItem + ",x";
    std::string out;
    // The item is followed by ",x", so the output also proves that the list is split at the comma
    // and the first match is the one returned.
    EXPECT_EQ(findEntry(line.c_str(), longKey.c_str(), "*", &out), 1);
    EXPECT_EQ(out, longItem);
    // A key that only begins like the pattern is not it.
    EXPECT_EQ(findEntry(line.c_str(), longKey.substr(0, 51).c_str(), "*", nullptr), 0);
}

TEST(ConnectSpecTest, WildcardsMatchAsTheSearchUsesThem) {
    // The pattern must cover the whole text, without regard to case: '?' needs exactly one
    // character, '*' takes the rest, even nothing. Matching ends at the '*', so "AB*junk" accepts
    // "ab" and the junk is not compared. A backslash makes the next character literal: "A\*B" fits
    // "A*B" but not "AxB".
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"LPT1", "LPT?", true}, {"LPT12", "LPT?", false}, {"LPT12", "LPT*", true},  {"lpt1", "LPT1", true},
        {"LPT", "LPT*", true},  {"LPT", "LPT?", false},   {"USB", "*", true},       {"", "*", true},
        {"", "", true},         {"A*B", "A\\*B", true},   {"AxB", "A\\*B", false},  {"A?", "A\\?", true},
        {"AB", "A\\?", false},  {"ab", "AB*junk", true},  {"USB 12", "USB", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    // Null on either side is no match, even against "*", which does accept an empty text.
    EXPECT_FALSE(wildcardMatch(nullptr, "*"));
    EXPECT_FALSE(wildcardMatch("x", nullptr));
}

TEST(ConnectSpecTest, FindEntryGivesTheFirstMatchingItem) {
    // The output is the item as the line spells it, not the pattern: "wex" finds "WEX". A bare key
    // matches "*" or a null value with an empty item, but not a definite value such as "1". When
    // the first entry of a key has no fitting item the search goes on, so "Port=COM1;Port=LPT1"
    // with "LPT*" gives LPT1.
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        int result;
        const char* out;
    } cases[] = {
        {"Emu=Strovik,WEX;Port=USB", "Emu", "wex", 1, "WEX"},
        {"Emu=Strovik,WEX;Port=USB", "USB*", "wex", 0, "-"},
        {"Shared;Port=USB", "Shared", "*", 1, ""},
        {"Shared;Port=USB", "Shared", "1", 0, "-"},
        {"Shared;Port=USB", "Shared", nullptr, 1, ""},
        {"Port=LPT1", "Port", "LPT?", 1, "LPT1"},
        {"Port=LPT12", "Port", "LPT?", 0, "-"},
        {"Port=LPT12", "Port", "LPT*", 1, "LPT12"},
        {"P ort=USB", "Port", "USB", 1, "USB"},
        {"Port=", "Port", "*", 1, ""},
        {"Port=COM1;Port=LPT1", "port", "LPT*", 1, "LPT1"},
        {"Emu=WEX;;Port=LPT1", "Port", "*", 0, "-"},
        {"Port=NET a\\;b", "Port", "NET*", 1, "NET a\\;b"},
    };
    for (const Case& c : cases) {
        // A marker that no row finds as an item. Rows with result 0 expect it back, which shows
        // that a failed search leaves the output untouched.
        std::string out = "-";
        EXPECT_EQ(findEntry(c.line, c.key, c.value, &out), c.result) << c.line << " " << c.key;
        EXPECT_EQ(out, c.out) << c.line << " " << c.key;
    }
    // Both a null line and a null output are accepted; callers that only want a yes or no pass no
    // output.
    EXPECT_EQ(findEntry(nullptr, "Emu", "*", nullptr), 0);
}

TEST(ConnectSpecTest, AddValueGrowsTheFirstEntryOrAppendsOne) {
    // Only the first entry with the key is looked at: adding LPT to "Port=COM;Port=LPT" gives
    // "Port=COM,LPT;Port=LPT", although a later entry holds it already. An item already in that
    // first entry is not added twice. A closing ';' is used as the separator instead of being
    // doubled, and a line of blanks counts as empty.
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        const char* result;
    } cases[] = {
        {"Port=USB", "Port", "LPT,COM", "Port=USB,LPT,COM"},
        {"Port=USB,LPT", "Port", "USB", "Port=USB,LPT"},
        {"", "Emu", "Strovik", "Emu=Strovik"},
        {"   ", "Emu", "Strovik", "Emu=Strovik"},
        {"Port=", "Port", "USB", "Port=USB"},
        {"Emu=WEX;Port=", "Port", "USB", "Emu=WEX;Port=USB"},
        {"Port=COM;Mode=STD", "Port", "LPT", "Port=COM,LPT;Mode=STD"},
        {"Port=COM;Port=LPT", "Port", "LPT", "Port=COM,LPT;Port=LPT"},
        {"Emu=WEX", "Port", "LPT", "Emu=WEX;Port=LPT"},
        {"Emu=WEX;", "Port", "LPT", "Emu=WEX;Port=LPT"},
        {"Emu=WEX;NoShared", "Port", "LPT,COM", "Emu=WEX;NoShared;Port=LPT,COM"},
        // A bare key takes the value; an entry added where the visit stops stays visible to it.
        {"Shared", "Shared", "1", "Shared=1"},
        {"Emu=WEX;;junk", "Port", "LPT", "Emu=WEX;Port=LPT;;junk"},
    };
    for (const Case& c : cases) {
        // addValue edits its argument in place, so each row works on a copy and the input stays
        // available for the failure message.
        std::string line = c.line;
        addValue(line, c.key, c.value);
        EXPECT_EQ(line, c.result) << c.line << " + " << c.key << "=" << c.value;
    }
}

TEST(ConnectSpecTest, TheSpecificationOfALinkFollowsItsClass) {
    // For PPORT below version 400 the mode comes from "epp" (0 STD, 1 EPP, 2 AUTO,STD, 3 AUTO,EPP)
    // and "mode" is ignored; version 400 takes "mode" and ignores "epp". Network classes join ip
    // and port with a colon. The CTemmis row shows a class that yields the emulator alone, even
    // though it has a port.
    struct Case {
        const char* name;
        int version;
        std::vector<std::pair<const char*, const char*>> parameters;
        const char* connectLine;
    } cases[] = {
        {"PPORT", 399, {{"port", "1"}, {"epp", "1"}}, "Emu=Strovik;Port=LPT1;Mode=EPP"},
        {"PPORT", 399, {{"port", "2"}, {"epp", "2"}}, "Emu=Strovik;Port=LPT2;Mode=AUTO,STD"},
        {"PPORT", 399, {{"port", "1"}, {"epp", "3"}}, "Emu=Strovik;Port=LPT1;Mode=AUTO,EPP"},
        {"PPORT", 399, {{"port", "1"}, {"epp", "0"}, {"mode", "EPP"}}, "Emu=Strovik;Port=LPT1;Mode=STD"},
        {"PPORT", 400, {{"port", "3"}, {"epp", "1"}, {"mode", "BDIR"}}, "Emu=Strovik;Port=LPT3;Mode=BDIR"},
        {"SPORT", 100, {{"port", "2"}, {"baud", "115200"}}, "Emu=Strovik;Port=COM2;Baud=115200"},
        {"CGarnel", 100, {{"ip", "10.0.0.5"}, {"port", "5000"}}, "Emu=Strovik;Port=NET 10.0.0.5:5000"},
        {"CWilbex", 100, {{"ip", "host"}, {"port", "2000"}}, "Emu=Strovik;Port=NET host:2000"},
        {"OrvComUSB", 210, {}, "Emu=Strovik;Port=USB 1234"},
        {"CFandor", 100, {}, "Emu=Strovik;Port=RLinkUSB"},
        {"CTemmis", 100, {{"port", "1"}}, "Emu=Strovik"},
    };
    for (const Case& c : cases) {
        VersionedLink link(c.name, c.version);
        // Set for all rows, but it appears only in the OrvComUSB line, where the product text
        // names the device.
        link.setProduct("1234");
        for (const auto& [name, value] : c.parameters)
            link.setParameter(name, value);
        EXPECT_EQ(buildConnectSpec(&link, "Strovik"), c.connectLine) << c.name << " " << c.version;
    }
    // No link gives an empty line, not one with the emulator alone.
    EXPECT_EQ(buildConnectSpec(nullptr, "Strovik"), "");
}

TEST(ConnectSpecTest, TheSpecificationFileGivesItsFirstLineWithText) {
    TempFolder temp;
    // A first line of blanks, or of blanks before a note, is passed over, while an entirely empty
    // line or a note in the first column ends the reading with no text. Notes at the end of a line
    // go together with the blanks before them, and a carriage return counts as part of the line
    // end.
    struct Case {
        const char* content;
        const char* connectLine;
    } cases[] = {
        {"   \nEmu=Strovik;Port=USB 12 // old\n", "Emu=Strovik;Port=USB 12"},
        {"Emu=Strovik;Port=USB 12\r\nEmu=WEX\r\n", "Emu=Strovik;Port=USB 12"},
        {"  // a note\nEmu=WEX\n", "Emu=WEX"},
        {"// a note\nEmu=WEX\n", ""},
        {"\nEmu=WEX\n", ""},
        {"\r\nEmu=WEX\n", ""},
        {"", ""},
        {"-nogui;Emu=WEX;Port=COM1\n", "-nogui;Emu=WEX;Port=COM1"},
        {"Emu=WEX", "Emu=WEX"},
    };
    for (const Case& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, so the content is flushed
        // and closed before the read. Opening it also truncates what the previous row left.
        std::ofstream(temp.file("connection.ini"), std::ios::binary) << c.content;
        ConnectionFileContent read = readConnectionFile(temp.file("connection.ini"));
        // Being opened and having a specification are separate results: an empty file is opened,
        // has no text and is no error.
        EXPECT_TRUE(read.opened);
        EXPECT_EQ(read.specification, c.connectLine) << c.content;
        EXPECT_EQ(read.error, "");
    }
    EXPECT_FALSE(readConnectionFile(temp.file("missing.ini")).opened);
}

TEST(ConnectSpecTest, ASpecificationFileLineTooLongIsRefusedNotCut) {
    TempFolder temp;
    // "Emu=WEX;Port=" has 13 characters, so the line comes to exactly MAX_SPEC_FILE_LINE, the
    // longest that is accepted; the newline is not counted.
    std::string fits = "Emu=WEX;Port=" + std::string(MAX_SPEC_FILE_LINE - 13, 'x');
    std::ofstream(temp.file("fits.ini"), std::ios::binary) << fits << "\n";
    EXPECT_EQ(readConnectionFile(temp.file("fits.ini")).specification, fits);

    // One character more than fits: 400 against a limit of 399. The specification must come back
    // empty, since a cut line could name another port than the one meant.
    std::ofstream(temp.file("long.ini"), std::ios::binary) << fits << "y\n";
    ConnectionFileContent read = readConnectionFile(temp.file("long.ini"));
    EXPECT_EQ(read.specification, "");
    EXPECT_NE(read.error.find("too long (400 characters, at most 399)"), std::string::npos) << read.error;

    // A line without an end is counted, never held whole.
    {
        // The inner block closes the stream before the read. Sixteen blocks of 1 << 20 characters
        // make the 16777216 that the error text must report.
        std::ofstream endless(temp.file("endless.ini"), std::ios::binary);
        const std::string block(1 << 20, 'z');
        for (int i = 0; i < 16; ++i)
            endless << block;
    }
    read = readConnectionFile(temp.file("endless.ini"));
    EXPECT_EQ(read.specification, "");
    EXPECT_NE(read.error.find("too long (16777216 characters, at most 399)"), std::string::npos)
        << read.error;
}

// A FIFO would block the search until something wrote to it, a device would feed it without end.
TEST(ConnectSpecTest, ASpecificationFileThatIsNotARegularFileIsNotRead) {
    TempFolder temp;
    ASSERT_EQ(::mkfifo(temp.file("fifo.ini").c_str(), 0600), 0);
    // The link itself is harmless to look at; the check has to follow it to the device behind it.
    std::filesystem::create_symlink("/dev/zero", temp.file("zero.ini"));
    for (const char* name : {"fifo.ini", "zero.ini"}) {
        EXPECT_FALSE(readConnectionFile(temp.file(name)).opened) << name;
        ConnectOptions options;
        // The option reader opens the file by a call of its own, so it needs the same refusal as
        // the specification reader.
        EXPECT_FALSE(readConnectionFileOptions(temp.file(name), options)) << name;
    }
}

TEST(ConnectSpecTest, OptionsStandAnywhereInTheFilesFirstLineAndTheFileIsWrittenBackAsOneLine) {
    TempFolder temp;
    std::string path = temp.file("connection.ini");
    // "x-auto" still sets the option, since the text is searched and not split into entries.
    // "-only" stands in the second line and must have no effect.
    std::ofstream(path, std::ios::binary) << "Emu=WEX;x-auto -nogui\n-only\n";
    ConnectOptions options;
    EXPECT_TRUE(readConnectionFileOptions(path, options));
    EXPECT_TRUE(options.automatic);
    EXPECT_TRUE(options.noGui);
    EXPECT_FALSE(options.only);
    EXPECT_FALSE(options.manual);
    EXPECT_FALSE(readConnectionFileOptions(temp.file("missing.ini"), options));

    // The path still holds the two lines from above, so the next check also shows that writing
    // replaces the content and ends it with one newline.
    ASSERT_TRUE(writeConnectionFile(path, "Emu=Strovik;Port=USB 12"));
    EXPECT_EQ(fileText(path), "Emu=Strovik;Port=USB 12\n");
    // Missing folders are not created; the failure is reported to the caller.
    EXPECT_FALSE(writeConnectionFile(temp.file("no/such/folder.ini"), "x"));
    // Written through a temporary file: a FIFO in its place is not written to, and stays.
    ASSERT_EQ(::mkfifo(temp.file("pipe.ini").c_str(), 0600), 0);
    EXPECT_FALSE(writeConnectionFile(temp.file("pipe.ini"), "x"));
    EXPECT_TRUE(std::filesystem::exists(temp.file("pipe.ini")));
}

TEST(ConnectOptionsTest, OptionsAreTakenFromTheFrontOfTheChoices) {
    // Taking stops at the first entry without a leading dash, so "-nogui" behind "Emu=WEX" stays
    // in the rest. Names match by their beginning and without regard to case, and an unknown dash
    // entry is dropped. For "-protocol" a missing, zero or negative number gives 1280, 9000 is
    // held to 4096 and 2048 is kept; without the option the size stays 0.
    struct Case {
        const char* choices;
        const char* rest;
        bool only, automatic, manual, noGui;
        int buffer;
    } cases[] = {
        {"-nogui;-only;Emu=Strovik;Port=USB", "Emu=Strovik;Port=USB", true, false, false, true, 0},
        {"-onlyX;Emu=WEX", "Emu=WEX", true, false, false, false, 0},
        {"-AUTO;-Manual", "", false, true, true, false, 0},
        {"-protocol=-5;Emu=WEX", "Emu=WEX", false, false, false, false, 1280},
        {"-protocol;Emu=WEX", "Emu=WEX", false, false, false, false, 1280},
        {"-protocol=9000;Emu=WEX", "Emu=WEX", false, false, false, false, 4096},
        {"-protocol=2048", "", false, false, false, false, 2048},
        {"-protocol=0", "", false, false, false, false, 1280},
        {"-unknown;-nogui;Emu=WEX", "Emu=WEX", false, false, false, true, 0},
        {"Emu=WEX;-nogui", "Emu=WEX;-nogui", false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        // New for each row, so an option set by one row cannot show up in the next.
        ConnectOptions options;
        EXPECT_EQ(takeOptions(c.choices, options), c.rest) << c.choices;
        EXPECT_EQ(options.only, c.only) << c.choices;
        EXPECT_EQ(options.automatic, c.automatic) << c.choices;
        EXPECT_EQ(options.manual, c.manual) << c.choices;
        EXPECT_EQ(options.noGui, c.noGui) << c.choices;
        EXPECT_EQ(options.bufferSize, c.buffer) << c.choices;
    }
}

TEST(ConnectOptionsTest, ChoicesAreCompletedInOrder) {
    // What is present stays as it is and the gaps are appended behind it, each depending on what
    // is known by then: Strovik alone gets USB and no Mode, while with Port=LPT it gets the three
    // modes. "Port=COM1" has its Emu entry added after the port.
    struct Case {
        const char* choices;
        const char* completed;
    } cases[] = {
        {"", "Emu=Strovik,WEX;Port=USB,LPT,COM;Mode=AUTO,EPP,BDIR;KivServer=127.0.0.1:2000"},
        {"Emu=WEX;NoShared", "Emu=WEX;NoShared;Port=LPT,COM;Mode=STD"},
        {"Emu=Strovik", "Emu=Strovik;Port=USB"},
        {"Emu=Strovik;Port=LPT", "Emu=Strovik;Port=LPT;Mode=AUTO,EPP,BDIR"},
        {"Emu=RLink", "Emu=RLink;Port=RLinkUSB"},
        {"Emu=SB-USB2", "Emu=SB-USB2;Port=NET"},
        {"Emu=QVTnet", "Emu=QVTnet;Mode=STD"},
        {"Emu=Strovik,QVTnet;Port=LPT,USB;Mode=AUTO,EPP", "Emu=Strovik,QVTnet;Port=LPT,USB;Mode=AUTO,EPP"},
        {"Port=COM1", "Port=COM1;Emu=Strovik,WEX"},
    };
    for (const Case& c : cases) {
        std::string choices = c.choices;
        // The second argument is true only for the empty row, the one that also receives the
        // KivServer entry.
        completeChoices(choices, choices.empty());
        EXPECT_EQ(choices, c.completed) << c.choices;
    }
}
