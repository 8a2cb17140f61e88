/*
 * Checks reading and writing of sectioned settings files through Profile, and the holding back of
 * writes through ProfileBatch. Outside a batch a write reaches the file at once and a read follows
 * the file as it now stands. Inside one, changes stay in memory, visible to reads, until the
 * outermost batch finishes or is destroyed. Many tests write a file byte for byte, act on it and
 * compare the whole text, so line ends, order and untouched lines count too. Failures come back as
 * return values, as problem texts or as a notice, which the Notices helper collects.
 */
#include "platform/Profile.h"
#include "FileText.h"
#include "platform/ProfileBatch.h"

#include "FileRightsHonoured.h"
#include "TempFolder.h"
#include "platform/SystemNotice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

using platform::Profile;
using platform::ProfileBatch;

namespace {

// Binary mode keeps line ends as given. The stream replaces old content and closes within the
// statement, so the next read sees the full text.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(ProfileTest, AFileThatDoesNotExistYetGivesDefaultsAndIsCreatedByAWrite) {
    TempFolder temp;
    Profile profile(temp.file("demo.ini"));
    EXPECT_EQ(profile.getString("GLOBAL", "Global.Version", "none"), "none");
    // A missing file is no error for reads: the caller's default comes back, also a negative one.
    EXPECT_EQ(profile.getInt("GLOBAL", "Global.Version", -5), -5);
    EXPECT_TRUE(profile.sectionNames().empty());

    ASSERT_TRUE(profile.writeString("GLOBAL", "Global.Version", "200"));
    EXPECT_EQ(fileText(profile.path()), "[GLOBAL]\nGlobal.Version=200\n");
    // Section and key are matched without regard to case, while the file keeps the spelling that
    // was written.
    EXPECT_EQ(profile.getInt("global", "GLOBAL.VERSION", 0), 200);
}

TEST(ProfileTest, ReadsWithoutRegardToCaseAndTheFirstMatchWins) {
    TempFolder temp;
    writeFile(temp.file("p.ini"), "; comment\n[Main]\n  Key = first value  \nkey=second\n[main]\nKey=third\n"
                                  "[Other]\nQuoted=\"a b \"\nNumber= -12abc\nWord=abc\n");
    Profile profile(temp.file("p.ini"));
    // Blanks around name and value are dropped. "key=second" and the later [main] section lose to
    // the first match.
    EXPECT_EQ(profile.getString("MAIN", "KEY", ""), "first value");
    // The quotes are removed, but the blank inside them stays; unquoted it would have been
    // trimmed.
    EXPECT_EQ(profile.getString("other", "quoted", ""), "a b ");
    // Number reading stops at the first character that does not fit: "-12abc" gives -12.
    EXPECT_EQ(profile.getInt("Other", "Number", 0), -12);
    // The default stands in for a missing key, not for a bad value: "abc" has no digits and gives
    // 0.
    EXPECT_EQ(profile.getInt("Other", "Word", 5), 0);
    EXPECT_EQ(profile.getInt("Other", "Missing", 5), 5);
    EXPECT_EQ(profile.getString("Nowhere", "Key", "dflt"), "dflt");
}

TEST(ProfileTest, AWriteChangesOneLineAndKeepsEveryOtherLine) {
    TempFolder temp;
    const std::string original =
        "; settings of the demo\r\n[A]\r\nx=1\r\n; keep me\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    writeFile(temp.file("p.ini"), original);
    Profile profile(temp.file("p.ini"));

    // The changed line takes the caller's spelling, so "y=2" becomes "Y=22", while the header
    // stays [A].
    ASSERT_TRUE(profile.writeString("a", "Y", "22"));
    EXPECT_EQ(fileText(profile.path()),
              "; settings of the demo\r\n[A]\r\nx=1\r\n; keep me\r\nY=22\r\n\r\n[B]\r\nz=3\r\n");

    // A new key goes behind the section's last key and before the blank line that sets off [B],
    // with the file's own line ends.
    ASSERT_TRUE(profile.writeString("A", "new", "v"));
    EXPECT_EQ(fileText(profile.path()),
              "; settings of the demo\r\n[A]\r\nx=1\r\n; keep me\r\nY=22\r\nnew=v\r\n\r\n[B]\r\nz=3\r\n");

    ASSERT_TRUE(profile.writeString("C", "w", "4"));
    EXPECT_EQ(profile.sectionNames(), (std::vector<std::string>{"A", "B", "C"}));
    // Keys are listed in file order and as spelled in the file.
    EXPECT_EQ(profile.keyNames("a"), (std::vector<std::string>{"x", "Y", "new"}));
}

