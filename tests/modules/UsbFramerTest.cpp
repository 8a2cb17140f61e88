// The stream framer: frames decoded as a table, a seeded round trip of generated frames, and the framer
// in the link: its settings, framed reads, statistics and the first decode error.

#include "modules/link_usb/UsbFramer.h"
#include "UsbFrames.h"
#include "modules/link_usb/OrvComUSB.h"
#include "modules/link_usb/UsbTextTarget.h"

#include "UsbTestBench.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::UsbFrameChunk;

// Feeds 64-byte frames to the stream framer, first on its own and then inside the USB link. A test
// describes a frame as chunks of channel bytes with optional markers, has the simulator encode it
// and compares what the decoder gives back; the helper here also checks the frame's size. Channel
// 0 carries the data that the link's reads hand out, while channels 1 to 3 and the markers appear
// in the statistics and on the terminal. The link tests open a simulated device on a counted
// clock, switch the framer on while the link is open, queue input and then read.
Bytes frameOf(const std::vector<UsbFrameChunk>& chunks) {
    Bytes frame = sim::buildUsbFrame(chunks);
    EXPECT_EQ(frame.size(), 64u);
    return frame;
}

TEST(UsbFramerTest, FramesDecodeIntoChannelsMarkersAndCounts) {
    Bytes ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes badLength(64, 0xFF);
    // A chunk's length byte stands behind its data. Only bytes 0 to 61 lie in front of byte 62,
    // one fewer than the 63 that 0x3F claims.
    badLength[62] = 0x3F; // 63 bytes of channel 0 in front of byte 62
    Bytes markerWithoutChunk(64, 0xFF);
    // The marker stands at the very end with nothing but idle bytes before it, so there is no data
    // chunk it could belong to.
    markerWithoutChunk[63] = 0x40;
    struct Case {
        const char* what;
        Bytes frame;
        Bytes channel0;
        std::map<int, Bytes> side;
        std::vector<std::pair<bool, unsigned>> markers; // time stamp?, value
        // Idle bytes are what data and markers leave over, so a chunk's length byte counts among
        // them. In the case with four chunks, 64 - 6 data bytes = 58, split into four idle runs;
        // the three between chunks are one byte long, which gives idleChunks 4 and idle1 3.
        long idleBytes, idleChunks, idle1;
        const char* error;
    } cases[] = {
        {"all idle", Bytes(64, 0xFF), {}, {}, {}, 64, 1, 0, ""},
        {"ten bytes of channel 0", frameOf({{0, ten}}), ten, {}, {}, 54, 1, 0, ""},
        {"time stamp",
         frameOf({{1, {0xA1, 0xA2}, UsbFrameChunk::TimeStamp, 0x1234}}),
         {},
         {{1, {0xA1, 0xA2}}},
         {{true, 0x1234}},
         59,
         1,
         0,
         ""},
        {"error marker",
         frameOf({{2, {0x33}, UsbFrameChunk::Error, 0x45}}),
         {},
         {{2, {0x33}}},
         {{false, 0x45}},
         61,
         1,
         0,
         ""},
        {"channels in frame order",
         frameOf({{0, {1, 2}}, {3, {9}}, {0, {3}}, {1, {7, 8}}}),
         {1, 2, 3},
         {{3, {9}}, {1, {7, 8}}},
         {},
         58,
         4,
         3,
         ""},
        {"chunk beyond the frame start", badLength, {}, {}, {}, 1, 1, 0, "Frame is badly formatted"},
        {"marker without its chunk", markerWithoutChunk, {}, {}, {}, 0, 0, 0, "Frame is badly formatted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counters add up over frames, so each case needs a framer of its own for the totals below
        // to hold.
        UsbFramer framer;
        auto decoded = framer.decode(c.frame.data());
        EXPECT_EQ(decoded.error, c.error);
        EXPECT_EQ(decoded.channel0, c.channel0);
        for (int channel = 1; channel < 4; ++channel) {
            // A channel missing from the table must come back empty, so data that lands on the
            // wrong channel is noticed too.
            auto expected = c.side.count(channel) ? c.side.at(channel) : Bytes{};
            EXPECT_EQ(decoded.channels[channel], expected) << channel;
        }
        // Stops the test on a wrong count, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(decoded.markers.size(), c.markers.size());
        for (std::size_t i = 0; i < c.markers.size(); ++i) {
            EXPECT_EQ(decoded.markers[i].timeStamp, c.markers[i].first);
            EXPECT_EQ(decoded.markers[i].value, c.markers[i].second);
        }
        // The idle counts are compared only for frames that decode. The frame and its 64 bytes are
        // counted in either case.
        if (c.error[0] == '\0') {
            EXPECT_EQ(framer.counters().idleBytes, c.idleBytes);
            EXPECT_EQ(framer.counters().idleChunks, c.idleChunks);
            EXPECT_EQ(framer.counters().idle1, c.idle1);
        }
        EXPECT_EQ(framer.counters().frames, 1);
        EXPECT_EQ(framer.counters().bytes, 64);
    }
}

TEST(UsbFramerTest, DataOnAChannelWithoutDataIsAnError) {
    UsbFramer framer;
    // The first character sets the state and each "channel:letter" the mode of one channel; here f
    // forbids data on channel 1. Channel 2 keeps its mode, and its frame decodes even after the
    // error on channel 1.
    framer.apply("e 1:f");
    EXPECT_TRUE(framer.enabled());
    EXPECT_EQ(framer.mode(1), UsbFramer::NO_DATA);
    EXPECT_EQ(framer.decode(frameOf({{1, {5}}}).data()).error, "Unexpected data on channel received");
    EXPECT_EQ(framer.decode(frameOf({{2, {5}}}).data()).error, "");
    // The channel number may have a leading zero, and C takes channel 1 back to normal.
    framer.apply("x 01:C");
    EXPECT_EQ(framer.mode(1), UsbFramer::NORMAL);
    EXPECT_TRUE(framer.enabled()) << "a first character other than e or d keeps the state";
    framer.apply("D");
    EXPECT_EQ(framer.state(), UsbFramer::State::Disabled);
}

// Collects the expected bytes from the chunks before they are encoded. Channel 0 is then compared
// in full, the markers by their total and the side channels by the last 64 bytes in the
// statistics.
TEST(UsbFramerTest, GeneratedFramesDecodeBackToTheirChannels) {
    // The fixed seed gives the same frames on every run, so a failure can be repeated.
    std::mt19937 random(20261213);
    auto frames = sim::randomUsbFrames(random, 400);
    UsbFramer framer;
    Bytes channel0;
    std::map<int, Bytes> side;
    long markers = 0;
    Bytes decoded0;
    for (const auto& chunks : frames) {
        for (const auto& chunk : chunks) {
            auto& target = chunk.channel == 0 ? channel0 : side[chunk.channel];
            target.insert(target.end(), chunk.bytes.begin(), chunk.bytes.end());
            markers += chunk.marker != UsbFrameChunk::None;
        }
        auto frame = sim::buildUsbFrame(chunks);
        ASSERT_EQ(frame.size(), 64u);
        auto decoded = framer.decode(frame.data());
        ASSERT_EQ(decoded.error, "");
        decoded0.insert(decoded0.end(), decoded.channel0.begin(), decoded.channel0.end());
    }
    EXPECT_EQ(decoded0, channel0);
    EXPECT_EQ(framer.counters().timeStamps + framer.counters().dataErrors, markers);
    // The statistics show each side channel's last 64 bytes, oldest first.
    std::string text = framer.statistics();
    for (int channel = 1; channel < 4; ++channel) {
        // With fewer than 64 bytes the unsigned subtraction in the loop below would wrap round to
        // a huge index.
        ASSERT_GE(side[channel].size(), 64u);
        std::string recent;
        for (std::size_t i = side[channel].size() - 64; i < side[channel].size(); ++i) {
            char digits[4];
            std::snprintf(digits, sizeof digits, " %02X", side[channel][i]);
            recent += digits;
        }
        std::string shown;
        auto at = text.find("    C" + std::to_string(channel) + "-Recent 64 bytes:\n");
        ASSERT_NE(at, std::string::npos);
        std::istringstream lines(text.substr(at));
        std::string line;
        // Skips the heading. The four lines after it hold 16 bytes each, and substr(6) cuts their
        // indent, which leaves the " XX" groups that the expected text is made of.
        std::getline(lines, line);
        for (int i = 0; i < 4 && std::getline(lines, line); ++i)
            shown += line.substr(6);
        EXPECT_EQ(shown, recent) << channel;
    }
}

TEST(UsbFramerTest, StatisticsReadAsTheyShould) {
    UsbFramer framer;
    framer.decode(frameOf({{0, {1, 2, 3}}, {1, {0x41}}}).data());
    // The ring starts as 64 zeros and shows the newest byte last, so the single 0x41 of channel 1
    // ends the fourth line.
    std::string ring = "      ";
    for (int i = 0; i < 64; ++i) {
        ring += i == 63 ? " 41" : " 00";
        if (i % 16 == 15)
            ring += i == 63 ? "\n" : "\n      ";
    }
    // Four data bytes leave 60 idle ones in two runs, one of them the single byte between the
    // chunks. Only a side channel that has received data gets a "Recent" block: channel 0, 2 and 3
    // have none.
    EXPECT_EQ(framer.statistics(),
              "Framer statistics ---------------------------------:\n"
              "  NFrames        :           1 - total number of frames\n"
              "  NBytes         :          64 - total number of bytes in all frames\n"
              "  NIdleBytes     :          60 - total number of IDLE bytes\n"
              "  NIdleChunks    :           2 - total number of IDLE chunks\n"
              "  NIdle1         :           1 - total number of 1-byte IDLE sequences\n"
              "  NTStamp        :           0 - total number of TSTAMP markers\n"
              "  NDataError     :           0 - total number of ERROR markers\n"
              "    C0-NBytes    :           3 - total number of bytes  in channel #0\n"
              "    C0-NChunks   :           1 - total number of chunks in channel #0\n"
              "    C1-NBytes    :           1 - total number of bytes  in channel #1\n"
              "    C1-NChunks   :           1 - total number of chunks in channel #1\n"
              "    C1-Recent 64 bytes:\n" +
                  ring +
                  "    C2-NBytes    :           0 - total number of bytes  in channel #2\n"
                  "    C2-NChunks   :           0 - total number of chunks in channel #2\n"
                  "    C3-NBytes    :           0 - total number of bytes  in channel #3\n"
                  "    C3-NChunks   :           0 - total number of chunks in channel #3\n"
                  "-------------------------- end of Framer statistics:\n");
}

// Puts the link on a simulated device and a counted clock, so that timeouts run out without real
// waiting.
class UsbFramedLinkTest : public UsbTestBench {
protected:
    // The device path has to be set before Open. The requests that Open itself made are cleared,
    // so a test sees only its own.
    sim::UsbDeviceSim& openDevice() {
        auto& device = addDevice("dev");
        UsbHost host = usbTestHost(1, "");
        // Every look at the time moves it on by one, so a loop that waits for a deadline ends even
        // if it never sleeps.
        host.now = [this] { return clock++; };
        host.sleep = [this](int ms) { clock += ms; };
        link = std::make_unique<OrvComUSB>(host);
        link->ParamSet("device", device.path().c_str());
        EXPECT_EQ(link->Open(), 1);
        device.clearRequests();
        return device;
    }
    std::string get(const char* name) {
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        link->ParamGetValue(name, value);
        return value;
    }
    std::string lastError() {
        char text[ORV_TEXT_BUFFER_SIZE] = {};
        link->LastError(text);
        return text;
    }

    std::unique_ptr<OrvComUSB> link;
    // Moves only through the host's now and sleep, so the time a test sees depends on the link's
    // calls alone.
    std::int64_t clock = 0;
};

TEST_F(UsbFramedLinkTest, TheFramerTextActsOnlyWhileOpenAndResetTurnsItOff) {
    auto& device = openDevice();
    link->Close();
    EXPECT_EQ(link->ParamSet("framer", "e"), 1);
    EXPECT_EQ(get("framer"), "e");
    ASSERT_EQ(link->Open(), 1);
    // Four plain bytes are no whole frame; that they arrive unchanged shows that no framer was at
    // work.
    device.setPeer([](const Bytes&) { return std::vector<Bytes>{{1, 2, 3, 4}}; });
    Bytes request(4), reply(4);
    EXPECT_EQ(link->txrx(4, request.data(), 4, reply.data()), 4) << "stored only: the framer stayed off";
    ASSERT_EQ(link->ParamSet("framer", "E"), 1);
    device.clearRequests();
    // The frame holds five bytes and the request takes four, which leaves the 9 waiting in the
    // link for the check further down.
    device.setPeer([](const Bytes&) { return std::vector<Bytes>{frameOf({{0, {5, 6, 7, 8, 9}}})}; });
    EXPECT_EQ(link->txrx(4, request.data(), 4, reply.data()), 4);
    EXPECT_EQ(reply, (Bytes{5, 6, 7, 8}));
    for (const auto& r : device.requests())
        EXPECT_NE(r.function, 1016u) << "no write-read path with the framer on";
    // A change of the framer drops channel-0 bytes not yet handed out.
    link->ParamSet("framer", "e");
    Bytes rest(4);
    // The 9 is gone: without the drop this read would return 1.
    EXPECT_EQ(link->rxNoWait(4, rest.data()), 0);
    // Reset switches the framer off, so the plain four-byte reply below gets through again.
    link->Reset();
    device.setPeer([](const Bytes&) { return std::vector<Bytes>{{1, 2, 3, 4}}; });
    EXPECT_EQ(link->txrx(4, request.data(), 4, reply.data()), 4);
    EXPECT_EQ(reply, (Bytes{1, 2, 3, 4}));
}

// The idle frame ends the first call with 0 although another frame is already queued; the second
// call fetches that one. A caller must not take 0 as proof that no input is left.
TEST_F(UsbFramedLinkTest, ReadsWithoutWaitingEndAfterAFrameWithoutChannelZero) {
    auto& device = openDevice();
    link->ParamSet("framer", "e");
    device.queueInput(Bytes(64, 0xFF));
    device.queueInput(frameOf({{0, {1}}}));
    Bytes buffer(8);
    EXPECT_EQ(link->rxNoWait(8, buffer.data()), 0);
    EXPECT_EQ(link->rxNoWait(8, buffer.data()), 1);
    EXPECT_EQ(buffer[0], 1);
}

TEST_F(UsbFramedLinkTest, AFrameCutShortIsAskedForUntilItIsWhole) {
    auto& device = openDevice();
    link->ParamSet("framer", "e");
    link->ParamSet("timeout", "1");
    Bytes frame = frameOf({{0, {1, 2, 3}}});
    // The 40 bytes here and the 24 in the next input make up one frame, and nothing can be handed
    // out before both are in.
    device.queueInput(Bytes(frame.begin(), frame.begin() + 40));
    device.queueInput(Bytes(frame.begin() + 40, frame.end()));
    Bytes buffer(3);
    EXPECT_EQ(link->rx(3, buffer.data()), 3);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3}));
    device.queueInput(Bytes(frame.begin(), frame.begin() + 40));
    // The 40 bytes of the unfinished frame count for nothing: the result and the error text both
    // say 0 bytes.
    EXPECT_EQ(link->rx(3, buffer.data()), 0) << "the device fell silent inside the frame";
    EXPECT_EQ(lastError(), "rx - TIMEOUT (0 instead of 3 bytes read)");
}

