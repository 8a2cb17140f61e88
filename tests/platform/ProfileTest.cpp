#include "platform/Profile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using platform::Profile;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(ProfileTest, AFileThatDoesNotExistYetGivesDefaultsAndIsCreatedByAWrite) {
    TempFolder temp;
    Profile profile(temp.file("demo.ini"));
    EXPECT_EQ(profile.getString("GLOBAL", "Global.Version", "none"), "none");
    EXPECT_EQ(profile.getInt("GLOBAL", "Global.Version", -5), -5);
    EXPECT_TRUE(profile.sectionNames().empty());

    ASSERT_TRUE(profile.writeString("GLOBAL", "Global.Version", "200"));
    EXPECT_EQ(readFile(profile.path()), "[GLOBAL]\nGlobal.Version=200\n");
    EXPECT_EQ(profile.getInt("global", "GLOBAL.VERSION", 0), 200);
}

TEST(ProfileTest, ReadsWithoutRegardToCaseAndTheFirstMatchWins) {
    TempFolder temp;
    writeFile(temp.file("p.ini"), "; comment\n[Main]\n  Key = first value  \nkey=second\n[main]\nKey=third\n"
                                  "[Other]\nQuoted=\"a b \"\nNumber= -12abc\nWord=abc\n");
    Profile profile(temp.file("p.ini"));
    EXPECT_EQ(profile.getString("MAIN", "KEY", ""), "first value");
    EXPECT_EQ(profile.getString("other", "quoted", ""), "a b ");
    EXPECT_EQ(profile.getInt("Other", "Number", 0), -12);
    EXPECT_EQ(profile.getInt("Other", "Word", 5), 0);
    EXPECT_EQ(profile.getInt("Other", "Missing", 5), 5);
    EXPECT_EQ(profile.getString("Nowhere", "Key", "dflt"), "dflt");
}

TEST(ProfileTest, AWriteChangesOneLineAndKeepsEveryOtherLine) {
    TempFolder temp;
    const std::string original =
        "; settings of the demo\r\n[A]\r\nx=1\r\n; keep me\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    writeFile(temp.file("p.ini"), original);
    Profile profile(temp.file("p.ini"));

    ASSERT_TRUE(profile.writeString("a", "Y", "22"));
    EXPECT_EQ(readFile(profile.path()),
              "; settings of the demo\r\n[A]\r\nx=1\r\n; keep me\r\nY=22\r\n\r\n[B]\r\nz=3\r\n");

    ASSERT_TRUE(profile.writeString("A", "new", "v"));
    EXPECT_EQ(readFile(profile.path()),
              "; settings of the demo\r\n[A]\r\nx=1\r\n; keep me\r\nY=22\r\nnew=v\r\n\r\n[B]\r\nz=3\r\n");

    ASSERT_TRUE(profile.writeString("C", "w", "4"));
    EXPECT_EQ(profile.sectionNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(profile.keyNames("a"), (std::vector<std::string>{"x", "Y", "new"}));
}

TEST(ProfileTest, DeletesAKeyOrAWholeSection) {
    TempFolder temp;
    writeFile(temp.file("p.ini"), "[A]\nx=1\ny=2\n[B]\nz=3\n[C]\nw=4\n");
    Profile profile(temp.file("p.ini"));

    ASSERT_TRUE(profile.deleteKey("A", "X"));
    ASSERT_TRUE(profile.deleteSection("b"));
    ASSERT_TRUE(profile.deleteKey("Missing", "x"));
    ASSERT_TRUE(profile.deleteSection("Missing"));
    EXPECT_EQ(readFile(profile.path()), "[A]\ny=2\n[C]\nw=4\n");
}

TEST(ProfileTest, AWriteIntoAFolderThatDoesNotExistFailsAndLeavesNothing) {
    TempFolder temp;
    Profile profile(temp.file("missing/p.ini"));
    EXPECT_FALSE(profile.writeString("A", "x", "1"));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(ProfileTest, BlankSectionAndKeyNamesAreNamesLikeAnyOther) {
    TempFolder temp;
    writeFile(temp.file("p.ini"), "[]\n=v\n[ ]\n  = w\n[A]\n=a\nx=1\n");
    Profile profile(temp.file("p.ini"));
    EXPECT_EQ(profile.getString("", "", "d"), "v");
    EXPECT_EQ(profile.getString("A", "", "d"), "a");
    EXPECT_EQ(profile.getString("A", "X", "d"), "1");
    EXPECT_EQ(profile.getString("", "x", "d"), "d");
    EXPECT_EQ(profile.sectionNames(), (std::vector<std::string>{"", "", "A"}));
    EXPECT_EQ(profile.keyNames(""), (std::vector<std::string>{""}));

    ASSERT_TRUE(profile.writeString("", "", "new"));
    ASSERT_TRUE(profile.deleteKey("A", ""));
    EXPECT_EQ(readFile(profile.path()), "[]\n=new\n[ ]\n  = w\n[A]\nx=1\n");
}
