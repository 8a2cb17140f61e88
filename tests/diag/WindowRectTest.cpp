/*
 * Checks that a window rectangle kept as text in a profile is read back only when it is four whole
 * numbers enclosing an area.
 */
#include "diag/Sondrel/WindowRect.h"
#include "platform/Profile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(SondrelWindowRect, AStoredRectangleWithoutAreaOrWithOtherTextIsNotUsed) {
    TempFolder folder;
    platform::Profile profile(folder.file("Sondrel.ini"));
    EXPECT_FALSE(sondrel::readWindowRect(profile, "SondrelMain"));
    // "10,10,5,20" has its right edge left of its left edge, and "10,10,20,10" has equal top and
    // bottom, so no height.
    for (const char* text : {"1,2,3", "1,2,3,4x", "10,10,5,20", "10,10,20,10", "a,b,c,d"}) {
        ASSERT_TRUE(profile.writeString("SondrelMain", "Rect", text));
        EXPECT_FALSE(sondrel::readWindowRect(profile, "SondrelMain")) << text;
    }
    ASSERT_TRUE(sondrel::writeWindowRect(profile, "SondrelMain", {-5, 0, 300, 200}));
    std::optional<sondrel::WindowRect> rect = sondrel::readWindowRect(profile, "SondrelMain");
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->left, -5);
    EXPECT_EQ(rect->bottom, 200);
}

} // namespace
