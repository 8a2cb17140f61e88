#include "diag/Sondrel/legacy/LegacyLinkTests.h"

#include "core/OrvComDLL.h"

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvInterface.h"

#include <algorithm>
#include <cstdio>

namespace sondrel {

namespace {

template <typename... Args> std::string format(const char* pattern, Args... args) {
    char text[2001];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

constexpr std::int64_t ReplyLimitMs = 5000;

} // namespace

std::vector<std::uint8_t> legacyTestPacket(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> packet = {0x3F, std::uint8_t(payload.size() & 0xFF),
                                        std::uint8_t(payload.size() >> 8)};
    unsigned sum = 0;
    for (std::uint8_t byte : payload)
        sum += byte;
    packet.insert(packet.end(), payload.begin(), payload.end());
    const unsigned check = (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
    packet.push_back(std::uint8_t(check & 0xFF));
    packet.push_back(std::uint8_t(check >> 8));
    return packet;
}

void LegacyLinkTests::clearTestCounters() {
    elapsedMs = framesSent = bytesSent = framesReceived = bytesReceived = errors = 0;
}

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

bool LegacyLinkTests::send(const std::vector<std::uint8_t>& bytes, int txd) {
    if (txd > 0)
        clock_.sleep(txd);
    return link_ && link_->tx(int(bytes.size()), bytes.data()) == int(bytes.size());
}

int LegacyLinkTests::legacyFrameTest(int cnt, int txd, int in, int outf, int out, int start, int incr) {
    if (cnt > MaxTestCount) {
        say(format("ERROR: Max test count = %d\n", MaxTestCount));
        return 0;
    }
    if (!link_ || cnt < 0 || in < 0 || out < 0 || in > BufferSize || out > BufferSize)
        return 0;
    link_->Reset();
    if (!send(legacyTestPacket({0x10, 0x20}), txd)) {
        sayWithLinkError("CANNOT SWITCH TO TEST MODE\n");
        return 0;
    }
    clock_.sleep(200);
    if (!send({0x20, std::uint8_t(in), std::uint8_t(in >> 8), std::uint8_t(start), std::uint8_t(incr),
               std::uint8_t(outf), std::uint8_t(out), std::uint8_t(out >> 8)},
              txd)) {
        sayWithLinkError("CANNOT PASS PARAMETERS\n");
        return 0;
    }
    if (!send({0x21, std::uint8_t(cnt), std::uint8_t(cnt >> 8)}, txd)) {
        sayWithLinkError("CANNOT PASS COUNTER\n");
        return 0;
    }
    const std::int64_t began = clock_.milliseconds();
    std::uint8_t value = std::uint8_t(start), expected = std::uint8_t(start);
    const std::uint8_t step = std::uint8_t(incr), batch = std::uint8_t(outf);
    int answered = 0, sinceReply = 0;
    std::int64_t limit = began + ReplyLimitMs;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(in)), reply(static_cast<std::size_t>(out));
    bool ok = true;
    for (int k = 0; k < cnt && ok; ++k) {
        for (std::uint8_t& byte : frame) {
            byte = value;
            value = std::uint8_t(value + step);
        }
        bytesSent += std::uint32_t(in);
        framesSent += 1;
        if (!send(frame, txd)) {
            sayWithLinkError(format("ERROR SENDING frame %d (%d received already)\n", k, answered));
            ok = false;
            break;
        }
        if (++sinceReply < batch) {
            expected = std::uint8_t(expected + in * step);
            ++answered;
            continue;
        }
        sinceReply = 0;
        int got = 0;
        while (got < out) {
            const int n = link_->rxNoWait(out - got, reply.data() + got);
            if (n < 0) {
                sayWithLinkError(format("ERROR READING frame %d (%d sent already)\n", answered, k));
                ok = false;
                break;
            }
            if (n > 0) {
                got += n;
                framesReceived += 1;
                bytesReceived += std::uint32_t(n);
                limit = clock_.milliseconds() + ReplyLimitMs;
                continue;
            }
            if (clock_.milliseconds() > limit) {
                say(format("\nTIMEOUT waiting for frame %d (%d from %d bytes received) (%d frames sent)\n",
                           answered, got, out, k));
                say("RECEIVED: ");
                sayBytes(reply.data(), got, "%02X ");
                say("\nEXPECTED: 00 ");
                std::string rest;
                for (int j = 1; j < out; ++j)
                    rest += format("%02X ", unsigned(std::uint8_t(expected + j * step)));
                say(rest + "\n");
                errors += 1;
                requestLogDump();
                ok = false;
                break;
            }
            clock_.sleep(0);
        }
        if (!ok)
            break;
        if (out > 0 && reply[0] != 0) {
            errors += 1;
            say(format("FIRMWARE REPORTED ERROR in frame %d at position %d:\n", answered, int(reply[0]) - 1));
            sayBytes(reply.data(), out, "%02x ");
            say("\n");
            requestLogDump();
            ok = false;
            break;
        }
        for (int p = 1; p < out; ++p) {
            if (reply[std::size_t(p)] != std::uint8_t(expected + p * step)) {
                say(format("ERROR COMPARING RETURNED frame %d at position %d:\n", answered, p));
                sayBytes(reply.data(), out, "%02x ");
                say("\n");
                requestLogDump();
                ok = false;
                break;
            }
        }
        expected = std::uint8_t(expected + out * step);
        ++answered;
    }
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
    if (!ok)
        return 0;
    return send({0xFF}, txd) ? 1 : 0;
}

namespace {

std::vector<std::uint8_t> dataPacket(std::uint8_t command, int length, const std::uint8_t* data) {
    std::vector<std::uint8_t> payload = {0x10, command, std::uint8_t(length), std::uint8_t(length >> 8)};
    if (data && length > 0)
        payload.insert(payload.end(), data, data + length);
    return legacyTestPacket(payload);
}

} // namespace

void LegacyLinkTests::sinkTest(int count, int length, const std::uint8_t* data) {
    const std::vector<std::uint8_t> packet = dataPacket(0x05, std::clamp(length, 0, BufferSize), data);
    const std::int64_t began = clock_.milliseconds();
    for (int i = 0; i < count && send(packet, 0); ++i) {
        framesSent += 1;
        bytesSent += std::uint32_t(packet.size());
    }
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
}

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
        if (unsigned(answer[0] | answer[1] << 8) != (sum & 0xFFFF))
            errors += 1;
    }
    elapsedMs = std::uint32_t(clock_.milliseconds() - began);
    return done == count ? 1 : 0;
}

