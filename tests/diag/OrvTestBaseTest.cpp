/*
 * Exercises the base class of test objects through a small subclass that records what it is given.
 * SetParamList parses a comma-separated list of name=value items and passes each finished item to
 * ParamSet; GetParamList goes the other way and writes the object's parameters as one quoted and
 * escaped text. Further tests cover the length limits, the output stream with its level, the error
 * text and the answers the base gives for calls the subclass does not override.
 */
#include "diag/test_interface/OrvTestBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps every pair handed over and answers its own parameters for GetParamList.
class RecordingTest : public OrvTestBase {
public:
    Pairs handed;
    // Kept apart from handed, so that a test can check parsing and writing independently: what
    // ParamSet receives never shows up in the getters.
    Pairs params;

    RecordingTest() { setIdentity("Recording", 3); }
    int ParamSet(const char* name, const char* value) override {
        handed.emplace_back(name, value);
        return 1;
    }
    int ParamCount() override { return int(params.size()); }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index >= int(params.size()))
            return 0;
        std::strcpy(buffer, params[std::size_t(index)].first.c_str());
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        for (const auto& [n, v] : params)
            if (n == name) {
                std::strcpy(buffer, v.c_str());
                return 1;
            }
        return 0;
    }
    using OrvTestBase::setError;
};

std::string lastError(IOrvTest& test) {
    char buffer[ORV_TEST_ERROR_SIZE] = {};
    test.LastError(buffer);
    return buffer;
}

TEST(OrvTestBase, ParameterListsHandOverTheirItemsOrFailWithWhatWasRead) {
    // handed lists the items delivered before the list ended or failed. error is "Error in " with
    // the name and value read so far for the failing item: an unclosed quote gives "Error in
    // a=open", and a failure before any name gives "Error in =".
    struct Case {
        const char* list;
        int result;
        Pairs handed;
        const char* error;
    } cases[] = {
        {nullptr, 1, {}, ""},
        {"", 1, {}, ""},
        {"   ", 0, {}, "Error in ="},
        {"a=1,", 1, {{"a", "1"}}, ""},
        {"a=1, ", 0, {{"a", "1"}}, "Error in ="},
        {" a = 1 , b = \"x,y\" ", 1, {{"a", "1"}, {"b", "x,y"}}, ""},
        {"b=\"say \\\"hi\\\"\"", 1, {{"b", "say \"hi\""}}, ""},
        {"a=1,,b=2", 0, {{"a", "1"}}, "Error in ="},
        {"a=\"open", 0, {}, "Error in a=open"},
        {"1a=2", 0, {}, "Error in ="},
        {"a=1 2", 1, {{"a", "1 2"}}, ""},
        {"a=\"x\" y", 0, {}, "Error in a=x"},
        {"a 1", 0, {}, "Error in a="},
        {"a=\"x\\", 0, {}, "Error in a=x"},
    };
    // Items are delivered as they are parsed, with no undo: "a=1,,b=2" hands over a and then fails
    // at the empty item. A trailing comma is accepted, but a comma and a blank are not. Unquoted
    // values keep inner blanks, while text behind a closing quote is refused.
    for (const Case& c : cases) {
        RecordingTest test;
        EXPECT_EQ(test.SetParamList(c.list), c.result) << (c.list ? c.list : "null");
        EXPECT_EQ(test.handed, c.handed) << (c.list ? c.list : "null");
        EXPECT_EQ(lastError(test), c.error) << (c.list ? c.list : "null");
    }
}

TEST(OrvTestBase, OverlongNamesAndValuesAreRefused) {
    RecordingTest test;
    // A value of 1027 characters passes and one of 1028 is refused, as is a name of 1028. The
    // single pair in handed comes from the first call.
    EXPECT_EQ(test.SetParamList(("a=" + std::string(1027, 'v')).c_str()), 1);
    EXPECT_EQ(test.SetParamList(("a=" + std::string(1028, 'v')).c_str()), 0);
    EXPECT_EQ(test.SetParamList((std::string(1028, 'n') + "=1").c_str()), 0);
    EXPECT_EQ(test.handed.size(), 1u);
}