TEST_F(UsbFramedLinkTest, DumpWritesTheStatisticsAndKeepsCountersUnlessAskedToClear) {
    auto& device = openDevice();
    link->ParamSet("framer", "e");
    device.queueInput(Bytes(64, 0xFF));
    Bytes buffer(1);
    // The read makes the link fetch and decode the frame; without it the statistics would show no
    // frames.
    link->rxNoWait(1, buffer.data());
    FakeTerminal dump;
    EXPECT_EQ(link->LinkAttach("dump", &dump), 0);
    EXPECT_EQ(link->ParamSet("dump", ""), 1);
    ASSERT_FALSE(dump.outs.empty());
    for (const auto& out : dump.outs)
        EXPECT_EQ(out.back(), '\n') << "lines end at a line feed";
    EXPECT_NE(dump.all().find("  NFrames        :           1 - total number of frames\n"),
              std::string::npos);
    EXPECT_TRUE(dump.all().starts_with("Framer statistics ---"));
    dump.outs.clear();
    link->ParamSet("dump", "");
    EXPECT_NE(dump.all().find("NFrames        :           1"), std::string::npos) << "kept without C";
    link->ParamSet("dump", "C");
    // Removes the text written by the "C" call itself, so the search below sees only the next
    // dump, whose counters start from 0.
    dump.outs.clear();
    link->ParamSet("dump", "");
    EXPECT_NE(dump.all().find("NFrames        :           0"), std::string::npos);

    // A terminal that has a stream of its own gets nothing itself; the text goes to that stream in
    // a single call instead of line by line.
    FakeTerminal stream, withStream(&stream);
    link->LinkAttach("dump", &withStream);
    link->ParamSet("dump", "");
    EXPECT_TRUE(withStream.outs.empty());
    ASSERT_EQ(stream.outs.size(), 1u) << "a stream takes the text whole";
}

