// Reads through the framer: whole frames from the input pipe, channel 0 to the caller, the side channels
// logged and kept.

#include "modules/link_usb/OrvComUSB.h"
#include "platform/MessageSink.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Only the first decode error of the process asks for the user's attention.
std::atomic<bool> decodeErrorSeen{false};

constexpr int FULL_DATA = USB_LOG_COUNTS | USB_LOG_DATA;

} // namespace

// Fills frame_ with one whole frame and returns true. On false, result is what framedReceive must
// return: -1 after a failed read, otherwise handedOut. frameFill_ counts the bytes already in
// frame_ and survives between calls, so a frame begun in one read is finished in a later one.
bool OrvComUSB::collectFrame(bool waiting, int handedOut, int& result) {
    // A frame is whole or nothing to the caller; a partial read does not end its collection.
    bool partial = partial_;
    // Cleared for the directReceive calls below; each way out of this method puts the caller's
    // setting back.
    partial_ = false;
    // The attempt that does not wait is made at the start of a frame. Once some bytes are there,
    // the loop below waits for the rest, even for a caller that asked not to wait.
    if (!waiting && frameFill_ == 0) {
        int got = directReceive(UsbFramer::FRAME_SIZE, frame_, false);
        if (level_ & USB_LOG_FRAMES)
            writeLog(USB_LOG_INFO, (" f64 - rd=" + std::to_string(got) + " [no timeout]").c_str());
        if (got <= 0) {
            partial_ = partial;
            result = got < 0 ? -1 : handedOut;
            return false;
        }
        frameFill_ = got;
    }
    while (frameFill_ < UsbFramer::FRAME_SIZE) {
        // A device that falls silent inside a frame is asked for the rest until the time-out; what came
        // stays for the next read.
        int missing = UsbFramer::FRAME_SIZE - frameFill_;
        int got = directReceive(missing, frame_ + frameFill_, true);
        if (level_ & USB_LOG_FRAMES)
            writeLog(USB_LOG_INFO, (" f64 - rd=" + std::to_string(got)).c_str());
        if (got < 0) {
            partial_ = partial;
            result = -1;
            return false;
        }
        frameFill_ += got;
        if (got < missing) {
            partial_ = partial;
            result = handedOut;
            return false;
        }
    }
    partial_ = partial;
    // The frame counts as used up, although its bytes stay in frame_, where the decoder, the
    // terminal and the error dump still read them.
    frameFill_ = 0;
    return true;
}

// Serves the caller from channel0_ and fetches another frame when that runs dry. For a count of
// 100 and two frames with 60 channel 0 bytes each, the first gives 60 and the second 40;
// channel0Pos_ stays at 40, so the last 20 go to the next call. A count of 0 returns before the
// device is touched.
int OrvComUSB::framedReceive(int count, unsigned char* buffer, bool waiting) {
    int result = 0;
    for (;;) {
        int given = static_cast<int>(std::min<std::size_t>(channel0_.size() - channel0Pos_, count - result));
        if (given > 0) {
            std::memcpy(buffer + result, channel0_.data() + channel0Pos_, static_cast<std::size_t>(given));
            channel0Pos_ += static_cast<std::size_t>(given);
            result += given;
        }
        if (result == count)
            return result;
        // A waiting caller normally gets the full count or runs into the time-out. With partial_
        // set it takes what it has, unless inputFill_ has reached FRAME_SIZE.
        if (result > 0 && (!waiting || (partial_ && inputFill_ < UsbFramer::FRAME_SIZE)))
            return result;
        int ended = 0;
        if (!collectFrame(waiting, result, ended))
            return ended;
        if (level_ & USB_LOG_FRAMES)
            logData(" f64 ", frame_, UsbFramer::FRAME_SIZE, FULL_DATA);
        const UsbFramer::Frame& decoded = framer_.decode(frame_);
        showOnTerminal(decoded);
        frameDecoded(decoded);
        // channel0_ is used up at this point, so overwriting it loses nothing. The bytes are
        // copied because decode() reuses the frame it returns.
        channel0_.assign(decoded.channel0.begin(), decoded.channel0.end());
        channel0Pos_ = 0;
        // The frame brought nothing for channel 0. A caller that does not wait gets 0; one that
        // waits goes on to the next frame.
        if (!waiting && channel0_.empty())
            return result;
    }
}

