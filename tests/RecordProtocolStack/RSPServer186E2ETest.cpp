/*
 * Runs RSPServer186 over the SPORT link library against a simulated emulator in a child process. A
 * request goes from the server through OrvComDLL to the pseudo-terminal whose name the simulator
 * prints, and the reply comes back the same way. The terminal name reaches the link through an
 * environment variable, so it is set before the link is opened. One test follows memory and run
 * control, the other the recovery after a missing and a damaged reply.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RecordProtocolStack/RSPServer186.h"
#include "SimulatorProcess.h"
#include "core/OrvComDLL.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The simulated emulator as a process of its own on a pseudo-terminal; ended whatever the outcome.
class Ice186Process : public SimulatorProcess {
public:
    explicit Ice186Process(std::vector<std::string> arguments)
        : SimulatorProcess(withProgram(std::move(arguments))) {}
    // The simulator's first line of output names its terminal; the tests take an empty text as a
    // failed start.
    const std::string& terminal() const { return firstLine(); }

private:
    // Static because it runs while the base class is still to be constructed. The program path
    // goes in front of the arguments, as element 0.
    static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), std::string(KIV_SIM_DIR) + "/ICE186");
        return arguments;
    }
};

// Returns the server's result and cuts reply to the reported length, or to nothing on failure, so
// stale zeros never pass for data.
int transact(RSPServer186& server, const Bytes& request, Bytes& reply, int capacity = 255) {
    reply.assign(static_cast<std::size_t>(capacity), 0);
    int length = 0;
    int result =
        server.transact(request.data(), static_cast<int>(request.size()), reply.data(), capacity, &length);
    reply.resize(result < 0 ? 0 : static_cast<std::size_t>(length));
    return result;
}

TEST(RSPServer186TestE2E, StatusMemoryAndRunControlOverTheSerialLink) {
    Ice186Process emulator({"--stop-after", "3", "0x1000", "0x42"});
    ASSERT_FALSE(emulator.terminal().empty()) << "the simulator did not start";
    // The digit must match the port set below: port 7 is reached through SPORT_COM7.
    setenv("SPORT_COM7", emulator.terminal().c_str(), 1);

    OrvComDLL link("SPORT", KIV_BIN_DIR);
    ASSERT_TRUE(link.IsLoaded());
    ASSERT_STREQ(link.Name(), "SPORT");
    RSPServer186 server("E2E:RSPServer");
    server.setComm(&link);
    EXPECT_EQ(server.setPort("7", "115200"), 1);
    EXPECT_EQ(server.getPort(), "COM7");
    ASSERT_EQ(link.Open(), 1);

    Bytes reply;
    ASSERT_EQ(transact(server, {0xA9}, reply, 40), 10);
    EXPECT_EQ(reply[0] & 1, 0) << "stopped after power-up";

    // After the two command bytes come a four-byte address, 0x00000400, and a two-byte count, 4.
    // Eight header bytes and four data bytes make the 12 that write returns.
    Bytes block = {0x05, 0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x04, 0xCA, 0xFE, 0xBA, 0xBE};
    ASSERT_EQ(server.write(block.data(), static_cast<int>(block.size())), 12);
    ASSERT_EQ(transact(server, {0x06, 0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x04}, reply), 4);
    EXPECT_EQ(reply, (Bytes{0xCA, 0xFE, 0xBA, 0xBE}));

    // The ten-byte load header ends in the address 0x00030000 and the count 0x0258, which is 600;
    // with the data the record has 610 bytes.
    Bytes load = {0x91, 0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x02, 0x58};
    for (int i = 0; i < 600; ++i)
        load.push_back(static_cast<std::uint8_t>(i * 13 + 1));
    ASSERT_EQ(server.write(load.data(), static_cast<int>(load.size())), 610);
    // Read back in five parts, because a reply states its length in two hex digits and cannot
    // carry 600 bytes. The last part starts at 480, sent as 01 E0.
    for (int at = 0; at < 600; at += 120) {
        ASSERT_EQ(transact(server,
                           {0x06, 0x08, 0x00, 0x03, static_cast<std::uint8_t>(at >> 8),
                            static_cast<std::uint8_t>(at), 0x00, 120},
                           reply),
                  120);
        for (int i = 0; i < 120; ++i)
            ASSERT_EQ(reply[i], static_cast<std::uint8_t>((at + i) * 13 + 1)) << at + i;
    }

    const std::uint8_t go[] = {0xA6, 0x01};
    ASSERT_EQ(server.write(go, 2), 2);
    // The poll that sees the stop is counted as well, so a stop after 3 gives two running answers
    // and one stopped. The limit of 10 ends the loop if the run never stops.
    int polls = 0;
    do {
        ASSERT_EQ(transact(server, {0xA9}, reply, 40), 10);
        ++polls;
    } while ((reply[0] & 1) != 0 && polls < 10);
    EXPECT_EQ(polls, 3) << "stopped by the script";
    ASSERT_EQ(transact(server, {0x28, 0x01}, reply, 28), 28);
    // The block holds 14 words, high byte first; CS is at offset 22 and IP at 24, both as given on
    // the simulator's command line.
    EXPECT_EQ(reply[22] << 8 | reply[23], 0x1000);
    EXPECT_EQ(reply[24] << 8 | reply[25], 0x42);
    const std::uint8_t stop[] = {0xA3, 0x01};
    EXPECT_EQ(server.write(stop, 2), 2);
    EXPECT_FALSE(server.failed()) << "the simulator refuses bad checksums, so every frame was sound";
    link.Close();
}

TEST(RSPServer186TestE2E, AReplyThatNeverComesEndsAtTheLinkTimeOut) {
    // The faults are used up in the order given, one for each request, so the third request is
    // answered normally.
    Ice186Process emulator({"--fault", "silent", "--fault", "checksum"});
    ASSERT_FALSE(emulator.terminal().empty());
    setenv("SPORT_COM8", emulator.terminal().c_str(), 1);
    OrvComDLL link("SPORT", KIV_BIN_DIR);
    ASSERT_TRUE(link.IsLoaded());
    link.ParamSet("port", "8");
    link.ParamSet("baud", "115200");
    ASSERT_EQ(link.Open(), 1);
    RSPServer186 server("E2E:Silent");
    server.setComm(&link);

    Bytes reply;
    EXPECT_EQ(transact(server, {0xA9}, reply, 40), -1) << "the serial link's time-out ends the wait";
    EXPECT_TRUE(server.failed());
    // Clears the flag so that the next failed() speaks for the second request alone.
    server.reset();
    EXPECT_EQ(transact(server, {0xA9}, reply, 40), -1);
    EXPECT_TRUE(server.failed());
    server.reset();
    EXPECT_EQ(transact(server, {0xA9}, reply, 40), 10) << "the next request works";
    EXPECT_FALSE(server.failed());
    link.Close();
}

} // namespace
