#include "KivFiles/InputFileList.h"

#include "FilvertoTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct Listed {
    std::string name;
    std::uint32_t offset;
};

// The files of a list, or the error text as the only entry's name with offset 0xFFFFFFFF.
std::vector<Listed> walk(const std::string& text) {
    InputFileList list;
    std::vector<Listed> files;
    if (const char* error = list.parse(text))
        return {{error, 0xFFFFFFFF}};
    while (const char* name = list.nextFile())
        files.push_back({name, list.getOffset()});
    EXPECT_EQ(list.getMessage(), nullptr); // a normal end leaves no message
    EXPECT_EQ(list.nextFile(), nullptr);
    EXPECT_STREQ(list.getMessage(), "No more files");
    return files;
}

TEST(InputFileListTest, Grammar) {
    WorkFolder dir;
    const std::string a = dir.file("a.elf"), b = dir.file("b.elf"), prog = dir.file("prog");
    const std::string odd = dir.file("prog(1).elf"), plus = dir.file("x+y.elf");
    for (const std::string& f : {a, b, odd, plus})
        writeText(f, "x");

    struct Case {
        std::string text;
        std::vector<Listed> expected;
    } cases[] = {
        {"", {}},
        {a + "(0x8000)+" + b, {{a, 0x8000}, {b, 0}}},
        {a + "(0X10_00)", {{a, 0x1000}}},
        {a + "(0xaBc)+" + b + "(0x1)", {{a, 0xABC}, {b, 1}}},
        {odd, {{odd, 0}}},   // no file "prog": the '(' belongs to the name
        {plus, {{plus, 0}}}, // no file "x": the '+' belongs to the name
        {a + "+", {{"No file after + on the end", 0xFFFFFFFF}}},
        {a + "(0x10)" + b, {{a + " only + is allowed after offset", 0xFFFFFFFF}}},
        {a + "(10)", {{a + " - offset must start from 0x", 0xFFFFFFFF}}},
        {a + "(0x1g)", {{a + " - Invalid offset", 0xFFFFFFFF}}},
        {a + "(0x12", {{a + " - Invalid offset", 0xFFFFFFFF}}},
        {dir.file("none.elf"), {{dir.file("none.elf") + " - no such file", 0xFFFFFFFF}}},
        {a + "+" + dir.file("none.elf"), {{dir.file("none.elf") + " - no such file", 0xFFFFFFFF}}},
    };
    for (const Case& c : cases) {
        std::vector<Listed> got = walk(c.text);
        ASSERT_EQ(got.size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.expected[i].name) << c.text;
            EXPECT_EQ(got[i].offset, c.expected[i].offset) << c.text;
        }
    }

    // Once "prog" exists, the '(' after it separates an offset, which must then be one.
    writeText(prog, "x");
    EXPECT_EQ(walk(odd)[0].name, prog + " - offset must start from 0x");
}

} // namespace
