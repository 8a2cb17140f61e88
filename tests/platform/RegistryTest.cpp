/*
 * Checks the store behind RegistryKey, which keeps keys as folders and their values in a file
 * named "values". The fixture points the store's root variable into a temporary folder before each
 * of its tests and unsets it afterwards. Those tests work through RegistryKey::open and the key's
 * own calls, then look at the disk for modes, links and exact file text. NoticeCapture stands in
 * for the notice sink where a refusal must be reported, so its wording and count can be checked.
 * The last test parses and formats value text without a folder.
 */
#include "platform/Registry.h"
#include "FileText.h"

#include "FileRightsHonoured.h"
#include "TempFolder.h"
#include "platform/SystemNotice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

using platform::RegistryKey;
using platform::RegistryValue;

namespace {

// The store root moved into a temporary folder for one test.
class RegistryTest : public ::testing::Test {
protected:
    // Only names the root and does not make it, so the store has to create it; the test of private
    // modes relies on that.
    void SetUp() override { ::setenv(platform::REGISTRY_ROOT_VARIABLE, root().c_str(), 1); }
    void TearDown() override { ::unsetenv(platform::REGISTRY_ROOT_VARIABLE); }
    std::string root() const { return temp.file("registry"); }

    TempFolder temp;
};

// The zeroed struct makes a failed stat give 0, which equals none of the modes expected here.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type bits, so that a folder's 040700 compares equal to 0700.
    return info.st_mode & 0777;
}

TEST_F(RegistryTest, KeysAndValuesAreFoundWithoutRegardToCaseAndSurviveReopening) {
    // Without the create flag a missing key stays missing, and open gives nothing.
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Orvane Systems\\OrvTManager", false));
    auto key = RegistryKey::open("SOFTWARE\\Orvane Systems\\OrvTManager", true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->setString("FullDllPath", "/opt/x/OrvTManager.so"));
    EXPECT_TRUE(key->setDword("AutoMode", 2));
    // Tab, line end and backslash all have a meaning in the value file, so this text comes back
    // whole only if it is escaped on writing.
    EXPECT_TRUE(key->setString("Tabbed", "a\tb\\c\nd"));

    // A slash separates key names as a backslash does, and both may be mixed in one path.
    auto again = RegistryKey::open("software/ORVANE SYSTEMS\\orvtmanager", false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getString("fulldllpath"), "/opt/x/OrvTManager.so");
    EXPECT_EQ(again->getDword("AUTOMODE"), 2u);
    EXPECT_EQ(again->getString("Tabbed"), "a\tb\\c\nd");
    // A value is read only as the type it was written with.
    EXPECT_FALSE(again->getString("AutoMode"));
    // A missing number is an empty result, which a caller can tell from a stored 0.
    EXPECT_FALSE(again->getDword("Missing"));

    // Writing under another case changes the value in place: the name keeps its first spelling and
    // its position in the list.
    EXPECT_TRUE(again->setString("FULLDLLPATH", "other"));
    EXPECT_EQ(again->valueNames(), (std::vector<std::string>{"FullDllPath", "AutoMode", "Tabbed"}));
    EXPECT_TRUE(again->deleteValue("tabbed"));
    EXPECT_FALSE(again->getString("Tabbed"));
    auto parent = RegistryKey::open("SOFTWARE\\Orvane Systems", false);
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->subKeyNames(), std::vector<std::string>{"OrvTManager"});
}

TEST_F(RegistryTest, EverythingItMakesIsPrivateToTheUser) {
    auto key = RegistryKey::open("SOFTWARE\\Maker", true);
    ASSERT_TRUE(key);
    // Opening a key makes no value file, so one value is set to have a file to look at.
    ASSERT_TRUE(key->setString("v", "1"));
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(key->folder()), 0700u);
    EXPECT_EQ(modeOf(key->folder() + "/values"), 0600u);
}