TEST(OrvTestBase, ParameterListTextQuotesAndEscapesValues) {
    RecordingTest test;
    test.params = {{"p", "1"}, {"q", "x,y"}, {"r", "a\"b\\c"}, {"s", "k=v"}, {"t", " "}, {"u", ""}};
    char buffer[ORV_TEST_PARAM_LIST_SIZE];
    test.GetParamList(buffer);
    // Quotes appear around values holding a comma, a quote, a backslash, an equals sign or a
    // blank; an empty value is written bare.
    EXPECT_STREQ(buffer, "p=1,q=\"x,y\",r=\"a\\\"b\\\\c\",s=\"k=v\",t=\" \",u=");

    // What GetParamList writes, SetParamList reads back.
    RecordingTest reader;
    EXPECT_EQ(reader.SetParamList(buffer), 1);
    EXPECT_EQ(reader.handed, test.params);
}

// Values full of quotes double in length when escaped; the text still fits the caller's 2049 bytes and
// ends at the last whole item.
TEST(OrvTestBase, ParameterListTextStaysWithinTheBufferWhateverItEscapes) {
    RecordingTest test;
    // Escaped, the first item takes 3 + 1200 + 1 = 1204 characters. A second one with its comma
    // would make 2409, over 2048, so it is left out whole. The short c behind it is not written
    // either, although it would fit.
    test.params = {{"a", std::string(600, '"')}, {"b", std::string(600, '"')}, {"c", "1"}};
    // The extra 64 marker bytes show whether anything was written past the permitted size.
    std::vector<char> buffer(ORV_TEST_PARAM_LIST_SIZE + 64, '#');
    test.GetParamList(buffer.data());
    const std::string text = buffer.data();
    EXPECT_LE(text.size(), 2048u);
    std::string escaped;
    for (int i = 0; i < 600; ++i)
        escaped += "\\\"";
    EXPECT_EQ(text, "a=\"" + escaped + "\"");
    EXPECT_EQ(buffer[ORV_TEST_PARAM_LIST_SIZE], '#');
}

TEST(OrvTestBase, OutputAndErrorTextFollowTheirRules) {
    RecordingTest test;
    std::ostringstream out;
    EXPECT_EQ(test.SetOutput(&out, 3), 1);
    EXPECT_EQ(test.SetOutput(&out, -1), 0);
    EXPECT_EQ(test.output(), &out) << "a refused level keeps the stream";
    EXPECT_EQ(test.outputLevel(), 3);
    // A null stream is accepted and sets the level to 0, whatever level comes with it.
    EXPECT_EQ(test.SetOutput(nullptr, 5), 1);
    EXPECT_EQ(test.output(), nullptr);
    EXPECT_EQ(test.outputLevel(), 0);

    char buffer[ORV_TEST_ERROR_SIZE];
    EXPECT_EQ(test.LastError(buffer), 1) << "the empty text and its terminator";
    test.setError("abc");
    EXPECT_EQ(test.LastError(buffer), 4);
    // The return value counts the terminator, so 600 characters are cut to 511 and reported as
    // 512.
    test.setError(std::string(600, 'e'));
    EXPECT_EQ(test.LastError(buffer), 512);
    EXPECT_EQ(std::string(buffer).size(), 511u);

    EXPECT_STREQ(test.InterfaceName(), "IOrvTest");
    EXPECT_EQ(test.InterfaceVersion(), 100);
    EXPECT_STREQ(test.Name(), "Recording");
    EXPECT_EQ(test.Version(), 3);
    EXPECT_EQ(test.Init(), 1);
    EXPECT_EQ(test.Count(), 0);
    EXPECT_EQ(test.Execute("x"), 0);
    // The counters start at 9, so a sum of 0 shows that Stat wrote them.
    std::uint32_t counters[4] = {9, 9, 9, 9};
    test.Stat(&counters[0], &counters[1], &counters[2], &counters[3]);
    EXPECT_EQ(counters[0] + counters[1] + counters[2] + counters[3], 0u);
}

} // namespace
