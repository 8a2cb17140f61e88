// The transfers of the USB link: requests out on the output pipe, replies in through the input buffer,
// every wait bounded by the link's time-out.

#include "modules/link_usb/OrvComUSB.h"
#include "modules/link_usb/UsbTransferLock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int WRITE_READ_LIMIT = 512;
constexpr int BYTES_PER_LINE = 32;
constexpr std::int64_t STALL_MS = 500;
constexpr int EMPTY_READS_BEFORE_PAUSE = 100;
constexpr int FIRST_PAUSE_MS = 20;
constexpr int PAUSE_STEP_MS = 10;

} // namespace

// An error text that still stands refuses every further transfer, so the first failure is not
// buried under later ones. A closed device sets such a text itself.
bool OrvComUSB::transferRefused() {
    if (errorText()[0])
        return true;
    if (!opened_) {
        fail("Device is not opened");
        return true;
    }
    return false;
}

void OrvComUSB::logData(const char* prefix, const unsigned char* bytes, int count, int forced) {
    // The forced bits only add to a level that is already on; level 0 stays silent.
    int level = level_ ? level_ | forced : 0;
    if (!(level & (USB_LOG_COUNTS | USB_LOG_DATA)))
        return;
    std::string line = prefix;
    if (level & USB_LOG_DATA) {
        char digits[4];
        for (int i = 0; i < count; ++i) {
            // Continuation lines start with "*": 70 bytes make lines of 32, 32 and 6, and the
            // count goes on the last one.
            if (i && i % BYTES_PER_LINE == 0) {
                writeLog(USB_LOG_DATA_LINE, line.c_str(), forced);
                line = "*";
            }
            std::snprintf(digits, sizeof digits, " %02X", bytes[i]);
            line += digits;
        }
    }
    if (level & USB_LOG_COUNTS)
        line += " [" + std::to_string(count) + "]";
    writeLog(USB_LOG_DATA_LINE, line.c_str(), forced);
}

// Returns the bytes written, possibly fewer than asked, or -1 once the error is recorded. Callers
// decide what a short write means.
int OrvComUSB::writePiece(const unsigned char* bytes, int count) {
    perf_.step("B write");
    std::uint32_t status = outputPipe_->startWrite(bytes, static_cast<std::size_t>(count), timeoutMs());
    perf_.step("A write");
    std::size_t written = 0;
    if (status == platform::UsbOk)
        status = completeWrite(written);
    if (status == platform::UsbNoReply) {
        fail("Wait timeout for Write elapsed");
        return -1;
    }
    if (status != platform::UsbOk) {
        failOnceWith("Write failed, error = 0x%lx", status);
        return -1;
    }
    return static_cast<int>(written);
}

// Needs a write that was started successfully. `written` is fetched only after the wait succeeds,
// so callers set it to 0 beforehand.
std::uint32_t OrvComUSB::completeWrite(std::size_t& written) {
    perf_.step("B wait W");
    std::uint32_t status = outputPipe_->awaitTransfer();
    perf_.step(status == platform::UsbNoReply ? "A wait W - timeout" : "A wait W");
    if (status != platform::UsbOk)
        return status;
    perf_.step("B get W");
    status = outputPipe_->finishWrite(&written);
    perf_.step("A get W");
    return status;
}

int OrvComUSB::send(int count, const unsigned char* bytes) {
    // A limit of 0 or less means no splitting. With a limit of 64, 150 bytes go out as 64, 64 and
    // 22.
    int piece = maxWrite_ > 0 && maxWrite_ < count ? maxWrite_ : count;
    int sent = 0;
    while (sent < count) {
        int now = std::min(piece, count - sent);
        int written = writePiece(bytes + sent, now);
        // A failure after some pieces returns the bytes already sent; -1 means that none went out.
        if (written < 0)
            return sent ? sent : -1;
        sent += written;
        if (written < now)
            break;
    }
    return sent;
}

