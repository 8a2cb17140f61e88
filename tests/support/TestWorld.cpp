#include "TestWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>

namespace {

constexpr const char* kWorldVariable = "KIV_TEST_WORLD";

struct World {
    std::string folder;
    bool owned = false;
    // A death test's child made by fork runs the static destructors too: only the maker removes it.
    pid_t owner = ::getpid();

    World() {
        if (const char* inherited = std::getenv(kWorldVariable); inherited && *inherited) {
            struct stat st;
            if (::lstat(inherited, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
                folder = inherited;
        }
        if (folder.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() /
                                   ("kiv-world-" + std::to_string(::getpid()) + "-XXXXXX"))
                                      .string();
            if (::mkdtemp(pattern.data()) == nullptr)
                return;
            folder = pattern;
            owned = true;
            ::setenv(kWorldVariable, folder.c_str(), 1);
        }
        apply(true);
    }
    ~World() {
        if (!owned || ::getpid() != owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A test that moved a variable for itself and unset it afterwards leaves the next test in the world
    // again, not in the user's folders.
    void apply(bool always) const {
        if (folder.empty())
            return;
        const std::string names[] = {"named", "config", "cache", "data", "tmp"};
        static_assert(std::extent_v<decltype(names)> == std::size(kTestWorldVariables));
        for (std::size_t i = 0; i < std::size(kTestWorldVariables); ++i)
            ::setenv(kTestWorldVariables[i], (folder + "/" + names[i]).c_str(), always ? 1 : 0);
        // Temporary files are made in the folder, not by whoever first uses it.
        ::mkdir((folder + "/tmp").c_str(), 0700);
    }
};

World& world() {
    static World made;
    return made;
}

class WorldListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { world().apply(false); }
};

// Before main: the programs that the first test starts already find the world, and so does the
// platform layer of the test process itself, which reads the folder of named objects once.
const bool installed = [] {
    world();
    testing::UnitTest::GetInstance()->listeners().Append(new WorldListener);
    return true;
}();

} // namespace

const std::string& testWorldFolder() {
    return world().folder;
}
