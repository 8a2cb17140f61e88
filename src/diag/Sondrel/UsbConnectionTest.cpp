/*
 * Runs named tests over a link to the emulator and writes their results as text. Execute takes the
 * command and passes one test name at a time to run, which first works out what kind of link it
 * has and then picks the test by the beginning of the name. Tests that need a certain emulator
 * mode get it through verifyConnection, which also makes sure no old bytes are waiting. The link,
 * the three flags about its kind and the figures of the last echo test are shared between the
 * methods.
 */
#include "diag/Sondrel/UsbConnectionTest.h"

#include "interfaces/IOrvCom.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace sondrel {

namespace {

// Name and description are parted by a bar, where Descr splits them. The name must start as run
// expects it. JtagRandTest and JtagPerfTest can be run by name but are not listed here.
const char* const kTests[UsbConnectionTest::kTestCount] = {
    "Reliability|Test of connection reliability",
    "PerfTest|Performance test",
    "USBHist|USB transfer time histogram",
    "USBError|Long USB transfer test (with data error display)",
    "USBRead|Fast reading from USB channel (FW#13 or newer)",
    "USBWrite|Fast write to USB channel (FW#13 or newer)",
};

constexpr int kDefaultDuration = 20;
constexpr int kStatisticsEscape = 0x1019;
constexpr int kStatisticsFromVersion = 207;
// For verifyConnection the low seven bits are the mode and bit 7 asks for the switch to it. So
// 0xFF is mode 0x7F with a switch, 0x7F the same mode only checked, 0x80 mode 0 and 0x84 mode 4,
// both with a switch.
constexpr int kEchoModeNoChange = 0x7F;
constexpr int kEchoModeWithChange = 0xFF;
constexpr int kJtagModeWithChange = 0x80;
constexpr int kStatusPairModeWithChange = 0x84;
constexpr std::uint8_t kStatusNotSwitched = 0x10;
// Bounds the count of unread bytes in verifyConnection, so a link that keeps sending cannot hold
// it up.
constexpr int kMaxUnreadCount = 0x10000;
constexpr const char* kStatisticsFailed =
    "DEVCTRL_GET_STATISTICS failed. Replace OrvComUSB.dll and/or OrvUSB.sys\n";

bool startsWithNoCase(const std::string& text, const char* word) {
    return strncasecmp(text.c_str(), word, std::strlen(word)) == 0;
}

// The C library generator the random test was written for: a 15-bit value from a linear congruence,
// so a start value gives the same commands on every platform.
class RandomBytes {
public:
    explicit RandomBytes(std::uint32_t start) : state_(start) {}
    std::uint8_t next() {
        // The unsigned arithmetic is meant to wrap modulo 2^32; a wider type would give another
        // sequence.
        state_ = state_ * 214013u + 2531011u;
        const int value = static_cast<int>((state_ >> 16) & 0x7FFF);
        // Scales 0 to 32767 onto a byte: 16384 gives 128. The top value 32767 gives 256, which the
        // cast turns into 0.
        return static_cast<std::uint8_t>(value * 256 / 32767);
    }

private:
    std::uint32_t state_;
};

const char* scanName(std::uint8_t c) {
    static const char* const names[4][2] = {{"SCAN TDI no TDO", "SCAN TDI and TDO"},
                                            {"SCAN CYCLE no TDO", "SCAN CYCLE and TDO"},
                                            {"SCAN ZERO no TDO", "SCAN ZERO and TDO"},
                                            {"SCAN ONE no TDO", "SCAN ONE and TDO"}};
    // Bits 1 and 2 choose the row and bit 0 tells whether TDO is read back: 0x07 gives row 3,
    // column 1, "SCAN ONE and TDO".
    return names[(c >> 1) & 3][c & 1];
}

// One run of the random command test: the commands drawn, the packet gathered for the controller and
// the counts the run reports.
struct RandomCommandRun {
    // Limits the packet and sizes the reply area. The longest scan that can be drawn is 8191 bits,
    // or 1024 bytes, so both hold it with room to spare.
    static constexpr std::size_t kBufferSize = 10000;

    RandomCommandRun(IOrvCom& com, std::ostream& output, std::uint32_t startValue)
        : link(com), out(output), random(startValue) {
        buffer.reserve(kBufferSize);
    }

