/*
 * Exercises a unit over a communication link with frame, echo, buffer, stream, sink and checksum
 * exchanges, and checks a parallel port by reading its bytes back over that link. The frame and
 * buffer tests switch the unit's mode with a checksummed packet and then go on with raw bytes.
 * Small send and receive helpers treat a short transfer as a failure. Results gather in shared
 * counters that add up from test to test, so they are cleared before a run and turned into text
 * after it, as testConnection does.
 */
#include "diag/Sondrel/legacy/LegacyLinkTests.h"

#include "core/OrvComDLL.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace sondrel {

namespace {

// Works as printf does, so each argument must have the type its pattern names, hence the casts at
// the calls. The result is cut at 2000 characters; long byte dumps are therefore joined from one
// call per byte.
template <typename... Args> std::string format(const char* pattern, Args... args) {
    char text[2001];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

constexpr std::int64_t ReplyLimitMs = 5000;

} // namespace

// Frames a payload as 0x3F, its length with the low byte first, the payload, and a 16-bit check
// that brings the payload's byte sum to zero. For {0x10, 0x20} the sum is 0x30 and the check
// 0xFFD0, giving 3F 02 00 10 20 D0 FF. The length field holds 16 bits, so a payload must stay
// below 65536 bytes.
std::vector<std::uint8_t> legacyTestPacket(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> packet = {0x3F, std::uint8_t(payload.size() & 0xFF),
                                        std::uint8_t(payload.size() >> 8)};
    unsigned sum = 0;
    for (std::uint8_t byte : payload)
        sum += byte;
    packet.insert(packet.end(), payload.begin(), payload.end());
    // The outer mask matters when the sum is a multiple of 0x10000: the subtraction then gives
    // 0x10000, which has to become 0.
    const unsigned check = (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
    packet.push_back(std::uint8_t(check & 0xFF));
    packet.push_back(std::uint8_t(check >> 8));
    return packet;
}

void LegacyLinkTests::clearTestCounters() {
    elapsedMs = framesSent = bytesSent = framesReceived = bytesReceived = errors = 0;
}

// Replaces the text with the error count alone when errors were counted, else with time and
// traffic. The rate takes both directions together: 20000 bytes sent and 20000 received in 2000 ms
// make 39.06 KB in 2 s, shown as 19.53. A run of 0 ms gets no rate.
void LegacyLinkTests::formatTestResult(std::string& text) const {
    if (errors != 0) {
        text = format("ERR %5ld\n", long(errors));
        return;
    }
    text = format("PASSED t=%5ld[ms] tx=%6ld[p]%8ld[B] rx=%6ld[p]", long(elapsedMs), long(framesSent),
                  long(bytesSent), long(framesReceived)) +
           format("%8ld[B]", long(bytesReceived));
    if (elapsedMs != 0) {
        // In floating point: a run shorter than a second would otherwise divide by zero.
        char figure[64];
        std::snprintf(figure, sizeof figure, "\nPerformance=%7.2lfKB/sec",
                      (double(bytesSent) + double(bytesReceived)) / 1024.0 / (double(elapsedMs) / 1000.0));
        text += figure;
    }
}

void LegacyLinkTests::say(const std::string& text) {
    if (out_)
        *out_ << text << std::flush;
}

void LegacyLinkTests::sayWithLinkError(const std::string& text) {
    say(text);
    // Zeroed first, so that without a link the line below still prints, with nothing after its
    // label.
    char error[ORV_TEXT_BUFFER_SIZE] = {};
    if (link_)
        link_->LastError(error);
    say(std::string("ERROR MESSSAGE: ") + error + "\n");
}

void LegacyLinkTests::sayBytes(const std::uint8_t* bytes, int count, const char* pattern) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += format(pattern, unsigned(bytes[i]));
    say(text);
}

void LegacyLinkTests::requestLogDump() {
    if (link_)
        link_->ParamSet("_log", "dump");
}

// Waits txd milliseconds before the bytes go out, not after them; zero or less means no wait. A
// missing link gives false, so callers may use it without a check of their own.
bool LegacyLinkTests::send(const std::vector<std::uint8_t>& bytes, int txd) {
    if (txd > 0)
        clock_.sleep(txd);
    return link_ && link_->tx(int(bytes.size()), bytes.data()) == int(bytes.size());
}

bool LegacyLinkTests::receive(std::uint8_t* bytes, int count) {
    return link_ && link_->rx(count, bytes) == count;
}

// The frames of one frame test as they go out and their replies come back: what the next frame and the
// next reply hold, and how many frames were answered.
struct LegacyLinkTests::FrameRun {
    // The sent and the expected run begin at the same byte. They and the step are held as single
    // bytes, so sums wrap at 256 and a step of 0xFF counts down by one.
    FrameRun(LegacyLinkTests& owner, int delay, int inBytes, int outFrames, int outBytes, int first,
             int increment, std::int64_t began)
        : tests(owner), txd(delay), in(inBytes), out(outBytes), value(std::uint8_t(first)),
          expected(std::uint8_t(first)), step(std::uint8_t(increment)), batch(std::uint8_t(outFrames)),
          limit(began + ReplyLimitMs), frame(static_cast<std::size_t>(inBytes)),
          reply(static_cast<std::size_t>(outBytes)) {}