TEST(ProfileTest, DeletesAKeyOrAWholeSection) {
    TempFolder temp;
    writeFile(temp.file("p.ini"), "[A]\nx=1\ny=2\n[B]\nz=3\n[C]\nw=4\n");
    Profile profile(temp.file("p.ini"));

    ASSERT_TRUE(profile.deleteKey("A", "X"));
    ASSERT_TRUE(profile.deleteSection("b"));
    // Deleting what is not there counts as success and changes nothing.
    ASSERT_TRUE(profile.deleteKey("Missing", "x"));
    ASSERT_TRUE(profile.deleteSection("Missing"));
    EXPECT_EQ(fileText(profile.path()), "[A]\ny=2\n[C]\nw=4\n");
}

TEST(ProfileTest, AWriteIntoAFolderThatDoesNotExistFailsAndLeavesNothing) {
    TempFolder temp;
    Profile profile(temp.file("missing/p.ini"));
    EXPECT_FALSE(profile.writeString("A", "x", "1"));
    // Neither the missing folder nor a temporary file may be left behind.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(ProfileTest, BlankSectionAndKeyNamesAreNamesLikeAnyOther) {
    TempFolder temp;
    writeFile(temp.file("p.ini"), "[]\n=v\n[ ]\n  = w\n[A]\n=a\nx=1\n");
    Profile profile(temp.file("p.ini"));
    EXPECT_EQ(profile.getString("", "", "d"), "v");
    EXPECT_EQ(profile.getString("A", "", "d"), "a");
    EXPECT_EQ(profile.getString("A", "X", "d"), "1");
    // The empty section holds just the key with the empty name, so "x" falls back to the default.
    EXPECT_EQ(profile.getString("", "x", "d"), "d");
    // "[ ]" is trimmed to the empty name, so that name is listed twice; repeated sections are not
    // merged.
    EXPECT_EQ(profile.sectionNames(), (std::vector<std::string>{"", "", "A"}));
    // One name, not two: keys come from the first section of that name, and the one under "[ ]" is
    // left out.
    EXPECT_EQ(profile.keyNames(""), (std::vector<std::string>{""}));

    ASSERT_TRUE(profile.writeString("", "", "new"));
    // An empty key removes the line "=a", not the whole section.
    ASSERT_TRUE(profile.deleteKey("A", ""));
    EXPECT_EQ(fileText(profile.path()), "[]\n=new\n[ ]\n  = w\n[A]\nx=1\n");
}

namespace {

// A burst of settings as the program's end writes them: new and changed keys, deletions of what is
// there and of what is not.
void writeBurst(Profile& profile) {
    // Spreads 20 keys over four sections; Key5, for example, goes to Window1 with the value 35.
    for (int i = 0; i < 20; ++i)
        profile.writeString("Window" + std::to_string(i % 4), "Key" + std::to_string(i),
                            std::to_string(i * 7));
    profile.writeString("a", "X", "changed");
    profile.writeString("A", "new", "v");
    profile.deleteKey("B", "z");
    profile.deleteKey("B", "missing");
    profile.deleteSection("C");
    profile.deleteSection("Missing");
    // Writes into the section deleted just above, so it has to come back with this key alone. The
    // order of the two calls matters.
    profile.writeString("C", "back", "again");
}

} // namespace