    // Draws the next command with its operand and scan data, and the reply bytes it asks for; false for
    // a code the test leaves out, or a scan before any count was set.
    bool drawCommand(std::vector<unsigned char>& data, int& answer) {
        // The code is drawn first, then the operand, then scan data. This order is part of the
        // sequence: one draw more or less changes every command after it for the same start value.
        c = random.next();
        extra = -1;
        // A code left out has still used up one random number, and the caller simply draws again.
        if (c >= 0xE0 || (c >= 0x15 && c <= 0x19) || (c >= 0x1D && c <= 0x1F))
            return false;
        if (c >= 0xC0) {
            name = "CNT2";
            extra = random.next();
            // A count of zero is replaced before the operand is sent, so the emulator and
            // scanCount agree on 4. A code of 0xC1 with operand 0x10 sets 256 + 16 = 272 bits.
            if ((c & 0x3F) == 0 && extra == 0)
                extra = 4;
            scanCount = (c & 0x3F) * 256 + extra;
        } else if (c >= 0x80) {
            name = "CNT1";
            // The low six bits are the count, so 0x88 sets 8 bits; 0x80 is counted as 4.
            scanCount = (c & 0x3F) ? (c & 0x3F) : 4;
        } else if (c >= 0x40) {
            name = "TMS";
            ++tms;
            // Bits 4 and 5 give the clocks, with 0 counted as 4: 0x50 adds 1 bit, 0x70 adds 3 and
            // 0x40 adds 4.
            const int clocks = (c >> 4) & 3;
            bits += clocks ? clocks : 4;
        } else if (c >= 0x20) {
            name = "TMS5";
            ++tms;
            bits += 5;
        } else if (c == 0x1A || c == 0x1B) {
            name = c == 0x1A ? "CMD1_PINS_CHANGE" : "CMD1_XPINS_CHANGE";
            extra = random.next();
        } else if (c == 0x1C) {
            name = "CMD1_EXT_OPER";
            // Sets one of the low five bits, so the operand is 1, 2, 4, 8 or 16.
            extra = 1 << (random.next() % 5);
        } else if (c >= 0x10 && c <= 0x13) {
            static const char* const statusNames[] = {"CMD0_GET_STATUS", "CMD0_XPINS_DELTA", "CMD1_PINS_GET",
                                                      "CMD1_XPINS_GET"};
            name = statusNames[c - 0x10];
            // These four codes ask for one byte back; apart from scans that read TDO, no other
            // command drawn has a reply.
            answer = 1;
        } else if (c == 0x14) {
            name = "CMD1_WAIT_TDO0";
        } else {
            // What is left here is a code below 0x10, and those are the scans.
            return drawScan(data, answer);
        }
        return true;
    }

    bool drawScan(std::vector<unsigned char>& data, int& answer) {
        // scanCount stays -1 until a CNT1 or CNT2 has been drawn, and later scans reuse the last
        // count set.
        if (scanCount <= 0)
            return false;
        name = scanName(c);
        // Rounds up to whole bytes: 9 bits take 2 bytes, in the data sent as well as in the reply.
        const int bytes = (scanCount + 7) / 8;
        // Only the TDI scans carry data; for the other three kinds the code alone is sent.
        if (((c >> 1) & 3) == 0)
            for (int i = 0; i < bytes; ++i)
                data.push_back(random.next());
        ++scans;
        bits += scanCount;
        answer = (c & 1) ? bytes : 0;
        return true;
    }

    // Counts a command drawn, a progress mark every thousand.
    void countCommand() {
        ++sent;
        if (sent % 1000 == 0) {
            // The first mark is indented, every tenth starts a new line and the others follow a
            // comma.
            out << (sent == 1000 ? "  " : sent % 10000 == 0 ? "\n  " : ",") << sent << std::flush;
        }
    }

    // Adds the command to the packet and sends it; 0, 1 when the full packet before it failed, 2 when
    // the command's own did.
    int send(const std::vector<unsigned char>& data, int answer) {
        const std::size_t length = 1 + (extra >= 0 ? 1 : 0) + data.size();
        if (buffer.size() + length > kBufferSize && !flushAndCheck(0))
            return 1;
        // The order on the wire is code, operand, scan data. extra is -1 for a command without an
        // operand, which is why it is tested and not sent as it stands.
        buffer.push_back(c);
        ++writes;
        if (extra >= 0) {
            buffer.push_back(static_cast<unsigned char>(extra));
            ++writes;
        }
        buffer.insert(buffer.end(), data.begin(), data.end());
        writes += static_cast<long long>(data.size());
        // Every command goes out at once with its own reply length, so a wrong reply can be laid
        // to the command just sent.
        if (!flushAndCheck(answer))
            return 2;
        reads += answer;
        return 0;
    }

    // Sends the packet and reads the `answer` bytes it asks for, and nothing more.
    bool flushAndCheck(int answer) {
        const int size = static_cast<int>(buffer.size());
        const int went = link.tx(size, buffer.data());
        // Emptied before the result is looked at, so a packet that failed is not sent again in
        // front of the next one.
        buffer.clear();
        if (went != size) {
            out << "ERROR: tx failed (" << went << " instead of " << size << ")\n";
            return false;
        }
        if (answer > 0) {
            const int got = link.rx(answer, reply.data());
            if (got != answer) {
                out << "ERROR: rx failed (" << got << " instead of " << answer << ")\n";
                return false;
            }
        }
        // After the expected reply nothing may be waiting. Surplus bytes would otherwise be read
        // as the next command's answer. A negative result is an error here as well, since only 0
        // passes.
        if (const int more = link.rxNoWait(static_cast<int>(kBufferSize), reply.data()); more != 0) {
            out << "ERROR: additional " << more << " bytes read\n";
            return false;
        }
        return true;
    }

    IOrvCom& link;
    std::ostream& out;
    RandomBytes random;
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> reply = std::vector<unsigned char>(kBufferSize);
    int scanCount = -1;
    long long reads = 0, writes = 0, scans = 0, tms = 0, bits = 0;
    int sent = 0;
    const char* name = "";
    std::uint8_t c = 0;
    int extra = -1;
};

} // namespace

// Bin j lies between bound j and bound j + 1, so the 42 bounds make 41 bins. The last bound is the
// largest signed 32-bit value and takes in whatever is slower than the rest.
const std::array<std::int64_t, 42> UsbConnectionTest::kHistogramBounds = {
    0,       10,      20,      30,      40,      50,      60,      70,      90,        100,    200,
    300,     400,     500,     600,     700,     900,     1000,    2000,    3000,      4000,   5000,
    6000,    7000,    9000,    100000,  200000,  300000,  400000,  500000,  600000,    700000, 900000,
    1000000, 2000000, 3000000, 4000000, 5000000, 6000000, 7000000, 9000000, 2147483647};