    // The run of values carries on from frame to frame instead of starting again. With start 0xF8,
    // step 1 and 10 bytes, the first frame holds F8 to FF, 00, 01 and the second begins with 02.
    bool sendFrame(int k) {
        for (std::uint8_t& byte : frame) {
            byte = value;
            value = std::uint8_t(value + step);
        }
        // Counted before the transfer, so a frame that fails to go out is in the totals too.
        tests.bytesSent += std::uint32_t(in);
        tests.framesSent += 1;
        if (!tests.send(frame, txd)) {
            tests.sayWithLinkError(format("ERROR SENDING frame %d (%d received already)\n", k, answered));
            return false;
        }
        return true;
    }

    // Reads the reply to the frames since the last, each part restarting the time it may take.
    bool readReply(int k) {
        // Collects the reply from as many parts as the link delivers; a reply length of 0 is
        // complete at once. The link is used without a check here, since legacyFrameTest has
        // turned a missing one away.
        int got = 0;
        while (got < out) {
            const int n = tests.link_->rxNoWait(out - got, reply.data() + got);
            if (n < 0) {
                tests.sayWithLinkError(format("ERROR READING frame %d (%d sent already)\n", answered, k));
                return false;
            }
            if (n > 0) {
                got += n;
                // Counts parts, not whole replies: 2000 bytes that arrive in three pieces add
                // three.
                tests.framesReceived += 1;
                tests.bytesReceived += std::uint32_t(n);
                // Sending does not move the limit. The first reply's time runs from the start of
                // the test, so the frames sent before it use up part of the 5000 ms; a later one's
                // runs from the last part received.
                limit = tests.clock_.milliseconds() + ReplyLimitMs;
                continue;
            }
            if (tests.clock_.milliseconds() > limit) {
                sayTimeout(k, got);
                return false;
            }
            // A zero sleep adds no set delay between polls; the limit above is what ends the loop
            // when nothing comes.
            tests.clock_.sleep(0);
        }
        return true;
    }

    // Shows the part that did arrive beside the whole reply that was due. The expected line opens
    // with a fixed 00 because a good reply has its status there, and the run of values goes on
    // from the second byte: expected 0xF8 with step 1 and 4 bytes gives 00 F9 FA FB.
    void sayTimeout(int k, int got) {
        tests.say(format("\nTIMEOUT waiting for frame %d (%d from %d bytes received) (%d frames sent)\n",
                         answered, got, out, k));
        tests.say("RECEIVED: ");
        tests.sayBytes(reply.data(), got, "%02X ");
        tests.say("\nEXPECTED: 00 ");
        std::string rest;
        for (int j = 1; j < out; ++j)
            rest += format("%02X ", unsigned(std::uint8_t(expected + j * step)));
        tests.say(rest + "\n");
        tests.errors += 1;
        tests.requestLogDump();
    }

    // The reply's first byte: 0, or one more than where the firmware found the frames wrong.
    bool firmwareAccepted() {
        // A run without reply bytes has no status to look at and passes. Since the status is one
        // more than the position, 5 is reported as position 4.
        if (out > 0 && reply[0] != 0) {
            tests.errors += 1;
            tests.say(
                format("FIRMWARE REPORTED ERROR in frame %d at position %d:\n", answered, int(reply[0]) - 1));
            tests.sayBytes(reply.data(), out, "%02x ");
            tests.say("\n");
            tests.requestLogDump();
            return false;
        }
        return true;
    }

