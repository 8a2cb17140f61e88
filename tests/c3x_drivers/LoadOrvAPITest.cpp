/*
 * Checks where the loader looks for the broker, by pointing it at an empty folder and then at the
 * real one, and that a second load returns the same object.
 */
#include "LoadOrvAPI.h"

#include "core/OrvAPILocator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The broker is found beside the program, not in the folder the user works in.
TEST(LoadOrvAPI, LooksBesideTheProgramNotInTheWorkingFolder) {
    // A broker loaded earlier would be returned again and hide the search, so it is released
    // first.
    releaseOrvAPI();
    const std::string empty =
        std::filesystem::temp_directory_path() / ("kiv-orvapi-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    setOrvAPIFolder(empty.c_str());
    EXPECT_EQ(LoadOrvAPI(), nullptr);

    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(KIV_BIN_DIR);
    EXPECT_EQ(LoadOrvAPI(), nullptr) << "a broker in the working folder is not taken";
    // The working folder belongs to the whole process, so it is put back for whatever runs next.
    std::filesystem::current_path(before);

    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* api = LoadOrvAPI();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(LoadOrvAPI(), api) << "loaded once";
    releaseOrvAPI();
    setOrvAPIFolder(nullptr);
    std::filesystem::remove_all(empty);
}

} // namespace
