/*
 * Checks which names the platform file helpers read, replace, write or refuse, on a temporary
 * folder that SetUp fills anew for each test. Reading, replacing, writing and C streams are tried
 * on the same set of names, and the reason for a refusal is checked along with the result. A link
 * is followed to its file and stays a link; a name that is no file is refused, unless writeThrough
 * lets a FIFO with a reader pass. Later steps build on the text that earlier ones left in
 * file.txt, so their order within a test matters.
 */
#include "platform/UserFiles.h"
#include "FileText.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A folder of names of every kind a user may give: a file, a folder, a FIFO, links to each, a link to
// nothing, a loop of links.
class UserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test looks at it.
        std::ofstream(temp.file("file.txt")) << "text";
        fs::create_directories(temp.file("folder"));
        ASSERT_EQ(::mkfifo(temp.file("fifo").c_str(), 0600), 0);
        // A relative target is resolved from the folder of the link, not from the working
        // directory, so these links hold wherever the temporary folder lies.
        fs::create_symlink("file.txt", temp.file("to-file"));
        fs::create_symlink("to-file", temp.file("to-to-file"));
        fs::create_symlink(temp.file("fifo"), temp.file("to-fifo"));
        fs::create_symlink("folder", temp.file("to-folder"));
        fs::create_symlink("gone/new.txt", temp.file("to-nothing"));
        // Making a link does not look at its target, so loop-a can be made before loop-b.
        fs::create_symlink("loop-b", temp.file("loop-a"));
        fs::create_symlink("loop-a", temp.file("loop-b"));
    }
    TempFolder temp;
};

TEST_F(UserFiles, OnlyAFileIsOpenedForReadingAndNothingWaits) {
    const struct {
        const char* name;
        const char* reason; // empty: it opens
    } cases[] = {
        {"file.txt", ""},
        {"to-to-file", ""},
        {"folder", "a folder, not a file"},
        {"fifo", "a FIFO, not a file"},
        {"to-fifo", "a FIFO, not a file"},
        {"to-folder", "a folder, not a file"},
        {"none", "No such file or directory"},
        {"loop-a", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::fileReadProblem(temp.file(c.name)), c.reason);
        std::ifstream stream;
        std::string reason;
        // Result, reason and stream must agree: true comes with an empty reason, false with the
        // same words that fileReadProblem gave.
        EXPECT_EQ(platform::openFileForReading(stream, temp.file(c.name), std::ios::binary, &reason),
                  *c.reason == '\0');
        EXPECT_EQ(reason, *c.reason == '\0' ? "" : c.reason);
        if (stream.is_open()) {
            std::string text;
            std::getline(stream, text);
            EXPECT_EQ(text, "text");
        }
    }
    EXPECT_EQ(platform::fileReadProblem("/dev/null"), "a device, not a file");
}

