/*
 * Builds a request directly in the protocol's data area and exchanges it there. room comes first:
 * it writes the leading 0x73 and checks the space, while the add methods write without checking.
 */
#include "QvtRequest.h"

#include <cstring>

bool QvtRequest::room(int bytes) {
    if (!protocol_ || !protocol_->GetData())
        return false;
    if (length_ == 0) {
        protocol_->GetData()[0] = 0x73;
        length_ = 1;
    }
    return length_ + bytes <= protocol_->GetDataSize();
}

void QvtRequest::add8(int value) {
    protocol_->GetData()[length_++] = static_cast<unsigned char>(value);
}

void QvtRequest::add16(int value) {
    add8(value);
    add8(value >> 8);
}

void QvtRequest::add32(std::uint32_t value) {
    add16(int(value & 0xFFFF));
    add16(int(value >> 16));
}

// Missing data is sent as zeros, so the sub-command keeps its announced length.
void QvtRequest::add(const unsigned char* bytes, int count) {
    if (count > 0 && bytes)
        std::memcpy(protocol_->GetData() + length_, bytes, std::size_t(count));
    else if (count > 0)
        std::memset(protocol_->GetData() + length_, 0, std::size_t(count));
    length_ += count > 0 ? count : 0;
}

int QvtRequest::exchange(int expected) {
    const int length = length_;
    // Forgotten before sending, so the next request starts afresh even after a failure.
    length_ = 0;
    if (!protocol_ || length == 0)
        return -1;
    return protocol_->TxRx(length, expected);
}

const unsigned char* QvtRequest::reply() const {
    return protocol_ ? protocol_->GetData() : nullptr;
}

unsigned char* QvtRequest::at(int offset) {
    return protocol_->GetData() + offset;
}
