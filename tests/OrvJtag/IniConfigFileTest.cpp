/*
 * Exercises an INI file object against real files in a temporary folder, comparing the bytes on
 * disk after each kind of edit. The fixture writes a text, opens it for editing and offers a short
 * way to read a value back. Written keys carry trailing spaces as room to grow, so a test has to
 * tell an edit made in place from one that rewrites the file. The later tests cover opening and
 * sharing, links, and rewrites that fail or find no place for a temporary file.
 */
#include "OrvJtag/IniConfigFile.h"

#include "FileRightsHonoured.h"
#include "TempFolder.h"
#include "TextFiles.h"
#include "platform/MessageSink.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The form of a freshly written key line: the text, the spare spaces and a CRLF. Expected file
// contents are built with it, so they follow Slack if it changes.
std::string pad(const std::string& line) {
    return line + std::string(IniConfigFile::Slack, ' ') + "\r\n";
}

struct IniFixture : ::testing::Test {
    TempFolder folder;
    std::string path = folder.file("settings.ini");
    IniConfigFile ini;

    void openWith(const std::string& text) {
        writeFile(path, text);
        // ASSERT_EQ returns from this helper alone; the calling test carries on after a failure
        // here.
        ASSERT_EQ(ini.Open(path.c_str(), 0), 1);
    }
    std::string value(const char* section, const char* key) {
        char buffer[512] = "<none>";
        return ini.GetStringIn(section, key, buffer, sizeof buffer) ? buffer : "<none>";
    }
};

TEST_F(IniFixture, KeysWrittenWithoutPlaceKeepAlphabeticalOrderAndTheRestOfTheFile) {
    openWith("; leading comment\r\n[First]\r\nz=1\r\n\r\n[Other]\r\nkeep= me  \r\n");
    ASSERT_EQ(ini.SelectSection("Other"), 1);
    // The new section becomes the current one, so the two WriteKey calls below land in New
    // although Other was selected before.
    ASSERT_EQ(ini.AddSection("New"), 1);
    // The value is trimmed on writing and stands as "b=two" in the file.
    ASSERT_EQ(ini.WriteKey("b", "  two ", 0), 1);
    ASSERT_EQ(ini.WriteKey("a", "one", 0), 1);
    ASSERT_EQ(ini.WriteKeyIn("first", "first", "x", 1), 1);
    // Place 2 puts the key at the end of the section: "last" sorts before "z" and yet lands after
    // it. A null value writes the bare key without "=".
    ASSERT_EQ(ini.WriteKeyIn("FIRST", "last", nullptr, 2), 1);
    EXPECT_EQ(readFile(path), "; leading comment\r\n[First]\r\n" + pad("first=x") + "z=1\r\n" + pad("last") +
                                  "\r\n[Other]\r\nkeep= me  \r\n\r\n[New]\r\n" + pad("a=one") + pad("b=two"));
    // Leading spaces of a value stay, trailing ones and the padding go; a key without "=" reads empty.
    EXPECT_EQ(value("other", "keep"), " me");
    EXPECT_EQ(value("New", "B"), "two");
    EXPECT_EQ(value("First", "last"), "");
    char name[16];
    ASSERT_EQ(ini.SelectSection("First"), 1);
    EXPECT_EQ(ini.GetKeyName(2, name, sizeof name, 0), 1);
    EXPECT_STREQ(name, "last");
    // The size counts the terminator, so of the whole entry "z=1" two characters fit.
    EXPECT_EQ(ini.GetKeyName(1, name, 3, 1), 1);
    EXPECT_STREQ(name, "z=");
    EXPECT_EQ(ini.GetKeyName(3, name, sizeof name, 0), 0);
}

