// The description that register-set file headers carry, from files in a temporary folder.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "KivManager/RseFileHeader.h"
#include "TempFolder.h"

namespace {

TEST(RseFileHeaderTest, DescriptionsByModeAndFirstLine) {
    TempFolder folder;
    // With load true, a missing file or a first line without the exact marker gives an error text;
    // with load false, both give an empty one.
    struct Case {
        const char* content; // null: no file
        bool load;
        const char* expected;
    } cases[] = {
        {";@@RseFile@@:   CPU start values  \r\nR0=1\n", true, "CPU start values"},
        {";@@RseFile@@:   CPU start values  \r\nR0=1\n", false, "CPU start values"},
        {";@@RseFile@@:", true, ""},
        {"R0=1\n;@@RseFile@@:late\n", true, "ERROR: File format is invalid"},
        {"R0=1\n", false, ""},
        {";@@rsefile@@:case matters\n", true, "ERROR: File format is invalid"},
        {nullptr, true, "ERROR: Cannot open file"},
        {nullptr, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder.file("set" + std::to_string(n++) + ".rse");
        // The temporary stream closes at the end of this statement, so the content is written
        // before the file is read.
        if (c.content != nullptr)
            std::ofstream(path, std::ios::binary) << c.content;
        // n was already raised above, so a failure in the first case prints 1.
        EXPECT_EQ(rseFileDescription(path, c.load), c.expected) << n;
    }
    EXPECT_EQ(rseFileDescription("", true), "ERROR: Cannot open file");
}

TEST(RseFileHeaderTest, ReadsNoMoreThanTheFirstLinesLimit) {
    TempFolder folder;
    const std::string path = folder.file("long.rse");
    const std::string header = ";@@RseFile@@:";
    std::ofstream(path, std::ios::binary) << header << std::string(1000, 'x') << "\nR0=1\n";
    // The limit counts the marker's 13 characters too, so the description gets only the rest of
    // it, and the 1000 x's must exceed that.
    EXPECT_EQ(rseFileDescription(path, true), std::string(rseHeaderLineLimit - header.size(), 'x'));
}

} // namespace
