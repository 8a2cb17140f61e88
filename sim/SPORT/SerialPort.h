#pragma once
// One serial link of the serial link library: a terminal device opened raw at the chosen speed. Which
// terminal stands for COM<n> is a setting of the host (see SPORT.cpp).

#include <string>

namespace sim {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // False with the reason in error() when the device cannot be opened or the speed is unknown.
    bool open(const std::string& device, const std::string& baud);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Every byte, or -1.
    int send(const unsigned char* bytes, int count);
    // Waits until `count` bytes came or the time-out passed; the bytes received.
    int receive(unsigned char* buffer, int count, int timeoutMs);
    // Only what is waiting already.
    int receiveWaiting(unsigned char* buffer, int count);
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

} // namespace sim
