#include "TestWorld.h"

#include "platform/NamedObject.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

} // namespace
