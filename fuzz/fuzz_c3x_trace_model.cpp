// The trace model over whatever the trace board answers: its formats, status words, time-stamp records,
// sample chunks and search results, then visible samples read and searched from where the caller says.
// The input is a head (firmware version flag, two hidden-sample counts, a first sample, a count and a
// match number) and then the board's replies in order, each a 16-bit length and its bytes (length 0xFFFF:
// no reply). The emulator's own requests (version, configuration image) are answered by a sound board.

#include "core/OrvProtocol.h"
#include "modules/emu_c3x/ConfImage.h"
#include "modules/emu_c3x/OrvTraceQVT.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> boardImage() {
    const std::string entry = std::string("TrModel:S") + "QVTTRC" + '\0';
    std::vector<std::uint8_t> image(6);
    image[4] = std::uint8_t(entry.size());
    image.insert(image.end(), entry.begin(), entry.end());
    const std::uint32_t crc = crc32Of(image.data() + 4, entry.size() + 2);
    for (int i = 0; i < 4; ++i)
        image[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    return image;
}

class ScriptedBoard : public OrvProtocol {
public:
    ScriptedBoard(const std::uint8_t* script, std::size_t size, std::uint16_t version)
        : OrvProtocol("Scripted", 100), at_(script), end_(script + size), version_(version) {}
    int Attach(IOrvCom*) override { return 1; }
    unsigned char* GetData() override { return data_; }
    int GetDataSize() override { return int(sizeof data_); }
    int Tx(int) override { return -1; }
    int Rx(int) override { return -1; }
    int TxRx(int length, int) override {
        if (length < 1)
            return -1;
        switch (data_[0]) {
        case 0xCC:
            data_[0] = std::uint8_t(version_), data_[1] = std::uint8_t(version_ >> 8);
            return 2;
        case 0xE3:
            data_[0] = 1;
            return 1;
        case 0xE2:
            data_[0] = std::uint8_t(image_.size()), data_[1] = data_[2] = data_[3] = 0;
            return 4;
        case 0xE0:
            std::memcpy(data_, image_.data(), image_.size());
            return int(image_.size());
        }
        if (end_ - at_ < 2)
            return -1;
        const std::size_t n = std::size_t(at_[0] | at_[1] << 8);
        at_ += 2;
        if (n == 0xFFFF)
            return -1;
        const std::size_t taken = std::min({n, std::size_t(end_ - at_), sizeof data_});
        std::memcpy(data_, at_, taken);
        at_ += taken;
        return int(taken);
    }
    OrvLockHandle LockCreate() override { return nullptr; }
    void LockDestroy(OrvLockHandle) override {}
    int LockWait(OrvLockHandle, int) override { return 1; }
    void LockRelease(OrvLockHandle) override {}

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint16_t version_;
    std::vector<std::uint8_t> image_ = boardImage();
    unsigned char data_[2100] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t HEAD = 13;
    if (size < HEAD)
        return 0;
    ScriptedBoard board(data + HEAD, size - HEAD, data[0] & 1 ? 31 : 30);
    OrvTraceQVT model;
    model.SetProtocol(&board);
    if (!model.Init())
        return 0;
    std::uint8_t skips[9] = {4};
    std::memcpy(skips + 1, data + 1, 8);
    model.TraceEscape(8, 0, skips);
    std::uint8_t binary[3] = {6, std::uint8_t(data[0] >> 1 & 1), 0};
    model.TraceEscape(2, 0, binary);
    std::uint32_t count = 0;
    model.Status(&count);

    const std::uint32_t from = std::uint32_t(data[9] | data[10] << 8);
    const std::uint16_t wanted = data[11];
    // Exactly what the caller gives, so that a sample widened beyond it is caught.
    const std::size_t bytes = std::size_t(wanted) * model.Size();
    auto* samples = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 1)));
    const std::uint16_t got = model.GetSamples(from, wanted, samples);
    std::free(samples);
    if (got > wanted)
        std::abort();
    model.FindPrev(from, data[12]);
    model.FindNext(from, data[12]);
    return 0;
}
