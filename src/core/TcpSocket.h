#pragma once
// One TCP stream to a server, with every read bounded by the receive time-out.

class TcpSocket {
public:
    explicit TcpSocket(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    void setTimeout(int seconds) { timeoutSeconds_ = seconds; }
    int timeout() const { return timeoutSeconds_; }

    // Closes an open connection first. A host that begins with a letter is looked up by name, any other
    // is a dotted address. 1 when connected, 0 otherwise.
    int connect(const char* host, int port);
    // -1 when not connected, 0 for nothing to send; otherwise the bytes sent before all went or a send
    // failed.
    int send(int count, const unsigned char* bytes);
    // -1 when not connected, 0 for nothing to receive; otherwise the bytes received before all came, the
    // time-out passed without data, or the peer closed.
    int receive(int count, unsigned char* buffer);
    // Whether data can be read at once.
    int dataAvailable();
    // Always 1.
    int close();
    bool isConnected() const { return connected_; }

private:
    int fd_ = -1;
    int timeoutSeconds_;
    bool connected_ = false;
};