TEST(ProfileTest, ABatchWritesTheFileOnceAtItsEndWithWhatSingleWritesWouldHaveLeft) {
    TempFolder temp;
    const std::string original = "; kept\r\n[A]\r\nx=1\r\n\r\n[B]\r\nz=3\r\n[C]\r\nw=4\r\n";
    writeFile(temp.file("single.ini"), original);
    writeFile(temp.file("batch.ini"), original);
    Profile single(temp.file("single.ini"));
    // The same burst without a batch gives the text that the batch must match.
    writeBurst(single);

    Profile profile(temp.file("batch.ini"));
    {
        // The batch is written by its destructor at the end of this scope, so the checks on
        // unwritten content must stay inside.
        ProfileBatch batch(profile);
        writeBurst(profile);
        EXPECT_EQ(fileText(profile.path()), original) << "nothing is written inside the batch";
        EXPECT_EQ(profile.getString("A", "x", ""), "changed") << "reads see the batch's writes";
        EXPECT_EQ(profile.getString("B", "z", "gone"), "gone");
        // The numbers with remainder 1 when divided by 4, in the order they were written.
        EXPECT_EQ(profile.keyNames("Window1"),
                  (std::vector<std::string>{"Key1", "Key5", "Key9", "Key13", "Key17"}));
        EXPECT_EQ(profile.sectionNames(), single.sectionNames());
    }
    EXPECT_EQ(fileText(profile.path()), fileText(single.path()));
    // Counts the folder's entries; the two settings files must be the only ones.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 2)
        << "no temporary file left";
}

// Reads inside a batch follow every change at once, also where a section's name stands twice: with the
// first section of the name gone, the second is the one read and written, as a single write finds it.
TEST(ProfileTest, ABatchReadsWhatEachChangeLeavesWhereASectionNameStandsTwice) {
    TempFolder temp;
    const std::string original = "[A]\nx=1\ny=2\n\n[B]\nz=3\n[a]\nx=second\nw=4\n[C]\nv=5\n";
    writeFile(temp.file("single.ini"), original);
    writeFile(temp.file("batch.ini"), original);
    Profile single(temp.file("single.ini"));
    Profile batched(temp.file("batch.ini"));
    // One change together with the values that must be readable straight after it.
    struct Step {
        std::function<void(Profile&)> change;
        std::vector<std::pair<std::string, std::string>> reads; // section.key, value ("-": missing)
    };
    // The third step deletes the first [A], so A.x turns from "1" into "second", read from [a].
    // The fourth step then writes to that section, and the fifth removes it, after which A.x is
    // missing.
    const std::vector<Step> steps = {
        {[](Profile& p) { p.writeString("a", "new", "n"); }, {{"A.new", "n"}, {"A.x", "1"}, {"C.v", "5"}}},
        {[](Profile& p) { p.deleteKey("B", "z"); }, {{"B.z", "-"}, {"A.y", "2"}}},
        {[](Profile& p) { p.deleteSection("A"); }, {{"A.x", "second"}, {"A.w", "4"}, {"A.new", "-"}}},
        {[](Profile& p) { p.writeString("A", "x", "changed"); }, {{"A.x", "changed"}, {"C.v", "5"}}},
        {[](Profile& p) { p.deleteSection("a"); }, {{"A.x", "-"}, {"A.w", "-"}, {"C.v", "5"}}},
        {[](Profile& p) { p.writeString("D", "d", "1"); }, {{"D.d", "1"}, {"B.z", "-"}}},
    };
    ProfileBatch batch(batched);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // Both profiles get the same change, one written at once and one held in the batch, and
        // must agree after each step.
        steps[i].change(single);
        steps[i].change(batched);
        for (const auto& [place, value] : steps[i].reads) {
            // Splits at the first dot: "A.new" becomes section "A" and key "new".
            const std::string section = place.substr(0, place.find('.'));
            const std::string key = place.substr(place.find('.') + 1);
            EXPECT_EQ(batched.getString(section, key, "-"), value) << place;
            EXPECT_EQ(single.getString(section, key, "-"), value) << place;
        }
        EXPECT_EQ(batched.sectionNames(), single.sectionNames());
        for (const std::string& section : single.sectionNames())
            EXPECT_EQ(batched.keyNames(section), single.keyNames(section)) << section;
    }
    // Writes now and reports the outcome, which the destructor has no way to return.
    EXPECT_TRUE(batch.finish());
    EXPECT_EQ(fileText(batched.path()), fileText(single.path()));
}