// None of the chunks is on channel 0, so each read returns 0, yet the frame is decoded and shown
// according to the log level.
TEST_F(UsbFramedLinkTest, TheTerminalShowsFramesMarkersAndChannelData) {
    auto& device = openDevice();
    link->ParamSet("framer", "e");
    FakeTerminal terminal;
    link->LinkAttach("VioTerminal", &terminal);
    Bytes frame = frameOf({{1, {'H', 'i', '\r', '\n'}, UsbFrameChunk::TimeStamp, 0x1234},
                           {2, {0x07}, UsbFrameChunk::Error, 0x45}});
    // Sixteen bytes go on a line, and each further line starts with "    +". The digits buffer
    // holds two digits, a space and the end character.
    std::string frameLines = "f64: ";
    for (int i = 0; i < 64; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", frame[static_cast<std::size_t>(i)]);
        frameLines += (i && i % 16 == 0 ? "\n    +" : "") + std::string(digits);
    }
    frameLines += "\n";
    // Level 0x20 shows the frame, error markers and side channels in hex, and 0x24 adds time
    // stamps. At 0x40 the bytes of channel 1 appear as plain text and those of channel 2 not at
    // all. The error line precedes the time stamp although its chunk stands second in the frame.
    struct Case {
        const char* level;
        std::string shown;
    } cases[] = {
        {"0x20", frameLines + "           ERROR[c2]=0x45\nC1[4]: 48 69 0D 0A\nC2[1]: 07\n"},
        {"0x24",
         frameLines +
             "           ERROR[c2]=0x45\n           TIMESTAMP[c1]=0x1234\nC1[4]: 48 69 0D 0A\nC2[1]: 07\n"},
        {"0x40", frameLines + "           ERROR[c2]=0x45\nHi\r\n"},
        {"0x1", ""},
    };
    Bytes buffer(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        terminal.outs.clear();
        link->ParamSet("_log", c.level);
        // Each read uses up its frame, so the same one is queued again for every level.
        device.queueInput(frame);
        EXPECT_EQ(link->rxNoWait(1, buffer.data()), 0);
        EXPECT_EQ(terminal.all(), c.shown);
    }
}