int OrvComUSB::tx(int count, const unsigned char* bytes) {
    // Started before the lock is taken, so the logged time includes waiting for other links.
    platform::Stopwatch took;
    UsbTransferLock guard(host_.processors);
    accessLock_.check();
    if (transferRefused())
        return -1;
    if (count == 0)
        return 0;
    if (count < 0 || !bytes)
        return -1;
    logData("  tx-", bytes, count);
    int result = send(count, bytes);
    perf_.operation("  tx", count, 0, result, took.elapsedMicroseconds());
    return result;
}

// Takes bytes from the front of the buffered input and keeps the rest for the next call: with 10
// buffered and 4 wanted, 6 remain from position 4 on.
int OrvComUSB::handOut(unsigned char* buffer, int count) {
    int given = std::min(count, inputFill_);
    if (given > 0) {
        std::memcpy(buffer, input_.data() + inputPos_, static_cast<std::size_t>(given));
        inputPos_ += given;
        inputFill_ -= given;
    }
    if (inputFill_ == 0)
        inputPos_ = 0;
    return given;
}

int OrvComUSB::readSize(int wanted) const {
    int packet = std::max<int>(pipes_.packetSize, 1);
    // Asks for at least one packet, since a device may send a full one whatever was wanted. Below
    // USB 2.0 it is exactly one packet unless fastRead110_ is set.
    int size = usbVersion_ >= 0x0200 || fastRead110_ ? std::max(std::min(maxRead_, wanted), packet) : packet;
    // Rounds up to whole packets: 100 wanted with packets of 64 becomes 128, before the cap at
    // maxRead_.
    size = (size + packet - 1) / packet * packet;
    return std::min(size, maxRead_);
}

int OrvComUSB::receive(int count, unsigned char* buffer, bool waiting) {
    return framerEnabled() ? framedReceive(count, buffer, waiting) : directReceive(count, buffer, waiting);
}

int OrvComUSB::directReceive(int count, unsigned char* buffer, bool waiting) {
    // Enough buffered bytes answer the call without touching the pipe.
    if (inputFill_ >= count)
        return handOut(buffer, count);
    std::int64_t t0 = host_.now();
    int delay = 0;
    int emptyReads = 0;
    int result = handOut(buffer, count);
    // Leftover bytes already satisfy a caller that takes any amount or does not want to wait.
    if (result > 0 && (partial_ || !waiting))
        return result;
    for (;;) {
        int size = readSize(count - result);
        // No data is lost here: whenever the loop gets this far, handOut has emptied the buffer,
        // because the caller still wants more than it held.
        clearInput();
        perf_.step("B read");
        std::int64_t issued = host_.now();
        std::uint32_t status = inputPipe_->startRead(static_cast<std::size_t>(size), timeoutMs());
        perf_.step("A read");
        // A step that took long although it did not time out was the computer's stall, not the
        // device's: the wait starts again.
        auto stalled = [&](std::int64_t since, const char* mark) {
            // `status` is captured by reference, so this sees the outcome of the step just done
            // and gives no new time after a failure.
            if (status == platform::UsbOk && host_.now() - since > STALL_MS) {
                perf_.step(mark);
                t0 = host_.now();
            }
        };
        stalled(issued, "read - FIXED timeout");
        std::size_t got = 0;
        if (status == platform::UsbOk) {
            perf_.step("B wait R");
            std::int64_t waited = host_.now();
            status = inputPipe_->awaitTransfer();
            perf_.step(status == platform::UsbNoReply ? "A wait R - timeout" : "A wait R");
            stalled(waited, "wait R - FIXED timeout");
        }
        if (status == platform::UsbOk) {
            perf_.step("B get R");
            std::int64_t fetched = host_.now();
            status = inputPipe_->finishRead(input_.data(), static_cast<std::size_t>(size), &got);
            perf_.step("A get R");
            stalled(fetched, "get R - FIXED timeout");
        }
        if (status == platform::UsbNoReply) {
            fail("Wait timeout for Read elapsed");
            // The driver gives up the read on the pipe, then resets the device's side of it.
            usbControl(*inputPipe_, USB_ABORT_PIPE, {}, {}, nullptr);
            usbControl(*handle_, USB_ABORT_DEVICE, {}, {}, nullptr);
            return -1;
        }
        if (status != platform::UsbOk) {
            // Bytes already copied survive this kind of error and are returned as a count, whereas
            // the time-out above returns -1 regardless.
            failWith("Read failed, error = 0x%lx", status);
            return result > 0 ? result : -1;
        }
        if (got > 0) {
            inputFill_ = static_cast<int>(got);
            inputPos_ = 0;
            emptyReads = 0;
            delay = 0;
            // Arriving data restarts the clock, so the time-out limits the silence between reads
            // rather than the whole transfer.
            t0 = host_.now();
            // Surplus stays buffered: if 64 bytes arrive and 10 are wanted, 54 wait for the next
            // call.
            result += handOut(buffer + result, count - result);
            if (result == count || partial_)
                return result;
        } else if (++emptyReads > EMPTY_READS_BEFORE_PAUSE) {
            // The first 100 empty reads in a row are repeated at once; the next one sets a pause
            // of 20 ms, then 30, 40 and so on until data arrives.
            delay = delay ? delay + PAUSE_STEP_MS : FIRST_PAUSE_MS;
        }
        if (!waiting)
            return result;
        if (delay)
            host_.sleep(delay);
        // Running out of time on empty reads returns the short count without an error; shortReply
        // makes it one where that is due.
        if (host_.now() - t0 > timeoutMs())
            return result;
    }
}