    // The rest of the reply: the bytes the frames sent, continued.
    bool replyMatches() {
        // Starts at 1 because the status byte stands where the run's first value would be. That
        // value still counts as a step: with expected 0xF8 and step 1, position 9 must hold 0xF8 +
        // 9 = 0x101, cut to 0x01. The cast is needed for this, as the sum is worked out as an int.
        for (int p = 1; p < out; ++p) {
            if (reply[std::size_t(p)] != std::uint8_t(expected + p * step)) {
                tests.say(format("ERROR COMPARING RETURNED frame %d at position %d:\n", answered, p));
                tests.sayBytes(reply.data(), out, "%02x ");
                tests.say("\n");
                tests.requestLogDump();
                return false;
            }
        }
        return true;
    }

    LegacyLinkTests& tests;
    const int txd, in, out;
    // The next byte to send, and the value that belongs to position 0 of the next reply.
    std::uint8_t value, expected;
    const std::uint8_t step, batch;
    // Frames dealt with so far, those that get no reply of their own included, and frames sent
    // since the last reply was read.
    int answered = 0, sinceReply = 0;
    std::int64_t limit;
    std::vector<std::uint8_t> frame, reply;
};

// Prepares the unit for the frame test; the order is reset, mode packet, parameters, frame count.
// The link must be set. Numbers of two bytes go low byte first, so a length of 1000 (0x03E8) is
// sent as E8 03 and a count of 10000 (0x2710) as 10 27. The start value, the step and the frames
// per reply are cut to one byte.
bool LegacyLinkTests::startFrameTest(int cnt, int txd, int in, int outf, int out, int start, int incr) {
    link_->Reset();
    if (!send(legacyTestPacket({0x10, 0x20}), txd)) {
        sayWithLinkError("CANNOT SWITCH TO TEST MODE\n");
        return false;
    }
    // The mode packet gets 200 ms to take effect before the parameters follow, which carry no
    // packet frame or check.
    clock_.sleep(200);
    if (!send({0x20, std::uint8_t(in), std::uint8_t(in >> 8), std::uint8_t(start), std::uint8_t(incr),
               std::uint8_t(outf), std::uint8_t(out), std::uint8_t(out >> 8)},
              txd)) {
        sayWithLinkError("CANNOT PASS PARAMETERS\n");
        return false;
    }
    if (!send({0x21, std::uint8_t(cnt), std::uint8_t(cnt >> 8)}, txd)) {
        sayWithLinkError("CANNOT PASS COUNTER\n");
        return false;
    }
    return true;
}

// Sends cnt frames and reads one reply after every outf of them, stopping at the first failure.
// Gives 1 when the frames, the replies and the closing byte all went well, else 0. Arguments out
// of range are refused before the link is touched, which also keeps the buffers in FrameRun from
// getting a negative size.
int LegacyLinkTests::legacyFrameTest(int cnt, int txd, int in, int outf, int out, int start, int incr) {
    if (cnt > MaxTestCount) {
        say(format("ERROR: Max test count = %d\n", MaxTestCount));
        return 0;
    }
    if (!link_ || cnt < 0 || in < 0 || out < 0 || in > BufferSize || out > BufferSize)
        return 0;
    if (!startFrameTest(cnt, txd, in, outf, out, start, incr))
        return 0;
    const std::int64_t began = clock_.milliseconds();
    FrameRun run(*this, txd, in, outf, out, start, incr, began);
    bool ok = true;
    for (int k = 0; k < cnt && ok; ++k) {
        if (!run.sendFrame(k)) {
            ok = false;
            break;
        }
        // A frame inside a batch gets no reply, but the expected value must still move past its
        // bytes. With 100 frames of 2000 bytes, start 0 and step 1, 99 frames move it by 198000,
        // which is 0x70 in a byte: the value the last frame begins with, and so the one its reply
        // is compared with. A batch of 1 reads a reply after each frame.
        if (++run.sinceReply < run.batch) {
            run.expected = std::uint8_t(run.expected + in * run.step);
            ++run.answered;
            continue;
        }
        run.sinceReply = 0;
        if (!run.readReply(k) || !run.firmwareAccepted()) {
            ok = false;
            break;
        }
        ok = run.replyMatches();
        // Moves on by the reply's length, while the sent run moves by the frame's. The runs in
        // testConnection use equal lengths, which keeps the two in step.
        run.expected = std::uint8_t(run.expected + out * run.step);
        ++run.answered;
    }
    // Taken on failure as well, and before the closing byte, so that byte's transfer is not in the
    // time.
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
    if (!ok)
        return 0;
    return send({0xFF}, txd) ? 1 : 0;
}

namespace {

// Wraps a command and its data length inside the packet's own frame. Command 0x05 with 3 bytes
// gives the payload 10 05 03 00 and the data, so the outer length says 7. The data must hold at
// least the stated length.
std::vector<std::uint8_t> dataPacket(std::uint8_t command, int length, const std::uint8_t* data) {
    std::vector<std::uint8_t> payload = {0x10, command, std::uint8_t(length), std::uint8_t(length >> 8)};
    if (data && length > 0)
        payload.insert(payload.end(), data, data + length);
    return legacyTestPacket(payload);
}

} // namespace

// Opens echo mode, then repeats one fixed request and wants the single byte 0x1E back each time.
// The opening exchange is left out of the counters and the time. The first wrong or missing answer
// ends the test; a count of 0 checks the opening alone.
int LegacyLinkTests::echoTest(int count, int delayMs) {
    if (count > MaxTestCount) {
        say(format("ERROR: Max test count = %d\n", MaxTestCount));
        return 0;
    }
    if (!link_)
        return 0;
    link_->Reset();
    clock_.sleep(100);
    if (!send(legacyTestPacket({0x80}), 0)) {
        sayWithLinkError("CANNOT SWITCH TO TEST MODE\n");
        return 0;
    }
    clock_.sleep(100);
    static const std::uint8_t start[] = {0x01, 0x1D};
    std::uint8_t answer = 0;
    const int first = link_->txrx(int(sizeof start), start, 1, &answer);
    if (first != 1) {
        sayWithLinkError("CANNOT SEND ECHO\n");
        return 0;
    }
    if (answer != 0x1E) {
        sayWithLinkError("WRONG ECHO RESPONSE ON START\n");
        return 0;
    }
    static const std::uint8_t request[] = {0x06, 0xFF, 0xFF, 0x06, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x1D};
    const std::int64_t began = clock_.milliseconds();
    int result = 1;
    for (int k = 0; k < count; ++k) {
        if (delayMs > 0)
            clock_.sleep(delayMs);
        // Cleared so that the 0x1E of the round before cannot pass for this round's answer.
        answer = 0;
        framesSent += 1;
        bytesSent += sizeof request;
        if (link_->txrx(int(sizeof request), request, 1, &answer) != 1) {
            sayWithLinkError(format("COMMUNICATION ERROR IN frame %d\n", k));
            result = 0;
            // Leaves the loop instead of returning, so that the time below is still stored.
            break;
        }
        framesReceived += 1;
        bytesReceived += 1;
        if (answer != 0x1E) {
            errors += 1;
            say(format("Bad ECHO 0x%02x received in frame %d\n", unsigned(answer), k));
            say("\n");
            requestLogDump();
            result = 0;
            break;
        }
    }
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
    return result;
}

// Sends a block of bytes and wants the same block back, once on its own and then count times in
// loop mode. The two lambdas share the buffers and the start time, so they are valid just within
// this call.
int LegacyLinkTests::bufferLoopTest(int count, int size) {
    if (!link_ || size < 0 || size > BufferSize)
        return 0;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size)), back(buffer.size());
    // A fixed seed gives the same bytes on each run with the same library, so a failure can be
    // repeated. It also resets the sequence for other users of rand in the process.
    std::srand(0);
    for (std::uint8_t& byte : buffer)
        byte = std::uint8_t(std::rand() & 0xFF);
    const std::int64_t began = clock_.milliseconds();
    // Every way out leaves the link reset and the time stored.
    auto end = [&](int result) {
        link_->Reset();
        // The start was noted before the set-up, so the time includes its waits of 100 and 200 ms.
        elapsedMs = std::uint32_t(clock_.milliseconds() - began);
        return result;
    };
    auto loopOnce = [&](const char* cannotSend, const char* cannotReceive, const char* wrong) {
        if (!send(buffer, 0)) {
            sayWithLinkError(cannotSend);
            return false;
        }
        framesSent += 1;
        bytesSent += std::uint32_t(size);
        // Wiped so that the block received a round earlier, which was equal to the sent one,
        // cannot hide bytes that did not arrive.
        std::fill(back.begin(), back.end(), std::uint8_t(0));
        if (!receive(back.data(), size)) {
            sayWithLinkError(cannotReceive);
            return false;
        }
        framesReceived += 1;
        bytesReceived += std::uint32_t(size);
        if (back != buffer) {
            errors += 1;
            say(wrong);
            return false;
        }
        return true;
    };
    link_->Reset();
    clock_.sleep(100);
    if (!send(legacyTestPacket({0x10, 0x20}), 0)) {
        sayWithLinkError("CANNOT SWITCH TO TEST MODE\n");
        return end(0);
    }
    clock_.sleep(200);
    const std::uint8_t low = std::uint8_t(size), high = std::uint8_t(size >> 8);
    // The size goes out three times, low byte first: 0x0102 gives 30 02 01 02 01 02 01.
    if (!send({0x30, low, high, low, high, low, high}, 0)) {
        sayWithLinkError("CANNOT PASS PARAMETERS\n");
        return end(0);
    }
    // This round comes before loop mode is entered, so a full test counts count + 1 frames each
    // way, and a count of 0 still moves one block.
    if (!loopOnce("CANNOT SEND BUFFER\n", "CANNOT RECEIVE BUFFER BACK\n", "BUFFER verification failed\n"))
        return end(0);
    if (!send({0x31}, 0)) {
        sayWithLinkError("CANNOT enter TestLoop mode\n");
        return end(0);
    }
    for (int k = 0; k < count; ++k)
        if (!loopOnce("CANNOT send data\n", "CANNOT receive data\n", "WRONG DATA received data\n"))
            return end(0);
    return end(1);
}