// Takes the raw bytes from frame_ and the rest from decoded, so it must run before the next frame
// is collected.
void OrvComUSB::showOnTerminal(const UsbFramer::Frame& decoded) {
    if (!terminal_.attached() || !(level_ & (USB_LOG_TERMINAL | USB_LOG_TERMINAL_LOG)))
        return;
    std::string text = "f64: ";
    char piece[64];
    for (int i = 0; i < UsbFramer::FRAME_SIZE; ++i) {
        if (i && i % 16 == 0)
            text += "\n    +";
        std::snprintf(piece, sizeof piece, "%02X ", frame_[i]);
        text += piece;
    }
    text += "\n";
    for (const auto& marker : decoded.markers) {
        // Error markers are shown at either terminal level, time stamps just when USB_LOG_PREFIX
        // is set as well.
        if (!marker.timeStamp)
            std::snprintf(piece, sizeof piece, "           ERROR[c%d]=0x%02X\n", marker.channel,
                          marker.value);
        else if (level_ & USB_LOG_PREFIX)
            std::snprintf(piece, sizeof piece, "           TIMESTAMP[c%d]=0x%04X\n", marker.channel,
                          marker.value);
        else
            continue;
        text += piece;
    }
    if (decoded.error.empty()) {
        for (int channel = 1; channel < UsbFramer::CHANNELS; ++channel) {
            const auto& data = decoded.channels[static_cast<std::size_t>(channel)];
            if (data.empty())
                continue;
            if (level_ & USB_LOG_TERMINAL) {
                std::snprintf(piece, sizeof piece, "C%d[%d]:", channel, static_cast<int>(data.size()));
                text += piece;
                for (std::uint8_t byte : data) {
                    std::snprintf(piece, sizeof piece, " %02X", byte);
                    text += piece;
                }
                text += "\n";
            }
            if (level_ & USB_LOG_TERMINAL_LOG) {
                // The same bytes as text: carriage return, line feed and printable ASCII pass,
                // others are left out.
                for (std::uint8_t byte : data) {
                    if (byte == '\r' || byte == '\n' || (byte >= 0x20 && byte < 0x7F))
                        text += static_cast<char>(byte);
                }
            }
        }
    }
    terminal_.write(text);
}

// Two kinds of error arrive here: a broken layout, and a well-formed frame with data on a channel
// set to NO_DATA. Neither gets as far as the channel log below.
void OrvComUSB::frameDecoded(const UsbFramer::Frame& decoded) {
    if (!decoded.error.empty()) {
        frameError(decoded.error);
        return;
    }
    if (level_ & USB_LOG_CHANNELS) {
        for (int channel = 1; channel < UsbFramer::CHANNELS; ++channel) {
            const auto& data = decoded.channels[static_cast<std::size_t>(channel)];
            if (!data.empty())
                logData((" c#" + std::to_string(channel) + " ").c_str(), data.data(),
                        static_cast<int>(data.size()), FULL_DATA | USB_LOG_PREFIX);
        }
    }
    if (level_ & USB_LOG_FRAMES) {
        std::string text = decoded.channel0.empty()
                               ? " f64 - OK-NO JTAG DATA"
                               : " f64 - OK=" + std::to_string(decoded.channel0.size()) + " JTAG bytes";
        writeLog(USB_LOG_INFO, text.c_str());
    }
}

void OrvComUSB::frameError(const std::string& text) {
    std::string heading = " f64 - FRAME DECODE ERROR: " + text + " (frame with error follows):";
    // Logged before anything else, because the first error closes the log file further down.
    writeLog(USB_LOG_ERROR, heading.c_str(), FULL_DATA);
    logData(" ERR", frame_, UsbFramer::FRAME_SIZE, FULL_DATA);
    // The flag is shared by the whole process, so a later error, even on another link object, is
    // logged but brings no box and closes no file.
    if (decodeErrorSeen.exchange(true))
        return;
    platform::MessageRequest box;
    box.text = "FRAME DECODE ERROR: " + text + "\n";
    char digits[4];
    for (std::uint8_t byte : frame_) {
        std::snprintf(digits, sizeof digits, " %02X", byte);
        box.text += digits;
    }
    box.icon = platform::MessageIcon::Error;
    platform::showMessage(box);
    if (logFile_) {
        // The log up to the first bad frame is what the user sends in; nothing after it buries it.
        std::fputs("\n\n*** LOG FILE CLOSED HERE BECAUSE OF FIRST DECODED FRAME ERROR\n", logFile_);
        std::fclose(logFile_);
        // The pointer is dead after fclose; null is what the test above takes for no open file.
        logFile_ = nullptr;
    }
}
