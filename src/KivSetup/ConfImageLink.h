#pragma once
// Reads an emulator's configuration image and its parameter text over the framed link protocol.

#include "modules/emu_c3x/ConfImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ComProtocolQVT;
class IOrvCom;

class ConfImageLink {
public:
    static constexpr int FrameBufferSize = 1000;
    static constexpr std::uint8_t ImageSizeRequest = 0xE2;
    static constexpr std::uint8_t ImageReadRequest = 0xE0;
    static constexpr std::uint8_t ParamTextRequest = 0x82;

    // `pause` takes the protocol's waits in place of sleeping, from the first one on: attaching waits
    // for the link's reset before any request, so a pause set later through protocol() comes too late
    // for it.
    explicit ConfImageLink(IOrvCom* link, std::function<void(int ms)> pause = {});
    ~ConfImageLink();
    ConfImageLink(const ConfImageLink&) = delete;
    ConfImageLink& operator=(const ConfImageLink&) = delete;

    // True when an image was read and its checksum holds; on any failure nothing read is kept.
    bool readImage();
    // The decimal value of `name` in the emulator's parameter text: -1 when the link fails, 0 when the
    // name is absent, 100 when its value is not a decimal number.
    int getParamValue(const char* name);
    // For the image read last: the text of an 'S' entry, or the decimal text of a one-element 'B', 'W'
    // or 'D' entry.
    bool getValueText(const char* name, std::string& text) const;
    void release();

    // Null until an image was read.
    const ConfImage* image() const { return valid_ ? &view_ : nullptr; }
    std::uint16_t capacity() const { return capacity_; }
    // The framed protocol the requests go through, so a caller can set its log (and its pauses, for the
    // waits still to come).
    ComProtocolQVT& protocol() { return *protocol_; }
    std::uint16_t imageLength() const { return imageLength_; }

private:
    // Sends a request and expects exactly `expected` bytes back.
    bool exchange(int length, int expected);

    std::unique_ptr<ComProtocolQVT> protocol_;
    std::vector<unsigned char> frame_;
    std::vector<std::uint8_t> buffer_;
    ConfImage view_;
    bool valid_ = false;
    std::uint16_t capacity_ = 0;
    std::uint16_t imageLength_ = 0;
};

// The value of `name` in a parameter text of "name=value" items separated by ';': the first place the
// name occurs is examined; when '=' follows, the decimal value behind it (100 when there is none), when
// the text ends there 100, otherwise the search goes on behind the next ';'. 0 when not found.
int paramValueOf(const std::string& text, const char* name);