TEST_F(UserFiles, AFileIsReplacedWhereItsLinkLeadsAndNothingElseIsReplaced) {
    const struct {
        const char* name;
        std::string replaced; // empty: refused
    } cases[] = {
        {"file.txt", temp.file("file.txt")},
        {"to-to-file", temp.file("file.txt")},
        {"new.txt", temp.file("new.txt")},
        {"to-nothing", temp.file("gone/new.txt")},
        {"folder", ""},
        {"fifo", ""},
        {"to-fifo", ""},
        {"to-folder", ""},
        {"loop-a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        // A refusal is an empty optional; value_or turns it into the empty text that marks a
        // refusal in the table. Asking creates nothing, which the count of names at the end relies
        // on.
        EXPECT_EQ(platform::replaceableFile(temp.file(c.name), &reason).value_or(""), c.replaced);
        EXPECT_EQ(reason.empty(), !c.replaced.empty()) << reason;
    }

    // Written through two links: both stay, the file gets the text and keeps its rights.
    ::chmod(temp.file("file.txt").c_str(), 0640);
    ASSERT_TRUE(platform::replaceFileContent(temp.file("to-to-file"), "new text"));
    // A rename onto the given name would have put a plain file in place of the link.
    EXPECT_TRUE(fs::is_symlink(temp.file("to-to-file")));
    EXPECT_TRUE(fs::is_symlink(temp.file("to-file")));
    EXPECT_EQ(fileText(temp.file("file.txt")), "new text");
    // The mask leaves the nine permission bits. A newly made file would have 0644 under the usual
    // umask 022, so 0640 shows that the old rights were carried over.
    EXPECT_EQ(fs::status(temp.file("file.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const char* name : {"fifo", "to-folder"}) {
        std::string reason;
        EXPECT_FALSE(platform::replaceFileContent(temp.file(name), "x", 0666, &reason)) << name;
        EXPECT_NE(reason, "") << name;
    }
    EXPECT_EQ(fs::status(temp.file("fifo")).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_empty(temp.file("folder")));
    // Nothing is left beside the files.
    std::size_t names = 0;
    // The iterator lists links as entries of their own and does not descend, so SetUp's ten names
    // count as ten; a temporary file left behind would make eleven.
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(temp.path()))
        ++names;
    EXPECT_EQ(names, 10u);
}

TEST_F(UserFiles, AWriterGoesThroughToAFifoOnlyWhileAProgramReadsIt) {
    std::string reason;
    // A plain O_WRONLY open of a FIFO waits until a reader comes. The helper must return a
    // negative descriptor instead, or this test would hang.
    EXPECT_LT(platform::openFileForWriting(temp.file("fifo"), O_WRONLY, platform::OtherFiles::writeThrough,
                                           0666, &reason),
              0);
    EXPECT_EQ(reason, "a FIFO that no program reads");
    EXPECT_LT(platform::openFileForWriting(temp.file("folder"), O_WRONLY | O_CREAT,
                                           platform::OtherFiles::writeThrough, 0666, &reason),
              0);
    EXPECT_EQ(reason, "a folder, not a file");

    // O_NONBLOCK lets the reading end open before there is a writer, and keeps the read below from
    // waiting if nothing arrives.
    const int reader = ::open(temp.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A writer of files alone leaves the FIFO untouched, its reader never sees a writer come and go.
    EXPECT_LT(platform::openFileForWriting(temp.file("to-fifo"), O_WRONLY, platform::OtherFiles::refuse, 0666,
                                           &reason),
              0);
    EXPECT_EQ(reason, "a FIFO, not a file");
    std::ofstream through;
    ASSERT_TRUE(platform::openFileForWriting(through, temp.file("to-fifo"), std::ios::trunc,
                                             platform::OtherFiles::writeThrough));
    // Flushed at once, as the text is read while the stream is still open.
    through << "through" << std::flush;
    char got[16] = {};
    // One read gets all 7 bytes; the rest of the zeroed buffer ends the string.
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_EQ(std::string(got), "through");
    through.close();
    ::close(reader);

    // A file, through a link, emptied or appended to.
    std::ofstream file;
    ASSERT_TRUE(platform::openFileForWriting(file, temp.file("to-file"), std::ios::app,
                                             platform::OtherFiles::refuse));
    file << " more";
    file.close();
    EXPECT_EQ(fileText(temp.file("file.txt")), "text more");
    ASSERT_TRUE(platform::openFileForWriting(file, temp.file("to-file"), std::ios::trunc,
                                             platform::OtherFiles::refuse));
    file.close();
    EXPECT_EQ(fileText(temp.file("file.txt")), "");
    EXPECT_TRUE(fs::is_symlink(temp.file("to-file")));
}

// A C stream of each mode opens as the stream and descriptor helpers do: a file read, written, appended
// to or updated through its link, and nothing that is no file, at once.
TEST_F(UserFiles, AStreamOfEachModeOpensOnlyAFile) {
    std::string reason;
    // A mode each for reading, updating, writing and appending. A plain fopen of the FIFO with rb
    // would wait for a writer.
    for (const char* mode : {"rb", "r+", "w", "ab"}) {
        SCOPED_TRACE(mode);
        for (const char* name : {"fifo", "folder", "to-folder", "loop-a"}) {
            EXPECT_EQ(platform::openFileStream(temp.file(name), mode, platform::OtherFiles::refuse, &reason),
                      nullptr)
                << name;
            EXPECT_FALSE(reason.empty()) << name;
        }
    }
    EXPECT_EQ(platform::openFileStream(temp.file("fifo"), "r", platform::OtherFiles::refuse, &reason),
              nullptr);
    EXPECT_EQ(reason, "a FIFO, not a file");
    // The letter x alone is no mode, so even an ordinary file gives no stream.
    EXPECT_EQ(platform::openFileStream(temp.file("file.txt"), "x", platform::OtherFiles::refuse, &reason),
              nullptr);

    std::FILE* append = platform::openFileStream(temp.file("to-file"), "a");
    ASSERT_NE(append, nullptr);
    std::fputs(" more", append);
    std::fclose(append);
    std::FILE* update = platform::openFileStream(temp.file("to-to-file"), "r+");
    ASSERT_NE(update, nullptr);
    // r+ starts at the first byte and cuts nothing off: T replaces the t of "text more" and the
    // other 8 bytes stay.
    std::fputs("T", update);
    std::fclose(update);
    EXPECT_EQ(fileText(temp.file("file.txt")), "Text more");
    std::FILE* read = platform::openFileStream(temp.file("to-file"), "rb");
    ASSERT_NE(read, nullptr);
    char got[16] = {};
    EXPECT_EQ(std::fread(got, 1, sizeof got, read), 9u);
    std::fclose(read);
    std::FILE* empty =
        platform::openFileStream(temp.file("to-nothing"), "w", platform::OtherFiles::refuse, &reason);
    EXPECT_EQ(empty, nullptr) << "a link into a folder that is not there";
    std::FILE* made = platform::openFileStream(temp.file("made.txt"), "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    EXPECT_TRUE(fs::is_regular_file(temp.file("made.txt")));
    EXPECT_TRUE(fs::is_symlink(temp.file("to-file")));
}

} // namespace
