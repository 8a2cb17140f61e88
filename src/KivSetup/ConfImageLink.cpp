/*
 * Fetches a configuration image and a parameter text from an emulator by request and reply, and
 * extracts single values from them. Requests are written into the same frame buffer in which
 * replies arrive, so each request is built anew and a reply is used or copied before the next
 * exchange. readImage() keeps its copy in buffer_ with view_ attached to it, and getValueText()
 * answers from that copy without using the link. getParamValue() asks the emulator every time and
 * leaves the parsing to paramValueOf().
 */
#include "ConfImageLink.h"

#include "core/ComProtocolQVT.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Low byte first: the bytes 34 12 give 0x1234.
std::uint16_t get16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

void put16(unsigned char* p, std::uint16_t value) {
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

constexpr int ParamStep = 80;
constexpr int NotDecimal = 100;

} // namespace

ConfImageLink::ConfImageLink(IOrvCom* link, std::function<void(int ms)> pause)
    : protocol_(std::make_unique<ComProtocolQVT>()), frame_(FrameBufferSize) {
    // The protocol works directly in frame_, so that vector must not be resized afterwards.
    protocol_->SetBuffer(frame_.data(), FrameBufferSize, -1);
    if (pause)
        protocol_->setPause(std::move(pause));
    // Attaching negotiates the frame format with the emulator.
    protocol_->Attach(link);
}

ConfImageLink::~ConfImageLink() {
    release();
}

void ConfImageLink::release() {
    // The view points into buffer_, so it is reset before the memory goes.
    view_ = ConfImage();
    valid_ = false;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

// An answer of any other length counts as a failure, and a reply too large for the frame is
// refused before anything is sent.
bool ConfImageLink::exchange(int length, int expected) {
    if (!protocol_->GetData() || expected > protocol_->GetDataSize())
        return false;
    return protocol_->TxRx(length, expected) == expected;
}

bool ConfImageLink::readImage() {
    release();
    unsigned char* data = protocol_->GetData();
    if (!data)
        return false;
    data[0] = ImageSizeRequest;
    if (!exchange(1, 4))
        return false;
    // The four bytes hold the capacity and then the length in use, both low byte first.
    capacity_ = get16(data);
    imageLength_ = get16(data + 2);
    if (imageLength_ > capacity_)
        return false;
    // The buffer spans the full capacity, with zeros behind the part that is read.
    buffer_.assign(capacity_, 0);
    data[0] = ImageReadRequest;
    put16(data + 1, imageLength_);
    if (!exchange(3, imageLength_)) {
        release();
        return false;
    }
    if (imageLength_ > 0)
        std::memcpy(buffer_.data(), data, imageLength_);
    view_.attach(buffer_.data(), buffer_.size());
    if (!view_.isValid()) {
        release();
        return false;
    }
    valid_ = true;
    return true;
}

int ConfImageLink::getParamValue(const char* name) {
    unsigned char* data = protocol_->GetData();
    if (!data)
        return -1;
    // The text's length is unknown, so the request grows by 80 bytes, from 80 to 960, until a
    // terminating null arrives. Without one the text may be cut in the middle of a value.
    for (int n = ParamStep; n <= FrameBufferSize; n += ParamStep) {
        data[0] = ParamTextRequest;
        put16(data + 1, std::uint16_t(n));
        if (!exchange(3, n))
            return -1;
        const void* nul = std::memchr(data, 0, std::size_t(n));
        if (nul)
            return paramValueOf(std::string(reinterpret_cast<const char*>(data)), name);
    }
    return -1;
}

int paramValueOf(const std::string& text, const char* name) {
    // An empty name would match at every position, so it counts as not found.
    if (!name || !*name)
        return 0;
    const std::size_t nameLength = std::strlen(name);
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(name, from);
        if (at == std::string::npos)
            return 0;
        const std::size_t after = at + nameLength;
        if (after == text.size())
            return NotDecimal;
        // For "CDX=5;CD=7" and the name CD, the first match is followed by X, so the search
        // resumes behind the semicolon and returns 7.
        if (text[after] == '=') {
            // Read as "%d" would, but a value out of range saturates instead of being undefined.
            const char* start = text.c_str() + after + 1;
            char* end = nullptr;
            errno = 0;
            const long value = std::strtol(start, &end, 10);
            if (end == start)
                return NotDecimal;
            // Where long is wider than int the comparison catches the excess; where both have the
            // same size only ERANGE shows it.
            if (value > INT_MAX || (errno == ERANGE && value > 0))
                return INT_MAX;
            if (value < INT_MIN || (errno == ERANGE && value < 0))
                return INT_MIN;
            return int(value);
        }
        const std::size_t semicolon = text.find(';', after);
        if (semicolon == std::string::npos)
            return 0;
        from = semicolon + 1;
    }
}

bool ConfImageLink::getValueText(const char* name, std::string& text) const {
    if (!valid_ || !name)
        return false;
    int kind = 0, count = 0;
    if (!view_.getEntryInfo(name, kind, count))
        return false;
    if (kind == ConfImage::TEXT) {
        // One byte more than the entry's count leaves room for the terminating null.
        std::vector<char> value(std::size_t(count) + 1, '\0');
        if (!view_.getString(name, value.data(), value.size()))
            return false;
        text = value.data();
        return true;
    }
    long number = 0;
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t d = 0;
    // The first getter that yields one element decides the width. Only a dword is shown signed:
    // 0xFFFFFFFF gives "-1", while a byte of 0xFF gives "255".
    if (view_.getBytes(name, 1, &b))
        number = b;
    else if (view_.getWords(name, 1, &w))
        number = w;
    else if (view_.getDwords(name, 1, &d))
        number = std::int32_t(d); // as "%d" shows it
    else
        return false;
    text = std::to_string(number);
    return true;
}
