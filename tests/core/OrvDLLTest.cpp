/*
 * Tests how a loader turns a module name into candidate paths, loads the library and takes an
 * instance of it. Real test libraries are copied into place by a helper that removes them
 * afterwards, and another helper switches the working directory for one scope. The instance handle
 * counts places inside the loaded library, which loaders in one process share, so the expected
 * numbers depend on which loaders are alive at that moment. Declaration order and scope therefore
 * matter in these tests.
 */
#include "core/OrvDLL.h"

#include "platform/Paths.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string dllTestlib = KIV_TESTLIB_DIR;

// Puts a copy of a test library somewhere and removes it again, whatever the test's outcome.
class PlacedLibrary {
public:
    // The target's folder is made first because copy_file does not create it, and overwriting
    // replaces a copy left by an earlier run.
    PlacedLibrary(const std::string& library, const fs::path& target) : target_(target) {
        fs::create_directories(target.parent_path());
        fs::copy_file(dllTestlib + "/" + library + ".so", target, fs::copy_options::overwrite_existing);
    }
    ~PlacedLibrary() {
        // The overloads taking an error code do not throw on a file system error, which matters in
        // a destructor.
        std::error_code ignored;
        fs::remove(target_, ignored);
        fs::remove(target_.parent_path(), ignored); // only when it is empty
    }

private:
    fs::path target_;
};

// Runs in a folder and comes back.
class InFolder {
public:
    // The old folder is stored in the initializer, before the body changes it. The working
    // directory belongs to the whole process, so it has to be put back for later tests.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

} // namespace

TEST(OrvDLLTest, FolderIsJoinedWithOneSeparator) {
    struct Case {
        std::string folder;
        std::string expected;
    } cases[] = {
        {dllTestlib, dllTestlib + "/testmod_comdll.so"},
        {dllTestlib + "/", dllTestlib + "/testmod_comdll.so"},
        {dllTestlib + "\\", dllTestlib + "/testmod_comdll.so"},
    };
    // The loader dies at the end of each round and gives its place back, so each round can expect
    // handle 0.
    for (const Case& c : cases) {
        OrvDLL loader;
        ASSERT_EQ(loader.LoadDLL("testmod_comdll.dll", c.folder.c_str()), 1) << c.folder;
        EXPECT_EQ(loader.libraryPath(), c.expected);
        EXPECT_EQ(loader.instanceHandle(), 0);
    }
}

TEST(OrvDLLTest, SearchesTheGivenFolderThenOnlyFoldersOfTheProgram) {
    std::string program = platform::programFolder();
    EXPECT_EQ(OrvDLL::searchPaths("Zephas", "mods"),
              (std::vector<std::string>{"mods/Zephas.dll", program + "/Zephas.dll",
                                        program + "/bin/Zephas.dll", program + "/../Zephas.dll"}));
    // Backslashes become slashes, and a null folder simply drops the first candidate, leaving
    // three program paths instead of four.
    EXPECT_EQ(OrvDLL::searchPaths("bin\\Zephas.dll", nullptr),
              (std::vector<std::string>{program + "/bin/Zephas.dll", program + "/bin/bin/Zephas.dll",
                                        program + "/../bin/Zephas.dll"}));
    // An absolute path is its own single candidate; no program folder is put in front of it.
    EXPECT_EQ(OrvDLL::searchPaths("/opt/x/Scan.dll", ""), (std::vector<std::string>{"/opt/x/Scan.dll"}));
    EXPECT_TRUE(OrvDLL::searchPaths(nullptr, "x").empty());
}

TEST(OrvDLLTest, LibraryInTheProgramsBinFolderIsFound) {
    fs::path target = fs::path(platform::programFolder()) / "bin" / "testmod_binonly.so";
    PlacedLibrary placed("testmod_comdll", target);
    OrvDLL loader("testmod_binonly", nullptr);
    ASSERT_TRUE(loader.IsLoaded());
    EXPECT_EQ(fs::path(loader.libraryPath()), target);
}

TEST(OrvDLLTest, CurrentDirectoryIsNeverSearched) {
    TempFolder folder;
    PlacedLibrary plain("testmod_comdll", folder.path() / "testmod_planted.so");
    PlacedLibrary inBin("testmod_comdll", folder.path() / "bin" / "testmod_planted.so");
    // Declared last so that it is destroyed first: the working directory is restored before the
    // libraries and the temporary folder are removed.
    InFolder here(folder.path());
    OrvDLL loader;
    EXPECT_EQ(loader.LoadDLL("testmod_planted.dll", nullptr), 0);
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(loader.LoadDLL("testmod_planted.dll", "."), 1) << "a folder the caller names is searched";
}

TEST(OrvDLLTest, LibraryWithoutTermIsFreedAgain) {
    OrvDLL loader;
    // A library that is found but refused leaves the same state as none at all: result 0, not
    // loaded, handle -1, and nothing for UnloadDLL to end.
    EXPECT_EQ(loader.LoadDLL("testmod_comdll_noterm", dllTestlib.c_str()), 0);
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(loader.instanceHandle(), -1);
    EXPECT_EQ(loader.UnloadDLL(), 0);
    EXPECT_EQ(loader.LoadDLL("testmod_missing", dllTestlib.c_str()), 0);
    EXPECT_EQ(loader.LoadDLL(nullptr, dllTestlib.c_str()), 0);
}

TEST(OrvDLLTest, LoadingAgainEndsTheFirstInstanceFirst) {
    // This loader occupies place 0 throughout, so the one under test gets 1. Starting the new
    // instance before ending the old would give 2.
    OrvDLL other("testmod_comdll", dllTestlib.c_str());
    OrvDLL loader("testmod_comdll", dllTestlib.c_str());
    ASSERT_EQ(other.instanceHandle(), 0);
    ASSERT_EQ(loader.instanceHandle(), 1);
    // The place the first instance held is free again when the second starts, so it gets it back.
    ASSERT_EQ(loader.LoadDLL("testmod_comdll", dllTestlib.c_str()), 1);
    EXPECT_EQ(loader.instanceHandle(), 1);
    EXPECT_EQ(loader.UnloadDLL(), 1);
    EXPECT_EQ(loader.instanceHandle(), -1);
    EXPECT_FALSE(loader.IsLoaded());
}

TEST(OrvDLLTest, EachLoaderHasItsOwnInstanceUntilThePlacesRunOut) {
    std::vector<std::unique_ptr<OrvDLL>> loaders;
    for (int i = 0; i < 10; ++i) {
        loaders.push_back(std::make_unique<OrvDLL>("testmod_comdll", dllTestlib.c_str()));
        EXPECT_EQ(loaders.back()->instanceHandle(), i);
    }
    // Places 0 to 9 are taken. The library still counts as loaded, and the missing instance shows
    // in the handle alone.
    OrvDLL eleventh("testmod_comdll", dllTestlib.c_str());
    EXPECT_TRUE(eleventh.IsLoaded());
    EXPECT_EQ(eleventh.instanceHandle(), -1);
    // Destroys loaders 3 to 9, so the lowest free place is 3.
    loaders.resize(3);
    OrvDLL next("testmod_comdll", dllTestlib.c_str());
    EXPECT_EQ(next.instanceHandle(), 3);
}
