#pragma once
// The small TCP socket of a terminal window's remote mode: listens for one client (or connects as one),
// buffers what arrives, and reports socket events as (socket, event) pairs that the window handles one
// by one on its own thread, as it would handle a posted socket message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KivSocket {
public:
    // Event codes of a socket notification.
    static constexpr int eventRead = 0x01;
    static constexpr int eventWrite = 0x02;
    static constexpr int eventOutOfBand = 0x04;
    static constexpr int eventAccept = 0x08;
    static constexpr int eventConnect = 0x10;
    static constexpr int eventClose = 0x20;

    static constexpr std::size_t receiveSize = 1000;
    static constexpr std::uint16_t firstRemotePort = 2000;
    static constexpr std::uint16_t lastRemotePort = 2009;

    KivSocket();
    ~KivSocket();
    KivSocket(const KivSocket&) = delete;
    KivSocket& operator=(const KivSocket&) = delete;

    // Reads the host name and its first IPv4 address once.
    void startup();
    // 1 when listening; 0 when the port cannot be had, -1 when notifications cannot be set up. The
    // address is dotted IPv4; empty means loopback, so that no other host reaches the terminal unless a
    // setting asks for it. window is the process-local token of the window that handles the events.
    int listen(void* window, std::uint16_t port, const std::string& bindAddress = {});
    // 1 when connecting or connected, 0 or -1 on failure.
    int connect(void* window, const char* host, std::uint16_t port);
    int close();
    // Handles one event of the socket: 1 for data or writability, 2 when a client came or the
    // connection ended, 0 for anything else.
    int onEvent(int socket, int event);
    // The events that have arrived, waiting at most timeoutMs for the first; in place of the window
    // messages the sockets would post.
    std::vector<std::pair<int, int>> pendingEvents(int timeoutMs);

    int send(const char* bytes, int count);
    int receive(char* buffer, int n);

    bool isActive() const { return dataSocket_ >= 0 && (flags_ & open) != 0; }
    bool isWritable() const { return (flags_ & writable) != 0; }
    bool hasData() const { return rxCount_ > 0; }
    int pendingCount() const { return static_cast<int>(rxCount_); }

    // Network byte order: the bound address, or the host's first address when bound to every interface.
    std::uint32_t localAddress() const;
    std::uint16_t localPort() const;
    std::uint32_t peerAddress() const;
    std::uint16_t peerPort() const;
    const std::string& hostName() const { return hostName_; }
    void* window() const { return window_; }

private:
    static constexpr std::uint32_t open = 0x02;
    static constexpr std::uint32_t writable = 0x08;

    int createSocket(void* window);
    void readLocalAddress(int fd);
    void closeData();

    int listenSocket_ = -1;
    int dataSocket_ = -1;
    std::uint32_t localIpBound_ = 0;
    std::uint16_t localPort_ = 0;
    std::uint32_t peerIp_ = 0;
    std::uint16_t peerPort_ = 0;
    std::uint32_t flags_ = 0;
    bool connecting_ = false;
    bool listening_ = false;
    std::string hostName_;
    std::uint32_t localIp_ = 0;
    void* window_ = nullptr;
    char rxBuf_[receiveSize] = {};
    std::size_t rxCount_ = 0;
};

// "%d.%d.%d.%d" of an address in network byte order.
std::string formatIpAddress(std::uint32_t address);
// The title suffixes of a window in remote mode.
std::string remoteWaitingSuffix(std::uint32_t address, std::uint16_t port);
std::string remoteConnectedSuffix(std::uint32_t address);
// Listens on the first free port of 2000 to 2009; the port, or 0 when none could be had.
std::uint16_t listenOnFirstFreePort(KivSocket& socket, void* window, const std::string& bindAddress = {});
// What a remote client must receive so that its screen shows now in place of old: backspaces over the
// part that changed (in pieces of at most 39), the new part, and blanks and backspaces over what is left
// of a longer old line (pieces of at most 78 and 39).
std::vector<std::string> remoteInputEcho(const std::string& old, const std::string& now);