void OrvComUSB::shortReply(const char* format, int received, int wanted) {
    // Without a time-out the caller asked for no waiting: a short count is all it gets.
    if (partial_ || timeout_ == 0 || received < 0 || received >= wanted)
        return;
    char text[96];
    std::snprintf(text, sizeof text, format, received, wanted);
    failOnce(text);
}

int OrvComUSB::rx(int size, unsigned char* buffer) {
    platform::Stopwatch took;
    UsbTransferLock guard(host_.processors);
    accessLock_.check();
    if (transferRefused())
        return -1;
    if (size == 0)
        return 0;
    if (!buffer)
        return -1;
    // A negative size means "up to": -64 returns with whatever arrives first, at most 64 bytes.
    // The receive methods read this through partial_, which has to be cleared again before
    // returning because rxNoWait does not set it.
    partial_ = size < 0;
    int wanted = size < 0 ? -size : size;
    int result = receive(wanted, buffer, true);
    shortReply("rx - TIMEOUT (%d instead of %d bytes read)", result, wanted);
    partial_ = false;
    if (result > 0)
        logData("  rx-", buffer, result);
    perf_.operation("rx  ", 0, wanted, result, took.elapsedMicroseconds());
    return result;
}

int OrvComUSB::rxNoWait(int size, unsigned char* buffer) {
    platform::Stopwatch took;
    UsbTransferLock guard(host_.processors);
    accessLock_.check();
    if (transferRefused())
        return -1;
    if (size < 1 || !buffer)
        return 0;
    // A short count is a normal answer here, so shortReply is not called.
    int result = receive(size, buffer, false);
    if (result > 0)
        logData("rxnw-", buffer, result);
    perf_.operation("rxnw", 0, size, result, took.elapsedMicroseconds());
    return result;
}

int OrvComUSB::finishReply(int received, int wanted, unsigned char* buffer) {
    shortReply("txrx - TIMEOUT (%d instead of %d bytes read)", received, wanted);
    if (received > 0)
        logData("  rx-", buffer, received);
    return received;
}

// Sends the request and fetches the reply in one driver call. The reply lands in input_ and
// overwrites it, so the buffer must be empty on entry, which txrx checks.
int OrvComUSB::writeRead(int count, const unsigned char* bytes, int wanted, unsigned char* buffer) {
    std::size_t got = 0;
    std::uint32_t status = usbControl(*handle_, USB_WRITE_READ, {bytes, static_cast<std::size_t>(count)},
                                      {input_.data(), static_cast<std::size_t>(wanted)}, &got);
    if (status != platform::UsbOk) {
        fail("txrx - IOCTL_WRITE_READ failed");
        return -1;
    }
    inputPos_ = 0;
    inputFill_ = static_cast<int>(got);
    int received = handOut(buffer, wanted);
    if (received == wanted || (partial_ && received > 0))
        return received;
    // The driver may return less than wanted; if 60 of 100 bytes came, the other 40 are read from
    // the pipe and placed behind them.
    int rest = receive(wanted - received, buffer + received, true);
    if (rest < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "txrx - Read(%d) Error", wanted - received);
        fail(text);
        return -1;
    }
    return received + rest;
}

