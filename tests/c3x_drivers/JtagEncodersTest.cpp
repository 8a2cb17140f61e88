/*
 * Checks the bytes that the shared encoders of JtagLowBase produce, without a controller. A small
 * subclass supplies the transport: what the encoders write is collected in a vector, and what they
 * read is a constant. The table test runs each call on a new object and compares the collected
 * bytes, and a second test covers the sign of a byte read.
 */
#include "JtagLowBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A low-level object that keeps what its encoders write.
class RecordingLow : public JtagLowBase {
public:
    int Begin() override { return 0; }
    int Execute() override { return 0; }
    int Write(int count, const void* data) override {
        // Appending, rather than replacing, makes a command of two bytes compare equal however
        // many Write calls it is split into.
        const auto* bytes = static_cast<const unsigned char*>(data);
        written.insert(written.end(), bytes, bytes + count);
        return count;
    }
    int Read(int count, void* out) override {
        auto* buffer = static_cast<unsigned char*>(out);
        // The constant has its top bit set, which is what lets the read test tell signed from
        // unsigned.
        for (int i = 0; i < count; ++i)
            buffer[i] = 0xA5;
        return count;
    }
    Bytes written;
};

struct EncoderCase {
    const char* name;
    std::function<void(IOrvJtagLow&)> call;
    Bytes bytes;
};

// The expected bytes follow from field packing. Cnt1(12) is 0x80 + 12 = 0x8C. Tms(2, 1) is 0x40 +
// (2 << 4) + 1 = 0x61, and a count of 4 wraps to 0 in its two-bit field, giving 0x43 for bits 3.
// The masked cases pass surplus bits that would otherwise spill into the neighbouring fields.
TEST(JtagEncoders, WriteTheControllerCommandBytes) {
    const std::vector<EncoderCase> cases = {
        {"WriteByte", [](IOrvJtagLow& l) { l.WriteByte(0x5A); }, {0x5A}},
        {"Scan short", [](IOrvJtagLow& l) { l.Cnt1(12); }, {0x8C}},
        {"Scan long high part", [](IOrvJtagLow& l) { l.Cnt1(0x40 | 3); }, {0xC3}},
        {"Tms 1", [](IOrvJtagLow& l) { l.Tms(1, 1); }, {0x51}},
        {"Tms 2", [](IOrvJtagLow& l) { l.Tms(2, 1); }, {0x61}},
        {"Tms 3", [](IOrvJtagLow& l) { l.Tms(3, 1); }, {0x71}},
        {"Tms 4 is count 0", [](IOrvJtagLow& l) { l.Tms(4, 3); }, {0x43}},
        {"Tms bits masked", [](IOrvJtagLow& l) { l.Tms(1, 0x31); }, {0x51}},
        {"Tms5", [](IOrvJtagLow& l) { l.Tms5(0x1F); }, {0x3F}},
        {"Tms5 masked", [](IOrvJtagLow& l) { l.Tms5(0xE0); }, {0x20}},
        {"Cmd0 status", [](IOrvJtagLow& l) { l.Cmd0(0x10); }, {0x10}},
        {"Cmd0 extra pins", [](IOrvJtagLow& l) { l.Cmd0(0x13); }, {0x13}},
        {"Cmd0 wait", [](IOrvJtagLow& l) { l.Cmd0(0x14); }, {0x14}},
        {"Cmd1 select", [](IOrvJtagLow& l) { l.Cmd1(0x18, 0); }, {0x18, 0x00}},
        {"Cmd1 parameter", [](IOrvJtagLow& l) { l.Cmd1(0x19, 0x83); }, {0x19, 0x83}},
        {"Cmd1 pins", [](IOrvJtagLow& l) { l.Cmd1(0x1A, 0x88); }, {0x1A, 0x88}},
        {"Cmd1 clock mode", [](IOrvJtagLow& l) { l.Cmd1(0x1C, 96); }, {0x1C, 0x60}},
        {"scan mode byte", [](IOrvJtagLow& l) { l.Scan(0x0F); }, {0x0F}},
        {"Cnt", [](IOrvJtagLow& l) { l.Cnt2(0, 100); }, {0xC0, 0x64}},
        {"Cnt high bits", [](IOrvJtagLow& l) { l.Cnt2(0x1F, 0xFF); }, {0xDF, 0xFF}},
    };
    for (const auto& c : cases) {
        RecordingLow low;
        c.call(low);
        EXPECT_EQ(low.written, c.bytes) << c.name;
    }
}

TEST(JtagEncoders, ReadByteIsSigned) {
    RecordingLow low;
    // 0xA5 has to come back as -91; an unsigned conversion would give 165 and fail.
    EXPECT_EQ(low.ReadByte(), static_cast<signed char>(0xA5));
}

} // namespace