std::optional<std::array<std::uint32_t, 8>> readDriverStatistics(IOrvCom* link) {
    std::array<std::uint32_t, 8> counters{};
    // Only a result of 1 counts as an answer. Callers take element 0 as the read errors and
    // element 1 as the write errors that were corrected.
    if (link->ComEscape(kStatisticsEscape, counters.data()) != 1)
        return std::nullopt;
    return counters;
}

void hexDumpLine(std::ostream& out, const char* label, int length, const std::uint8_t* data) {
    out << "  " << label << ": ";
    char byte[8];
    auto put = [&](int i) {
        std::snprintf(byte, sizeof byte, " %02X", data[i]);
        out << byte;
    };
    // Up to 16 bytes are shown whole, longer data as its first and last seven: of 256 bytes,
    // numbers 0 to 6 and 249 to 255. No line end is written, so the caller can add its verdict on
    // the same line.
    if (length <= 16) {
        for (int i = 0; i < length; ++i)
            put(i);
        return;
    }
    for (int i = 0; i < 7; ++i)
        put(i);
    out << "  ... ";
    for (int i = length - 7; i < length; ++i)
        put(i);
}

UsbConnectionTest::UsbConnectionTest(LegacyClock& clock) : clock_(clock) {
    setIdentity("", 100);
}

// 0 means attached and 1 refused, the reverse of what the tests return. The object must be an
// IOrvInterface pointer passed as void*, because the cast back cannot check it.
int UsbConnectionTest::LinkAttach(const char* linkName, void* object) {
    if (!linkName || strcasecmp(linkName, "Com") != 0)
        return 1;
    // A null object detaches the link and counts as success.
    if (!object) {
        link_ = nullptr;
        return 0;
    }
    auto* candidate = static_cast<IOrvInterface*>(object);
    const char* name = candidate->InterfaceName();
    // The object's own name is checked before the cast to IOrvCom, the only proof of its type
    // there is.
    if (!name || strcasecmp(name, "IOrvCom") != 0)
        return 1;
    link_ = static_cast<IOrvCom*>(candidate);
    return 0;
}

int UsbConnectionTest::LinkRelease(const char* linkName) {
    if (!linkName || strcasecmp(linkName, "Com") != 0)
        return 1;
    link_ = nullptr;
    return 0;
}

void* UsbConnectionTest::LinkGetInterface(int index) {
    return index == 0 ? link_ : nullptr;
}

int UsbConnectionTest::Descr(int index, char* name, char* description) {
    if (index < 0 || index >= kTestCount)
        return 0;
    const char* entry = kTests[index];
    const char* bar = std::strchr(entry, '|');
    if (!bar)
        return 0;
    // Prints just the characters before the bar. Either output may be null, and one that is given
    // must hold ORV_TEST_DESCR_SIZE characters.
    if (name)
        std::snprintf(name, ORV_TEST_DESCR_SIZE, "%.*s", static_cast<int>(bar - entry), entry);
    if (description)
        std::snprintf(description, ORV_TEST_DESCR_SIZE, "%s", bar + 1);
    return 1;
}

void UsbConnectionTest::say(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 511 characters is cut; the buffer is a null-ended string in any case.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    out() << text;
}

double UsbConnectionTest::secondsSince(std::int64_t startMicroseconds) {
    // A link faster than the clock's resolution still gives a finite rate.
    const std::int64_t elapsed = std::max<std::int64_t>(clock_.microseconds() - startMicroseconds, 1);
    return static_cast<double>(elapsed) / 1e6;
}

int UsbConnectionTest::Execute(const char* command) {
    // Without an output there is nowhere to write a reason, so both cases fail silently.
    if (!link_ || !output())
        return 0;
    // A null command becomes "?", which matches no test and ends in the wrong-test message, while
    // an empty command means all tests.
    const std::string name = command ? command : "?";
    if (command && (name.empty() || name == "-all")) {
        // Goes through Execute again for each name and stops at the first failure, so the line
        // about all tests passing appears only if each returned non-zero.
        for (const char* test : {"Reliability", "PerfTest", "JtagRandTest", "JtagPerfTest"})
            if (!asInterface()->Execute(test))
                return 0;
        out() << "\n *** ALL TESTS PASSED ***\n";
        return 1;
    }
    return run(name);
}