// The one-pass list of a section's entries gives what GetKeyName gives one index at a time, and a line
// without an end longer than any reader takes is counted, not held: it is written back whole.
TEST_F(IniFixture, TheEntriesInOnePassAreThoseOfGetKeyName) {
    // Three times the longest text a reader returns, so a copy made through such a buffer would
    // lose part of the line.
    const std::string huge(3 * IniConfigFile::MaxLineText, 'h');
    openWith("[S]\r\n  a = 1 \r\nb\r\nlonger-than-size=value\r\n\r\nafter=x\r\n[T]\r\nt=" + huge);
    for (int whole : {0, 1}) {
        ASSERT_EQ(ini.SelectSection("S"), 1);
        std::vector<std::string> one;
        // Eight bytes cut "longer-than-size" to seven characters, so the comparison also covers
        // truncated entries.
        char name[8];
        for (int i = 0; ini.GetKeyName(i, name, sizeof name, whole); ++i)
            one.emplace_back(name);
        EXPECT_EQ(ini.keyNames(whole, sizeof name), one) << whole;
    }
    ASSERT_EQ(ini.SelectSection("T"), 1);
    const std::vector<std::string> names = ini.keyNames(1, 1 << 20);
    ASSERT_EQ(names.size(), 1u);
    // A size of 1 << 20 asks for far more, but an entry is cut at MaxLineText.
    EXPECT_EQ(names[0].size(), IniConfigFile::MaxLineText);
    // An edit in another section must carry the long line over in full.
    ASSERT_EQ(ini.WriteKeyIn("S", "a", "2", 0), 1);
    EXPECT_NE(readFile(path).find("t=" + huge), std::string::npos);
}

TEST_F(IniFixture, AValueTwelveLongerFitsInPlaceThirteenLongerIsWrittenAnew) {
    openWith("[S]\r\n");
    ASSERT_EQ(ini.SelectSection("S"), 1);
    ASSERT_EQ(ini.WriteKey("k", "v", 0), 1);
    ASSERT_EQ(ini.WriteKey("z", "end", 0), 1);
    const std::string twelve = "v" + std::string(12, '2');
    // The line "k=v" was written with 12 spaces behind it. The longer value uses up all of them,
    // so the line keeps its length and "z=end" does not move.
    ASSERT_EQ(ini.WriteKey("k", twelve.c_str(), 0), 1);
    EXPECT_EQ(readFile(path), "[S]\r\nk=" + twelve + "\r\n" + pad("z=end"));
    // Going back to the short value fills the freed 12 places with spaces again.
    ASSERT_EQ(ini.WriteKey("k", "v", 0), 1);
    EXPECT_EQ(readFile(path), "[S]\r\nk=v" + std::string(12, ' ') + "\r\n" + pad("z=end"));
    const std::string thirteen = twelve + "3";
    // One character more than the line can hold: the line is replaced and gets a fresh set of
    // spare spaces.
    ASSERT_EQ(ini.WriteKey("k", thirteen.c_str(), 0), 1);
    EXPECT_EQ(readFile(path), "[S]\r\n" + pad("k=" + thirteen) + pad("z=end"));
    EXPECT_EQ(value("S", "k"), thirteen);
}

