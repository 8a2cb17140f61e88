/*
 * Loads a small probe library at run time and checks how names are turned into paths, which
 * exports can be found and what the error texts say. The later tests go the other way, from a code
 * address to the file and folder that hold it, both inside this program and in a child started by
 * different paths. Failures are ordinary return values here, with the reason in error().
 */
#include "platform/Library.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"

#include <filesystem>

#include <gtest/gtest.h>

using platform::Library;

TEST(LibraryTest, OpensFromTheFirstFolderThatHasItAndResolvesExports) {
    Library library;
    // The folder that does not exist is passed over, and the .dll ending is looked up as .so, as
    // the path checked next shows.
    ASSERT_TRUE(library.open("platform_probe.dll", {"/nonexistent-folder", KIV_TESTLIB_DIR}))
        << library.error();
    EXPECT_EQ(library.path(), std::string(KIV_TESTLIB_DIR) + "/platform_probe.so");
    auto answer = library.function<int (*)()>("probeAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

TEST(LibraryTest, OnlyNamedExportsAreVisible) {
    Library library;
    ASSERT_TRUE(library.open(std::string(KIV_TESTLIB_DIR) + "/platform_probe.so")) << library.error();
    // The function exists in no export list, so the lookup gives null and the error names it.
    EXPECT_EQ(library.symbol("probeHidden"), nullptr);
    EXPECT_NE(library.error().find("probeHidden"), std::string::npos) << library.error();
}

TEST(LibraryTest, MissingLibraryAndMissingExportAreOrdinaryFailures) {
    Library library;
    EXPECT_FALSE(library.open("NoSuchModule.dll", {KIV_TESTLIB_DIR}));
    EXPECT_FALSE(library.isOpen());
    EXPECT_NE(library.error().find("NoSuchModule.so"), std::string::npos) << library.error();
    // With nothing open, a lookup answers null instead of failing harder, even for a name the
    // probe library does export.
    EXPECT_EQ(library.symbol("probeAnswer"), nullptr);

    // Either spelling may open it; the second is tried only when the first fails.
    ASSERT_TRUE(library.open("platform_probe", {KIV_TESTLIB_DIR}) ||
                library.open("platform_probe.so", {KIV_TESTLIB_DIR}));
    EXPECT_EQ(library.symbol("NoSuchExport"), nullptr);
    EXPECT_FALSE(library.error().empty());
}

TEST(LibraryTest, MovedLibraryStaysOpenOnce) {
    Library first;
    ASSERT_TRUE(first.open("platform_probe.so", {KIV_TESTLIB_DIR}));
    Library second = std::move(first);
    // Ownership has moved, so the first object must report closed while the second still resolves
    // exports.
    EXPECT_FALSE(first.isOpen());
    ASSERT_TRUE(second.isOpen());
    EXPECT_NE(second.symbol("probeAnswer"), nullptr);
}

TEST(LibraryTest, ABareNameWithoutFoldersIsLookedForBesideTheProgram) {
    Library library;
    // Fails because the probe library lies in its own folder and not beside the test program; the
    // error must show the full path that was tried.
    EXPECT_FALSE(library.open("platform_probe.so"));
    EXPECT_NE(library.error().find(platform::programFolder() + "/platform_probe.so"), std::string::npos)
        << library.error();
}

TEST(LibraryTest, CodeIsPlacedInTheFolderOfTheFileThatHoldsIt) {
    Library library;
    ASSERT_TRUE(library.open("platform_probe.so", {KIV_TESTLIB_DIR})) << library.error();
    EXPECT_EQ(platform::folderOfCode(library.symbol("probeAnswer")), std::string(KIV_TESTLIB_DIR));
    EXPECT_EQ(platform::fileOfCode(library.symbol("probeAnswer")),
              std::string(KIV_TESTLIB_DIR) + "/platform_probe.so");
    const auto inProgram = reinterpret_cast<const void*>(&platform::programFolder);
    EXPECT_EQ(platform::folderOfCode(inProgram), platform::programFolder());
    // An address no file holds falls back to the program's folder.
    int onTheStack = 0;
    // A stack address belongs to no loaded file, so the folder falls back while the file name
    // stays empty.
    EXPECT_EQ(platform::folderOfCode(&onTheStack), platform::programFolder());
    EXPECT_EQ(platform::fileOfCode(&onTheStack), "");
}

TEST(LibraryTest, TheProgramStartedByARelativePathPlacesItsCodeInItsOwnFolder) {
    const std::filesystem::path child(KIV_CHILD_PROGRAM);
    // One child is started as "./name" from its own folder and one by the configured path. It ends
    // with 0 when both folders agree and with 9 otherwise.
    for (const std::string& started : {"./" + child.filename().string(), child.string()}) {
        platform::ChildProcess process;
        ASSERT_TRUE(process.start({started, "code-folder"}, child.parent_path().string())) << process.error();
        EXPECT_EQ(process.wait(std::chrono::seconds(30)), 0) << started;
    }
}