int UsbConnectionTest::run(const std::string& name) {
    int duration = kDefaultDuration;
    // The 5 skips the word "-time", and %d passes over blanks: "USBHist -time 5" and
    // "USBHist-time5" both give 5. Without a readable number the default of 20 seconds stays.
    if (std::size_t at = name.find("-time"); at != std::string::npos)
        std::sscanf(name.c_str() + at + 5, "%d", &duration);
    out() << name << " - started\n";

    const char* linkName = link_->Name() ? link_->Name() : "";
    char info[ORV_TEXT_BUFFER_SIZE] = {};
    // If the link does not know the parameter, the text is emptied and the searches below find
    // nothing; an OrvComUSB link then counts as USB 1.1.
    if (!link_->ParamGetValue("*info", info))
        info[0] = '\0';
    // Worked out anew on each run, because another link may have been attached since. The flags
    // decide how many packets the tests send.
    usbModule_ = usb11_ = stdLink_ = false;
    if (strcasecmp(linkName, "OrvComUSB") == 0) {
        usbModule_ = true;
        usb11_ = std::strstr(info, "USB2") == nullptr;
    } else if (strcasecmp(linkName, "OrvComUSB_FTD") == 0) {
        usbModule_ = usb11_ = true;
    } else {
        stdLink_ = std::strstr(info, "STD") != nullptr;
    }

    // The closing line is written only for a result other than 0, so a failed test shows "started"
    // without "finished".
    auto finished = [&](int result) {
        if (result)
            out() << name << " - finished\n";
        return result;
    };
    if (startsWithNoCase(name, "Configure")) {
        out() << "NO CONFIGURATION SO FAR ...\n";
        return 1;
    }
    if (startsWithNoCase(name, "Reliability"))
        return finished(reliability());
    if (startsWithNoCase(name, "PerfTest")) {
        bool skipped = false;
        const int result = perfTest(skipped);
        // A performance test cut short for want of a suitable mode returns 1, but without the
        // closing line.
        return skipped ? result : finished(result);
    }
    if (startsWithNoCase(name, "USBHist"))
        return finished(usbHist(duration));
    if (startsWithNoCase(name, "USBError"))
        return finished(usbError(duration));
    if (startsWithNoCase(name, "JtagRandTest")) {
        if (jtagRandomTest(kRandomCommands))
            return finished(1);
        out() << "  Random test FAILED"
              << "\n";
        return 0;
    }
    if (startsWithNoCase(name, "JtagPerfTest")) {
        out() << "  NOT IMPLEMENTED - SKIPPING\n";
        return finished(1);
    }
    if (startsWithNoCase(name, "USBRead"))
        return finished(usbRead());
    if (startsWithNoCase(name, "USBWrite")) {
        out() << "  NOT IMPLEMENTED " << name << " - SKIPPING\n";
        return 0;
    }
    out() << "  WRONG TEST " << name << " - SKIPPING\n";
    return 0;
}

// Bit 7 of the mode asks for a reset and a switch first: 0x84 resets the link and sends A5 5A 04.
// After that the link must be silent, the status must fit the mode, and the link must be silent
// again. Returns 1 when all of this holds, else 0.
int UsbConnectionTest::verifyConnection(int mode) {
    bool statusPair = false;
    if (mode & 0x80) {
        link_->Reset();
        clock_.sleep(200);
        // From here on only the mode itself is left, so the status checks below work the same with
        // and without a switch.
        mode &= 0x7F;
        const unsigned char change[3] = {0xA5, 0x5A, static_cast<unsigned char>(mode)};
        unsigned char echo[3] = {};
        if (link_->txrx(3, change, 3, echo) < 3) {
            out() << "ERROR: VerifyConnection - cannot send mode change.\n";
            return 0;
        }
        // The mode change is answered by its own three bytes; anything else means the emulator did
        // not take it.
        if (std::memcmp(change, echo, 3) != 0) {
            out() << "ERROR: VerifyConnection - wrong response to mode change.\n";
            return 0;
        }
    } else if (mode == 4) {
        // Only reached when mode 4 is checked without a switch; right after a switch to mode 4 the
        // status is asked for with the single byte.
        statusPair = true;
    }
    // A link that never stops sending would hold the count for ever: past the cap it is an error all
    // the same, and the count says at least how much.
    auto waiting = [this] {
        unsigned char scratch[256];
        int total = 0;
        for (int got; total < kMaxUnreadCount && (got = link_->rxNoWait(sizeof scratch, scratch)) > 0;)
            total += got;
        return total;
    };
    // Gives late bytes time to arrive. One left over from an earlier test would be taken for the
    // status below.
    clock_.sleep(100);
    if (int unread = waiting()) {
        out() << "ERROR: VerifyConnection - unread " << unread << " byte[s] of data.\n";
        return 0;
    }
    unsigned char status = 0;
    bool got = false;
    if (statusPair) {
        const unsigned char first = 0x15, second = 0xF0;
        // The first byte must go out whole before the second, and one status byte answers the
        // pair.
        got = link_->tx(1, &first) == 1 && link_->txrx(1, &second, 1, &status) == 1;
    } else {
        const unsigned char ask = 0x10;
        got = link_->txrx(1, &ask, 1, &status) == 1;
    }
    if (!got) {
        out() << "ERROR: VerifyConnection - cannot get status.\n";
        return 0;
    }
    if (mode != 0 && mode != 4) {
        // The echo mode answers the status request with itself: it counts as mode 0 here.
        const int expected = mode == 127 ? 0 : mode;
        // Bit 4 must be set and bits 5 to 7 hold the mode: mode 2 answers 0x50. In echo mode the
        // request 0x10 comes back unchanged, which has bit 4 set and mode 0.
        if (!(status & 0x10)) {
            say("ERROR: VerifyConnection - wrong response to status = 0x%02X.\n", status);
            return 0;
        }
        if ((status >> 5) != expected) {
            say("ERROR: VerifyConnection - wrong mode = 0x%02X.\n", status);
            return 0;
        }
    } else if (status == kStatusNotSwitched) {
        // In mode 0 or 4 a status of 0x10 is the request echoed, so the switch did not happen. No
        // message is written, which lets perfTest try the next mode quietly.
        return 0;
    }
    clock_.sleep(100);
    // A second look for bytes nobody asked for, this time after the status reply.
    if (int extra = waiting()) {
        out() << "ERROR: VerifyConnection - additional " << extra << " bytes of data available.\n";
        return 0;
    }
    return 1;
}

