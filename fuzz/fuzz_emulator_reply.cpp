// What an emulator answers the connection search: the bytes are the whole reply stream of a link, read
// by the text record protocol, the record-protocol verification and the Strovik echo and module test.

#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/EmulatorKind.h"
#include "tools/Brevoc/RecordProtocol.h"

#include "core/OrvCom.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A link whose replies are the fuzz input, whatever was sent.
class ReplyLink final : public OrvCom {
public:
    ReplyLink(const char* name, const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        setName(name);
    }
    int Open() override { return 1; }
    int IsOpened() override { return 1; }
    int Reset() override { return 1; }
    int tx(int count, const unsigned char*) override { return count; }
    int rx(int size, unsigned char* buffer) override {
        int n = 0;
        while (n < size && at_ < size_)
            buffer[n++] = data_[at_++];
        return n;
    }
    int rxNoWait(int size, unsigned char* buffer) override { return rx(size, buffer); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brevoc::setConnectWait([](int) {});
    brevoc::connectState().cancelled = false;
    {
        ReplyLink link("SPORT", data, size);
        std::vector<std::uint8_t> answer;
        int n = brevoc::sendRecord(&link, {0xCD, 0x03}, answer);
        if (n > brevoc::MAX_RECORD_ANSWER || (n > 0 && answer.size() != static_cast<std::size_t>(n)))
            std::abort(); // more answer bytes than two hexadecimal digits can announce
    }
    {
        ReplyLink link("SPORT", data, size);
        auto wex = brevoc::makeEmulatorKind("WEX", nullptr);
        wex->verify(&link, 0);
        wex->verify(&link, 1);
    }
    {
        ReplyLink link("OrvComUSB", data, size);
        auto strovik = brevoc::makeEmulatorKind("Strovik", nullptr);
        strovik->verify(&link, 0);
    }
    return 0;
}
