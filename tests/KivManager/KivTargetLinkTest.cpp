// What a target says about its link, over link objects with chosen kinds and parameters.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "KivManager/KivTargetUtil.h"
#include "RecordingLink.h"

namespace {

using ParamLink = RecordingLink;

TEST(KivTargetLinkTest, ChannelDescriptions) {
    // Family changes the text for equal parameters: a PPORT link with port 1 and epp 3 gives
    // "LPT1,MODE=EPP-Auto" for Cortex but plain "LPT1" for WEX186.
    struct Case {
        const char* kind;
        std::map<std::string, std::string> params;
        const char* family;
        const char* expected;
    } cases[] = {
        {"SPORT", {{"port", "1"}, {"baud", "115200"}}, "Cortex", "COM1,115200"},
        {"sport", {{"port", "2"}, {"baud", "9600"}}, "Cortex", "COM2,9600"},
        {"PPORT", {{"port", "1"}, {"addr", "378"}, {"epp", "3"}}, "Cortex", "LPT1,MODE=EPP-Auto"},
        {"PPORT", {{"port", "1"}, {"epp", "2"}}, "Cortex", "LPT1,MODE=Standard-Auto"},
        {"PPORT", {{"port", "1"}, {"epp", "1"}}, "Cortex", "LPT1,MODE=EPP"},
        {"PPORT", {{"port", "2"}, {"mode", "ECP"}}, "Cortex", "LPT2,MODE=ECP"},
        {"PPORT", {{"port", "2"}}, "Cortex", "LPT2,MODE=???"},
        {"PPORT", {{"port", "1"}, {"epp", "3"}}, "WEX186", "LPT1"},
        {"CVoidrel", {}, "Cortex", ""},
    };
    for (const Case& c : cases) {
        ParamLink link(c.kind, c.params);
        // Several rows share one kind, so a mismatch prints the family as well.
        EXPECT_EQ(linkDescription(&link, c.family), c.expected) << c.kind << " " << c.family;
    }
    // A null link is an accepted argument and gives an empty text, the same answer as the CVoidrel
    // row, so a caller cannot tell the two apart.
    EXPECT_EQ(linkDescription(nullptr, "Cortex"), "");
}

} // namespace