// Asks for n replies of size bytes with each request and checks that their bytes form one run.
// There is no return value: the outcome is left in the counters. The argument w is passed on to
// the unit and has no other use here.
void LegacyLinkTests::streamTest(int count, int n, int w, int size, int start, int incr) {
    if (!link_ || size < 0 || size > BufferSize)
        return;
    link_->Reset();
    clock_.sleep(100);
    std::vector<std::uint8_t> payload = {0x10, 0x03};
    // The three numbers take two bytes each, low byte first, so a size of 256 is sent as 00 01.
    for (int value : {n, w, size}) {
        payload.push_back(std::uint8_t(value));
        payload.push_back(std::uint8_t(value >> 8));
    }
    payload.push_back(std::uint8_t(start));
    payload.push_back(std::uint8_t(incr));
    const std::vector<std::uint8_t> packet = legacyTestPacket(payload);
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(size));
    const std::int64_t began = clock_.milliseconds();
    bool ok = true;
    for (int k = 0; k < count && ok; ++k) {
        if (!send(packet, 0))
            break;
        framesSent += 1;
        bytesSent += std::uint32_t(packet.size());
        // The run goes on through the replies of one request and starts again with the next request.
        std::uint8_t expected = std::uint8_t(start);
        for (int r = 0; r < n && ok; ++r) {
            if (!receive(reply.data(), size)) {
                ok = false;
                break;
            }
            framesReceived += 1;
            bytesReceived += std::uint32_t(size);
            // The break leaves just the byte loop; ok then stops the two loops around it. With
            // start 0, step 1 and 200 bytes a reply, the second reply must begin with 200, since
            // the expected value is not set back between replies.
            for (std::uint8_t byte : reply) {
                if (byte != expected) {
                    ok = false;
                    break;
                }
                expected = std::uint8_t(expected + incr);
            }
        }
    }
    // Added once for the whole test, however many bytes were wrong, because the first bad or short
    // reply ends it.
    if (!ok)
        errors += 1;
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
}

