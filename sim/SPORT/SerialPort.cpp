/*
 * Opens a terminal device in raw mode through termios and moves bytes over its descriptor with
 * looped writes and polled reads. A successful open must come before any transfer: fd_ is -1 until
 * then and again after close, and send and receive answer -1 in that state. Failures of open and
 * of writing leave their reason in error_.
 */
#include "SerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// The termios speed constants are codes that need not equal the rate, hence the table. The text
// must match exactly, and speed is left untouched when nothing does.
bool speedOf(const std::string& baud, speed_t& speed) {
    static const struct {
        const char* text;
        speed_t speed;
    } speeds[] = {{"1200", B1200},     {"2400", B2400},    {"4800", B4800},   {"9600", B9600},
                  {"19200", B19200},   {"38400", B38400},  {"57600", B57600}, {"115200", B115200},
                  {"230400", B230400}, {"460800", B460800}};
    for (const auto& entry : speeds)
        if (baud == entry.text) {
            speed = entry.speed;
            return true;
        }
    return false;
}

} // namespace

bool SerialPort::open(const std::string& device, const std::string& baud) {
    // Dropping the old device first means a failed open, even one for an unknown speed, leaves the
    // link closed.
    close();
    speed_t speed{};
    if (!speedOf(baud, speed)) {
        error_ = "Unsupported baud rate " + baud;
        return false;
    }
    // O_NOCTTY keeps the device from becoming the controlling terminal of the process, and
    // O_CLOEXEC keeps programs it starts from inheriting the descriptor.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "Cannot open " + device + ": " + std::strerror(errno);
        return false;
    }
    termios mode{};
    if (tcgetattr(fd_, &mode) != 0) {
        error_ = device + " is not a terminal";
        close();
        return false;
    }
    // Raw mode turns off echo, line buffering and character translation, which would otherwise
    // alter binary data.
    cfmakeraw(&mode);
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    // CLOCAL ignores the modem control lines, and CREAD enables the receiver.
    mode.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd_, TCSANOW, &mode);
    // Discards bytes queued before this open, so that they are not taken for an answer.
    tcflush(fd_, TCIOFLUSH);
    error_.clear();
    return true;
}

void SerialPort::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int SerialPort::send(const unsigned char* bytes, int count) {
    if (fd_ < 0 || count < 0)
        return -1;
    int done = 0;
    while (done < count) {
        // A write may take only part: if 6 of 10 bytes go out, the next round offers the remaining
        // 4. After an error the count already sent is returned, so callers compare it with the
        // count they asked for.
        ssize_t n = ::write(fd_, bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = std::string("Write failed: ") + std::strerror(errno);
            return done;
        }
        done += static_cast<int>(n);
    }
    return done;
}

int SerialPort::receive(unsigned char* buffer, int count, int timeoutMs) {
    if (fd_ < 0 || count <= 0)
        return fd_ < 0 ? -1 : 0;
    using Clock = std::chrono::steady_clock;
    // Fixed once for the whole request, so bytes trickling in do not extend the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int done = 0;
    while (done < count) {
        // Once past the deadline, what is already waiting is still taken: a read without waiting
        // (time-out 0) must see the bytes that have arrived.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A negative time-out would make poll wait without limit.
        if (left < 0)
            left = 0;
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t n = ::read(fd_, buffer + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means end of file, such as a hang-up; going on would spin until the
        // deadline.
        if (n <= 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

int SerialPort::receiveWaiting(unsigned char* buffer, int count) {
    return receive(buffer, count, 0);
}

} // namespace sim
