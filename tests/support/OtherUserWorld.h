#pragma once
// A folder of the test's own that a user other than root can reach, with the world of the programs the
// test starts (home, temporary files, named objects, caches, settings store) in it, all the user's; the
// programs run as that user ("nobody" through setpriv where the test runs as root, else the test's own
// user, whom the folders' rights hold already). Where the test runs as root and the machine has no such
// user, the test is skipped on a developer's machine and fails in CI.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OracleTool.h"
#include "RestrictedRun.h"
#include "ScopedEnvironment.h"

class OtherUserWorld : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        if (restricted::runAsRoot()) {
            user = restricted::otherUser();
            if (!user)
                KIV_TOOL_MISSING() << "a user other than root (nobody) and setpriv to run the program as it";
        }
        // Not below the test world's folder, which only its owner may enter.
        std::string pattern = "/tmp/kiv-other-user-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        fs::permissions(base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::replace);
        for (const char* folder :
             {"home", "tmp", "named", "cache", "config", "data", "registry", "out", "run"}) {
            fs::create_directories(base / folder);
            own(base / folder);
        }
        fs::permissions(base / "named", fs::perms::owner_all, fs::perm_options::replace);
        for (const auto& [name, folder] :
             std::vector<std::pair<const char*, const char*>>{{"HOME", "home"},
                                                              {"TMPDIR", "tmp"},
                                                              {"KIV_NAMED_OBJECTS", "named"},
                                                              {"XDG_CACHE_HOME", "cache"},
                                                              {"XDG_CONFIG_HOME", "config"},
                                                              {"XDG_DATA_HOME", "data"}})
            environment.push_back(std::make_unique<ScopedEnvironment>(name, (base / folder).string()));
        environment.push_back(std::make_unique<ScopedEnvironment>("QT_QPA_PLATFORM", "offscreen"));
    }
    void TearDown() override {
        namespace fs = std::filesystem;
        environment.clear();
        if (base.empty())
            return;
        // Folders the test closed are opened again, so that everything in them can go.
        std::error_code ignored;
        for (fs::recursive_directory_iterator at(base, ignored), end; at != end; at.increment(ignored))
            if (at->is_directory(ignored) && !at->is_symlink(ignored))
                fs::permissions(at->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(base, ignored);
    }
    // Makes the path the user's.
    void own(const std::filesystem::path& path) const {
        if (user)
            user->own(path);
    }
    // A program's command line as the user.
    std::vector<std::string> as(const std::vector<std::string>& argv) const {
        return user ? user->command(argv) : argv;
    }
    // A copy of the program folder that the user can reach (the test world's own copy lies in a folder
    // only its owner may enter): files linked where they can be, which the user may not write.
    std::filesystem::path programFolder() const {
        namespace fs = std::filesystem;
        const fs::path copy = base / "program";
        if (fs::exists(copy))
            return copy;
        std::error_code failed;
        fs::copy(KIV_BIN_DIR, copy, fs::copy_options::recursive | fs::copy_options::create_hard_links,
                 failed);
        if (failed) {
            fs::remove_all(copy, failed);
            fs::copy(KIV_BIN_DIR, copy, fs::copy_options::recursive);
        }
        return copy;
    }
    // A file of the user's with the rights given.
    void writeOwned(const std::filesystem::path& path, const std::string& text,
                    std::filesystem::perms mode) const {
        std::ofstream(path, std::ios::binary) << text;
        own(path);
        std::filesystem::permissions(path, mode, std::filesystem::perm_options::replace);
    }

    std::optional<restricted::OtherUser> user;
    std::filesystem::path base;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
};