// Names that differ only behind a zero byte are names of their own, in a batch as in the file.
TEST(ProfileTest, NamesThatDifferBehindAZeroByteAreNotTheSame) {
    TempFolder temp;
    // The length is given because a plain C string would end at the first zero byte: 4 bytes for
    // the header line and 6 for each key line make 16.
    writeFile(temp.file("p.ini"), std::string("[A]\nk\0x=1\nk\0y=2\n", 16));
    Profile profile(temp.file("p.ini"));
    EXPECT_EQ(profile.getString("A", std::string("k\0y", 3), ""), "2");
    ProfileBatch batch(profile);
    ASSERT_TRUE(profile.writeString("A", std::string("k\0y", 3), "3"));
    // Changing the second key must leave the first alone; a comparison that stopped at the zero
    // byte would take both for "k".
    EXPECT_EQ(profile.getString("A", std::string("k\0x", 3), ""), "1");
    EXPECT_EQ(profile.getString("A", std::string("k\0y", 3), ""), "3");
    EXPECT_TRUE(batch.finish());
    EXPECT_EQ(fileText(profile.path()), std::string("[A]\nk\0x=1\nk\0y=3\n", 16));
}

TEST(ProfileTest, ANestedBatchWritesOnlyWhenTheOutermostEnds) {
    TempFolder temp;
    Profile profile(temp.file("p.ini"));
    ProfileBatch outer(profile);
    {
        ProfileBatch inner(profile);
        profile.writeString("A", "x", "1");
        // An inner finish succeeds without writing, since the outer batch still holds the changes;
        // the file does not exist yet.
        EXPECT_TRUE(inner.finish());
    }
    EXPECT_FALSE(std::filesystem::exists(profile.path()));
    profile.writeString("A", "y", "2");
    EXPECT_TRUE(outer.finish());
    EXPECT_EQ(fileText(profile.path()), "[A]\nx=1\ny=2\n");
    EXPECT_TRUE(outer.finish()) << "a second finish does nothing";

    // After the batch every write goes to the file at once again; a batch without a profile holds nothing.
    ProfileBatch none(nullptr);
    profile.writeString("A", "z", "3");
    EXPECT_EQ(fileText(profile.path()), "[A]\nx=1\ny=2\nz=3\n");
    EXPECT_TRUE(none.finish());
}

TEST(ProfileTest, ABatchKeepsWhatOthersWroteMeanwhileAndTouchesNothingWithoutChanges) {
    TempFolder temp;
    writeFile(temp.file("p.ini"), "[A]\nx=1\n");
    Profile profile(temp.file("p.ini"));
    {
        ProfileBatch batch(profile);
        profile.writeString("A", "mine", "1");
        // A second Profile on the same path sees the unwritten change, so a batch belongs to the
        // file, not to one object.
        EXPECT_EQ(Profile(temp.file("p.ini")).getString("a", "MINE", ""), "1") << "the batch is the file's";
        writeFile(temp.file("p.ini"), "[A]\nx=1\n[B]\ntheirs=2\n"); // another program
    }
    // The end of the batch applies its changes to the file as it stands then. Writing back the
    // text read at the start would have lost [B].
    EXPECT_EQ(fileText(profile.path()), "[A]\nx=1\nmine=1\n[B]\ntheirs=2\n");

    const auto before = std::filesystem::last_write_time(profile.path());
    {
        ProfileBatch batch(profile);
        // Deleting a missing key is not a change, so the batch has nothing to write and the file's
        // time stays as it was.
        profile.deleteKey("A", "missing");
        profile.getString("A", "x", "");
    }
    EXPECT_EQ(std::filesystem::last_write_time(profile.path()), before);
    EXPECT_EQ(fileText(profile.path()), "[A]\nx=1\nmine=1\n[B]\ntheirs=2\n");
}

TEST(ProfileTest, ABatchThatCannotWriteItsFileSaysSo) {
    TempFolder temp;
    Profile profile(temp.file("missing/p.ini"));
    ProfileBatch batch(profile);
    // Inside a batch a write succeeds once it is held in memory, even where the folder is missing.
    // The failure shows at finish, so its result has to be checked.
    EXPECT_TRUE(profile.writeString("A", "x", "1"));
    EXPECT_EQ(profile.getString("A", "x", ""), "1");
    EXPECT_FALSE(batch.finish());
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    // After the failed finish the held value is dropped and reads follow the file again, which
    // does not exist.
    EXPECT_EQ(profile.getString("A", "x", "none"), "none");
}

