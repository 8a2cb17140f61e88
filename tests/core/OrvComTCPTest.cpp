#include "core/OrvComTCP.h"
#include "Eventually.h"
#include "FramedPeer.h"
#include "LoopbackLink.h"
#include "ModuleServer.h"
#include "core/ComProtocolQVT.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The closing zero is sent and counted: "Loop" takes 5 bytes, and with the code byte the request
// length is 6.
Bytes text(const std::string& s) {
    Bytes bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A server stand-in with the loopback module "Loop" and a link connected to it.
struct Remote {
    // The server is declared before the link, so the link is destroyed first, while the server
    // still exists.
    sim::ModuleServer server;
    OrvComTCP link;

    // A constructor cannot use the ASSERT macros, which return from the function. A failed
    // connection is therefore reported, but the test runs on.
    explicit Remote(int version = 230, bool openModule = true) : server(version) {
        server.addModule("Loop", [] { return std::make_unique<sim::LoopbackLink>(); });
        EXPECT_TRUE(server.start());
        EXPECT_EQ(link.ConnectServer("127.0.0.1", server.port()), 1);
        if (openModule) {
            EXPECT_EQ(link.OpenRemoteModule("Loop"), 1);
        }
    }
    // Needs at least one recorded request; the one sent on connecting provides it.
    Bytes lastRequest() const { return server.requests().back(); }
    std::size_t requestCount() const { return server.requests().size(); }
    // A send that is not answered reaches the server some time after the call returns.
    bool waitForRequests(std::size_t count) const {
        eventually([&] { return requestCount() >= count; });
        // Testing for equality makes an extra request fail just as a missing one does.
        return requestCount() == count;
    }
};

} // namespace

