// The flash module's device operations over replies played from the fuzz bytes. The first byte picks the
// operation; then each answer is a control byte: 0xFF a full answer of the asked size filled with the
// next byte, 0xFE the bytes just sent echoed (the data bytes of a programming block), otherwise that
// many bytes of the input. When the input ends nothing more comes.

#include "core/OrvCom.h"
#include "tools/OrvFlashID/OrvFlashID.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class ReplyLink : public OrvCom {
public:
    ReplyLink(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int IsOpened() override { return 1; }
    int Reset() override { return 1; }
    int tx(int count, const unsigned char* bytes) override {
        sent_.assign(bytes, bytes + std::max(count, 0));
        return count;
    }
    int rx(int size, unsigned char* buffer) override { return answer(size, buffer); }
    int rxNoWait(int size, unsigned char* buffer) override { return answer(size, buffer); }

private:
    int answer(int size, unsigned char* buffer) {
        if (at_ >= size_ || size <= 0)
            return 0;
        const std::uint8_t control = data_[at_++];
        std::vector<std::uint8_t> reply;
        if (control == 0xFF) {
            reply.assign(std::size_t(size), at_ < size_ ? data_[at_++] : 0);
        } else if (control == 0xFE) {
            if (!sent_.empty() && sent_[0] == 0x09)
                for (std::size_t i = 1; i < sent_.size(); i += 2)
                    reply.push_back(sent_[i]);
            else
                reply = sent_;
        } else {
            const std::size_t n = std::min<std::size_t>(control, size_ - at_);
            reply.assign(data_ + at_, data_ + at_ + n);
            at_ += n;
        }
        const std::size_t n = std::min(reply.size(), std::size_t(size));
        if (n)
            std::memcpy(buffer, reply.data(), n);
        return int(n);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::vector<std::uint8_t> sent_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static orvflash::OrvFlashID flash;
    // Every run starts from the same image: 300 bytes of content, the rest erased.
    static const std::vector<std::uint8_t> fresh = [] {
        std::vector<std::uint8_t> image(orvflash::IMAGE_SIZE, 0xFF);
        for (std::size_t i = 0; i < 300; ++i)
            image[i] = std::uint8_t(i * 7);
        return image;
    }();
    if (!flash.IdArea()) {
        if (!flash.AllocImage())
            return 0;
        flash.setWait([](int) {});
    }
    flash.SetImage(fresh.data(), int(fresh.size()));
    ReplyLink link(data + 1, size - 1);
    int result = 0;
    switch (data[0] % 6) {
    case 0:
        result = flash.ReadMainArea(&link, 15);
        break;
    case 1:
        result = flash.ReadIdArea(&link, 15);
        break;
    case 2:
        result = flash.ProgramFlash(&link, 15, nullptr);
        break;
    case 3:
        result = flash.ProgramFlash(&link, 15, "hwfill0");
        break;
    case 4:
        result = flash.ProgramFlash(&link, 15, "hwnofix0");
        break;
    default:
        result = flash.ProgramIdArea(&link, 15);
        break;
    }
    if (!result && std::strlen(flash.LastError()) == 0)
        __builtin_trap(); // every failure says why
    (void)flash.FormatModelRecord();
    return 0;
}