int OrvComUSB::overlapped(int count, const unsigned char* bytes, int wanted, unsigned char* buffer) {
    if (count > 0) {
        perf_.step("B write");
        std::uint32_t status = outputPipe_->startWrite(bytes, static_cast<std::size_t>(count), timeoutMs());
        perf_.step("A write");
        if (status != platform::UsbOk) {
            failOnceWith("Write failed, error = 0x%lx", status);
            return -1;
        }
    }
    // The reply read is under way before the write is waited for, so a device that completes the write
    // only once it can answer is served.
    int received = wanted > 0 ? receive(wanted, buffer, true) : 0;
    // The write is completed even when the read failed, and its own failure takes precedence over
    // the reply count.
    if (count > 0) {
        std::size_t written = 0;
        std::uint32_t status = completeWrite(written);
        if (status == platform::UsbNoReply) {
            fail("Wait timeout for Write elapsed");
            return -1;
        }
        if (status != platform::UsbOk || written != static_cast<std::size_t>(count)) {
            failOnceWith("Write failed, error = 0x%lx", status);
            return -1;
        }
    }
    return received;
}

int OrvComUSB::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    platform::Stopwatch took;
    UsbTransferLock guard(host_.processors);
    accessLock_.check();
    if (transferRefused())
        return -1;
    if (txCount < 0 || (txCount > 0 && !txBytes) || (rxSize != 0 && !rxBuffer))
        return -1;
    partial_ = rxSize < 0;
    int wanted = rxSize < 0 ? -rxSize : rxSize;
    if (txCount > 0)
        logData("txrx-", txBytes, txCount);
    // Whole pieces go ahead until the rest fits in one write.
    while (maxWrite_ > 0 && txCount > maxWrite_) {
        // These pieces must go out whole. With a limit of 64, 150 bytes send two here and leave
        // 22, while 128 send one and leave a full 64 to go with the reply.
        if (writePiece(txBytes, maxWrite_) != maxWrite_) {
            // Cleared on this early exit too, or the next rxNoWait would run with it set.
            partial_ = false;
            return -1;
        }
        txBytes += maxWrite_;
        txCount -= maxWrite_;
    }
    int result;
    // The combined driver call is taken only with the framer off, a new enough driver, data in
    // both directions and a reply of at most 512 bytes. Bytes still buffered rule it out, as they
    // come before the new reply and would be overwritten.
    if (!framerEnabled() && driverVersion_ > 0x0201 && mode_ != TxRxMode::None && txCount > 0 && wanted > 0 &&
        wanted <= WRITE_READ_LIMIT && inputFill_ == 0) {
        result = finishReply(writeRead(txCount, txBytes, wanted, rxBuffer), wanted, rxBuffer);
    } else if (mode_ != TxRxMode::Overlapped) {
        int sent = txCount > 0 ? send(txCount, txBytes) : 0;
        // No reply is waited for when the request did not go out whole.
        if (sent != txCount) {
            result = -1;
        } else {
            result = wanted > 0 ? receive(wanted, rxBuffer, true) : 0;
            shortReply("rx - TIMEOUT (%d instead of %d bytes read)", result, wanted);
            if (result > 0)
                logData("  rx-", rxBuffer, result);
        }
    } else {
        result = finishReply(overlapped(txCount, txBytes, wanted, rxBuffer), wanted, rxBuffer);
    }
    partial_ = false;
    perf_.operation("txrx", txCount, wanted, result, took.elapsedMicroseconds());
    return result;
}
