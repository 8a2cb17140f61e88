/*
 * Runs the terminal's socket against real loopback connections, without a window. Since the socket
 * acts on events handed to it, pump() plays the window's part: it asks for pending events and
 * passes them to onEvent() until a condition holds. The cases go through listening, accepting,
 * exchanging bytes, losing or replacing the client and connecting outward. The last one checks the
 * pieces of text that repaint a remote client's input line.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "KivTerm/KivSocket.h"
#include "LoopbackClient.h"

namespace {

// Handles the socket's events as the window would, until the condition holds; the last result of
// onEvent that was 2, or 0.
int pump(KivSocket& socket, const std::function<bool()>& until) {
    // A result of 2 is kept once seen, whatever later events return. The limit of 200 rounds turns
    // an event that does not come into a failed check instead of an endless loop.
    int changed = 0;
    for (int i = 0; i < 200 && !until(); ++i)
        for (const auto& [fd, event] : socket.pendingEvents(10))
            if (socket.onEvent(fd, event) == 2)
                changed = 2;
    return changed;
}

// Addresses are compared in network byte order, as the socket reports them.
std::uint32_t loopback() {
    return htonl(INADDR_LOOPBACK);
}

TEST(KivSocket, ListensOnLoopbackAtTheFirstFreePort) {
    KivSocket blocker;
    // Occupying the first port forces the search to move on. If another program already holds it
    // this listen fails, which serves the test just as well.
    const bool took2000 = blocker.listen(nullptr, KivSocket::firstRemotePort) == 1;
    KivSocket socket;
    const std::uint16_t port = listenOnFirstFreePort(socket, &socket);
    ASSERT_GT(port, KivSocket::firstRemotePort)
        << "2000 is taken" << (took2000 ? " by the test" : " already");
    EXPECT_EQ(socket.localPort(), port);
    EXPECT_EQ(socket.localAddress(), loopback());
    EXPECT_TRUE(socket.isActive());
    EXPECT_FALSE(socket.isWritable());
    EXPECT_EQ(socket.peerAddress(), 0u);
    EXPECT_EQ(remoteWaitingSuffix(socket.localAddress(), port),
              " Remote Mode (waiting IP=127.0.0.1 PORT=" + std::to_string(port) + ")");
    EXPECT_FALSE(socket.hostName().empty());
    EXPECT_EQ(socket.listen(nullptr, port, "not-an-address"), 0);
}

TEST(KivSocket, ClientTalksToTheWindowUntilItLeaves) {
    KivSocket socket;
    const std::uint16_t port = listenOnFirstFreePort(socket, &socket);
    ASSERT_NE(port, 0);
    EXPECT_EQ(socket.send("x", 1), -1) << "nobody to send to while only listening";

    LoopbackClient client(port);
    ASSERT_TRUE(client.connected);
    // Accepting and becoming writable are separate events, and send() is used right afterwards, so
    // both are awaited.
    EXPECT_EQ(pump(socket, [&] { return socket.peerAddress() != 0 && socket.isWritable(); }), 2);
    EXPECT_EQ(remoteConnectedSuffix(socket.peerAddress()), " Remote Mode (connected from 127.0.0.1)");

    const std::string output = "\033[4mERROR: x\033[24m\r\n>";
    EXPECT_EQ(socket.send(output.data(), static_cast<int>(output.size())), static_cast<int>(output.size()));
    EXPECT_EQ(client.receive(output.size()), output) << "escape sequences reach the client unchanged";

    ASSERT_TRUE(client.send("go\r"));
    // TCP may deliver the three bytes in pieces, so the test waits for the count rather than for
    // one read event.
    pump(socket, [&] { return socket.pendingCount() >= 3; });
    char typed[8] = {};
    // Taking two of the three pending bytes has to leave the last one for the next call.
    EXPECT_EQ(socket.receive(typed, 2), 2);
    EXPECT_EQ(socket.receive(typed + 2, 8), 1);
    EXPECT_EQ(std::string(typed), "go\r");
    EXPECT_FALSE(socket.hasData());

    client.close();
    // When the client leaves, the socket goes inactive altogether and does not return to listening
    // by itself; the owner has to call listen again.
    EXPECT_EQ(pump(socket, [&] { return !socket.isActive(); }), 2);
    EXPECT_EQ(socket.peerAddress(), 0u);
    EXPECT_NE(listenOnFirstFreePort(socket, &socket), 0) << "the window listens again";
}

TEST(KivSocket, ReceiveIsBoundedAndASecondClientReplacesTheFirst) {
    KivSocket socket;
    const std::uint16_t port = listenOnFirstFreePort(socket, &socket);
    LoopbackClient first(port);
    pump(socket, [&] { return socket.peerAddress() != 0; });
    // More bytes than receiveSize are sent, so the buffer fills while the rest stays with the
    // system.
    ASSERT_TRUE(first.send(std::string(3000, 'b')));
    pump(socket, [&] { return socket.pendingCount() == static_cast<int>(KivSocket::receiveSize); });
    EXPECT_EQ(socket.pendingCount(), static_cast<int>(KivSocket::receiveSize));
    socket.onEvent(-1, KivSocket::eventRead);
    EXPECT_EQ(socket.pendingCount(), static_cast<int>(KivSocket::receiveSize))
        << "a full buffer takes no more";

    // The buffer is still full of the first client's bytes here, so the zero count below shows
    // that accepting a new client discards them.
    LoopbackClient second(port);
    ASSERT_TRUE(second.connected);
    int accepted = 0;
    // The loop is written out because pump() would mix in the results of other events, and here
    // the accept event's own result counts.
    for (int i = 0; i < 200 && accepted == 0; ++i)
        for (const auto& [fd, event] : socket.pendingEvents(10))
            if (event == KivSocket::eventAccept)
                accepted = socket.onEvent(fd, event);
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(socket.pendingCount(), 0);
    EXPECT_EQ(first.receive(1), "<closed>") << "the earlier client is not left hanging";
    pump(socket, [&] { return socket.isWritable(); });
    EXPECT_EQ(socket.send("hi", 2), 2);
    EXPECT_EQ(second.receive(2), "hi");
}

TEST(KivSocket, ConnectsAsAClient) {
    KivSocket server;
    const std::uint16_t port = listenOnFirstFreePort(server, &server);
    KivSocket client;
    EXPECT_EQ(client.connect(&client, nullptr, port), -1);
    // A result of 1 means that the connection has been started; it can be used once the writable
    // event has been handled.
    EXPECT_EQ(client.connect(&client, "127.0.0.1", port), 1);
    EXPECT_EQ(pump(client, [&] { return client.isWritable(); }), 2);
    pump(server, [&] { return server.peerAddress() != 0; });
    EXPECT_EQ(server.peerPort(), client.localPort());
}

TEST(RemoteInputEcho, RepaintsOnlyWhatChanged) {
    using Pieces = std::vector<std::string>;
    // The common start "pr" is left alone: three steps back, three blanks over "int" and three
    // steps back again.
    EXPECT_EQ(remoteInputEcho("print", "pr"), (Pieces{"\b\b\b", "   ", "\b\b\b"}));
    EXPECT_EQ(remoteInputEcho("ab", "abc"), (Pieces{"c"}));
    // Everything from the first difference on is sent again, even the c that did not change.
    EXPECT_EQ(remoteInputEcho("abc", "axc"), (Pieces{"\b\b", "xc"}));
    EXPECT_EQ(remoteInputEcho("same", "same"), Pieces{});
    const Pieces erased = remoteInputEcho(std::string(100, 'o'), "");
    // Backspaces go in pieces of at most 39 and blanks in pieces of at most 78: 100 is 39+39+22
    // back, 78+22 blanks and 39+39+22 back, eight pieces in all.
    ASSERT_EQ(erased.size(), 8u);
    EXPECT_EQ(erased[0], std::string(39, '\b'));
    EXPECT_EQ(erased[2], std::string(22, '\b'));
    EXPECT_EQ(erased[3], std::string(78, ' '));
    EXPECT_EQ(erased[4], std::string(22, ' '));
    EXPECT_EQ(erased[5], std::string(39, '\b'));
    EXPECT_EQ(erased[7], std::string(22, '\b'));
}

} // namespace