TEST_F(IniFixture, ReadingRules) {
    // The text mixes LF, CRLF and a lone CR as line ends. The blank line before "hidden" ends
    // section A for lookups, so that key is not found.
    openWith("[A]\nflag=On\r\nother=FALSE\rnum=1\nscan=12 0x1f\n\nhidden=yes\n[b]\nk\n");
    struct BoolCase {
        const char* key;
        int result, value;
    } cases[] = {{"flag", 1, 1}, {"other", 1, 0}, {"num", 0, -1}, {"hidden", 0, -1}, {"missing", 0, -1}};
    for (const BoolCase& c : cases) {
        // A failed read must leave the output alone, which the -1 shows: "num" exists, but its
        // value 1 is not accepted as a boolean.
        int out = -1;
        EXPECT_EQ(ini.GetBoolIn("a", c.key, &out), c.result) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    int first = 0, second = 0;
    EXPECT_EQ(ini.ScanValue2In("A", "scan", "%d %x", &first, &second), 1);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(second, 0x1f);
    // "On" does not match %d, so the call reports 0 even though the key exists.
    EXPECT_EQ(ini.ScanValueIn("A", "flag", "%d", &first), 0);
    EXPECT_EQ(value("B", "k"), "");
    EXPECT_EQ(value("C", "k"), "<none>");
    char line[32];
    ASSERT_EQ(ini.SetPosition(0), 1);
    ASSERT_EQ(ini.ReadLine(line, sizeof line, 1), 1);
    EXPECT_STREQ(line, "[A]\n");
}

TEST_F(IniFixture, SectionEdits) {
    openWith("[A]\r\na=1\r\n\r\n; about B\r\n[B]\r\nb=2\r\nc=3\r\n\r\n[C]\r\nc=3\r\n");
    // Deleting a section that does not exist counts as success.
    EXPECT_EQ(ini.DeleteSection("missing"), 1);
    // Clearing removes the keys but keeps the header and the blank line after it.
    ASSERT_EQ(ini.ClearSection("B"), 1);
    EXPECT_EQ(readFile(path), "[A]\r\na=1\r\n\r\n; about B\r\n[B]\r\n\r\n[C]\r\nc=3\r\n");
    // Deletion runs up to the next header, so the comment standing above [B] goes with section A.
    ASSERT_EQ(ini.DeleteSection("a"), 1);
    EXPECT_EQ(readFile(path), "[B]\r\n\r\n[C]\r\nc=3\r\n");
    EXPECT_EQ(ini.WriteKey("x", "1", 0), 0); // the deleted section was current
    ASSERT_EQ(ini.SelectSection("C"), 1);
    ASSERT_EQ(ini.DeleteKey("C"), 1);
    EXPECT_EQ(ini.DeleteKey("C"), 0);
    ASSERT_EQ(ini.WriteKey("d", "4", 0), 1);
    // The blank line behind the header of B is cut off together with C.
    ASSERT_EQ(ini.TruncateAfterSection("B"), 1);
    EXPECT_EQ(readFile(path), "[B]\r\n");
}

TEST_F(IniFixture, AppendModeWritesAtTheEndUntilItIsLocked) {
    openWith("[A]\r\nz=1\r\n");
    ASSERT_EQ(ini.SelectSection("A"), 1);
    EXPECT_EQ(ini.SetAppendMode(1), 0);
    // Appended lines go to the end without spare spaces, even though "n" sorts before "z".
    ASSERT_EQ(ini.WriteFormatted("n", "%d-%s", 7, "x"), 1);
    EXPECT_EQ(readFile(path), "[A]\r\nz=1\r\nn=7-x\r\n");
    EXPECT_EQ(ini.LockAppendMode(1), 0);
    // While locked, the call returns 0 and changes nothing. The 1 returned after unlocking is the
    // previous mode and shows that appending was still on.
    EXPECT_EQ(ini.SetAppendMode(0), 0);
    EXPECT_EQ(ini.LockAppendMode(0), 1);
    EXPECT_EQ(ini.SetAppendMode(0), 1);
}

TEST_F(IniFixture, OpenRules) {
    writeFile(path, "[A]\r\n");
    EXPECT_EQ(ini.Open(std::string(803, 'x').c_str(), 1), 0);
    ASSERT_EQ(ini.Open(path.c_str(), 1), 1);
    // An object that already has a file open refuses a second Open, even for the same path.
    EXPECT_EQ(ini.Open(path.c_str(), 1), 0);
    EXPECT_EQ(ini.WriteKeyIn("A", "k", "v", 0), 0);
    // A reader keeps writers out; a second reader is let in.
    IniConfigFile other;
    EXPECT_EQ(other.Open(path.c_str(), 0), 0);
    EXPECT_EQ(other.Open(path.c_str(), 1), 1);
    other.Close();
    ini.Close();
    ASSERT_EQ(ini.Open(path.c_str(), 0), 1);
    // An open writer shuts out readers as well as writers.
    EXPECT_EQ(other.Open(path.c_str(), 1), 0);
    ini.Close();
    EXPECT_EQ(ini.IsOpen(), 0);
    ASSERT_EQ(ini.Create(folder.file("new.ini").c_str()), 1);
    ASSERT_EQ(ini.WriteBoolIn("S", "on", 1), 1);
    EXPECT_EQ(readFile(folder.file("new.ini")), "[S]\r\n" + pad("on=yes"));
}

TEST_F(IniFixture, AFileOpenedThroughALinkIsRewrittenWhereItLies) {
    writeFile(path, "[A]\r\n");
    const std::string link = folder.file("link.ini");
    std::filesystem::create_symlink(path, link);
    ASSERT_EQ(ini.Open(link.c_str(), 0), 1);
    ASSERT_EQ(ini.WriteKeyIn("A", "k", "v", 0), 1);
    // A new file put at the link's own path would have replaced the link with a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(path), "[A]\r\n" + pad("k=v"));
    // Thirty characters exceed the spare room, which forces a second rewrite through the same open
    // object.
    ASSERT_EQ(ini.WriteKey("k", std::string(30, 'w').c_str(), 0), 1)
        << "the file is edited on after the rewrite";
    EXPECT_EQ(readFile(path), "[A]\r\n" + pad("k=" + std::string(30, 'w')));
}

// A rewrite that cannot be written must leave the file as it was. The write fails on the size limit of
// a child process, which stops root as well as any user.
TEST_F(IniFixture, AFailedRewriteLeavesTheFileWhole) {
    const std::string before = "[A]\r\n" + std::string(2000, ';') + "\r\nk=1\r\n";
    writeFile(path, before);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the size limit raises SIGXFSZ, which would kill the child. When ignored, the
        // write returns an error that the code under test can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The file is 2012 bytes long, so a full copy cannot be written within 1024.
        rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        IniConfigFile file;
        // True only if opening and selecting worked and the write itself was refused, so a setup
        // problem does not pass for the expected failure.
        const bool failed = file.Open(path.c_str(), 0) && file.SelectSection("A") &&
                            file.WriteKey("k", std::string(40, 'v').c_str(), 0) == 0;
        // Leaves without running destructors; otherwise the child would tear down the temporary
        // folder the parent still needs.
        _exit(failed ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "settings.ini"); // no temporary file left behind
}

// The folder is moved away while the file is open: the temporary file has nowhere to go.
TEST_F(IniFixture, AFolderThatTakesNoTemporaryFileIsReportedAndTheFileKept) {
    std::filesystem::create_directory(folder.file("sub"));
    path = folder.file("sub/settings.ini");
    openWith("[A]\r\n");
    // The open file survives the rename, but its old path no longer leads to a folder.
    std::filesystem::rename(folder.file("sub"), folder.file("moved"));
    std::vector<platform::MessageRequest> shown;
    auto previous = platform::setMessageSink([&](const platform::MessageRequest& r) {
        shown.push_back(r);
        return 1;
    });
    EXPECT_EQ(ini.WriteKeyIn("A", "k", "v", 0), 0);
    // Put back before the first ASSERT, which may return early and would leave a sink referring to
    // the dead local list.
    platform::setMessageSink(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Error);
    // rfind with position 0 tests for a prefix, so the rest of the message is left open.
    EXPECT_EQ(shown[0].text.rfind("Cannot establish directory for temporary files.", 0), 0u);
    EXPECT_EQ(readFile(folder.file("moved/settings.ini")), "[A]\r\n");
}

// A folder the user may not write into (mode 0555) takes no temporary file, but the file open for editing
// can still be written: the edit is made where the file stands, and nothing is reported.
TEST_F(IniFixture, AFolderTheUserCannotWriteIntoHasItsFileEditedInPlace) {
    openWith("[A]\r\n" + pad("k=1") + "[B]\r\n");
    std::vector<platform::MessageRequest> shown;
    auto previous = platform::setMessageSink([&](const platform::MessageRequest& r) {
        shown.push_back(r);
        return 1;
    });
    ::chmod(folder.path().c_str(), 0555);
    int longer = 0, removed = 0;
    {
        FileRightsHonoured asAUser;
        // The value is 39 characters longer than the old one, more than the 12 spare spaces, so
        // the line has to grow; deleting a section then makes the file shorter.
        longer = ini.WriteKeyIn("A", "k", std::string(40, 'v').c_str(), 0);
        removed = ini.DeleteSection("B");
    }
    ::chmod(folder.path().c_str(), 0700);
    platform::setMessageSink(previous);
    EXPECT_EQ(longer, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(value("A", "k"), std::string(40, 'v'));
    EXPECT_EQ(readFile(path).find("[B]"), std::string::npos) << readFile(path);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "settings.ini");
}

} // namespace
