/*
 * Checks the text drawing of recorded pin activity. Writes, reads and delays are recorded in order
 * and come out as one block of rows, either on Flush or once the line is full. Pin levels outlive
 * a printed block, so the next one starts from known values.
 */
#include "PinWaveTrace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Each pin is one bit: the three outputs are bits 0 to 2 and the input is bit 5, outside the 0x0F
// mask that the tests write with.
PinWaveTrace makeTrace(std::ostringstream& out, int capacity = 64) {
    return PinWaveTrace(out, {{"TDI", 1}, {"TMS", 2}, {"TCK", 4}}, {{"TDO", 0x20}}, capacity);
}

TEST(PinWaveTrace, DrawsDelaysThenOutputsLastFirstThenInputs) {
    std::ostringstream out;
    PinWaveTrace trace = makeTrace(out);
    trace.RecordWrite(0x0F, 0x05);
    trace.RecordDelay(3);
    trace.RecordWrite(0x0F, 0x01);
    trace.RecordRead(~0x0Fu, 0x20);
    // A zero delay adds no column of its own, and the negative one is drawn as 5ms, while the
    // positive 3 above appears as a bare number.
    trace.RecordDelay(0);
    trace.RecordDelay(-5);
    trace.RecordWrite(0x0F, 0x07);
    trace.Flush();
    EXPECT_EQ(out.str(), "      3       5ms\n"
                         "    __ *  _    *     _\n"
                         "TCK    *   |   *     |\n"
                         "       *   ___ *    _\n"
                         "       *       *     _\n"
                         "TMS    *       *     |\n"
                         "    __ *  ____ *    _\n"
                         "    __ *  ____ *    __\n"
                         "TDI    *       *\n"
                         "       *       *\n"
                         "       *    __ *    __\n"
                         "TDO xx *  xx   *\n"
                         "       *       *\n");
    out.str("");
    trace.Flush();
    EXPECT_EQ(out.str(), "") << "nothing recorded, nothing printed";
}

TEST(PinWaveTrace, PrintsWhenTheLineIsFullAndRemembersLevels) {
    std::ostringstream out;
    PinWaveTrace trace = makeTrace(out);
    // With four characters for the name and two for each event, 35 events end at column 74 and the
    // next at 4 + 36 * 2 = 76, where the line is printed.
    for (int i = 0; i < 35; ++i)
        trace.RecordWrite(0x0F, 0x04);
    EXPECT_EQ(out.str(), "");
    trace.RecordWrite(0x0F, 0x04);
    EXPECT_NE(out.str(), "") << "the 36th event reaches column 76 after the name column";
    out.str("");
    trace.RecordWrite(0x0F, 0x00);
    trace.Flush();
    // An x marks an unknown level. The text is cut at the TDO row because that pin has never been
    // read and is still drawn with x.
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find("TDO")).find('x'), std::string::npos)
        << "output levels are known from the first print on:\n"
        << text;
    EXPECT_NE(text.find("TDO xx"), std::string::npos) << "no read has set TDO yet";
}

} // namespace
