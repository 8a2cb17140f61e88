#include "TestWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace {

constexpr const char* kWorldVariable = "KIV_TEST_WORLD";
constexpr std::string_view kWorldPrefix = "kiv-world-";

// A test program killed from outside (a time-out) leaves its world behind: the next one to start takes
// away the worlds of this user whose makers are gone.
void removeWorldsLeftBehind(const std::filesystem::path& temporary) {
    namespace fs = std::filesystem;
    std::error_code failed;
    for (auto entry = fs::directory_iterator(temporary, failed); !failed && entry != fs::directory_iterator();
         entry.increment(failed)) {
        const std::string name = entry->path().filename().string();
        if (name.compare(0, kWorldPrefix.size(), kWorldPrefix) != 0)
            continue;
        char* end = nullptr;
        const long maker = std::strtol(name.c_str() + kWorldPrefix.size(), &end, 10);
        struct stat st;
        if (maker <= 0 || *end != '-' || ::lstat(entry->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        if (::kill(pid_t(maker), 0) == -1 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry->path(), ignored);
        }
    }
}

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
            std::error_code noTemporary;
            std::filesystem::path temporary = std::filesystem::temp_directory_path(noTemporary);
            if (noTemporary)
                temporary = "/tmp";
            removeWorldsLeftBehind(temporary);
            std::string pattern =
                (temporary / (std::string(kWorldPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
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

// The program folder as a copy in the world: programs and libraries linked, which nothing writes, the
// rest copied, without what the programs wrote beside themselves (the symbol cache, their logs). The
// build's own folder where no link can be made (another file system): a copy of every program would cost
// more than the run.
std::string copyOfProgramFolder(const std::string& built) {
    namespace fs = std::filesystem;
    if (world().folder.empty())
        return built;
    const fs::path from = built;
    const fs::path to = fs::path(world().folder) / ("bin-" + std::to_string(::getpid()));
    std::error_code failed;
    fs::create_directories(to, failed);
    for (auto entry = fs::recursive_directory_iterator(from, failed);
         !failed && entry != fs::recursive_directory_iterator(); entry.increment(failed)) {
        const fs::path relative = entry->path().lexically_relative(from);
        if (entry.depth() == 0 && (relative == "SymCache" || relative == "demo-run" ||
                                   (entry->is_regular_file() && relative.extension() == ".log"))) {
            entry.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / relative;
        if (entry->is_symlink())
            fs::copy_symlink(entry->path(), target, failed);
        else if (entry->is_directory())
            fs::create_directories(target, failed);
        else if (!entry->is_regular_file())
            continue;
        else if ((entry->status().permissions() & fs::perms::owner_exec) != fs::perms::none ||
                 entry->path().extension() == ".so")
            fs::create_hard_link(entry->path(), target, failed);
        else
            fs::copy_file(entry->path(), target, failed);
    }
    if (failed) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return built;
    }
    return to.string();
}

} // namespace

// Every program a test starts from KIV_BIN_DIR runs from the test process's own copy of the program
// folder, so that what it writes beside itself (the symbol cache, the link and plug-in logs) lands there:
// tests side by side, and a user's demo on the build's folder, never share those files, and a run of the
// tests leaves the build's folder as it found it.
extern "C" const char* kivTestProgramFolder(const char* built) {
    static std::once_flag made;
    static std::string folder;
    std::call_once(made, [&] { folder = copyOfProgramFolder(built); });
    return folder.c_str();
}

const std::string& testWorldFolder() {
    return world().folder;
}