// Sends the data count times and reads it back in pieces of readLength, comparing as it goes. The
// lengths may differ: with 4 written and 6 read, two frames make 8 bytes pending, one read takes 6
// and 2 wait for the next frame. Returns KB per second, at least 1, or 0 on failure with the
// reason in setError.
int UsbConnectionTest::echoBackTest(int count, int writeLength, int readLength, const std::uint8_t* data) {
    // Only checks the echo mode; the caller must have switched to it before.
    if (!verifyConnection(kEchoModeNoChange))
        return 0;
    resultTime_ = resultRate_ = 0;
    clearError();
    const std::int64_t start = clock_.microseconds();
    std::vector<std::uint8_t> read(static_cast<std::size_t>(std::max(readLength, 1)));
    int pending = 0;
    int cyclic = 0; // where in the data the next byte read should be
    char text[128];
    for (int frame = 0; frame < count; ++frame) {
        const int sent = link_->tx(writeLength, data);
        if (sent != writeLength) {
            std::snprintf(text, sizeof text, "Cannot write (expected %d, received %d)", writeLength, sent);
            setError(text);
            return 0;
        }
        pending += writeLength;
        while (pending >= readLength && readLength > 0) {
            // A negative result counts as no bytes, so the comparison loop below does not run.
            const int got = std::max(link_->rx(readLength, read.data()), 0);
            bool readError = false;
            if (got != readLength) {
                std::snprintf(text, sizeof text, "Cannot read (expected %d, received %d)", readLength, got);
                setError(text);
                // Not returned at once: the bytes that did come are compared first, so a
                // difference among them is still shown. The error text then stays the one about
                // the short read.
                readError = true;
            }
            for (int p = 0; p < got; ++p) {
                const std::uint8_t expected = data[cyclic];
                // Wraps at the frame length because every frame repeats the same data.
                cyclic = (cyclic + 1) % writeLength;
                if (read[p] == expected)
                    continue;
                if (!readError) {
                    std::snprintf(text, sizeof text,
                                  "Wrong data on position #%d (expected 0x%02X, received 0x%02X)", p,
                                  expected, read[p]);
                    setError(text);
                }
                out() << "\nERROR: Frame #" << frame << ", position #" << p << ", data: ";
                // Six bytes around the difference, never past what was read.
                const int from = p < 4 ? 0 : p - 3;
                for (int i = from; i < std::min(from + 6, got); ++i)
                    say(" %02X", read[i]);
                out() << "\n";
                return 0;
            }
            if (readError)
                return 0;
            pending -= readLength;
        }
    }
    // Takes what is left when the total is no multiple of readLength, so it does not linger on the
    // link. With equal lengths nothing is left.
    if (pending > 0) {
        std::vector<std::uint8_t> rest(static_cast<std::size_t>(pending));
        const int got = std::max(link_->rx(pending, rest.data()), 0);
        if (got != pending) {
            std::snprintf(text, sizeof text, "Cannot read (expected %d, received %d)", pending, got);
            setError(text);
            return 0;
        }
    }
    const double seconds = secondsSince(start);
    resultTime_ = static_cast<int>((clock_.microseconds() - start) / 1000);
    // Frames per second, while the return value is in KB per second: 1000 frames of 2000 bytes in
    // 2 seconds give 500 here and 976 there.
    resultRate_ = static_cast<int>(count / seconds);
    // Raised to 1 because 0 means failure to the callers, and a slow link may come out below 1.
    return std::max(static_cast<int>(static_cast<double>(writeLength) * count / 1024 / seconds), 1);
}