TEST(OrvComTCPTest, RequestsGoOverTheWireByteForByte) {
    Remote remote(230, false);
    OrvComTCP& link = remote.link;
    // Connecting itself sends this first request. Four length bytes come first, lowest byte first,
    // and count the code byte and the data but not themselves.
    EXPECT_EQ(remote.server.requests().front(), (Bytes{0x01, 0x00, 0x00, 0x00, 0xFF}));
    const Bytes data = {0xAA, 0xBB};
    unsigned char buffer[16] = {};
    char name[ORV_TEXT_BUFFER_SIZE] = {};
    // The rows share one connection and depend on their order: the module is opened first and
    // closed last. The last error row follows receptions that ask for more than was sent, because
    // after a complete one LastError would send nothing. In the send and receive row the length 7
    // is the code, four bytes for the count and two of data; numbers travel lowest byte first, so
    // -1 is four times 0xFF.
    struct Row {
        const char* what;
        std::function<void()> call;
        Bytes wire;
    } rows[] = {
        {"open module", [&] { link.OpenRemoteModule("Loop"); }, join({{0x06, 0, 0, 0, 0x81}, text("Loop")})},
        {"set baud", [&] { link.ParamSet("baud", "9600"); },
         join({{0x0B, 0x00, 0x00, 0x00, 0x0A}, text("baud"), text("9600")})},
        {"open", [&] { link.Open(); }, {0x01, 0, 0, 0, 0x03}},
        {"version", [&] { link.Version(); }, {0x01, 0, 0, 0, 0x02}},
        {"parameter name", [&] { link.ParamGetName(1, name); }, {0x05, 0, 0, 0, 0x08, 1, 0, 0, 0}},
        {"parameter value", [&] { link.ParamGetValue("baud", name); },
         join({{0x06, 0, 0, 0, 0x09}, text("baud")})},
        {"send and receive",
         [&] { link.txrx(2, data.data(), 2, buffer); },
         {0x07, 0, 0, 0, 0x0B, 0x02, 0, 0, 0, 0xAA, 0xBB}},
        {"send", [&] { link.tx(2, data.data()); }, {0x03, 0, 0, 0, 0x0C, 0xAA, 0xBB}},
        {"receive", [&] { link.rx(16, buffer); }, {0x05, 0, 0, 0, 0x0D, 0x10, 0, 0, 0}},
        {"receive without waiting", [&] { link.rxNoWait(3, buffer); }, {0x05, 0, 0, 0, 0x10, 0x03, 0, 0, 0}},
        {"last error", [&] { link.LastError(name); }, {0x01, 0, 0, 0, 0x0F}},
        {"server call",
         [&] { link.ServerCall(3, -1); },
         {0x09, 0, 0, 0, 0x0E, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"reset", [&] { link.Reset(); }, {0x01, 0, 0, 0, 0x06}},
        {"close", [&] { link.Close(); }, {0x01, 0, 0, 0, 0x04}},
        {"close module", [&] { link.CloseRemoteModule(); }, {0x01, 0, 0, 0, 0x82}},
    };
    for (const Row& row : rows) {
        std::size_t before = remote.requestCount();
        row.call();
        // Stops the test on failure, since lastRequest would otherwise return the request of an
        // earlier row.
        ASSERT_TRUE(remote.waitForRequests(before + 1)) << row.what;
        EXPECT_EQ(remote.lastRequest(), row.wire) << row.what;
    }
}

TEST(OrvComTCPTest, OperationsReachTheRemoteModule) {
    Remote remote;
    OrvComTCP& link = remote.link;
    EXPECT_EQ(link.serverVersion(), 230);
    EXPECT_EQ(link.IsServerConnected(), 1);
    EXPECT_EQ(link.GetRemoteModule(), 1);
    EXPECT_EQ(link.Version(), 7);
    EXPECT_EQ(link.ParamCount(), 1);
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(link.ParamGetName(0, text), 1);
    EXPECT_STREQ(text, "baud");
    EXPECT_EQ(link.ParamGetName(1, text), 0);
    EXPECT_EQ(link.ParamSet("baud", "57600"), 1);
    EXPECT_EQ(link.ParamGetValue("baud", text), 1);
    EXPECT_STREQ(text, "57600");
    EXPECT_EQ(link.ParamGetValue("parity", text), 0);
    EXPECT_EQ(link.IsOpened(), 0);
    EXPECT_EQ(link.Open(), 1);
    EXPECT_EQ(link.IsOpened(), 1);

    const unsigned char out[5] = {1, 2, 3, 4, 5};
    unsigned char in[8] = {};
    EXPECT_EQ(link.tx(5, out), 5);
    EXPECT_EQ(link.rx(3, in), 3);
    EXPECT_EQ(Bytes(in, in + 3), (Bytes{1, 2, 3}));
    // A complete reception leaves nothing to ask the server about.
    std::size_t before = remote.requestCount();
    link.LastError(text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(remote.requestCount(), before);
    // A short one does, and the module's own text comes back.
    EXPECT_EQ(link.rx(8, in), 2);
    EXPECT_EQ(Bytes(in, in + 2), (Bytes{4, 5}));
    link.LastError(text);
    EXPECT_STREQ(text, "nothing more to receive");

    EXPECT_EQ(link.txrx(2, out, 2, in), 2);
    EXPECT_EQ(Bytes(in, in + 2), (Bytes{1, 2}));
    // The exchange before took back all it had sent, so nothing is left and the call answers 0 at
    // once.
    EXPECT_EQ(link.rxNoWait(4, in), 0);
    EXPECT_EQ(link.ServerCall(3, 4), 7);
    EXPECT_EQ(link.Close(), 1);
    EXPECT_EQ(link.CloseRemoteModule(), 1);
    EXPECT_EQ(link.GetRemoteModule(), 0);
    EXPECT_EQ(link.DisconnectServer(), 1);
    // A second disconnect finds no connection and answers 0.
    EXPECT_EQ(link.DisconnectServer(), 0);
    EXPECT_EQ(link.IsServerConnected(), 0);
}

TEST(OrvComTCPTest, AnOlderServerAnswersEverySend) {
    Remote remote(229);
    remote.link.Open();
    const unsigned char out[3] = {1, 2, 3};
    // If the server's answer to this send were left unread, the reception below would take it for
    // its own reply.
    EXPECT_EQ(remote.link.tx(3, out), 3);
    unsigned char in[3] = {};
    EXPECT_EQ(remote.link.rx(3, in), 3);
    // Sends longer than one send-and-receive request travel as a send and a receive.
    std::vector<unsigned char> big(OrvComTCP::TXRX_LIMIT + 1, 0x42);
    // One byte above the limit is the smallest size that has to be split.
    std::vector<unsigned char> back(big.size());
    EXPECT_EQ(remote.link.txrx(static_cast<int>(big.size()), big.data(), static_cast<int>(back.size()),
                               back.data()),
              static_cast<int>(big.size()));
    EXPECT_EQ(back, big);
    auto requests = remote.server.requests();
    // Index 4 is the code byte, right after the four length bytes; the last two requests must be
    // the send and then the receive.
    EXPECT_EQ(requests[requests.size() - 2][4], OrvComTCP::TX);
    EXPECT_EQ(requests.back()[4], OrvComTCP::RX);
}

TEST(OrvComTCPTest, NothingIsSentWhereNoModuleOrAnotherModuleIsOpen) {
    Remote remote(230, false);
    // Counted after connecting, so the greeting is not among the requests looked for. Without a
    // module, transfers answer -1 and the other calls 0.
    std::size_t before = remote.requestCount();
    unsigned char in[4] = {};
    EXPECT_EQ(remote.link.Open(), 0);
    EXPECT_EQ(remote.link.rx(4, in), -1);
    EXPECT_EQ(remote.link.tx(4, in), -1);
    EXPECT_EQ(remote.link.Version(), 0);
    EXPECT_EQ(remote.link.CloseRemoteModule(), 0);
    EXPECT_EQ(remote.requestCount(), before);
    // A name the server does not know is refused, and the link stays free to open another module.
    EXPECT_EQ(remote.link.OpenRemoteModule("Nothing"), 0);
    EXPECT_EQ(remote.link.OpenRemoteModule("Loop"), 1);
    before = remote.requestCount();
    // With a module already open, the refusal comes from the link itself: the request count does
    // not move.
    EXPECT_EQ(remote.link.OpenRemoteModule("Loop"), 0);
    EXPECT_EQ(remote.requestCount(), before);
}

TEST(OrvComTCPTest, AGreetingOfAnotherLengthFailsTheConnection) {
    sim::ModuleServer server;
    server.setGreetingLength(3);
    ASSERT_TRUE(server.start());
    OrvComTCP link;
    EXPECT_EQ(link.ConnectServer("127.0.0.1", server.port()), 0);
    // The connection stays up although ConnectServer answered 0, so IsServerConnected alone does
    // not tell that the greeting succeeded. The version remains 0.
    EXPECT_EQ(link.IsServerConnected(), 1);
    EXPECT_EQ(link.serverVersion(), 0);
}

TEST(OrvComTCPTest, HostsAreNamesOrDottedAddresses) {
    sim::ModuleServer server;
    ASSERT_TRUE(server.start());
    OrvComTCP link;
    EXPECT_EQ(link.ConnectServer("localhost", server.port()), 1);
    // The failed attempt also ends the connection made just before: the link is no longer
    // connected afterwards.
    EXPECT_EQ(link.ConnectServer("127.0.0.999", server.port()), 0);
    EXPECT_EQ(link.IsServerConnected(), 0);

    // A port where nobody listens.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, for which bind picks a free port. getsockname reads that
    // port back, and closing the socket leaves it without a listener.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(probe);
    // The port in the address is in network byte order, and ConnectServer takes it in the
    // machine's own, hence ntohs.
    EXPECT_EQ(link.ConnectServer("127.0.0.1", ntohs(address.sin_port)), 0);
}

TEST(OrvComTCPTest, AFailedReceptionCopiesNothing) {
    Remote remote;
    remote.link.Open();
    remote.server.setRxResult(-1);
    // The nines are a marker: a failed reception must leave the caller's bytes as they were.
    unsigned char in[4] = {9, 9, 9, 9};
    EXPECT_EQ(remote.link.rx(4, in), -1);
    EXPECT_EQ(Bytes(in, in + 4), (Bytes{9, 9, 9, 9}));
}

// A reply longer than any request can have, or none within the time-out, ends the connection; nothing
// is allocated for the announced length and no late reply is taken for the next one.
TEST(OrvComTCPTest, ARogueOrSilentServerEndsTheConnection) {
    struct Row {
        const char* what;
        bool oversized;
    } rows[] = {{"announces a reply of two gigabytes", true}, {"never answers", false}};
    for (const Row& row : rows) {
        // Each row ends its connection, so each gets a new server and link.
        Remote remote;
        // Kept short because the row with the silent server has to wait the whole time-out.
        remote.link.setTimeout(1);
        if (row.oversized)
            remote.server.setOversizedCode(OrvComTCP::PARAM_GET_VALUE);
        else
            remote.server.setSilentCode(OrvComTCP::PARAM_GET_VALUE);
        char text[ORV_TEXT_BUFFER_SIZE] = "kept";
        EXPECT_EQ(remote.link.ParamGetValue("baud", text), 0) << row.what;
        EXPECT_STREQ(text, "kept") << row.what;
        EXPECT_EQ(remote.link.IsServerConnected(), 0) << row.what;
        // Losing the connection also closes the remote module as far as the link is concerned.
        EXPECT_EQ(remote.link.GetRemoteModule(), 0) << row.what;
        // With no server left to ask, the link supplies this text itself.
        remote.link.LastError(text);
        EXPECT_STREQ(text, "Connection to KivServer2 lost") << row.what;
    }
}

// The framed protocol runs unchanged over the remote link to a simulated emulator on the server.
TEST(OrvComTCPTest, TheFramedProtocolRunsOverTheRemoteLink) {
    sim::ModuleServer server;
    server.addModule("QVTnet", [] {
        auto peer = std::make_unique<sim::FramedPeer>();
        // The emulator answers with the first request byte followed by 0x99, which are the two
        // bytes checked at the end.
        peer->setHandler([](const Bytes& request) { return sim::FramedResponse{true, {request[0], 0x99}}; });
        return peer;
    });
    ASSERT_TRUE(server.start());
    OrvComTCP link;
    ASSERT_EQ(link.ConnectServer("127.0.0.1", server.port()), 1);
    ASSERT_EQ(link.OpenRemoteModule("QVTnet"), 1);
    ASSERT_EQ(link.Open(), 1);
    ComProtocolQVT protocol;
    unsigned char buffer[256];
    // The protocol gets its buffer first and is then attached to a link that is already open.
    protocol.SetBuffer(buffer, sizeof buffer, 1);
    protocol.Attach(link.asInterface());
    ASSERT_EQ(protocol.protocol(), 1);
    protocol.GetData()[0] = 0x21;
    // One byte goes out and two are expected back. The reply is read from the same place the
    // request was written to, so 0x21 could be a leftover; 0x99 proves that the reply arrived.
    EXPECT_EQ(protocol.TxRx(1, 2), 2);
    EXPECT_EQ(protocol.GetData()[0], 0x21);
    EXPECT_EQ(protocol.GetData()[1], 0x99);
}