TEST_F(RegistryTest, AFolderOthersCanWriteOrALinkIsNotUsed) {
    auto key = RegistryKey::open("SOFTWARE\\Maker", true);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->setString("FullDllPath", "/lib/evil.so"));
    std::string error;

    ::chmod(key->folder().c_str(), 0777);
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Maker", false, &error));
    EXPECT_NE(error.find("not private"), std::string::npos) << error;
    ::chmod(key->folder().c_str(), 0700);

    ::chmod(root().c_str(), 0770);
    // The key's own folder is private again here, so the refusal comes from the root: folders
    // above the key are checked too, and group write is enough to fail.
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Maker", false));
    ::chmod(root().c_str(), 0700);

    // A key folder replaced by a link to a folder elsewhere.
    std::string elsewhere = temp.file("elsewhere");
    ::mkdir(elsewhere.c_str(), 0700);
    // Sub keys live in a folder named "keys" inside their parent, so SOFTWARE\Linked is
    // keys/SOFTWARE/keys/Linked under the root.
    std::string keys = root() + "/keys/SOFTWARE/keys";
    ASSERT_EQ(::symlink(elsewhere.c_str(), (keys + "/Linked").c_str()), 0);
    // The link's target has mode 0700, so it is the link itself that is refused.
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Linked", false));
}

TEST_F(RegistryTest, ASubKeyIsDeletedWithItsValuesButNotWithSubKeysOfItsOwn) {
    auto store = RegistryKey::open("SOFTWARE\\Maker\\Config", true);
    ASSERT_TRUE(store);
    ASSERT_TRUE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P1", true)->setString("N", "name"));
    ASSERT_TRUE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P2\\Below", true));
    EXPECT_TRUE(store->deleteSubKey("p1")) << "found without regard to case";
    EXPECT_FALSE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P1", false));
    // Deleting counts as done when the key is absent afterwards, so a repeated call succeeds.
    EXPECT_TRUE(store->deleteSubKey("P1")) << "already gone";
    EXPECT_FALSE(store->deleteSubKey("P2"));
    EXPECT_TRUE(RegistryKey::open("SOFTWARE\\Maker\\Config\\P2\\Below", false));
    // The argument must name one direct sub key. An empty name, a dot name or a path could point
    // at another folder, and each is refused.
    for (const char* bad : {"", ".", "..", "P2/Below"})
        EXPECT_FALSE(store->deleteSubKey(bad)) << bad;
    EXPECT_EQ(store->subKeyNames(), std::vector<std::string>{"P2"});
}

// The notices of one test, in place of the program's system log.
struct NoticeCapture {
    // The sink holds a pointer to this object, so the capture must stay where it was built until
    // the destructor puts the previous sink back.
    NoticeCapture()
        : previous(platform::setNoticeSink([this](const std::string& text) { notices.push_back(text); })) {}
    // The body runs before the members are destroyed, so the sink is replaced while the notices
    // list still exists.
    ~NoticeCapture() { platform::setNoticeSink(std::move(previous)); }
    platform::NoticeSink previous;
    std::vector<std::string> notices;
};

