// The source server's file object: lines by number, aligned attributes, refused second open.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <type_traits>

#include "SourceFile/KivSourceFile.h"
#include "TempFolder.h"

namespace {

// Both kinds of copying have to stay impossible; the test stops compiling if either becomes
// available.
static_assert(!std::is_copy_constructible_v<KivSourceFile> && !std::is_copy_assignable_v<KivSourceFile>);

TEST(KivSourceFile, LinesByNumberAndAlignedAttributes) {
    TempFolder folder;
    const std::string first = folder.file("a.c");
    // Binary mode keeps the \r\n unchanged on every platform. The last line has no newline and
    // still counts as the third.
    std::ofstream(first, std::ios::binary) << "abc\r\nint x = 1;\nlast";
    const std::string second = folder.file("b.c");
    std::ofstream(second, std::ios::binary) << "other\n";

    KivSourceFile file;
    EXPECT_EQ(file.getPath(), nullptr);
    EXPECT_EQ(file.getLineCount(), 0);
    EXPECT_EQ(file.close(), -1);
    for (int line : {-1, 0, 1}) {
        EXPECT_EQ(file.getLineTextAt(line), nullptr);
        EXPECT_EQ(file.getLineAttributesAt(line), nullptr);
    }
    ASSERT_EQ(file.open(first.c_str()), 0);
    // The refused open must leave the first file in place, which the path and line checks below
    // confirm.
    EXPECT_EQ(file.open(second.c_str()), -1);
    EXPECT_STREQ(file.getPath(), first.c_str());
    EXPECT_EQ(file.getLineCount(), 3);
    EXPECT_STREQ(file.getLineTextAt(0), "abc");
    EXPECT_STREQ(file.getLineTextAt(2), "last");
    EXPECT_EQ(file.getLineTextAt(3), nullptr);
    EXPECT_EQ(file.getLineTextAt(-1), nullptr);
    EXPECT_EQ(file.getCurrentLine(), 0);

    const std::uint8_t* attributes = file.getLineAttributesAt(1);
    const char* text = file.getLineTextAt(1);
    ASSERT_NE(attributes, nullptr);
    ASSERT_STREQ(text, "int x = 1;");
    // One class per character: int is three 1s, the spaces, x and the semicolon are 0, the equals
    // sign is 5 and the digit is 4.
    const std::uint8_t expected[] = {1, 1, 1, 0, 0, 0, 5, 0, 4, 0};
    EXPECT_EQ(std::memcmp(attributes, expected, sizeof expected), 0);
    EXPECT_STREQ(file.getLineTextAt(0), "abc");
    EXPECT_STREQ(file.getLineTextAt(1), "int x = 1;");
    EXPECT_EQ(file.getLineAttributesAt(1), attributes);

    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.getLineTextAt(0), nullptr);
    const std::string empty = folder.file("e.c");
    std::ofstream(empty) << "";
    ASSERT_EQ(file.open(empty.c_str()), 0);
    EXPECT_EQ(file.getLineCount(), 0);
    EXPECT_EQ(file.getLineTextAt(0), nullptr);
    EXPECT_EQ(file.getLineAttributesAt(0), nullptr);
    file.close();
    // The object is closed first, so -2 comes from the null path and not from the -1 that an open
    // file causes.
    EXPECT_EQ(file.open(nullptr), -2);
}

} // namespace
