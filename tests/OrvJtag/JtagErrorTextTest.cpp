#include "OrvJtag/JtagErrorText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string TRY = "\n\nTry the following to fix the problem:\n\n";
const std::string CONSULT = "\nConsult the documentation (the Help button) for more hints.\n";
const std::string LINES_A =
    "    * Try using a lower JTAG clock frequency.\n"
    "    * Avoid using multiple adapters. Use a probe that matches the target connector, "
    "if possible.\n"
    "    * Disable the on-board buffers on the JTAG lines, if possible.\n"
    "    * Verify that the pull-up/down resistors are in recommended range.\n";
const std::string STUCK = "    * Make sure that the probe selection matches the Strovik probe.\n\n" +
                          LINES_A + "    * Verify JTAG connections on the target.\n";

struct TextCase {
    int code;
    std::string shortText, longText;
};

TEST(JtagErrorText, EveryCodeHasTheseTwoTexts) {
    const TextCase cases[] = {
        {0, "", ""},
        {-1, "JTAG test failed - RTCK clock not present.",
         TRY +
             "    * Try using a fixed frequency clock or automatical detection.\n"
             "    * Connect  the processor's RTCK pin, if any, to the JTAG connector.\n"
             "    * Make sure that the CPU is not held in reset.\n" +
             CONSULT},
        {-2, "JTAG test failed - the TRST pin held permanently low on the target.",
         TRY + "    * Verify the JTAG connections on the target." + CONSULT},
        {-3, "JTAG test failed - TDO pattern does not match TDI pattern.", TRY + LINES_A + CONSULT},
        {-4, "JTAG test failed - the TDO/SWDIO pin held permanently low.", TRY + STUCK + CONSULT},
        {-5, "JTAG test failed - the TDO/SWDIO pin held permanently high.", TRY + STUCK + CONSULT},
        {-6, "JTAG test failed - TDI/TDO patterns match, but number of devices does not.",
         TRY +
             "    * Verify the definition of the JTAG scan chain geometry.\n"
             "    * Verify that the board\u2019s switches have not modified the JTAG scan.\n"
             "    * Try custom JTAG initialization.\n" +
             CONSULT},
        {-7, "JTAG test is impossible - no access to the JTAG.", "\n"},
        {-8, "JTAG test not started - cannot detect target power.",
         TRY + "    * Make sure that the target is powered.\n"
               "    * Verify the orientation of the JTAG connector.\n"
               "    * Verify that the Strovik\u2019s JTAG LED is ON.\n"},
        {-9, "JTAG test failed - power lost during testing.",
         TRY + "    * Make sure that the power supply provides enough power.\n" + CONSULT},
        {-10,
         "JTAG test failed - the TDI/TDO pattern matches occasionally, but fails during detailed testing.",
         TRY + LINES_A + CONSULT},
        {-11, "JTAG test failed - the connection to the emulator lost.",
         TRY + "    * Diagnose the USB connection to the emulator.\n" + CONSULT},
        {-12, "JTAG test failed - the emulator\u2019s FW does not support SWD mode. Try JTAG mode.",
         TRY + "    * Update the emulator\u2019s firmware using Sondrel.\n"},
        {-13, "JTAG test failed - selected probe does not support SWD mode.",
         TRY + "    * Make sure you use SWD-capable probe and select it.\n"},
        {-14, "JTAG test failed - a SWD data parity error encountered.",
         TRY + LINES_A +
             "    * Make sure that you use a SWD compatible probe.\n"
             "    * Make sure that the CPU supports the SWD mode.\n" +
             CONSULT},
        {-15, "JTAG test failed - an incorrect DP IDCODE. Parity is correct.",
         TRY + LINES_A +
             "    * Make sure you use SWD compatible probe..\n    * Make sure CPU supports SWD mode.\n" +
             CONSULT},
        {-16, "JTAG test failed - the device with the DP IDCODE read is not supported.",
         TRY + "    * Check for software updates.\n" + CONSULT},
        {-17, "Syntax error in the custom JTAG initialization file.",
         TRY + "    * Execute initialization commands using the Sondrel TestCmd window.\n"},
        {-18, "Error while executing a custom JTAG initialization file.",
         TRY + LINES_A + "    * Execute initialization commands using the Sondrel TestCmd window.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JtagErrorText(c.code, 0), c.shortText) << c.code;
        const std::string expectedLong = c.code == 0 ? "" : c.shortText + c.longText;
        EXPECT_EQ(JtagErrorText(c.code, 1), expectedLong) << c.code;
    }
}

TEST(JtagErrorText, UnknownCodesHaveOneText) {
    for (int code : {-19, 5, 1, -1000})
        for (int longText : {0, 1})
            EXPECT_STREQ(JtagErrorText(code, longText), "INTERNAL ERROR: Unknown JTAG test failure reason.")
                << code;
}

} // namespace