bool LegacyLinkTests::testConnection() {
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
        clearTestCounters();
        passed = legacyFrameTest(r.cnt, r.txd, r.in, r.outf, r.out, r.start, r.incr) && passed;
        std::string result;
        formatTestResult(result);
        say(result + "\n");
    }
    say(dashes);
    say("Test connection: DONE\n");
    return passed;
}

int LegacyLinkTests::parallelLoopTest() {
    static const std::uint8_t pattern[25] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                             0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE, 0xFF,
                                             0xAA, 0x55, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    constexpr int kLength = sizeof pattern;
    std::unique_ptr<OrvCom> port;
    if (openParallelPort_) {
        port = openParallelPort_();
    } else {
        auto library = std::make_unique<OrvComDLL>("CDolvan", nullptr);
        if (library->IsLoaded())
            port = std::move(library);
    }
    bool opened = false;
    if (port) {
        port->ParamSet("epp", "1");
        opened = port->Open() != 0;
    }
    if (!opened) {
        say("CANNOT OPEN PARALLEL PORT IN EPP MODE\n");
        return 0;
    }
    port->Reset();
    clock_.sleep(100);
    if (link_)
        link_->Reset();
    if (!send(legacyTestPacket({0x10, 0x41, std::uint8_t(kLength), 0x00, 0x00, 0x00}), 0)) {
        sayWithLinkError("CANNOT SWITCH TO TEST MODE\n");
        port->Close();
        return 0;
    }
    clock_.sleep(200);

    say("SENDING ON PPORT PATTERN:\n");
    std::string text;
    for (int i = 0; i < kLength; ++i) {
        if (i > 0 && i % 8 == 0)
            text += "\n";
        text += format(" 0x%02X", unsigned(pattern[i]));
    }
    say(text + "\n");
    port->tx(kLength, pattern);

    say("RECEIVING DATA BACK\n");
    std::uint8_t back[kLength];
    for (int i = 0; i < kLength; ++i)
        back[i] = std::uint8_t(pattern[i] + 1);
    if (link_->rx(kLength, back) < kLength) {
        say("CANNOT READ PACKET DATA\n");
        port->Close();
        return 0;
    }

    say("ANALYZING DATA\n");
    text.clear();
    int differences = 0;
    int firstDifferent = -1;
    for (int i = 0; i < kLength; ++i) {
        if (back[i] == pattern[i]) {
            text += format("  SENT 0x%02X OK       ", unsigned(pattern[i]));
            continue;
        }
        if (differences % 2 == 0)
            text += "\n";
        text += format("  SENT 0x%02X", unsigned(pattern[i])) + format(" RCVD 0x%02X", unsigned(back[i]));
        if (firstDifferent < 0)
            firstDifferent = pattern[i];
        ++differences;
    }
    say(text + "\n");
    say(differences == 0 ? std::string("NO ERRORS\n") : format("%d ERRORS\n", differences));

    const std::uint8_t b = firstDifferent < 0 ? 0xAA : std::uint8_t(firstDifferent);
    say(format("  SENDING 0x%02X", unsigned(b)) + " IN DEAD LOOP (power down QVTnet to stop it)\n");
    const std::uint8_t pair[2] = {b, std::uint8_t(~b)};
    long long sentOk = 0;
    long long failuresInRow = 0;
    std::int64_t firstFailure = 0;
    for (;;) {
        if (port->tx(2, pair) == 2) {
            ++sentOk;
            failuresInRow = 0;
            continue;
        }
        if (failuresInRow++ == 0)
            firstFailure = clock_.milliseconds();
        if (failuresInRow % 100000 == 0 && clock_.milliseconds() - firstFailure > 2000)
            break;
    }
    say("PPORT SENDING ERROR " + std::to_string(sentOk) + " CHARACTERS SENT OK\n");
    port->Close();
    say("**** TEST ENDED ****\n");
    return 1;
}

} // namespace sondrel