// Sends the same packet over and over and reads nothing back, which measures the sending direction
// alone. It stops silently at the first failed send, a missing link included. A negative length
// becomes 0 and a large one BufferSize; the data must hold that many bytes.
void LegacyLinkTests::sinkTest(int count, int length, const std::uint8_t* data) {
    const std::vector<std::uint8_t> packet = dataPacket(0x05, std::clamp(length, 0, BufferSize), data);
    const std::int64_t began = clock_.milliseconds();
    for (int i = 0; i < count && send(packet, 0); ++i) {
        framesSent += 1;
        bytesSent += std::uint32_t(packet.size());
    }
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
}

// Has the unit add up the data bytes and compares its 16-bit answer with the sum worked out here.
// The answer comes low byte first: for data FF FF the sum is 0x01FE and the answer FE 01.
int LegacyLinkTests::checksumTest(int count, int length, const std::uint8_t* data) {
    length = std::clamp(length, 0, BufferSize);
    const std::vector<std::uint8_t> packet = dataPacket(0x06, length, data);
    unsigned sum = 0;
    for (int i = 0; data && i < length; ++i)
        sum += data[i];
    const std::int64_t began = clock_.milliseconds();
    int done = 0;
    for (; done < count; ++done) {
        if (!send(packet, 0)) {
            sayWithLinkError("CANNOT send packet\n");
            break;
        }
        framesSent += 1;
        bytesSent += std::uint32_t(packet.size());
        std::uint8_t answer[2] = {};
        if (!link_ || link_->rx(2, answer) != 2) {
            sayWithLinkError("CANNOT receive packet\n");
            break;
        }
        framesReceived += 1;
        bytesReceived += 2;
        // A wrong sum raises the error count and the loop goes on; it does not change the return
        // value, which tells whether the packets and answers all went through.
        if (unsigned(answer[0] | answer[1] << 8) != (sum & 0xFFFF))
            errors += 1;
    }
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
    // A break skips the increment, so done falls short of count when an exchange failed.
    return done == count ? 1 : 0;
}