TEST(ProfileTest, AFileChangedBehindItsBackIsReadAgainEvenAtTheSameSize) {
    TempFolder temp;
    const std::string path = temp.file("p.ini");
    writeFile(path, "[A]\nKey=1\n");
    Profile profile(path);
    EXPECT_EQ(profile.getString("A", "Key", ""), "1");
    // Rewritten in place at once, within the step of the file's times: its version cannot be told apart.
    writeFile(path, "[A]\nKey=2\n");
    EXPECT_EQ(profile.getString("A", "Key", ""), "2");
    // And later, after the file has settled and been read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // This read comes after the file has settled, so a kept copy could be trusted from here on.
    // The rewrite below, of the same size, must still be noticed.
    EXPECT_EQ(profile.getString("A", "Key", ""), "2");
    writeFile(path, "[A]\nKey=3\n");
    EXPECT_EQ(profile.getString("A", "Key", ""), "3");
    // A write through another Profile object must be seen by the first one as well.
    ASSERT_TRUE(Profile(path).writeString("A", "Key", "4"));
    EXPECT_EQ(profile.getString("a", "KEY", ""), "4");
    std::filesystem::remove(path);
    // Once the file is removed its old values are forgotten and the default is returned.
    EXPECT_EQ(profile.getString("A", "Key", "gone"), "gone");
}

TEST(ProfileTest, ThousandsOfKeysAreReadWithTheFirstMatchOfEach) {
    TempFolder temp;
    std::string text = "[GLOBAL]\n";
    for (int i = 0; i < 20000; ++i)
        text += "Colors.ID" + std::to_string(i) + "=c" + std::to_string(i) + "\n";
    // Late repeats, one in the same section and one in a second [global]. Neither may replace the
    // first match, and the equal key in [Other] stays apart.
    text += "colors.id5=late\n[Other]\nColors.ID5=other\n[global]\nColors.ID6=second section\n";
    writeFile(temp.file("p.ini"), text);
    Profile profile(temp.file("p.ini"));
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(profile.getString("GLOBAL", "Colors.ID" + std::to_string(i), ""), "c" + std::to_string(i));
    EXPECT_EQ(profile.getString("other", "colors.id5", ""), "other");
    // 20000 keys and the repeated "colors.id5": a repeat within the section is listed, the key in
    // the second [global] is not.
    EXPECT_EQ(profile.keyNames("GLOBAL").size(), 20001u);
}

TEST(ProfileTest, CarriageReturnsAloneEndLinesAndTheFileKeepsThemAndItsByteOrderMark) {
    TempFolder temp;
    const std::string path = temp.file("p.ini");
    writeFile(path, "\xEF\xBB\xBF[A]\rKey=1\rOther=2\r");
    Profile profile(path);
    EXPECT_EQ(profile.getString("A", "Key", ""), "1");
    EXPECT_EQ(profile.getString("A", "Other", ""), "2");
    // The byte-order mark is not taken for text before [A], and the lone carriage returns leave no
    // line unread.
    EXPECT_TRUE(profile.unreadLines().empty());
    ASSERT_TRUE(profile.writeString("A", "Key", "3"));
    // The byte-order mark stays too: a first line that begins with another one loses nothing.
    EXPECT_EQ(fileText(path), "\xEF\xBB\xBF[A]\rKey=3\rOther=2\r");
    // The first mark belongs to the file, the second to the junk line. Two writes follow, so a
    // mark lost on each rewrite would show.
    writeFile(path, "\xEF\xBB\xBF\xEF\xBB\xBFjunk\n[A]\nKey=1\n");
    ASSERT_TRUE(profile.writeString("A", "Key", "2"));
    ASSERT_TRUE(profile.writeString("A", "Key", "3"));
    EXPECT_EQ(fileText(path), "\xEF\xBB\xBF\xEF\xBB\xBFjunk\n[A]\nKey=3\n");
}

TEST(ProfileTest, LinesThatAreNeitherSectionKeyNorCommentAreNamed) {
    TempFolder temp;
    writeFile(temp.file("p.ini"),
              "; fine\n\njunk[GLOBAL]\nKey=before any section\n[GLOBAL]\nKey=1\nno equals\n"
              "  ; comment\n[x\n");
    const auto unread = Profile(temp.file("p.ini")).unreadLines();
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& line : unread)
        seen.emplace_back(line.number, line.text);
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "junk[GLOBAL]"}, {4, "Key=before any section"}, {7, "no equals"}, {9, "[x"}};
    EXPECT_EQ(seen, expected);
}

