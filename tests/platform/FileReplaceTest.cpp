/*
 * Checks that replacing a file's content is all or nothing: afterwards the file holds either the
 * whole new text or the old one, and no temporary file stays behind. Each test builds its files in
 * a folder of its own, calls replaceFileContent, and then looks at content, mode and the number of
 * folder entries. Failures are provoked with real means of the system: a file size limit, special
 * files, broken links and permission bits. The reason text is checked as well as the result.
 */
#include "FileText.h"
#include "platform/UserFiles.h"

#include "FileRightsHonoured.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes beyond this many bytes fail in this process for as long as it lives, as on a full disk.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is set, because the default action of SIGXFSZ ends
    // the process; ignored, it leaves the write to fail with an error.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        // The handler comes back after the limit, so no write can meet the limit with the default
        // action in force.
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit before_{};
    void (*previous_)(int) = nullptr;
};

TEST(FileReplaceTest, AFileIsReplacedWholeAndKeepsItsMode) {
    TempFolder temp;
    const std::string path = temp.file("connection.ini");
    ASSERT_TRUE(platform::replaceFileContent(path, "first\n", 0600));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::chmod(path.c_str(), 0640);
    // No mode is passed, and the file must keep the 0640 it was just given rather than go back to
    // 0600 or a default.
    ASSERT_TRUE(platform::replaceFileContent(path, "second\n"));
    EXPECT_EQ(fileText(path), "second\n");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Counts the folder's entries: 1 is the file itself, so a forgotten temporary file would make
    // it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1) << "no temporary left";
}

TEST(FileReplaceTest, AFailedWriteLeavesTheFileAsItWas) {
    TempFolder temp;
    const std::string path = temp.file("connection.ini");
    std::ofstream(path, std::ios::binary) << "the user's own line\n";
    std::string why;
    {
        // Eight bytes fit and the text has 100, so the write fails after it could have begun. The
        // block ends before the checks, which lifts the limit for everything after it.
        FileSizeLimit limit(8);
        EXPECT_FALSE(platform::replaceFileContent(path, std::string(100, 'x'), 0666, &why));
    }
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(fileText(path), "the user's own line\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1) << "no temporary left";
}

TEST(FileReplaceTest, ALinkIsWrittenThroughAndWhatIsNoFileIsNotReplaced) {
    TempFolder temp;
    const std::string target = temp.file("kept.ini");
    std::ofstream(target) << "old\n";
    const std::string link = temp.file("link.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(platform::replaceFileContent(link, "new\n"));
    // Replacing the name itself would have put a plain file where the link was and left the target
    // with its old text.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(fileText(target), "new\n");

    const std::string fifo = temp.file("pipe.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link into a folder that is not there cannot be written through either.
    const std::string dangling = temp.file("dangling.ini");
    ASSERT_EQ(::symlink(temp.file("nowhere/x").c_str(), dangling.c_str()), 0);
    // An empty reason in a case means that the wording is left open and only some text is
    // required; the other two must match exactly.
    struct Case {
        std::string path;
        std::string why;
    } cases[] = {{fifo, platform::notAFileReason(S_IFIFO)},
                 {temp.path().string(), platform::notAFileReason(S_IFDIR)},
                 {dangling, ""}};
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(platform::replaceFileContent(c.path, "x", 0666, &why)) << c.path;
        if (!c.why.empty())
            EXPECT_EQ(why, c.why) << c.path;
        else
            EXPECT_FALSE(why.empty()) << c.path;
    }
    struct stat info {};
    // Uses lstat to look at the name itself: the pipe must still be there and not have been
    // swapped for a file.
    EXPECT_TRUE(::lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

// A folder that takes no new name (mode 0555) still holds files the user may write: such a file is
// written where it stands, whole, with its rights; a file that cannot be written either, or one that is
// not there yet, fails with words that name the folder.
TEST(FileReplaceTest, AFolderThatTakesNoNewFileHasItsFileWrittenInPlace) {
    TempFolder temp;
    const std::string kept = temp.file("kept.ini");
    const std::string locked = temp.file("locked.ini");
    // The files are written before the modes are set, since a folder with 0555 would refuse to
    // create them.
    std::ofstream(kept, std::ios::binary) << "an earlier and longer text\n";
    std::ofstream(locked, std::ios::binary) << "locked\n";
    ::chmod(kept.c_str(), 0640);
    ::chmod(locked.c_str(), 0444);
    ::chmod(temp.path().c_str(), 0555);
    // Outcomes are gathered here while the folder is locked and judged after its mode is restored.
    struct Result {
        bool written = false;
        std::string why;
    } longer, shorter, refused, missing;
    {
        // Mode bits do not hold root back, so the refusals expected below need a process that is
        // bound by them while these four calls run.
        FileRightsHonoured asAUser;
        // First from 27 bytes down to 4, then from 4 up to 5001, so writing in place has to cope
        // with both a shrinking and a growing file.
        shorter.written = platform::replaceFileContent(kept, "new\n", 0666, &shorter.why);
        longer.written = platform::replaceFileContent(kept, std::string(5000, 'x') + "\n", 0666, &longer.why);
        refused.written = platform::replaceFileContent(locked, "x\n", 0666, &refused.why);
        missing.written = platform::replaceFileContent(temp.file("new.ini"), "x\n", 0666, &missing.why);
    }
    ::chmod(temp.path().c_str(), 0700);
    EXPECT_TRUE(shorter.written) << shorter.why;
    EXPECT_TRUE(longer.written) << longer.why;
    EXPECT_EQ(fileText(kept), std::string(5000, 'x') + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_FALSE(refused.written);
    // Two causes are named because two ways were tried, the new file and then the old one in
    // place. The missing file below has no second way, so its text stops after the first.
    EXPECT_EQ(refused.why, "the folder " + temp.path().string() +
                               " takes no new file (Permission denied) and the file cannot be written "
                               "(Permission denied)");
    EXPECT_EQ(fileText(locked), "locked\n");
    EXPECT_FALSE(missing.written);
    EXPECT_EQ(missing.why, "the folder " + temp.path().string() + " takes no new file (Permission denied)");
    // The two are kept.ini and locked.ini; the refused new.ini must not have been created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 2) << "nothing else made";
}

} // namespace