TEST(UsbTextTargetTest, LinesEndAtLineEndsOrAtThreeHundredCharacters) {
    FakeTerminal terminal;
    UsbTextTarget target;
    // Text written before a terminal is attached is dropped, not kept for later.
    target.write("lost");
    target.attach(&terminal);
    // 700 characters give two full lines of 300; the remaining 100 wait until the next write
    // brings a line end. A carriage return ends a line just as a line feed does, so "b" starts a
    // new one.
    target.write(std::string(700, 'x'));
    target.write("a\rb\n");
    ASSERT_EQ(terminal.outs.size(), 4u);
    EXPECT_EQ(terminal.outs[0], std::string(300, 'x'));
    EXPECT_EQ(terminal.outs[1], std::string(300, 'x'));
    EXPECT_EQ(terminal.outs[2], std::string(100, 'x') + "a\r");
    EXPECT_EQ(terminal.outs[3], "b\n");
}

TEST_F(UsbFramedLinkTest, TheFirstDecodeErrorIsShownOnceAndClosesTheLogFile) {
    auto& device = openDevice();
    std::string logFile = folder.file("framer.log");
    // The part before the @ is the log level and the part after it the file.
    link->ParamSet("_log", ("8@" + logFile).c_str());
    link->ParamSet("framer", "e");
    Bytes bad(64, 0xFF);
    // The same impossible length as in the table above: 63 bytes claimed where 62 lie in front.
    bad[62] = 0x3F;
    device.queueInput(bad);
    device.queueInput(bad);
    Bytes buffer(4);
    link->rxNoWait(4, buffer.data());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.starts_with("FRAME DECODE ERROR: Frame is badly formatted\n FF FF"));
    // The file can be read while the link is still open, because the first decode error has
    // already closed it. The closing note must therefore be its last text.
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(
        text.str().find(" f64 - FRAME DECODE ERROR: Frame is badly formatted (frame with error follows):"),
        std::string::npos);
    EXPECT_TRUE(text.str().ends_with("\n\n*** LOG FILE CLOSED HERE BECAUSE OF FIRST DECODED FRAME ERROR\n"));
    link->rxNoWait(4, buffer.data());
    EXPECT_EQ(boxes.size(), 1u) << "a second error shows no box";
}

} // namespace
