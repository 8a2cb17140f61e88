#pragma once
// A folder of its own for each test, with the logic images the configuration step loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

class C3xImageFolder : public testing::Test {
protected:
    void SetUp() override {
        // One folder per test: ctest runs the tests of a suite side by side.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(testing::TempDir()) /
                 (std::string("c3x_") + test->test_suite_name() + "_" + test->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "pod.bsm", std::ios::binary) << std::string(1500, 'p');
        std::ofstream(folder / "main.bsm", std::ios::binary) << std::string(100, 'm');
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};