// Sends a pattern through the parallel port and reads it back over the link under test, then keeps
// sending two bytes until the port has refused them long enough. The parallel link belongs to this
// call and is closed on each way out after it was opened.
int LegacyLinkTests::parallelLoopTest() {
    static const std::uint8_t pattern[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                           0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE, 0xFF,
                                           0xAA, 0x55, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    constexpr int size = int(sizeof pattern);
    std::shared_ptr<IOrvCom> parallel;
    // A maker that was set takes the place of the module, and its link goes through the same
    // set-up below.
    if (parallelLinkMaker_) {
        parallel = parallelLinkMaker_();
    } else {
        // Link modules are found beside the program only, as every module of the system is.
        auto module = std::make_shared<OrvComDLL>("CDolvan", nullptr);
        if (module->IsLoaded())
            parallel = module;
    }
    // The order counts: the null test guards the calls after it, and the EPP setting is made
    // before the port is opened.
    if (parallel == nullptr || !parallel->ParamSet("epp", "1") || !parallel->Open()) {
        say("CANNOT OPEN PARALLEL PORT IN EPP MODE\n");
        return 0;
    }
    // For use after the port is open, as it closes it. The flag adds the last error of the link
    // under test, not that of the parallel port.
    const auto fail = [&](const char* text, bool withLinkError) {
        if (withLinkError)
            sayWithLinkError(text);
        else
            say(text);
        parallel->Close();
        return 0;
    };
    parallel->Reset();
    clock_.sleep(100);
    if (link_ == nullptr)
        return fail("CANNOT SWITCH TO TEST MODE\n", false);
    link_->Reset();
    if (!send(legacyTestPacket({0x10, 0x41, std::uint8_t(size), 0x00, 0x00, 0x00}), 0))
        return fail("CANNOT SWITCH TO TEST MODE\n", true);
    clock_.sleep(200);
    std::string text = "SENDING ON PPORT PATTERN:\n";
    for (int i = 0; i < size; ++i)
        text += format(i % 8 == 0 ? "\n 0x%02X" : " 0x%02X", unsigned(pattern[i]));
    say(text + "\n");
    parallel->tx(size, pattern);
    say("RECEIVING DATA BACK\n");
    std::uint8_t back[size];
    // Preset to a value that differs from the pattern, 0xFF becoming 0x00, so that a byte the link
    // reports but does not write shows up as a difference.
    for (int i = 0; i < size; ++i)
        back[i] = std::uint8_t(pattern[i] + 1);
    if (link_->rx(size, back) < size)
        return fail("CANNOT READ PACKET DATA\n", false);
    say("ANALYZING DATA\n");
    text.clear();
    int differences = 0;
    std::uint8_t firstWrong = 0xAA;
    for (int i = 0; i < size; ++i) {
        if (back[i] == pattern[i]) {
            text += format("  SENT 0x%02X OK       ", unsigned(pattern[i]));
            continue;
        }
        // Keeps the first pattern byte that came back wrong for the sending loop below; without a
        // difference 0xAA stays.
        if (differences == 0)
            firstWrong = pattern[i];
        // Tested before the increment, so the first, third and fifth differences start a new line.
        if (differences++ % 2 == 0)
            text += "\n";
        text += format("  SENT 0x%02X RCVD 0x%02X", unsigned(pattern[i]), unsigned(back[i]));
    }
    say(text + "\n" +
        (differences == 0 ? std::string("NO ERRORS") : std::to_string(differences) + " ERRORS") + "\n");
    say(format("  SENDING 0x%02X IN DEAD LOOP (power down QVTnet to stop it)\n", unsigned(firstWrong)));
    // Ends only once the unit has stopped taking bytes for more than 2 s: a run of failures is looked at
    // after every 100000 of them, and a write that goes through starts a new run.
    const std::uint8_t pair[2] = {firstWrong, std::uint8_t(~firstWrong)};
    long sent = 0, failedInRow = 0;
    std::int64_t firstFailure = 0;
    while (true) {
        if (parallel->tx(2, pair) == 2) {
            ++sent;
            failedInRow = 0;
            continue;
        }
        // The clock is noted at the first failure of a run and read again after each 100000. If
        // that many failures take 700 ms, the third look, at about 2100 ms, ends the loop. One
        // successful write sets the run back to zero.
        if (failedInRow++ == 0)
            firstFailure = clock_.milliseconds();
        if (failedInRow % 100000 == 0 && clock_.milliseconds() - firstFailure > 2000)
            break;
    }
    say("PPORT SENDING ERROR " + std::to_string(sent) + " CHARACTERS SENT OK\n");
    parallel->Close();
    say("**** TEST ENDED ****\n");
    return 1;
}

bool LegacyLinkTests::testConnection() {
    // The name is compared without regard to case, and a null name is ruled out first, since
    // strcasecmp must not be given one.
    if (link_ != nullptr && link_->Name() != nullptr && ::strcasecmp(link_->Name(), "SPORT") == 0) {
        say("SERIAL PORT DETECTED - PARALLEL PORT LOOP TEST\n");
        return parallelLoopTest() != 0;
    }
    // Frames grow from 2 to 2000 bytes. The start 0xF8 makes the values pass from FF to 00 within
    // the first frame, the sixth run has one reply for its 100 frames, and the last counts down
    // with step 0xFF: 00, FF, FE.
    static const struct {
        int cnt, txd, in, outf, out, start, incr;
    } runs[] = {
        {10000, 0, 2, 1, 2, 0x00, 0x01},     {10000, 0, 10, 1, 10, 0xF8, 0x01},
        {500, 0, 100, 1, 100, 0x00, 0x01},   {200, 0, 1000, 1, 1000, 0x00, 0x01},
        {100, 0, 2000, 1, 2000, 0x00, 0x01}, {100, 0, 2000, 100, 2000, 0x00, 0x01},
        {10000, 0, 2, 1, 2, 0x00, 0xFF},
    };
    const std::string dashes = "\n---------------------------------------------------------\n";
    say("Test connection:\n\n");
    say(dashes);
    bool passed = true;
    for (const auto& r : runs) {
        char line[160];
        std::snprintf(line, sizeof line, "TEchoV(cnt=%d,txd=%d,in=%d,outf=%d,out=%d,start=%02X,incr=%02X)\n",
                      r.cnt, r.txd, r.in, r.outf, r.out, r.start, r.incr);
        say(line);
        // The counters add up across tests, so without this a run's result would include the runs
        // before it.
        clearTestCounters();
        // The test stands left of the && so that it is run even after an earlier one failed; the
        // other way round, the first failure would skip the rest.
        passed = legacyFrameTest(r.cnt, r.txd, r.in, r.outf, r.out, r.start, r.incr) && passed;
        std::string result;
        formatTestResult(result);
        say(result + "\n");
    }
    say(dashes);
    say("Test connection: DONE\n");
    return passed;
}

} // namespace sondrel
