/*
 * Checks reading a whole text file, by its name or through a list of folders, and scanning the
 * text so read. Both tests work on real files in a temporary folder. The first covers how a name
 * is resolved and which failure code comes back; the second follows one scanner through open,
 * GetToken and close, and opens it twice to show that it starts over.
 */
#include "core/TxtScanFile.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testfiles::TempDir;

// The search list is process-wide: every test leaves it empty.
struct SearchPathReset {
    ~SearchPathReset() { txtSetSearchPath(nullptr); }
};

TEST(TxtScanFileTest, ReadsByNameThenThroughTheFoldersInOrder) {
    SearchPathReset reset;
    TempDir dir;
    dir.file("first/other.txt", "x");
    dir.file("second/only.txt", "in second");
    dir.file("third/only.txt", "in third");
    // Both second and third hold only.txt, so the contents tell which folder won; one entry ends
    // in a slash to show that this makes no difference.
    txtSetSearchPath((dir.path + "/first;" + dir.path + "/second/;" + dir.path + "/third").c_str());

    std::unique_ptr<char[]> text;
    int32_t length = -1;
    ASSERT_EQ(txtReadFile("only.txt", text, &length), TxtReadOk);
    EXPECT_STREQ(text.get(), "in second");
    EXPECT_EQ(length, 9);

    // A name that opens as it stands wins over the list; backslashes separate folders.
    std::string direct = dir.path + "\\third\\only.txt";
    ASSERT_EQ(txtReadFile(direct.c_str(), text, nullptr), TxtReadOk);
    EXPECT_STREQ(text.get(), "in third");
    // Names written for a file system that ignores case still find the file.
    std::string otherCase = dir.path + "/THIRD/Only.TXT";
    ASSERT_EQ(txtReadFile(otherCase.c_str(), text, nullptr), TxtReadOk);
    EXPECT_STREQ(text.get(), "in third");

    EXPECT_EQ(txtReadFile(nullptr, text, nullptr), TxtReadNoName);
    EXPECT_EQ(txtReadFile("", text, nullptr), TxtReadNoName);
    EXPECT_EQ(txtReadFile("missing.txt", text, nullptr), TxtReadCannotOpen);
    // A folder of that name is not a file.
    EXPECT_EQ(txtReadFile("first", text, nullptr), TxtReadCannotOpen);
    // An overlong name must come back as an ordinary failure to open.
    std::string longName(5000, 'n');
    EXPECT_EQ(txtReadFile(longName.c_str(), text, nullptr), TxtReadCannotOpen);

    txtSetSearchPath(nullptr);
    EXPECT_EQ(txtReadFile("only.txt", text, nullptr), TxtReadCannotOpen);
}

TEST(TxtScanFileTest, ScansTheFileItOpenedAndForgetsItOnClose) {
    TempDir dir;
    std::string path = dir.file("tokens.txt", "alpha 12\n\"beta\"");
    TxtScanFile scan;
    EXPECT_STREQ(scan.text, "Init not called");
    ASSERT_EQ(scan.open(path.c_str()), TxtReadOk);
    EXPECT_EQ(scan.GetToken(), TxtIdent);
    EXPECT_EQ(scan.GetToken(), TxtDecimal);
    EXPECT_EQ(scan.GetToken(), TxtString);
    EXPECT_EQ(scan.line, 2);
    EXPECT_EQ(scan.GetToken(), TxtEnd);

    ASSERT_EQ(scan.open(path.c_str()), TxtReadOk);
    scan.GetToken();
    scan.close();
    EXPECT_EQ(scan.fileText, nullptr);
    EXPECT_EQ(scan.GetToken(), TxtEnd);

    EXPECT_EQ(scan.open((dir.path + "/none.txt").c_str()), TxtReadCannotOpen);
    EXPECT_EQ(scan.fileText, nullptr);
    // With no text held, GetToken reports the end, not an error.
    EXPECT_EQ(scan.GetToken(), TxtEnd);
}

} // namespace
