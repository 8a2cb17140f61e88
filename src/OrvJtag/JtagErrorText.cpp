/*
 * Turns a result code into a pointer to a fixed text. The table is indexed by the negated code, so
 * the order of its rows carries meaning. The first call builds the long texts from the rows and
 * checks that order; later calls just look up. Callers get pointers into static storage and must
 * not free them.
 */
#include "JtagErrorText.h"

#include "platform/MessageSink.h"

#include <string>

namespace {

// TRY goes between the short text and the advice, so a row's advice brings just its own bullet
// lines.
constexpr const char* TRY = "\n\nTry the following to fix the problem:\n\n";
constexpr const char* CONSULT = "\nConsult the documentation (the Help button) for more hints.\n";
constexpr const char* UNKNOWN = "INTERNAL ERROR: Unknown JTAG test failure reason.";

// Advice about the signal quality of the JTAG lines, shared by several codes.
#define LINES_A                                                                                              \
    "    * Try using a lower JTAG clock frequency.\n"                                                        \
    "    * Avoid using multiple adapters. Use a probe that matches the target connector, if possible.\n"     \
    "    * Disable the on-board buffers on the JTAG lines, if possible.\n"                                   \
    "    * Verify that the pull-up/down resistors are in recommended range.\n"

// A macro rather than a constant, because adjacent string literals are joined at compile time; a
// row can then put its own lines before or after the shared ones.
#define TDO_STUCK_ADVICE                                                                                     \
    "    * Make sure that the probe selection matches the Strovik probe.\n"                                  \
    "\n" LINES_A "    * Verify JTAG connections on the target.\n"

// The consult flag adds the closing hint about the documentation; it has no effect on a row with
// null advice.
struct ErrorRow {
    int code;
    const char* shortText;
    const char* advice; // null: the long text is the short text and one line break
    bool consult;
};

// Row i must hold code -i, without gaps. A new code goes at the end, and the row count checked in
// LongTexts has to change with it.
const ErrorRow ERROR_TABLE[] = {
    {0, "", "", false},
    {-1, "JTAG test failed - RTCK clock not present.",
     "    * Try using a fixed frequency clock or automatical detection.\n"
     "    * Connect  the processor's RTCK pin, if any, to the JTAG connector.\n"
     "    * Make sure that the CPU is not held in reset.\n",
     true},
    {-2, "JTAG test failed - the TRST pin held permanently low on the target.",
     "    * Verify the JTAG connections on the target.", true},
    {-3, "JTAG test failed - TDO pattern does not match TDI pattern.", LINES_A, true},
    {-4, "JTAG test failed - the TDO/SWDIO pin held permanently low.", TDO_STUCK_ADVICE, true},
    {-5, "JTAG test failed - the TDO/SWDIO pin held permanently high.", TDO_STUCK_ADVICE, true},
    {-6, "JTAG test failed - TDI/TDO patterns match, but number of devices does not.",
     "    * Verify the definition of the JTAG scan chain geometry.\n"
     "    * Verify that the board’s switches have not modified the JTAG scan.\n"
     "    * Try custom JTAG initialization.\n",
     true},
    {-7, "JTAG test is impossible - no access to the JTAG.", nullptr, false},
    {-8, "JTAG test not started - cannot detect target power.",
     "    * Make sure that the target is powered.\n"
     "    * Verify the orientation of the JTAG connector.\n"
     "    * Verify that the Strovik’s JTAG LED is ON.\n",
     false},
    {-9, "JTAG test failed - power lost during testing.",
     "    * Make sure that the power supply provides enough power.\n", true},
    {-10, "JTAG test failed - the TDI/TDO pattern matches occasionally, but fails during detailed testing.",
     LINES_A, true},
    {-11, "JTAG test failed - the connection to the emulator lost.",
     "    * Diagnose the USB connection to the emulator.\n", true},
    {-12, "JTAG test failed - the emulator’s FW does not support SWD mode. Try JTAG mode.",
     "    * Update the emulator’s firmware using Sondrel.\n", false},
    {-13, "JTAG test failed - selected probe does not support SWD mode.",
     "    * Make sure you use SWD-capable probe and select it.\n", false},
    {-14, "JTAG test failed - a SWD data parity error encountered.",
     LINES_A "    * Make sure that you use a SWD compatible probe.\n"
             "    * Make sure that the CPU supports the SWD mode.\n",
     true},
    {-15, "JTAG test failed - an incorrect DP IDCODE. Parity is correct.",
     LINES_A "    * Make sure you use SWD compatible probe..\n"
             "    * Make sure CPU supports SWD mode.\n",
     true},
    {-16, "JTAG test failed - the device with the DP IDCODE read is not supported.",
     "    * Check for software updates.\n", true},
    {-17, "Syntax error in the custom JTAG initialization file.",
     "    * Execute initialization commands using the Sondrel TestCmd window.\n", false},
    {-18, "Error while executing a custom JTAG initialization file.",
     LINES_A "    * Execute initialization commands using the Sondrel TestCmd window.\n", false},
};

constexpr int ROWS = int(sizeof ERROR_TABLE / sizeof ERROR_TABLE[0]);

// For -9 the result is the short text, TRY, the advice line and CONSULT; for -12 it ends after the
// advice.
std::string longTextOf(const ErrorRow& row) {
    // Row 0 has an empty advice, not a null one, so without this test success would get the TRY
    // heading.
    if (row.code == 0)
        return "";
    // Code -7 takes this way; without the test a null pointer would be appended to the string.
    if (!row.advice)
        return std::string(row.shortText) + "\n";
    return std::string(row.shortText) + TRY + row.advice + (row.consult ? CONSULT : "");
}

struct LongTexts {
    bool complete = true;
    std::string texts[ROWS];

    LongTexts() {
        for (int i = 0; i < ROWS; ++i) {
            // The earlier result is and-ed in, so one misplaced row keeps the flag false to the
            // end of the loop.
            complete = complete && ERROR_TABLE[i].code == -i;
            texts[i] = longTextOf(ERROR_TABLE[i]);
        }
        // The loop cannot notice rows missing at the end: 18 rows in the right order would pass
        // it, so the count is compared as well.
        if (!complete || ROWS != 19) {
            complete = false;
            platform::showMessage({"INTERNAL ERROR in OrvJtag.dll - error table is not complete.", "",
                                   platform::MessageButtons::Ok, platform::MessageIcon::Error});
        }
    }
};

} // namespace

const char* JtagErrorText(int code, int longText) {
    // Validated once, on the first call, as the table is built.
    static const LongTexts table;
    // With a bad table every code gets the empty text, since an index could then name the wrong
    // error.
    if (!table.complete || code == 0)
        return "";
    // Tested before the code is negated, so the index below stays within 1 to 18; both 1 and -19
    // end here.
    if (code > 0 || code < -(ROWS - 1))
        return UNKNOWN;
    return longText ? table.texts[-code].c_str() : ERROR_TABLE[-code].shortText;
}
