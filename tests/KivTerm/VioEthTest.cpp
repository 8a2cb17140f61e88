// The Ethernet relay of the Linux style: packets between the target's DCC words and a server on the
// loopback interface, through the "OrvEth" link object the real broker makes, and the relay's log.

#include "VioTestSupport.h"

#include "core/LittleEndian.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace {

constexpr std::uint32_t ethRunning = 0x02;

// A server on a free loopback port that takes one peer.
class LoopbackServer {
public:
    // Port holds the number of the listening port from here on; the tests put it into their eth
    // server command.
    LoopbackServer() { listener_ = loopbackListener(port); }
    ~LoopbackServer() {
        dropPeer();
        ::close(listener_);
    }
    // Gives up after 5 seconds, so a relay that never connects fails the test instead of hanging
    // it.
    bool accept() {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 5000) != 1)
            return false;
        peer_ = ::accept(listener_, nullptr, nullptr);
        return peer_ >= 0;
    }
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send; without it SIGPIPE
    // would end the whole test program.
    void send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Exactly count bytes, or what came within the time.
    std::vector<std::uint8_t> receive(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        // TCP keeps no packet borders, so the bytes may come in pieces. Each recv asks for no more
        // than is still missing, which leaves later bytes in the socket for the next call. The 3
        // seconds start anew with each piece.
        while (bytes.size() < count) {
            pollfd entry{peer_, POLLIN, 0};
            if (::poll(&entry, 1, 3000) != 1)
                break;
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(peer_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    void dropPeer() {
        if (peer_ >= 0)
            ::close(peer_);
        // Lets the destructor call this again after a test has already dropped the peer.
        peer_ = -1;
    }

    int port = 0;

private:
    int listener_ = -1;
    int peer_ = -1;
};

// Builds a packet as the server side sends it: a length word, the payload and zeros up to a whole
// word. The length counts the payload alone, without the padding.
std::vector<std::uint8_t> packet(const std::string& payload) {
    std::vector<std::uint8_t> bytes(4);
    putLe32(bytes.data(), static_cast<std::int32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Rounds up to a multiple of four: "hello" makes 4 + 5 = 9 bytes, and (9 + 3) & ~3 is 12, so
    // three zeros are added.
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
    return bytes;
}

class VioEth : public VioFixture {
protected:
    void SetUp() override {
        VioFixture::SetUp();
        ASSERT_EQ(run("enable linuxdcc"), nullptr);
        status(ethRunning);
    }
    void connect() {
        // The server takes its peer on a second thread while the command runs on this one. The
        // join comes before the first ASSERT, because leaving the function with a joinable thread
        // would terminate the program, and because accepted may only be read once that thread is
        // done.
        std::thread accepting([&] { accepted = server.accept(); });
        const char* result = run(("eth server 127.0.0.1:" + std::to_string(server.port)).c_str());
        accepting.join();
        ASSERT_EQ(result, nullptr) << result;
        ASSERT_TRUE(accepted);
        EXPECT_EQ(vio.ethPort(), server.port);
    }
    // The byte counterpart of hostWords in the DCC tests: waits for count bytes, then takes
    // everything there, so the size of the result is worth checking too.
    std::vector<std::uint8_t> toTarget(std::size_t count) {
        eventually([&] { return module.script->HostByteCount() >= count; });
        std::vector<std::uint8_t> bytes(module.script->HostByteCount());
        bytes.resize(module.script->TakeHostBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        return bytes;
    }
    // Reads the file afresh on each call, so it can be polled while the relay is still writing. A
    // file that does not exist gives an empty string.
    std::string logText() {
        std::ifstream in(folder.file("OrvVioEth.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    LoopbackServer server;
    bool accepted = false;
};

TEST_F(VioEth, ServerPacketsReachTheTargetWithTheirHeaderAndPadding) {
    connect();
    server.send(packet("hello"));
    std::vector<std::uint8_t> expected(4);
    // Towards the target the server's length word 5 becomes 0xA55A0005, with the Ethernet mark in
    // the upper half and the length in the lower.
    putLe32(expected.data(), static_cast<std::int32_t>(0xA55A0005));
    // The length 8 has to be given, as a string made from the literal alone would end at its first
    // NUL and lose the padding.
    for (char c : std::string("hello\0\0\0", 8))
        expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(toTarget(12), expected);
    EXPECT_EQ(vio.counter(OrvVio::dccWritePackets), 1);
    // Header and padding count as well: 4 + 5 + 3.
    EXPECT_EQ(vio.counter(OrvVio::dccWriteBytes), 12);
}

TEST_F(VioEth, TwoServerPacketsInOneReceiveBothArrive) {
    connect();
    std::vector<std::uint8_t> both = packet("first");
    const auto second = packet("second!!");
    both.insert(both.end(), second.begin(), second.end());
    server.send(both);
    // "first" takes 4 + 5 + 3 bytes and "second!!" takes 4 + 8 with no padding, so the second
    // header is at 12 and its text at 16.
    const auto bytes = toTarget(12 + 12);
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(static_cast<std::uint32_t>(getLe32(bytes.data())), 0xA55A0005u);
    EXPECT_EQ(static_cast<std::uint32_t>(getLe32(bytes.data() + 12)), 0xA55A0008u);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.end()), "second!!");
}

TEST_F(VioEth, ShortTargetWritesResumeWhereTheyStopped) {
    connect();
    // Set after connect, so that it is the packet's writes that are cut short. A write that began
    // again from the start would repeat bytes, and size or text would no longer match.
    module.script->LimitWrites(3, 2);
    server.send(packet("abcdefgh"));
    const auto bytes = toTarget(12);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(static_cast<std::uint32_t>(getLe32(bytes.data())), 0xA55A0008u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), "abcdefgh");
}

TEST_F(VioEth, TargetEthernetBlocksReachTheServerAndConsoleTextStaysLocal) {
    connect();
    // The first four bytes are the word 0xA55A0006 in little-endian order: six bytes of payload,
    // then two of padding. The Z after them is a plain console word, which is recognised only if
    // the padding is skipped along with the block.
    const std::uint8_t block[] = {0x06, 0x00, 0x5A, 0xA5, 'p', 'a', 'y', 'l', 'o', 'd', 0, 0, 'Z', 0, 0, 0};
    module.script->QueueTargetBytes(block, sizeof block);
    // The padding travels to the server too: 4 bytes of header, 6 of payload and 2 zeros.
    const auto got = server.receive(12);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(getLe32(got.data()), 6) << "the header carries the length, channel 0";
    EXPECT_EQ(std::string(got.begin() + 4, got.begin() + 10), "paylod");
    EXPECT_TRUE(eventually([&] { return terminal.text() == "Z"; }));
    EXPECT_EQ(vio.counter(OrvVio::dccReadPackets), 1);
}

TEST_F(VioEth, PacketsTooLongForTheTargetsHeaderAreDroppedAndCounted) {
    connect();
    // The length has only the lower 16 bits of the target's header, at most 65535, so 70000 does
    // not fit. The small packet behind it arrives intact only if the whole body of the long one is
    // passed over.
    std::vector<std::uint8_t> both = packet(std::string(70000, 'x'));
    const auto small = packet("ok");
    both.insert(both.end(), small.begin(), small.end());
    server.send(both);
    const auto bytes = toTarget(8);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(static_cast<std::uint32_t>(getLe32(bytes.data())), 0xA55A0002u);
    // Read after the small packet has arrived, by which time the long one before it has been dealt
    // with.
    EXPECT_EQ(vio.droppedServerPackets(), 1);
    EXPECT_EQ(run("stat"), nullptr);
    EXPECT_NE(printed.text.find("dccWrDropped = 1\n"), std::string::npos);
}

TEST_F(VioEth, AServerThatGoesAwayDropsTheRelay) {
    // Logging is turned on before the relay starts, so the file is open when the relay ends.
    ASSERT_EQ(run("eth log f1"), nullptr);
    connect();
    server.dropPeer();
    EXPECT_TRUE(eventually([&] { return !vio.hasEthLink(); }));
    // A relay lost through its server leaves -1, whereas one ended with eth none leaves 0.
    EXPECT_EQ(vio.ethPort(), -1);
    // The relay's thread writes its last lines after the link is marked gone.
    EXPECT_TRUE(eventually([&] {
        return logText().find("VioETH disconnecting ...\nVioETH disconnected\n") != std::string::npos;
    })) << logText();
}

TEST_F(VioEth, EthNoneAndANewServerWaitForTheDccThreadToDropTheRelay) {
    connect();
    // The command returns only when the relay is gone, so the link is checked next without
    // waiting.
    EXPECT_EQ(run("eth none"), nullptr);
    EXPECT_FALSE(vio.hasEthLink());
    EXPECT_EQ(vio.ethPort(), 0);
    EXPECT_EQ(run("eth none"), nullptr) << "nothing to stop";

    LoopbackServer other;
    connect();
    // The relay to the first server is still up here: the command has to end it by itself before
    // it connects to the other one.
    std::thread accepting([&] { accepted = other.accept(); });
    EXPECT_EQ(run(("eth server 127.0.0.1:" + std::to_string(other.port)).c_str()), nullptr);
    accepting.join();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(vio.ethPort(), other.port);
}

TEST_F(VioEth, WithoutARunningDccChannelTheRelayCommandsEndAtOnce) {
    connect();
    // Turning the style off keeps the link but stops the work on the DCC channel, and it is there
    // that a relay is dropped. Both commands need the old relay gone first, so both refuse at once
    // instead of waiting for something that cannot happen.
    ASSERT_EQ(run("disable"), nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_STREQ(run("eth none"), "The DCC channel is not running: the relay cannot be stopped now");
    EXPECT_STREQ(run(("eth server 127.0.0.1:" + std::to_string(server.port)).c_str()),
                 "The DCC channel is not running: the relay cannot be stopped now");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(vio.hasEthLink());
    // With the channel running again the same command goes through.
    EXPECT_EQ(run("enable linuxdcc"), nullptr);
    EXPECT_EQ(run("eth none"), nullptr);
    EXPECT_FALSE(vio.hasEthLink());
}

TEST_F(VioEth, ServerAddressesTakePort2000UnlessAColonGivesAnother) {
    ASSERT_EQ(run("eth log f1"), nullptr);
    struct Case {
        const char* rest;
        const char* logged;
    };
    // A port that is not a number, as in "localhost:x", falls back to 2000 like a missing one.
    const Case cases[] = {
        {"localhost", "VioETH init localhost:2000\n"},
        {"localhost:3000", "VioETH init localhost:3000\n"},
        {"localhost:x", "VioETH init localhost:2000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        const char* result = run((std::string("eth server ") + c.rest).c_str());
        // Whether anything listens on these ports depends on the machine running the test, so both
        // outcomes are accepted. The log line must be there either way, as it names the address
        // the relay was started with.
        if (result != nullptr) {
            EXPECT_STREQ(result, "Cannot connect to the server");
            EXPECT_FALSE(vio.hasEthLink());
        }
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
    }
}

TEST_F(VioEth, WithoutAHostTheRelayListensOnLoopbackForItsPeer) {
    int port;
    {
        // The inner block closes the probe's listener before the command needs the port for
        // itself.
        LoopbackServer probe; // a free port, given back at once
        port = probe.port;
    }
    // Atomic because the loop below reads it while the command's thread may be setting it. The
    // plain result is read only after the join.
    std::atomic<bool> done{false};
    const char* result = "not run";
    std::thread command([&] {
        result = run(("eth server :" + std::to_string(port)).c_str());
        done = true;
    });
    int peer = -1;
    // The relay may not be listening yet, in which case connect fails and the next round tries
    // again with a new socket. The loop also ends when the command has returned, as no listener is
    // to be expected after that.
    eventually([&] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            peer = s;
        else
            ::close(s);
        return peer >= 0 || done;
    });
    command.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_GE(peer, 0);
    EXPECT_EQ(vio.ethPort(), port);
    if (peer >= 0)
        ::close(peer);
}

TEST_F(VioEth, LogGoesToAFileOrTheTerminalAtTheLevelGiven) {
    struct Case {
        const char* rest;
        const char* printed;
        int level;
    };
    const std::string file = folder.file("OrvVioEth.log");
    // The order matters: each case starts from the logging state the one before left behind, and
    // an empty argument only reports that state. A number alone logs to the console, "f" to a new
    // file and "f+" to the end of the existing one; "f" without a number means level 1.
    const Case cases[] = {
        {"", "Logging is disabled.\n", 0},
        {"f+2", "Logging to FILE started.\n", 2},
        {"", "Logging (level=2) to file FILE is enabled.\n", 2},
        {"13", "Closing logging to file FILE\nLogging to console started.\n", 13},
        {"", "Logging (level=13) to console is enabled.\n", 13},
        {"0", "Disabling logging\n", 0},
        {"f", "Logging to FILE started.\n", 1},
    };
    // Content from before, which "f+2" must keep and the final "f" must remove.
    std::ofstream(file) << "earlier\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        EXPECT_EQ(run((std::string("eth log ") + c.rest).c_str()), nullptr);
        std::string expected = c.printed;
        for (std::size_t at; (at = expected.find("FILE")) != std::string::npos;)
            expected.replace(at, 4, file);
        EXPECT_EQ(printed.text, expected);
        EXPECT_EQ(vio.logLevel(), c.level);
        if (std::string(c.rest) == "f+2") {
            vio.log(2, "two\n");
            vio.log(3, "three\n");
            EXPECT_EQ(logText(), "earlier\ntwo\n") << "appended, and only up to its level";
        }
        if (std::string(c.rest) == "13") {
            // The first line on the console is expected with blanks in front, the later one with a
            // time in ms; the pauses put a few milliseconds between them.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            vio.log(1, "first\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            // Level 3 is within the 13 set by this case. The number in brackets is the count of
            // bytes, which follow in hex.
            vio.logHex(3, "dump", reinterpret_cast<const std::uint8_t*>("\x01\x02"), 2);
            const std::string shown = terminal.text();
            EXPECT_NE(shown.find("        first\n"), std::string::npos) << shown;
            EXPECT_NE(shown.find("ms dump[2]: 01 02\n"), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(logText(), "") << "f without + starts a new file";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "the log is the user's alone";

    // The log file cannot be created in a folder that does not exist. The command then returns an
    // empty string rather than null, its message having been printed already, and the level is 0
    // although "f" alone would set 1.
    vio.setLogFolder(folder.file("missing/folder"));
    EXPECT_STREQ(run("eth log f"), "");
    EXPECT_EQ(vio.logLevel(), 0);
    EXPECT_NE(printed.text.find("ERROR: File "), std::string::npos);
}

} // namespace