int UsbConnectionTest::reliability() {
    if (!verifyConnection(kEchoModeWithChange))
        return 0;
    // Frames per pattern: 16 on a USB module, 1024 on other links, 512 on those marked STD. The
    // 256-byte ramps run n / 16 times, which is once on USB, and the last pattern 4 * n times.
    int n = 16;
    if (!usbModule_) {
        n = 1024;
        if (stdLink_)
            n /= 2;
    }
    std::vector<std::uint8_t> ramp(256), fall(256);
    for (int i = 0; i < 256; ++i) {
        ramp[i] = static_cast<std::uint8_t>(i);
        fall[i] = static_cast<std::uint8_t>(255 - i);
    }
    struct Pass {
        std::vector<std::uint8_t> data;
        int count;
    };
    const std::vector<Pass> passes = {
        {{0x00, 0xFF, 0xAA, 0x55}, n},
        {{0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, n},
        {{0xFF, 0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}, n},
        {ramp, n / 16},
        {fall, n / 16},
        {std::vector<std::uint8_t>(16, 0x00), n},
        {std::vector<std::uint8_t>(16, 0xFF), n},
        {{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},
         4 * n},
    };
    for (const Pass& pass : passes) {
        const int length = static_cast<int>(pass.data.size());
        hexDumpLine(out(), "Data", length, pass.data.data());
        out() << " ...";
        // Equal write and read lengths mean each frame has to come back before the next is sent.
        // The first pattern that fails ends the test.
        if (!echoBackTest(pass.count, length, length, pass.data.data()))
            return 0;
        out() << " - OK\n";
    }
    return 1;
}

// Measures round trips in echo mode, then writing, then reading, each part in the mode it needs.
// skipped is set only when the emulator takes neither mode for the second part; the result is then
// still 1.
int UsbConnectionTest::perfTest(bool& skipped) {
    skipped = false;
    if (!verifyConnection(kEchoModeWithChange))
        return 0;
    std::vector<std::uint8_t> buffer(4096);
    for (int i = 0; i < 4096; ++i)
        buffer[i] = static_cast<std::uint8_t>(i % 256);
    // Scales the work to the link: 1 for USB 1.1, 10 for faster USB, 50 for other links and 25 for
    // STD ones. The first line of the table, 200 frames of 5 bytes, thus becomes 200, 2000, 10000
    // or 5000 frames.
    int multiplier = usbModule_ ? (usb11_ ? 1 : 10) : 50;
    if (!usbModule_ && stdLink_)
        multiplier /= 2;
    multiplier = std::max(multiplier, 1);

    for (auto [count, size] : {std::pair{200, 5},
                               {100, 25},
                               {100, 50},
                               {100, 100},
                               {50, 250},
                               {50, 500},
                               {20, 1000},
                               {20, 2000}}) {
        say("  RoundTrip %4d bytes ...", size);
        const int rate = echoBackTest(count * multiplier, size, size, buffer.data());
        if (!rate)
            return 0;
        say(" -%5d ms,%5d KB/sec,%6d pkt/sec", resultTime_, rate, resultRate_);
        out() << "\n";
    }

    int mode;
    // Mode 0 is tried first and mode 4 only if it fails. The read measurement at the end exists
    // for mode 0 alone.
    if (verifyConnection(kJtagModeWithChange)) {
        const unsigned char setup[4] = {0x18, 0x00, 0x19, 0x00};
        link_->tx(4, setup);
        mode = 0;
    } else if (verifyConnection(kStatusPairModeWithChange)) {
        mode = 4;
    } else {
        out() << "  Write/Read performace tests skipped.\n";
        skipped = true;
        return 1;
    }
    std::vector<std::uint8_t> writes(4096, 0x81);
    // Mode 4 takes its bytes in pairs, so the buffer repeats 15 F9 15 F8. All sizes in the table
    // below are even, so no packet splits a pair.
    if (mode == 4)
        for (int i = 0; i < 4096; ++i)
            writes[i] = i % 2 == 0 ? 0x15 : i % 4 == 1 ? 0xF9 : 0xF8;
    const std::vector<unsigned char> status =
        mode == 0 ? std::vector<unsigned char>{0x10} : std::vector<unsigned char>{0x15, 0xF0};
    for (auto [count, size] :
         {std::pair{1000, 3072}, {1000, 2048}, {1000, 1024}, {1000, 512}, {1000, 16}, {1000, 4}}) {
        if (usb11_)
            count /= 10;
        say("  Buffer %4d -      write ...", size);
        const std::int64_t start = clock_.microseconds();
        for (int i = 0; i < count; ++i) {
            if (link_->tx(size, writes.data()) != size) {
                out() << "ERROR WHILE SENDING\n";
                return 0;
            }
        }
        unsigned char answer = 0;
        // The clock is read after this reply, so the time covers the status round trip as well as
        // the writes, and data merely queued by the link does not pass as sent.
        if (link_->txrx(static_cast<int>(status.size()), status.data(), 1, &answer) != 1) {
            out() << "ERROR WHILE RECEIVING\n";
            return 0;
        }
        const double seconds = secondsSince(start);
        say(" - %4.0lf KB/sec (%4.0lf ms)", static_cast<double>(size) * count / 1024 / seconds,
            seconds * 1000);
        out() << "\n";
        // The mode carries no bit 7 here: it is checked without a reset, along with the link being
        // silent before the next size.
        if (!verifyConnection(mode))
            return 0;
    }
    if (mode != 0)
        return 1;

    // Blocks of 512 bytes for the smallest reads; the larger ones take two and four times as many.
    // USB 1.1 thus reads 128, 64 and 32 blocks.
    const int k = stdLink_ ? 64 : usb11_ ? 32 : 128;
    struct Read {
        const char* label;
        int blocks;
        int chunk;
    };
    for (const Read& r :
         {Read{"  Buffer  512 -       read ...", 4 * k, 512},
          Read{"  Buffer   16 -       read ...", 2 * k, 16}, Read{"  Buffer    4 -       read ...", k, 4}}) {
        out() << r.label;
        const int rate = readSpeedTest(r.blocks, 512, r.chunk);
        if (!verifyConnection(0) || !rate)
            return 0;
        say(" - %4d KB/sec", rate);
        out() << "\n";
    }
    return 1;
}

// Sets the scan length once, sends one scan code per block and then reads the replies in pieces of
// chunk bytes. Returns KB per second, 0 when a write or read failed.
int UsbConnectionTest::readSpeedTest(int blocks, int size, int chunk) {
    const int bits = size * 8;
    std::vector<unsigned char> command;
    // Below 64 bits the one-byte count is enough, so 4 bytes give 0x80 + 32 = 0xA0. Otherwise two
    // bytes are used: 512 bytes are 4096 bits, sent as D0 00. The size must stay below 1024 bytes,
    // or the first byte would leave the range of count codes that drawCommand uses.
    if (bits < 64) {
        command.push_back(static_cast<unsigned char>(0x80 + bits));
    } else {
        command.push_back(static_cast<unsigned char>(0xC0 + (bits >> 8)));
        command.push_back(static_cast<unsigned char>(bits & 0xFF));
    }
    // 0x07 is the scan that sends ones and reads TDO, so the replies need no data to be sent.
    command.insert(command.end(), static_cast<std::size_t>(blocks), 0x07);
    if (link_->tx(static_cast<int>(command.size()), command.data()) != static_cast<int>(command.size())) {
        out() << "ERROR WRITING SCAN SEQUENCE\n";
        return 0;
    }
    const std::int64_t start = clock_.microseconds();
    std::vector<unsigned char> part(static_cast<std::size_t>(std::max(chunk, 1)));
    bool failed = false;
    for (int block = 0; block < blocks; ++block) {
        for (int offset = 0; offset < size;) {
            const int asked = std::min(chunk, size - offset);
            const int got = link_->rx(asked, part.data());
            if (got != asked) {
                out() << "ERROR WHILE RECEIVING: Block #" << block << "." << offset << " - " << got
                      << " instead of " << asked << "\n";
                failed = true;
                // Leaves only this block; the following ones are still read, so the log names each
                // block that came short.
                break;
            }
            offset += got;
        }
    }
    if (failed)
        return 0;
    const int rate = static_cast<int>(static_cast<double>(blocks) * size / 1024 / secondsSince(start));
    return rate ? rate : 9999;
}

int UsbConnectionTest::usbHist(int duration) {
    if (!verifyConnection(kJtagModeWithChange)) {
        out() << "**** USBHist: This test requires Strovik emulator\n";
        return 0;
    }
    std::vector<unsigned char> probe(32, 0x81);
    // The 31 bytes before it ask for no answer, so the closing status request brings exactly one
    // byte back and ends the measured time.
    probe[31] = 0x10;
    std::optional<std::array<std::uint32_t, 8>> statistics;
    const bool withStatistics = link_->Version() >= kStatisticsFromVersion;
    if (withStatistics)
        statistics = readDriverStatistics(link_);

    out() << "Building USB response time histogram for " << duration << " seconds ...\n";
    histogram_.fill(0);
    std::int64_t minimum = 0, maximum = 0;
    int probes = 0;
    std::vector<unsigned char> answer(1024);
    const std::int64_t end = clock_.seconds() + duration;
    while (clock_.seconds() < end) {
        const std::int64_t start = clock_.microseconds();
        const int got = link_->txrx(32, probe.data(), -1024, answer.data());
        const std::int64_t t = clock_.microseconds() - start;
        ++probes;
        // One byte is the only good result; no answer, an error and surplus bytes all end the
        // test.
        if (got != 1) {
            say("  txrx failure in frame #%d", probes);
            out() << "\n";
            return 0;
        }
        // The first probe sets the minimum, since the starting 0 would never be undercut.
        minimum = probes == 1 ? t : std::min(minimum, t);
        maximum = std::max(maximum, t);
        // A probe faster than the clock can tell counts in the first bin.
        for (std::size_t j = 0; j + 1 < kHistogramBounds.size(); ++j) {
            // The first upper bound that is not below t decides: 55 microseconds pass the bounds
            // up to 50 and count in bin 5, which ends at 60.
            if (t <= kHistogramBounds[j + 1]) {
                ++histogram_[j];
                break;
            }
        }
    }
    out() << "DONE: " << probes << " packets (mintime=" << minimum << "us, maxtime=" << maximum << "us)\n";
    out() << "  Histogram:\n";
    for (std::size_t j = 0; j < histogram_.size(); ++j)
        if (histogram_[j])
            say("    %4lld .. %4lld : %d times\n", static_cast<long long>(kHistogramBounds[j]),
                static_cast<long long>(kHistogramBounds[j + 1] - 1), histogram_[j]);
    if (withStatistics && statistics) {
        const std::uint32_t readErrors = (*statistics)[0], writeErrors = (*statistics)[1];
        if (readErrors)
            out() << "**** USBHist: " << readErrors << " read errors corrected\n";
        if (writeErrors)
            out() << "**** USBHist: " << writeErrors << " write errors corrected\n";
        if (!readErrors && !writeErrors)
            out() << "**** USBHist: No errors corrected\n";
    }
    return 1;
}

int UsbConnectionTest::usbError(int duration) {
    if (!verifyConnection(kEchoModeWithChange))
        return 0;
    // Tried once before the loop, because the counters are read after every packet and a driver
    // without them makes the test pointless.
    if (!readDriverStatistics(link_)) {
        out() << kStatisticsFailed;
        return 0;
    }
    const std::int64_t end = clock_.seconds() + duration;
    std::int64_t shownSecond = -1;
    std::vector<std::uint8_t> packet(1024), back(1024);
    // Cleared by each early end of the loop, so the closing OK line appears only when the time ran
    // out.
    bool endedByTime = true;
    int n = 1;
    for (; clock_.seconds() < end; ++n) {
        // Reports once for each new second and not for each packet.
        if (clock_.seconds() != shownSecond) {
            shownSecond = clock_.seconds();
            out() << end - shownSecond << " sec (" << n << " packets)...\n";
        }
        for (int i = 0; i < 512; ++i) {
            // For n = 1 the first word is 6557, or 0x199D, stored as 9D 19. Each packet starts
            // 1024 higher but holds only 512 words, so neighbouring packets share no word and a
            // late one shows up as a difference. The pattern repeats after 64 packets.
            const auto word = static_cast<std::uint16_t>(n * 1024 + 5533 + i);
            packet[2 * i] = static_cast<std::uint8_t>(word);
            packet[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
        }
        if (link_->tx(1024, packet.data()) != 1024) {
            out() << "**** USB-ERROR: 'tx' failed in packet#" << n << "\n";
            endedByTime = false;
            break;
        }
        int have = 0;
        bool readFailed = false;
        while (have < 1024) {
            const int got = link_->rxNoWait(1024 - have, back.data() + have);
            if (got < 0) {
                out() << "**** USB-ERROR: 'rxNoWait' failed in packet#" << n << "\n";
                readFailed = true;
                break;
            }
            // Tested before have is moved on, so the count never passes 1024 and the next request
            // never turns negative.
            if (got > 1024 - have) {
                out() << "**** USB-ERROR: 'rxNoWait' READ TOO MUCH in packet#" << n << "\n";
                readFailed = true;
                break;
            }
            have += got;
            if (got > 0)
                continue;
            // The wait for the echo is bounded by the test's own duration, so a silent link ends it.
            if (clock_.seconds() >= end) {
                out() << "**** USB-ERROR: no answer to packet#" << n << "\n";
                readFailed = true;
                break;
            }
            // Reached only when nothing had arrived; it gives up the processor between two looks
            // at the link.
            clock_.sleep(0);
        }
        if (readFailed) {
            endedByTime = false;
            break;
        }
        if (std::memcmp(packet.data(), back.data(), 1024) != 0) {
            int i = 0;
            // Ends within the packet because memcmp has already found a difference. The position
            // counts 16-bit words, not bytes. The run goes on with the next packet.
            while (packet[2 * i] == back[2 * i] && packet[2 * i + 1] == back[2 * i + 1])
                ++i;
            out() << "**** USB-ERROR: Data Verify Error at pos" << i << "\n";
        }
        const auto statistics = readDriverStatistics(link_);
        if (!statistics) {
            out() << kStatisticsFailed;
            endedByTime = false;
            break;
        }
        if ((*statistics)[0])
            out() << "**** USB-ERROR: " << (*statistics)[0] << " read errors corrected\n";
        if ((*statistics)[1])
            out() << "**** USB-ERROR: " << (*statistics)[1] << " write errors corrected\n";
    }
    char error[ORV_TEXT_BUFFER_SIZE] = {};
    link_->LastError(error);
    if (error[0])
        out() << "**** USBError: Com->LastError= " << error << "\n";
    // n already counts the packet that would have come next, hence the 1 taken off.
    if (endedByTime)
        out() << "**** USBError OK (" << n - 1 << " packets)\n";
    return 1;
}

// Measures pure reading: one short block of commands makes the emulator send the whole answer,
// which is then read in pieces of up to 64 KB.
int UsbConnectionTest::usbRead() {
    // 291 times 64768, one share for each of the 291 command pairs built below. It must change
    // with their number, or the reading stops short or waits for bytes that never come.
    constexpr int kAnswerBytes = 18847488;
    constexpr int kChunk = 65536;
    if (!verifyConnection(kJtagModeWithChange)) {
        out() << "  CANNNOT SWITCH TO JTAG MODE - SKIPPING\n";
        return 0;
    }
    const unsigned char ask = 0x10;
    unsigned char status = 0;
    // The low four bits of the status hold the firmware level, so 0x1D gives 13 and passes while
    // 0x1C is refused.
    if (link_->txrx(1, &ask, 1, &status) != 1 || (status & 0x0F) < 13) {
        out() << "  FW #" << 13 << " or newer required - SKIPPING this test\n";
        return 0;
    }
    std::vector<unsigned char> block = {0x18, 0x05, 0x19, 0x02};
    for (int i = 0; i < 291; ++i) {
        block.push_back(0x1D);
        block.push_back(0x90);
    }
    std::vector<unsigned char> area(kChunk);
    const std::int64_t start = clock_.microseconds();
    for (int done = 0; done < kAnswerBytes;) {
        const int asked = std::min(kChunk, kAnswerBytes - done);
        // The commands go out only with the first read; the later rounds just collect. The last of
        // the 288 reads asks for the remaining 38656 bytes.
        const int got = done == 0
                            ? link_->txrx(static_cast<int>(block.size()), block.data(), asked, area.data())
                            : link_->rx(asked, area.data());
        if (got != asked) {
            out() << "ERROR: " << got << " bytes read instead of " << asked << ". Missing " << asked - got
                  << " bytes.\n";
            return 0;
        }
        done += got;
    }
    const double seconds = secondsSince(start);
    say("DONE: Reading time=%.2lf sec. Speed = %dKB/sec\n", seconds,
        static_cast<int>(18405.75 / seconds + 0.5));
    return 1;
}

int UsbConnectionTest::jtagRandomTest(int count) {
    // A start value from 0 to 999, written to the log so that the commands of a failed run can be
    // worked out again.
    const auto startValue = static_cast<std::uint32_t>(clock_.seconds() % 1000);
    out() << kStartValueLabel << startValue << "\n";
    RandomCommandRun run(*link_, out(), startValue);
    int errorCode = 0;
    while (run.sent < count) {
        std::vector<unsigned char> data;
        int answer = 0;
        // A code left out is not counted, so the loop ends after count commands really sent.
        if (!run.drawCommand(data, answer))
            continue;
        run.countCommand();
        errorCode = run.send(data, answer);
        // Stops before anything else is drawn, so the run still holds the failed command with its
        // operand and scan count for the report below.
        if (errorCode)
            break;
    }
    if (!errorCode) {
        out() << "\nOK #rd=" << run.reads << ", #wr=" << run.writes << ", #scan=" << run.scans
              << ", #tms=" << run.tms << ", #bits=" << run.bits << "\n";
        return 1;
    }
    out() << "  CMD #" << run.sent << "/" << count << "\n";
    out() << "  ERROR CODE = " << errorCode << "\n";
    say("  SCAN CNT = %d (0x%02X)bits\n", run.scanCount, run.scanCount);
    say("  RECENT CMD %s = %02X", run.name, run.c);
    // A negative operand means the command had none, so nothing is printed for it.
    if (run.extra >= 0)
        say(" %02X", run.extra);
    out() << "\n";
    return 0;
}

} // namespace sondrel