// A profile reached through a link is written where the link leads: the link stays, and so does the
// user's file's place. One that is a folder or a FIFO is named for what it is, read as empty without
// waiting, and never replaced.
TEST(ProfileTest, ALinkIsWrittenThroughAndWhatIsNoFileIsRefused) {
    TempFolder temp;
    std::filesystem::create_directories(temp.file("real"));
    writeFile(temp.file("real/user.ini"), "[GLOBAL]\nKept=1\n");
    // The target is relative, so it has to be resolved from the link's folder, not from the
    // working folder.
    std::filesystem::create_symlink("real/user.ini", temp.file("link.ini"));
    Profile linked(temp.file("link.ini"));
    EXPECT_EQ(linked.problem(), "");
    ASSERT_TRUE(linked.writeString("GLOBAL", "Added", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(temp.file("link.ini")));
    EXPECT_EQ(fileText(temp.file("real/user.ini")), "[GLOBAL]\nKept=1\nAdded=2\n");
    // Removal follows the link too: the target goes and the link stays, now leading nowhere.
    EXPECT_TRUE(linked.removeFile());
    EXPECT_TRUE(std::filesystem::is_symlink(temp.file("link.ini")));
    EXPECT_FALSE(std::filesystem::exists(temp.file("real/user.ini")));
    // A file that does not exist yet is no problem, since a write can create it.
    EXPECT_EQ(Profile(temp.file("none.ini")).problem(), "");

    std::filesystem::create_directories(temp.file("folder.ini"));
    ASSERT_EQ(::mkfifo(temp.file("fifo.ini").c_str(), 0600), 0);
    for (const auto& [name, reason] :
         {std::pair{"folder.ini", "a folder, not a file"}, std::pair{"fifo.ini", "a FIFO, not a file"}}) {
        SCOPED_TRACE(name);
        Profile profile(temp.file(name));
        EXPECT_EQ(profile.problem(), reason);
        // Opening a FIFO to read normally waits for a writer, and there is none here, so a plain
        // read would hang the test.
        EXPECT_EQ(profile.getString("GLOBAL", "Kept", "none"), "none");
        EXPECT_FALSE(profile.writeString("GLOBAL", "Kept", "1"));
        EXPECT_FALSE(profile.removeFile());
    }
    EXPECT_TRUE(std::filesystem::is_directory(temp.file("folder.ini")));
    EXPECT_EQ(std::filesystem::status(temp.file("fifo.ini")).type(), std::filesystem::file_type::fifo);
}

namespace {

// Collects notices for as long as it lives and then puts the previous sink back.
struct Notices {
    // Members are set up in the order they are declared, so said must stand before previous: the
    // list has to exist before the sink that fills it is installed.
    Notices()
        : previous(platform::setNoticeSink([this](const std::string& text) { said->push_back(text); })) {}
    // Runs before the members are destroyed, so the sink is gone before the list it writes to.
    ~Notices() { platform::setNoticeSink(std::move(previous)); }
    std::shared_ptr<std::vector<std::string>> said = std::make_shared<std::vector<std::string>>();
    platform::NoticeSink previous;
};

struct stat statusOf(const std::string& path) {
    // Zeroed first, so a failed stat gives zeros instead of random values.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

} // namespace

// A profile far larger than any this program writes is neither read nor written: its keys read as
// missing, every write fails, a batch too, and the file keeps its bytes and times. Start-up is told its
// size; the program's log hears of it once.
TEST(ProfileTest, AProfileTooLargeToKeepIsRefusedWithItsSizeAndNeverRewritten) {
    TempFolder temp;
    const std::string path = temp.file("big.ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << "[GLOBAL]\nKey=1\n";
        // Each line is 1024 bytes: 2 for the comment start, 1021 of filler and the line end. 65537
        // of them and the 15 bytes above make 67109903, just over the limit of 67108864.
        const std::string filler = "; " + std::string(1021, 'f') + "\n";
        for (int i = 0; i < 64 * 1024 + 1; ++i)
            out << filler;
    }
    const auto size = std::filesystem::file_size(path);
    const struct stat before = statusOf(path);
    // Installed before the profile is used, so that no notice is missed.
    Notices notices;
    Profile profile(path);
    EXPECT_EQ(profile.problem(),
              std::to_string(size) + " bytes, more than the 67108864 bytes a settings file may hold");
    EXPECT_EQ(profile.getString("GLOBAL", "Key", "none"), "none");
    EXPECT_TRUE(profile.sectionNames().empty());
    EXPECT_FALSE(profile.writeString("GLOBAL", "Key", "2"));
    EXPECT_FALSE(profile.deleteSection("GLOBAL"));
    // False means the settings will not be kept; for a profile that can be written the answer is
    // true.
    EXPECT_FALSE(profile.announceIfNotKept());
    {
        ProfileBatch batch(profile);
        profile.writeString("GLOBAL", "Other", "3");
        // Even with the batch holding the change, the refusal comes out at its end.
        EXPECT_FALSE(batch.finish());
    }
    const struct stat after = statusOf(path);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A file replaced by a new one of the same name would have another inode, even with equal
    // bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Several calls failed above, yet one notice is sent.
    ASSERT_EQ(notices.said->size(), 1u);
    EXPECT_EQ(notices.said->front(),
              "Settings file " + path + " is " + std::to_string(size) +
                  " bytes, more than the 67108864 bytes a settings file may hold and is "
                  "not read: the settings will not be kept.");
}

// A profile in a folder the user cannot write into keeps its settings where the file itself can be
// written: it is written in place. Where it cannot, the program is told once why its settings will not be
// kept, and what the file held stays readable.
TEST(ProfileTest, AProfileInAFolderThatTakesNoNewFileIsWrittenInPlaceOrSaysOnceWhyNot) {
    TempFolder temp;
    writeFile(temp.file("open.ini"), "[A]\nx=1\n");
    writeFile(temp.file("locked.ini"), "[A]\nx=1\n");
    ::chmod(temp.file("locked.ini").c_str(), 0444);
    ::chmod(temp.path().c_str(), 0555);
    Notices notices;
    Profile open(temp.file("open.ini"));
    Profile locked(temp.file("locked.ini"));
    // Results start as the opposite of what is expected and are checked after the folder's rights
    // are restored, so a failed check cannot leave the folder locked.
    bool written = false, batchWritten = false, lockedWritten = true, lockedAgain = true;
    bool openKept = false, lockedKept = true;
    {
        FileRightsHonoured asAUser;
        openKept = open.announceIfNotKept();
        lockedKept = locked.announceIfNotKept();
        // The folder takes no new file, so this write has to go into the existing file.
        written = open.writeString("A", "y", "2");
        {
            ProfileBatch batch(open);
            open.writeString("B", "z", "3");
            batchWritten = batch.finish();
        }
        // The file is read-only as well, so neither way is open. The second attempt must fail
        // without another notice.
        lockedWritten = locked.writeString("A", "y", "2");
        lockedAgain = locked.writeString("A", "z", "3");
    }
    ::chmod(temp.path().c_str(), 0700);
    EXPECT_TRUE(openKept);
    EXPECT_FALSE(lockedKept);
    EXPECT_TRUE(written);
    EXPECT_TRUE(batchWritten);
    // A new section is set off from the one before it by a blank line.
    EXPECT_EQ(fileText(open.path()), "[A]\nx=1\ny=2\n\n[B]\nz=3\n");
    EXPECT_FALSE(lockedWritten);
    EXPECT_FALSE(lockedAgain);
    // The failed writes leave no trace in what is read.
    EXPECT_EQ(locked.getString("A", "x", ""), "1");
    ASSERT_EQ(notices.said->size(), 1u) << "said once";
    // The notice gives both reasons, the folder's and the file's, because either one alone would
    // still have left a way to write.
    EXPECT_EQ(notices.said->front(), "Settings file " + locked.path() + " cannot be written (the folder " +
                                         temp.path().string() +
                                         " takes no new file (Permission denied) and the file cannot be "
                                         "written (Permission denied)): the settings will not be kept.");
}
