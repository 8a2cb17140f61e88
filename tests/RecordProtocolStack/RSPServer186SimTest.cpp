/*
 * Sends records through RSPServer186 to an emulator model in the same process and checks both
 * ends, the decoded replies as well as the model's memory, run state and frame counts. Ice186Rig
 * holds server, link and emulator together and lets a test reach each of them. A fault is injected
 * before the request it is meant to hit, and a reset afterwards clears the error flag. The last
 * test leaves the server out and feeds raw bytes to the emulator's decoder.
 */
#include <gtest/gtest.h>

#include <random>

#include "Ice186Rig.h"

namespace {

using Bytes = Ice186Rig::Bytes;
using Fault = sim::Ice186::Fault;

TEST(RSPServer186SimTest, MemoryRegistersAndRunControlRoundTrip) {
    Ice186Rig rig;
    Bytes reply;
    ASSERT_EQ(rig.write({0x05, 0x08, 0x00, 0x01, 0x23, 0x40, 0x00, 0x03, 0xDE, 0xAD, 0x01}), 11);
    ASSERT_EQ(rig.transact({0x06, 0x08, 0x00, 0x01, 0x23, 0x40, 0x00, 0x03}, reply), 3);
    EXPECT_EQ(reply, (Bytes{0xDE, 0xAD, 0x01}));
    // Fills from 0x1000 to 0x1003, both included, with a one-byte pattern of 5A. The read that
    // follows starts one byte earlier and ends one later, so an FF on each side proves that
    // nothing beyond the range was touched.
    ASSERT_EQ(rig.write({0x08, 0x08, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x03, 0x01, 0x5A}), 12);
    ASSERT_EQ(rig.transact({0x06, 0x08, 0x00, 0x00, 0x0F, 0xFF, 0x00, 0x06}, reply), 6);
    EXPECT_EQ(reply, (Bytes{0xFF, 0x5A, 0x5A, 0x5A, 0x5A, 0xFF}));

    ASSERT_EQ(rig.transact({0x28, 0x01}, reply), 28);
    EXPECT_EQ(reply[22], 0xFF)
        << "CS after power-up: the block runs AX, BX, CX, DX, SP, BP, SI, DI, DS, ES, SS, CS";
    // Word i gets the value i. Two command bytes and 14 words make 30 bytes, and IP, word 12,
    // comes back with its low byte at offset 25.
    Bytes registers = {0x38, 0x01};
    for (int i = 0; i < 14; ++i)
        registers.insert(registers.end(), {0x00, static_cast<std::uint8_t>(i)});
    ASSERT_EQ(rig.write(registers), 30);
    ASSERT_EQ(rig.transact({0x28, 0x01}, reply), 28);
    EXPECT_EQ(reply[25], 12) << "IP as written";

    // This register pair returns its bytes in the order written, unlike the A8 register below,
    // which returns BE EF as EF BE.
    ASSERT_EQ(rig.write({0x10, 0x02, 0xFF, 0x20, 0x01, 0x12, 0x34}), 7);
    ASSERT_EQ(rig.transact({0x11, 0x02, 0xFF, 0x20, 0x01}, reply, 10), 2);
    EXPECT_EQ(reply, (Bytes{0x12, 0x34}));
    ASSERT_EQ(rig.write({0x30, 0x01, 0xA8, 0xBE, 0xEF}), 5);
    ASSERT_EQ(rig.transact({0x31, 0x01, 0xA8}, reply, 10), 2);
    EXPECT_EQ(reply, (Bytes{0xEF, 0xBE})) << "control-block registers read back little-endian";

    // The script lets the second status poll see the stop, at CS 0x1000 and IP 0x0042, so the
    // first poll still reports running.
    rig.emulator.scriptStop({2, 0x1000, 0x0042});
    ASSERT_EQ(rig.write({0xA6, 0x01}), 2);
    ASSERT_EQ(rig.transact({0xA9}, reply, 40), 10);
    EXPECT_EQ(reply[0] & 1, 1) << "running";
    ASSERT_EQ(rig.transact({0xA9}, reply, 40), 10);
    EXPECT_EQ(reply[0] & 1, 0) << "stopped where the script says";
    ASSERT_EQ(rig.transact({0x28, 0x01}, reply), 28);
    EXPECT_EQ(reply[22] << 8 | reply[23], 0x1000);
    EXPECT_EQ(reply[24] << 8 | reply[25], 0x0042);
    ASSERT_EQ(rig.write({0xA4, 0x01, 0x00, 0x01}), 4);
    ASSERT_EQ(rig.write({0xA6, 0x01}), 2);
    ASSERT_EQ(rig.write({0xA3, 0x01}), 2);
    EXPECT_FALSE(rig.emulator.running());
    EXPECT_EQ(rig.emulator.framesRefused(), 0) << "every frame the server built had a valid checksum";
}

TEST(RSPServer186SimTest, EachFaultEndsInItsResultAndTheNextRequestWorks) {
    // Noise and surplus bytes around a reply do no harm. A cut, damaged or absent reply fails and
    // raises the flag, while a negative one fails without touching it.
    struct Case {
        Fault fault;
        int result;
        bool flagSet;
        const char* logLine;
    } cases[] = {
        {Fault::Noise, 10, false, "   RX = 30 00 00 00 00 00 00 00 00 00\n"},
        {Fault::CutShort, -1, true, "   RX =Read data failed\n"},
        {Fault::BadChecksum, -1, true, "   RX =Wrong checksum\n"},
        {Fault::Negative, -1, false, "   RX =Negative response\n"},
        {Fault::Silent, -1, true, ""},
        {Fault::Overlong, 10, false, "   RX = 30 00 00 00 00 00 00 00 00 00\n"},
    };
    for (const Case& c : cases) {
        Ice186Rig rig;
        rig.emulator.injectFault(c.fault);
        Bytes reply;
        EXPECT_EQ(rig.transact({0xA9}, reply, 40), c.result) << static_cast<int>(c.fault);
        EXPECT_EQ(rig.server.failed(), c.flagSet) << static_cast<int>(c.fault);
        std::string log = rig.logText();
        // For a failing case the RX line must follow the request at once. Silent has an empty
        // logLine, so there the search covers the request alone.
        EXPECT_NE(log.find(std::string("GET STATUS:\n TX   = A9\n") + (c.result < 0 ? c.logLine : "")),
                  std::string::npos)
            << static_cast<int>(c.fault) << "\n"
            << log;
        if (c.result > 0) {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        }

        // The next request expects 2 bytes, so a leftover status reply of 10 could not pass for
        // its answer.
        rig.server.reset();
        EXPECT_EQ(rig.transact({0x06, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}, reply), 2)
            << "after " << static_cast<int>(c.fault);
        EXPECT_FALSE(rig.server.failed());
    }
}

TEST(RSPServer186SimTest, AWriteWhoseReplyIsLateIsReadBeforeTheNextRequest) {
    Ice186Rig rig;
    rig.emulator.injectFault(Fault::Withheld);
    // The frame goes out and the emulator acts on it, but without a reply the write counts as
    // failed and one reply is owed.
    EXPECT_EQ(rig.write({0xA6, 0x01}), -1);
    EXPECT_EQ(rig.server.outstandingReplies(), 1);

    Bytes reply;
    // The owed reply is awaited before anything is sent, so this poll fails without reaching the
    // emulator and the decoded count stays at 1.
    EXPECT_EQ(rig.transact({0xA9}, reply, 40), -1) << "the reply is still missing";
    EXPECT_EQ(rig.server.outstandingReplies(), 1) << "a lost reply stays owed";
    EXPECT_EQ(rig.emulator.framesDecoded(), 1) << "nothing is sent while a reply is owed";

    // With the late reply on the link, the next transact first reads it, which settles the debt,
    // and then sends its own request.
    rig.link.inject(rig.emulator.releaseWithheld());
    EXPECT_EQ(rig.transact({0xA9}, reply, 40), 10);
    EXPECT_EQ(reply[0] & 1, 1) << "the status of the run the late write started";
    EXPECT_EQ(rig.server.outstandingReplies(), 0);

    // Here the write fails too, but its reply did arrive, so nothing is owed afterwards; compare
    // the withheld reply above.
    rig.emulator.injectFault(Fault::Negative);
    EXPECT_EQ(rig.write({0xA3, 0x01}), -1) << "a refused record is not reported as sent";
    EXPECT_EQ(rig.server.outstandingReplies(), 0) << "the negative reply was read";
    EXPECT_EQ(rig.transact({0xA9}, reply, 40), 10) << "the next request gets its own reply";
}

TEST(RSPServer186SimTest, ABinaryLoadGoesSplitAndLandsInMemory) {
    Ice186Rig rig;
    // The header gives the address 0x00020000 and the count 0x0258, so 600 data bytes follow its
    // ten.
    Bytes record = {0x91, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x02, 0x58};
    for (int i = 0; i < 600; ++i)
        record.push_back(static_cast<std::uint8_t>(i * 7));
    ASSERT_EQ(rig.write(record), 610);
    // Looks into the emulator's memory directly, so a fault in the read command cannot hide one in
    // the load. The pattern wraps at 256: byte 40 is 280 - 256 = 24.
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(rig.emulator.memory()[0x20000 + i], static_cast<std::uint8_t>(i * 7)) << i;
    EXPECT_EQ(rig.emulator.framesRefused(), 0);
}

TEST(RSPServer186SimTest, TraceRecordsAndTheMapper) {
    Ice186Rig rig;
    Bytes reply;
    ASSERT_EQ(rig.transact({0xB1}, reply, 40), 3);
    EXPECT_EQ(reply, (Bytes{0x80, 0x00, 0x00})) << "empty buffer";
    // Thirty samples of ten bytes, numbered 0 to 29. The first byte cycles through 8 to 11, and
    // the number i sits in byte 4 and in byte 9, where the checks below look for it.
    for (std::uint8_t i = 0; i < 30; ++i)
        rig.emulator.addTraceSample(
            {static_cast<std::uint8_t>(8 + i % 4), 0x00, 0x00, 0x12, i, 0, 0, 0, 0, i});
    ASSERT_EQ(rig.transact({0x40}, reply, 40), 3);
    EXPECT_EQ(reply, (Bytes{0x00, 0x00, 29}));
    ASSERT_EQ(rig.transact({0xB0, 0x00, 0x05}, reply, 10), 10);
    EXPECT_EQ(reply[9], 5);
    // Twenty samples from number 10 fill the 200 bytes exactly, so the final byte belongs to
    // sample 29. Asking for 20 from number 20 gives what is left, ten samples or 100 bytes.
    ASSERT_EQ(rig.transact({0x41, 0x01, 0x00, 0x0A, 20}, reply, 200), 200);
    EXPECT_EQ(reply[199], 29);
    EXPECT_EQ(rig.transact({0x41, 0x01, 0x00, 0x14, 20}, reply, 200), 100)
        << "the ten samples up to the last";
    EXPECT_EQ(rig.transact({0x41, 0x01, 0x00, 0x1E, 2}, reply, 200), -1) << "past the last sample";
    // The pattern 12 11 occurs in bytes 3 and 4 of sample 17 alone, so the reply ends in 0x11.
    ASSERT_EQ(rig.transact(
                  {0x45, 0x0A, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x12, 0x11, 0x80, 0x00, 0x01},
                  reply, 40),
              3);
    EXPECT_EQ(reply, (Bytes{0x01, 0x00, 0x11}));
    // Byte 0 is 10 for the samples 2, 6, 10 and so on; counting from 5 the first is 6.
    ASSERT_EQ(rig.transact({0x44, 0x01, 0x07, 0x00, 0x01, 0x80, 0x08, 0x00, 0x05}, reply, 40), 3);
    EXPECT_EQ(reply, (Bytes{0x01, 0x00, 0x06})) << "first sample of cycle type 10 from sample 5 on";
    ASSERT_EQ(rig.write({0x43, 0x02}), 2);
    ASSERT_EQ(rig.transact({0x42}, reply, 40), 1);
    EXPECT_EQ(reply[0], 2);
    ASSERT_EQ(rig.transact({0x44, 0x01, 0x01}, reply, 40), 1);
    ASSERT_EQ(rig.write({0x44, 0x01, 0x00}), 3);
    ASSERT_EQ(rig.transact({0xB1}, reply, 40), 3);
    // The first byte is 80 again, as it was for the empty buffer at the start.
    EXPECT_EQ(reply[0], 0x80);

    // A positive reply without data gives 0, which is not a failure. The 15 bytes after BE 03 are
    // what BE 07 reads back.
    ASSERT_EQ(rig.transact({0xBE, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x80,
                            0x00, 0x0F, 0x80, 0x00},
                           reply, 1),
              0);
    ASSERT_EQ(rig.transact({0xBE, 0x07}, reply, 255), 15);
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(reply[14], 0x00);
    EXPECT_EQ(rig.transact({0xEE}, reply, 40), -1) << "a record the emulator does not know is refused";
}

TEST(RSPServer186SimTest, TheRequestDecoderSurvivesRandomAndMutatedStreams) {
    // The fixed seed gives the same streams in every run, so a failure can be repeated.
    std::mt19937 random(186);
    // One emulator takes all rounds, so whatever an unfinished stream leaves in the decoder meets
    // the next one.
    sim::Ice186 emulator;
    const Bytes valid[] = {
        {'?', '0', '3', 'A', '9', '0', '0', '0', '1', '5', '6', '\r', '\n'},
        {'?', '0', '8', '0', '6', '0', '8', '0', '0', '0',  'F', 'F',
         'F', 'F', 'F', '0', '0', 'F', 'F', '6', '7', '\r', '\n'},
    };
    // Even rounds send up to 63 random bytes. Odd rounds take a valid frame and overwrite up to
    // three places, which may leave it valid.
    for (int round = 0; round < 3000; ++round) {
        Bytes stream;
        if (round % 2 == 0) {
            stream.resize(random() % 64);
            for (auto& byte : stream)
                byte = static_cast<std::uint8_t>(random());
        } else {
            stream = valid[random() % 2];
            // The literal has 21 characters without its terminator, so the index covers them all
            // and never picks the terminator.
            for (int edits = static_cast<int>(random() % 4); edits > 0; --edits)
                stream[random() % stream.size()] = "?0123456789ABCDEF\r\n\x91\x08"[random() % 21];
        }
        emulator.receive(stream);
    }
    // Whatever came before, a fresh frame is understood.
    emulator.receive(Bytes{'\r', '\n'});
    Bytes reply = emulator.receive(valid[0]);
    std::string text(reply.begin(), reply.end());
    // The text +0A opens a positive reply of ten data bytes, the length of a status answer.
    EXPECT_NE(text.find("+0A"), std::string::npos) << text;
}

} // namespace
