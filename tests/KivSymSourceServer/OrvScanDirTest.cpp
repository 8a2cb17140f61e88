// The recursive directory scanner over temporary trees.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KivSymSourceServer/OrvScanDir.h"
#include "TempFolder.h"

namespace {

// Records every callback as "file <dir>|<name>" or "dir <path>", relative to the tree; stops on the
// names it is told to.
class RecordingScan : public OrvScanDir {
public:
    // The root must have no trailing separator: its length is cut off the reported paths, so
    // "/tmp/t/a" under the root "/tmp/t" is recorded as "/a" and the root itself as an empty
    // string.
    explicit RecordingScan(std::string root) : root_(std::move(root)) {}
    std::uint32_t found(const char* path, const char* name) override {
        const std::string where = std::string(path).substr(root_.size());
        // A null name marks a folder about to be entered, a set name a file in that folder.
        seen.push_back(name ? "file " + where + "|" + name : "dir " + where);
        // start() hands a file's non-zero result back to its caller, so 7 can be told from the 0
        // of a scan that ran to its end.
        if (name != nullptr && stopAtFile == name)
            return 7;
        // For a folder a non-zero result does not end the whole scan: the folder is not entered
        // and its parent's later entries are dropped, while start() still gives 0.
        if (name == nullptr && where == skipDir)
            return 1;
        return 0;
    }
    std::vector<std::string> seen;
    std::string stopAtFile;
    std::string skipDir;

private:
    std::string root_;
};

class OrvScanDirTest : public testing::Test {
protected:
    void SetUp() override {
        // The dot file and the dot folder are a pair, since the file is reported and the folder is
        // not. Main.C and main.c lie in two folders so that a search has to choose.
        for (const char* file : {"top.c", ".hidden.c", "a/one.c", "a/deep/Main.C", "b/main.c", "b/two.c",
                                 ".git/inside.c", "c/three.c"})
            make(file);
    }
    void make(const std::string& relative) {
        const std::filesystem::path path = folder.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    std::vector<std::string> scan(const std::string& start, std::uint32_t depth,
                                  RecordingScan* scanner = nullptr) {
        RecordingScan own(root());
        RecordingScan& used = scanner ? *scanner : own;
        used.start(start.c_str(), depth);
        return used.seen;
    }
    std::string root() const { return folder.path().string(); }

    TempFolder folder;
};

TEST_F(OrvScanDirTest, DepthDotFoldersAndTrailingSeparators) {
    // Depth 0 takes the root's own files and does not even report its folders. The order is that
    // of the sorted names, with the dot before the letters.
    const std::vector<std::string> depth0 = {"file |.hidden.c", "file |top.c"};
    EXPECT_EQ(scan(root(), 0), depth0);
    EXPECT_EQ(scan(root() + "/", 0), depth0);
    EXPECT_EQ(scan(root() + "\\", 0), depth0);
    // Files and folders are sorted together, so top.c follows the contents of c. At depth 1 the
    // folder a is entered, but a/deep is not reported.
    EXPECT_EQ(scan(root(), 1), (std::vector<std::string>{"file |.hidden.c", "dir /a", "file /a|one.c",
                                                         "dir /b", "file /b|main.c", "file /b|two.c",
                                                         "dir /c", "file /c|three.c", "file |top.c"}));
    const auto all = scan(root(), 5);
    EXPECT_NE(std::find(all.begin(), all.end(), "file /a/deep|Main.C"), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), "dir /.git"), all.end());
}

TEST_F(OrvScanDirTest, CallbacksStopTheScanOrTheParentsLaterEntries) {
    RecordingScan stopping(root());
    // The recorder compares case exactly, so a/deep/Main.C is passed by and the scan stops in b,
    // where getPath() stays afterwards.
    stopping.stopAtFile = "main.c";
    EXPECT_EQ(stopping.start(root().c_str(), 9), 7u);
    EXPECT_EQ(stopping.getPath(), root() + "/b");
    EXPECT_EQ(stopping.seen.back(), "file /b|main.c");

    RecordingScan skipping(root());
    skipping.skipDir = "/b";
    EXPECT_EQ(skipping.start(root().c_str(), 9), 0u);
    // b is not entered, and c and top.c after it in the same folder are not visited.
    EXPECT_EQ(skipping.seen, (std::vector<std::string>{"file |.hidden.c", "dir /a", "dir /a/deep",
                                                       "file /a/deep|Main.C", "file /a|one.c", "dir /b"}));
    EXPECT_EQ(scan(root() + "/missing", 3), std::vector<std::string>{});
}

TEST_F(OrvScanDirTest, FindRecursiveIgnoresCaseAndKeepsTheNameAsGiven) {
    // The trailing separator must not be doubled in the result, which also carries the requested
    // main.c although the file on disk is Main.C.
    std::string directory = root() + "/";
    ASSERT_TRUE(OrvScanDir::findRecursive(directory, "main.c"));
    EXPECT_EQ(directory, root() + "/a/deep/main.c"); // a comes before b
    // A failed search has to leave the caller's string as it was.
    directory = root();
    EXPECT_FALSE(OrvScanDir::findRecursive(directory, "absent.c"));
    EXPECT_EQ(directory, root());
    EXPECT_FALSE(OrvScanDir::findRecursive(directory, "inside.c")); // only in a dot folder
}

TEST_F(OrvScanDirTest, LinksThatLoopAndLongPathsEnd) {
    // Followed blindly, this link would lead through a/loop/a/loop and so on up to depth 1000,
    // reporting top.c again on the way.
    std::filesystem::create_directory_symlink(folder.path(), folder.path() / "a" / "loop");
    std::filesystem::create_directory_symlink(folder.path() / "nowhere", folder.path() / "dangling");
    const auto all = scan(root(), 1000);
    EXPECT_EQ(std::count(all.begin(), all.end(), "file |top.c"), 1);
    EXPECT_EQ(std::find(all.begin(), all.end(), "dir /a/loop"), all.end());

    std::filesystem::path deep = folder.path();
    // Thirty names of 27 or 28 characters with their separators add 860 characters to the root,
    // well over the 260 checked below.
    for (int i = 0; i < 30; ++i)
        deep /= "a_rather_long_folder_name_" + std::to_string(i);
    std::filesystem::create_directories(deep);
    std::ofstream(deep / "far.c") << "x";
    ASSERT_GT(deep.string().size(), 260u);
    std::string directory = root();
    ASSERT_TRUE(OrvScanDir::findRecursive(directory, "FAR.C"));
    EXPECT_EQ(directory, deep.string() + "/FAR.C");
}

} // namespace
