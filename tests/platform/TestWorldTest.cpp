#include "TestWorld.h"

#include "platform/NamedObject.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool inside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.rfind(folder + "/", 0) == 0;
}

// Whatever the user's environment says, a test program and every program it starts keep their named
// objects, store, caches and data in the test process's own folder.
TEST(TestWorldTest, NamedObjectsAndUserFoldersAreTheTestProcesssOwn) {
    const std::string world = testWorldFolder();
    ASSERT_FALSE(world.empty());
    EXPECT_TRUE(inside(platform::namedObjectFolder(), world)) << platform::namedObjectFolder();
    for (const char* name : kTestWorldVariables) {
        EXPECT_TRUE(inside(variable(name), world)) << name << "=" << variable(name);
        // A child sees the same value: the shell tests it against what this process holds.
        const std::string check = "test \"$" + std::string(name) + "\" = '" + variable(name) + "'";
        EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", check}).exitCode, 0) << name;
    }
}

// A test that moved a variable and unset it afterwards leaves the next test back in the world (the two
// tests run in this order in one process).
TEST(TestWorldTest, AVariableUnsetByATestIsBackForTheNext) {
    ASSERT_TRUE(inside(variable("KIV_NAMED_OBJECTS"), testWorldFolder()));
    ::unsetenv("KIV_NAMED_OBJECTS");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(TestWorldTest, AVariableUnsetByATestIsBackForTheNextCheck) {
    EXPECT_TRUE(inside(variable("KIV_NAMED_OBJECTS"), testWorldFolder()));
    EXPECT_TRUE(inside(variable("XDG_CACHE_HOME"), testWorldFolder()));
}

// A test program killed from outside cannot remove its world: the next test program to start takes away
// the worlds whose makers are gone, and leaves those of the living and whatever else the folder holds.
TEST(TestWorldTest, AWorldLeftByAKilledProgramGoesWhenTheNextStarts) {
    namespace fs = std::filesystem;
    const fs::path temporary = fs::path(testWorldFolder()) / "temporary";
    fs::create_directories(temporary);
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const fs::path left = temporary / ("kiv-world-" + std::to_string(gone) + "-AbCdEf");
    const fs::path living = temporary / ("kiv-world-" + std::to_string(::getpid()) + "-GhIjKl");
    const fs::path notAWorld = temporary / ("kiv-world-" + std::to_string(gone) + "x-MnOpQr");
    for (const fs::path& folder : {left, living, notAWorld}) {
        fs::create_directories(folder / "named");
        std::ofstream(folder / "named" / "object") << "x";
    }

    const auto run = platform::runProcess({"/usr/bin/env", "-u", "KIV_TEST_WORLD", "TMPDIR=" + temporary.string(),
                                           fs::read_symlink("/proc/self/exe").string(),
                                           "--gtest_filter=TestWorldTest.NamedObjects*"});
    ASSERT_EQ(run.exitCode, 0) << run.error;
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(living / "named" / "object"));
    EXPECT_TRUE(fs::exists(notAWorld / "named" / "object"));
    // The program's own world went with it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary), fs::directory_iterator()), 2);
}

} // namespace
