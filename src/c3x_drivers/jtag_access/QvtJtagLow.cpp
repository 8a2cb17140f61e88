/*
 * Packs controller stream bytes into framed requests in the protocol's data area. Write adds to
 * the open stream sub-command and sends a request only when the rest of the input would not fit;
 * Read appends a reply request, sends all that is pending and copies the reply out. position_ is
 * the fill level of the area, with 0 meaning that nothing is pending, and lengthAt_ locates the
 * stream length to update.
 */
#include "QvtJtagLow.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr unsigned char JTAG_REQUEST = 0x73;
// The sub-command that asks for reply bytes, kept free at the end of every request.
constexpr int READ_SUBCOMMAND_SIZE = 4;
constexpr int STREAM_HEADER_SIZE = 4;
} // namespace

void QvtJtagLow::setProtocol(IOrvProtocol* protocol) {
    protocol_ = protocol;
    position_ = 0;
    forgetScan();
}

// The three-byte request is built at the start of the data area, so stream bytes still gathered
// there are dropped.
int QvtJtagLow::Begin() {
    if (!protocol_ || !protocol_->GetData() || protocol_->GetDataSize() < 3)
        return 0;
    unsigned char* data = protocol_->GetData();
    data[0] = JTAG_REQUEST;
    data[1] = 0x00;
    data[2] = 0x02;
    protocol_->TxRx(3, 0);
    position_ = 0;
    return 0;
}

int QvtJtagLow::Execute() {
    Read(0, nullptr);
    return 0;
}

int QvtJtagLow::send() {
    const int length = position_;
    position_ = 0;
    return protocol_->TxRx(length, 0);
}

int QvtJtagLow::Write(int count, const void* input) {
    const auto* bytes = static_cast<const unsigned char*>(input);
    if (count < 1 || !bytes || !protocol_ || !protocol_->GetData())
        return 0;
    completeLongCount(count, bytes);
    unsigned char* data = protocol_->GetData();
    const int size = protocol_->GetDataSize();
    // At least one stream byte must fit beside the headers, or the loop below would make no
    // progress.
    const int room = size - 1 - STREAM_HEADER_SIZE - READ_SUBCOMMAND_SIZE;
    if (room < 1)
        return 0;
    int done = 0;
    // With a 100-byte area and nothing pending, 200 bytes go as 91, 91 and 18; the last 18 stay
    // pending.
    while (done < count) {
        if (position_ > 0 && position_ + count - done + READ_SUBCOMMAND_SIZE > size)
            send();
        if (position_ == 0) {
            data[0] = JTAG_REQUEST;
            data[1] = 0x00;
            data[2] = 0x00;
            data[3] = data[4] = 0;
            lengthAt_ = 3;
            position_ = 5;
        }
        const int chunk = std::min(count - done, size - READ_SUBCOMMAND_SIZE - position_);
        std::memcpy(data + position_, bytes + done, std::size_t(chunk));
        position_ += chunk;
        // The sub-command grows over several calls, so its little-endian length is read back and
        // raised.
        const int length = (data[lengthAt_] | data[lengthAt_ + 1] << 8) + chunk;
        data[lengthAt_] = static_cast<unsigned char>(length);
        data[lengthAt_ + 1] = static_cast<unsigned char>(length >> 8);
        done += chunk;
    }
    return count;
}

int QvtJtagLow::Read(int count, void* out) {
    auto* buffer = static_cast<unsigned char*>(out);
    if (!protocol_ || !protocol_->GetData())
        return 0;
    if (count <= 0) {
        if (position_ > 0)
            send();
        return 0;
    }
    if (count > protocol_->GetDataSize()) {
        // The reply could not land anywhere: the stream so far still goes out.
        Read(0, nullptr);
        return 0;
    }
    unsigned char* data = protocol_->GetData();
    if (position_ == 0)
        data[position_++] = JTAG_REQUEST;
    data[position_++] = 0x00;
    data[position_++] = 0x01;
    data[position_++] = static_cast<unsigned char>(count);
    data[position_++] = static_cast<unsigned char>(count >> 8);
    const int length = position_;
    // Cleared before the exchange, so a failed request is not sent again.
    position_ = 0;
    if (protocol_->TxRx(length, -count) != count || !buffer) {
        forgetScan();
        return 0;
    }
    std::memcpy(buffer, data, std::size_t(count));
    alignReply(buffer, count);
    return count;
}

int QvtJtagLow::Cnt1(int n) {
    return writeScanRecorded(n);
}

int QvtJtagLow::Scan(int mode) {
    return writeScanModeRecorded(mode);
}
