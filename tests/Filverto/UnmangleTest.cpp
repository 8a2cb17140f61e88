// Borland-mangled names made readable, the outputs always terminated within their sizes.

#include "Filverto/Unmangle.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Compares what Unmangle returns, the kind of the name, and what it writes to its main, qualifier
// and base name outputs. The tests run a table of names against the main output, then ask for the
// other two, nest types beyond the limit and finally shrink the buffer. Null with size 0 leaves an
// output out, and the last argument decides whether the argument list is written. Kind and text
// are checked apart because a bare template name is decoded yet still returns UnmangleNotMangled.
TEST(UnmangleTest, NamesKindsAndArguments) {
    const std::string longName = "@A@" + std::string(75, 'b') + "$qv";
    struct Case {
        std::string name;
        bool withArguments;
        std::string text;
        int kind;
    };
    // In "$qiit1" the t1 repeats the first argument, giving a third int; in "$qit2" the t2 points
    // at itself, so the text stops with "...". The longName row keeps 59 of its 75 letters, and
    // since "$qv" lies behind the cut, the kind is data and not function.
    const Case cases[] = {
        {"foo", false, "foo", UnmangleNotMangled},
        {"@foo", false, "@foo", UnmangleNotMangled},
        {"@A@x", false, "A::x", UnmangleData},
        {"@A@$bctr$qv", false, "A::A", UnmangleConstructor},
        {"@A@$bctr$qv", true, "A::A()", UnmangleConstructor},
        {"@A@$bctr$qii", true, "A::A(int,int)", UnmangleConstructor},
        {"@A@B@$bdtr$qv", true, "A::B::~B()", UnmangleDestructor},
        {"@A@$badd$qi", false, "A::operator +", UnmangleOperator},
        {"@A@$oi$qv", false, "A::operator int", UnmangleConversion},
        {"@FOO$QV", false, "foo", UnmangleFunction},
        {"@f$qpc", true, "f(char near*)", UnmangleFunction},
        {"@f$qiit1", true, "f(int,int,int)", UnmangleFunction},
        {"@f$qxnuc", true, "f(const unsigned char far*)", UnmangleFunction},
        {"@f$qr3Abc", true, "f(Abc near&)", UnmangleFunction},
        {"@f$qa3$i", true, "f(int[3])", UnmangleFunction},
        {"@f$qpqi$v", true, "f(void(near*)(int))", UnmangleFunction},
        {"@A@g$xqv", true, "A::g() const", UnmangleFunction},
        {"@%vector$ti%@size$qv", false, "vector<int>::size", UnmangleFunction},
        {"@%vector$ti%", false, "vector<int>", UnmangleNotMangled},
        {"@A@$bxyz$qv", false, "A::operator ...", UnmangleOperator},
        {"@f$qit2", true, "f(int...", UnmangleFunction},
        {"@$vc1$a$b$c", false, "__vc1$thunk__[a,b,c]", UnmangleThunk},
        {longName, false, "A::" + std::string(59, 'b'), UnmangleData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Far larger than any expected text, so a cut in the table comes from the name and not
        // from this buffer.
        char out[1024];
        EXPECT_EQ(Unmangle(c.name.c_str(), out, sizeof out, nullptr, 0, nullptr, 0, c.withArguments), c.kind);
        EXPECT_EQ(std::string(out), c.text);
    }
}

TEST(UnmangleTest, QualifierAndBaseNameOutputs) {
    char out[64], qualifier[64], base[64];
    EXPECT_EQ(
        Unmangle("@A@B@$badd$qi", out, sizeof out, qualifier, sizeof qualifier, base, sizeof base, true),
        UnmangleOperator);
    EXPECT_STREQ(out, "A::B::operator +(int)");
    EXPECT_STREQ(qualifier, "A::B");
    EXPECT_STREQ(base, "add");
    EXPECT_EQ(Unmangle("@A@B@$badd$qi", nullptr, 0, nullptr, 0, base, sizeof base, true), UnmangleOperator);
    EXPECT_STREQ(base, "operator +") << "without the main output the base name is decoded";
    // A thunk's name keeps its "$vc1$": only "$b" and "$o" are codes in front of a base name.
    EXPECT_EQ(Unmangle("@$vc1$a$b$c", out, sizeof out, qualifier, sizeof qualifier, base, sizeof base, false),
              UnmangleThunk);
    EXPECT_STREQ(base, "$vc1$a$b$c");
    EXPECT_STREQ(out, "__vc1$thunk__[a,b,c]");
}

TEST(UnmangleTest, NestingBeyondTheLimitIsCutNotFollowed) {
    // A whole template name is decoded in full, whatever its length: each pointer level nests one type
    // deeper.
    auto nested = [](std::size_t pointers) { return "@%a$t" + std::string(pointers, 'p') + "i%"; };
    // The first pointer follows the type after a blank and later ones are joined without one, so
    // the loop starts at 1 and adds 29 to make 30 levels.
    std::string expected = "a<int near*";
    for (int i = 1; i < 30; ++i)
        expected += "near*";
    expected += ">";
    char out[1024], base[64];
    EXPECT_EQ(Unmangle(nested(30).c_str(), out, sizeof out, nullptr, 0, base, sizeof base, true),
              UnmangleNotMangled);
    EXPECT_EQ(std::string(out), expected);
    // Written out, 100 levels would take 507 characters and fit in out, so the "..." comes from
    // the nesting limit and not from the size.
    for (std::size_t pointers : {100u, 50000u}) {
        SCOPED_TRACE(pointers);
        EXPECT_EQ(Unmangle(nested(pointers).c_str(), out, sizeof out, nullptr, 0, base, sizeof base, true),
                  UnmangleNotMangled);
        EXPECT_STREQ(out, "a<...>");
        EXPECT_STREQ(base, "a<...>");
    }
    // The same depth reached through template arguments that are class names holding templates.
    std::string deep = "x";
    // A class name carries its length in front, so each round wraps the last: "x" becomes
    // "%t$t1x%", whose 7 characters then give "%t$t7%t$t1x%%".
    for (int i = 0; i < 2000; ++i)
        deep = "%t$t" + std::to_string(deep.size()) + deep + "%";
    Unmangle(("@" + deep).c_str(), out, sizeof out, nullptr, 0, nullptr, 0, true);
    EXPECT_STREQ(out, "t<...>");
}

TEST(UnmangleTest, OutputsStayWithinTheirSize) {
    for (const char* name : {"@A@$bctr$qv", "@f$qiit1", "@%vector$ti%", "plain_name", "@A@$bxyz$qv"}) {
        // Size 1 has room for the terminator alone, and the largest, 9, still leaves out[size]
        // inside the 16 bytes.
        for (std::size_t size : {1u, 2u, 4u, 6u, 9u}) {
            SCOPED_TRACE(std::string(name) + " in " + std::to_string(size));
            char out[16];
            std::memset(out, '#', sizeof out);
            Unmangle(name, out, size, nullptr, 0, nullptr, 0, true);
            EXPECT_LT(std::strlen(out), size);
            EXPECT_EQ(out[size], '#') << "nothing written past the size";
        }
    }
    char out[12];
    Unmangle("@A@$bctr$qiiiiii", out, sizeof out, nullptr, 0, nullptr, 0, true);
    // Ten characters and the terminator take 11 of the 12 bytes.
    EXPECT_STREQ(out, "A::A(in...") << "cut to the room, then the overflow mark";
}