TEST_F(RegistryTest, AValueFileThatIsNoRegularFileOfBoundedSizeIsAnEmptyKeySaidOnceAndKept) {
    const std::string big = temp.file("big");
    // Two MiB of good lines: far more than any key this store writes.
    {
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 100000; ++i)
            out << "sz\tName" << i << "\tvalue value value\n";
    }
    const auto bigSize = std::filesystem::file_size(big);
    struct Case {
        const char* what;
        // Returns 0 on success, as the system calls inside do.
        std::function<int(const std::string&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& at) { return ::mkfifo(at.c_str(), 0600); }},
        {"a link to /dev/zero", [](const std::string& at) { return ::symlink("/dev/zero", at.c_str()); }},
        {"a folder", [](const std::string& at) { return ::mkdir(at.c_str(), 0700); }},
        {"a link to a file too large",
         [&](const std::string& at) { return ::symlink(big.c_str(), at.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a key of its own. The slashes in "a link to /dev/zero" split that name
        // into nested keys, which serves as well.
        auto key = RegistryKey::open(std::string("SOFTWARE\\Maker\\") + c.what, true);
        ASSERT_TRUE(key);
        const std::string values = key->folder() + "/values";
        ASSERT_EQ(c.make(values), 0);
        struct stat before {};
        // lstat looks at the link and not at its target, so a link replaced by a plain file would
        // show below.
        ASSERT_EQ(::lstat(values.c_str(), &before), 0);

        NoticeCapture capture;
        // Name1 is a good line near the start of the large file, so finding nothing shows that not
        // even the first part of it is used.
        EXPECT_FALSE(key->getString("Name1"));
        EXPECT_TRUE(key->valueNames().empty());
        // Nothing is written over what could not be read.
        EXPECT_FALSE(key->setString("New", "1"));
        EXPECT_FALSE(key->deleteValue("Name1"));
        // Four calls on the key were refused or came back empty, yet they share one notice.
        ASSERT_EQ(capture.notices.size(), 1u) << "said once";
        EXPECT_NE(capture.notices[0].find(values), std::string::npos) << capture.notices[0];
        EXPECT_NE(capture.notices[0].find("its key is read as empty"), std::string::npos)
            << capture.notices[0];
        struct stat after {};
        ASSERT_EQ(::lstat(values.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // A write through the link would have changed the size of its target.
    EXPECT_EQ(std::filesystem::file_size(big), bigSize);
}

TEST_F(RegistryTest, AValueFileThatIsALinkIsReadAndWrittenThroughIt) {
    auto key = RegistryKey::open("SOFTWARE\\Maker", true);
    ASSERT_TRUE(key);
    const std::string target = temp.file("kept-values");
    std::ofstream(target, std::ios::binary) << "sz\tKept\tyes\n";
    const std::string values = key->folder() + "/values";
    ASSERT_EQ(::symlink(target.c_str(), values.c_str()), 0);
    EXPECT_EQ(key->getString("Kept"), "yes");
    EXPECT_TRUE(key->setString("Added", "too"));
    // Renaming a new file over the path would have turned the link into a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(values));
    EXPECT_EQ(fileText(target), "sz\tKept\tyes\nsz\tAdded\ttoo\n");
}

// A key whose folder takes no new file keeps its values by writing its file in place; one whose file
// cannot be written either says once why its settings will not be kept.
TEST_F(RegistryTest, AKeyInAFolderThatTakesNoNewFileIsWrittenInPlaceOrSaysWhyNot) {
    auto key = RegistryKey::open("SOFTWARE\\Maker", true);
    ASSERT_TRUE(key);
    // The file must exist before the folder is closed to new files, or there would be nothing to
    // write in place.
    ASSERT_TRUE(key->setString("Kept", "yes"));
    const std::string values = key->folder() + "/values";
    ::chmod(key->folder().c_str(), 0500);
    NoticeCapture capture;
    // Each starts with the value that fails its check. The checks wait until the modes are
    // restored.
    bool added = false, refused = true, refusedAgain = true;
    {
        FileRightsHonoured asAUser;
        added = key->setString("Added", "too");
        ::chmod(values.c_str(), 0400);
        // Now both ways are shut: the folder takes no new file and the file itself is read-only.
        refused = key->setString("Refused", "1");
        refusedAgain = key->setString("Refused", "2");
    }
    ::chmod(values.c_str(), 0600);
    ::chmod(key->folder().c_str(), 0700);
    EXPECT_TRUE(added);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refusedAgain);
    EXPECT_EQ(fileText(values), "sz\tKept\tyes\nsz\tAdded\ttoo\n");
    // The write in place gives no notice, and the two refusals give one between them.
    ASSERT_EQ(capture.notices.size(), 1u);
    EXPECT_EQ(capture.notices[0], "Settings file " + values + " cannot be written (the folder " +
                                      key->folder() +
                                      " takes no new file (Permission denied) and the file cannot be written "
                                      "(Permission denied)): its settings will not be kept.");
}

TEST_F(RegistryTest, BadKeyNamesAreRefused) {
    // Covers an empty path, an empty part in the middle or at the end, and dot names. The create
    // flag is set, so the refusal is due to the name and not to a missing key.
    for (const char* path : {"", "SOFTWARE\\\\Maker", "SOFTWARE\\..\\x", ".", "A\\"})
        EXPECT_FALSE(RegistryKey::open(path, true)) << path;
}

TEST(RegistryValuesTest, TheValueFileKeepsWhatItCanReadAndSkipsTheRest) {
    auto values = platform::parseRegistryValues("sz\tA\tone\r\n"
                                                "dword\tB\t4294967295\n"
                                                "dword\tC\t4294967296\n"
                                                "dword\tD\t-1\n"
                                                "sz\tE\tdangling\\\n"
                                                "sz\tF\tbad\\q\n"
                                                "bin\tG\t00\n"
                                                "sz no tabs\n"
                                                "sz\ta\tsecond A\n"
                                                "sz\t\t\n");
    // A, B and the last line, whose name and text are empty, are kept. C is one above the 32-bit
    // maximum, D has a sign, E ends in a lone backslash, F has an unknown escape, G an unknown
    // type, and "a" repeats A in another case, where the first one wins.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].text, "one");
    EXPECT_EQ(values[1].dword, 0xFFFFFFFFu);
    EXPECT_EQ(values[2].name, "");
    EXPECT_EQ(platform::parseRegistryValues(platform::formatRegistryValues(values)).size(), 3u);
}

} // namespace
