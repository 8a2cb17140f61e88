/*
 * Fixes the wire format byte by byte and the server's handling of good, bad and missing replies.
 * Request frames are compared as encodeRecord builds them; replies are written by hand into a
 * ScriptedLink and read through transact. ScriptedRig joins link, server and log, and marks its
 * output buffers so that a test can see whether a failed call wrote to them. The remaining tests
 * cover a server without a link, the port texts of serial and parallel links, and the status
 * option.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "ScriptedLink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string frameOf(const Bytes& record) {
    Bytes frame = RSPServer186::encodeRecord(record.data(), static_cast<int>(record.size()));
    // Built from iterators so that zero bytes inside a load frame are kept.
    return std::string(frame.begin(), frame.end());
}

TEST(RSPServer186Test, RequestFrames) {
    Bytes load10 = {0x91, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    Bytes load12 = load10;
    load12[9] = 0x02;
    load12.insert(load12.end(), {0x10, 0x20});
    // A frame is a question mark, the length, the record in hex, a checksum and CR LF. The
    // checksum makes the record's sum zero in eight bits without counting the length: A9 + 00 + 01
    // = AA, and 100 - AA = 56. A load of ten bytes or more has only its header in hex, then CR,
    // the raw data and a binary checksum: 10 + 20 = 30 gives D0. With nine bytes it is framed like
    // any other record.
    struct Case {
        Bytes record;
        std::string frame;
    } cases[] = {
        {{0xA9, 0x00, 0x01}, "?03A9000156\r\n"},
        {{}, "?0000\r\n"},
        {{0x06, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80}, "?08060800010000008071\r\n"},
        {{0x91, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, "?0991080000000100000066\r\n"},
        {load10, std::string("?0A91080000000100000000") + "66\r" + std::string(1, '\0')},
        {load12, std::string("?0A91080000000100000002") + "64\r" + std::string("\x10\x20\xD0", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameOf(c.record), c.frame) << c.frame;

    Bytes tooLong(256, 0x05);
    EXPECT_TRUE(RSPServer186::encodeRecord(tooLong.data(), 256).empty()) << "the length field has 8 bits";
    // A load may exceed 255 bytes because only its ten-byte header counts in the length field. The
    // 17 extra bytes are ten for the doubled header, six for mark, length, checksum and CR, and
    // one for the data checksum.
    Bytes bigLoad(600 + 10, 0x11);
    bigLoad[0] = 0x91;
    bigLoad[1] = 0x08;
    EXPECT_EQ(RSPServer186::encodeRecord(bigLoad.data(), 610).size(), 610u + 17u);
}

// A server on a link whose replies the test writes, with its log captured.
struct ScriptedRig {
    ScriptedLink link;
    std::stringbuf logBuffer;
    KivOStream log{&logBuffer, "RspWireLog"};
    // Declared last and so destroyed first, while the link it was given still exists.
    RSPServer186 server{"T1:RSPServer"};

    ScriptedRig() {
        server.setComm(&link);
        server.logGate().connect(&log);
    }
    ~ScriptedRig() { server.logGate().disconnect(); }
    std::string logText() const { return logBuffer.str(); }
    int status(Bytes& reply, int capacity = 40) { return transact({0xA9}, reply, capacity); }
    int transact(const Bytes& request, Bytes& reply, int capacity = 40) {
        // The 0xEE filling, like the -7 in replyLength, shows afterwards whether the server wrote
        // anything.
        reply.assign(static_cast<std::size_t>(capacity), 0xEE);
        return server.transact(request.data(), static_cast<int>(request.size()), reply.data(), capacity,
                               &replyLength);
    }
    int replyLength = -7;
};

TEST(RSPServer186Test, RepliesAreCheckedAndDecoded) {
    // A reply's checksum is the plain sum of its data, 01 + 02 = 03, not the complement used in
    // requests, so FD is refused. Hex digits may be lower case, and bytes before the sign are
    // skipped. A negative reply is reported as such even though 12 is not the sum of its empty
    // data.
    struct Case {
        const char* wire;
        int result;
        bool flagSet;
        const char* logTail;
    } cases[] = {
        {"+02010203", 2, false, "   RX = 01 02\n"},
        {"+02ab00ab", 2, false, "   RX = AB 00\n"},
        {"x\r\n\x01+020102"
         "03",
         2, false, "   RX = 01 02\n"},
        {"+020102FD", -1, true, "   RX =Wrong checksum\n"},
        {"-0012", -1, false, "   RX =Negative response\n"},
        {"+G2", -1, true, "   RX =Wrong record format\n"},
        {"+0201", -1, true, "   RX =Read data failed\n"},
        {"+0", -1, true, "   RX ="},
        {"", -1, true, "READ SFRs BY LIST:\n TX   = 31 01 02\n"},
        {"+02zz0000", -1, true, "   RX =Wrong record format\n"},
    };
    for (const Case& c : cases) {
        ScriptedRig rig;
        rig.link.reply(c.wire);
        Bytes reply;
        EXPECT_EQ(rig.transact({0x31, 0x01, 0x02}, reply), c.result) << c.wire;
        EXPECT_EQ(rig.server.failed(), c.flagSet) << c.wire;
        std::string log = rig.logText();
        // Compares the end of the log with logTail; the minimum keeps the start position from
        // going below zero when the log is shorter.
        EXPECT_EQ(log.substr(log.size() - std::min(log.size(), std::string(c.logTail).size())), c.logTail)
            << c.wire;
        if (c.result < 0) {
            EXPECT_EQ(rig.replyLength, -7) << "length untouched: " << c.wire;
            EXPECT_EQ(reply[0], 0xEE) << "buffer untouched: " << c.wire;
        }
    }
}

TEST(RSPServer186Test, NoiseBeforeTheReplyLeavesNoTrace) {
    ScriptedRig rig;
    rig.server.setOption("Status", "1");
    rig.link.reply("\r\nnoise\r\n+0130"
                   "30");
    Bytes reply;
    ASSERT_EQ(rig.status(reply), 1);
    EXPECT_EQ(rig.logText().find("noise"), std::string::npos);
    EXPECT_NE(rig.logText().find("   RX = 30\n"), std::string::npos);
}

TEST(RSPServer186Test, AReplyLongerThanTheCallersBufferFails) {
    ScriptedRig rig;
    // A sound frame of 0x28, that is 40, bytes of 01, whose sum is again 28. Only the caller's
    // capacity of 18 makes it fail, and no part of it is copied.
    std::string wire = "+28";
    for (int i = 0; i < 40; ++i)
        wire += "01";
    wire += "28";
    rig.link.reply(wire);
    Bytes reply;
    EXPECT_EQ(rig.status(reply, 18), -1);
    EXPECT_TRUE(rig.server.failed());
    EXPECT_EQ(reply[0], 0xEE);
    EXPECT_EQ(rig.replyLength, -7);
    rig.server.reset();
    EXPECT_FALSE(rig.server.failed());
}

TEST(RSPServer186Test, ANegativeReplyLeavesTheErrorFlagAsItWas) {
    ScriptedRig rig;
    // Raised beforehand to show that a negative reply does not clear the flag; the second half
    // shows that it does not raise it either.
    rig.server.setErrorFlag();
    rig.link.reply("-00FF");
    Bytes reply;
    EXPECT_EQ(rig.status(reply), -1);
    EXPECT_TRUE(rig.server.failed());
    rig.server.reset();
    rig.link.reply("-0000");
    EXPECT_EQ(rig.status(reply), -1);
    EXPECT_FALSE(rig.server.failed());
}

TEST(RSPServer186Test, ARecordTooLongForItsFrameIsRefusedUnsent) {
    ScriptedRig rig;
    Bytes record(256, 0x05);
    EXPECT_EQ(rig.server.write(record.data(), 256), -1);
    EXPECT_TRUE(rig.link.sent.empty());
    // Nothing went out, so no reply is owed and the next request would not wait for one.
    EXPECT_EQ(rig.server.outstandingReplies(), 0);
    char text[128];
    rig.server.getErrorText(text, sizeof text, -1);
    EXPECT_STREQ(text, "Record cannot be framed (errcode=256)");
}

TEST(RSPServer186Test, WithoutALinkNothingIsSent) {
    RSPServer186 server("T1:NoLink", "NoSuchLinkLibrary");
    EXPECT_EQ(server.getComm(), nullptr) << "a library that does not load leaves no link";
    const std::uint8_t request[] = {0xA9};
    std::uint8_t reply[40];
    int length = -7;
    EXPECT_EQ(server.transact(request, 1, reply, 40, &length), -1);
    EXPECT_EQ(server.write(request, 1), -1);
    EXPECT_EQ(server.setPort("1", "9600"), -1);
    EXPECT_EQ(server.getPort(), "");
    EXPECT_EQ(server.getBaudOrAddress(), "");
    // A missing link makes the calls fail without raising the flag, which stands for trouble with
    // a reply.
    EXPECT_FALSE(server.failed());
    EXPECT_EQ(length, -7);
}

TEST(RSPServer186Test, PortTextsFollowTheLinkKind) {
    sim::Ice186 emulator;
    sim::Ice186Link serial(emulator, "SPORT");
    sim::Ice186Link parallel(emulator, "PPORT");
    RSPServer186 server("T1:Ports");
    std::stringbuf logBuffer;
    KivOStream log(&logBuffer, "RspPortLog");
    server.logGate().connect(&log);

    server.setComm(&serial);
    server.setErrorFlag();
    EXPECT_EQ(server.setPort("2", "57600"), 1);
    EXPECT_FALSE(server.failed()) << "setting the port resets";
    EXPECT_EQ(server.getPort(), "COM2");
    EXPECT_EQ(server.getBaudOrAddress(), "57600");

    server.setComm(&parallel);
    EXPECT_EQ(server.setPort("2", "0x278"), 1);
    // On the parallel link getPort gives 1 although 2 was passed; the second argument comes back
    // unchanged as the address.
    EXPECT_EQ(server.getPort(), "1");
    EXPECT_EQ(server.getBaudOrAddress(), "0x278");
    // One reset line for each of the two setPort calls.
    EXPECT_EQ(logBuffer.str(), "T1:Ports: reset()\nT1:Ports: reset()\n");

    // The serial page hands back the text getPort gave it: the link keeps the number alone.
    server.setComm(&serial);
    EXPECT_EQ(server.setPort(server.getPort().c_str(), "57600"), 1);
    EXPECT_EQ(server.getPort(), "COM2");
    // The COM prefix is dropped in upper or lower case, so the link stores 4 each time and getPort
    // puts a single prefix back.
    for (const char* given : {"COM4", "com4", "4"}) {
        EXPECT_EQ(server.setPort(given, "9600"), 1);
        char port[ORV_TEXT_BUFFER_SIZE] = {};
        ASSERT_TRUE(serial.ParamGetValue("port", port));
        EXPECT_STREQ(port, "4") << given;
        EXPECT_EQ(server.getPort(), "COM4") << given;
    }
    server.logGate().disconnect();
}

TEST(RSPServer186Test, StatusOption) {
    RSPServer186 server("T1:Options");
    EXPECT_EQ(server.statusLogOption(), 1);
    EXPECT_EQ(server.setOption("STATUS", "0"), 1);
    EXPECT_EQ(server.statusLogOption(), 0);
    // Zero is the answer to a known option with a bad value; an option of another name gets
    // something else.
    EXPECT_NE(server.setOption("Speed", "3"), 0);
    // Option names match in any case. The value x is refused and the earlier 0 stays in force.
    EXPECT_EQ(server.setOption("status", "x"), 0);
    EXPECT_EQ(server.statusLogOption(), 0);
}

} // namespace
