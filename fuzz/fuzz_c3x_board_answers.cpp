// The 8990 bottoms against whatever a board answers: the card form and the host-callback form run a
// port open and a sequence of controller functions, every port read and ready wait answered from the
// input, with a clock that gives up a wait at once. The port-range setting's text comes first.

#include "C3xCardForm.h"
#include "C3xHostForm.h"

#include "platform/IoPorts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint16_t u16() { return std::uint16_t(u8() | u8() << 8); }
    std::uint32_t u32() { return std::uint32_t(u16() | std::uint32_t(u16()) << 16); }
};

Input* input = nullptr;

class AnsweringCard : public platform::IoPortBackend {
public:
    bool grant(const platform::IoPortRange&) override { return true; }
    // Once the input is used up the card answers ready, so that a long run of port accesses ends.
    std::uint16_t read16(std::uint16_t) override {
        return input->at < input->size ? input->u16() : std::uint16_t(0xFFFF);
    }
    void write16(std::uint16_t, std::uint16_t) override {}
};

int portWrite(std::uint16_t, std::uint16_t) {
    return 1;
}
std::uint16_t portRead(std::uint16_t) {
    return input->u16();
}
std::uint16_t wait(std::uint16_t, std::uint16_t, std::uint16_t, int) {
    return input->u8() & 1;
}
int scan13(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*) {
    return input->u8() & 1;
}
int scan12(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, const std::uint8_t*, std::uint8_t*) {
    return input->u8() & 1;
}
int scan10(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, const std::uint8_t*) {
    return input->u8() & 1;
}
int scan11(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*) {
    return input->u8() & 1;
}
int command6(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) {
    return input->u8() & 1;
}

const c3x::HostEntries ENTRIES = {portWrite, portRead, wait,     scan13,  scan12,
                                  scan10,    scan11,   command6, nullptr, nullptr};

void drive(C3xScForm& form, Input& in) {
    int handle = -1;
    if (form.PortOpen(0x240, &handle) != 0)
        return;
    std::uint16_t words[64] = {};
    C3xScanElement list[4] = {};
    for (int step = 0; step < 16 && in.at < in.size; ++step) {
        C3xScRequest r;
        const int number = in.u8() % 30;
        r.flags = in.u32();
        r.length = in.u16() % 128;
        r.source = in.u16();
        r.destination = in.u16();
        r.mask = in.u16();
        r.second = in.u16();
        r.sourceList = in.u16();
        r.destinationList = in.u16();
        r.sourceBit = in.u8();
        r.destinationBit = in.u8();
        r.index = in.u16();
        r.elementSize = in.u8() & 1 ? 4 : 2;
        if (number == 17) {
            for (auto& e : list)
                e = {in.u32(), in.u16() % 128u, in.u16(), in.u16()};
            r.length %= 5;
            r.host = list;
        } else {
            r.host = words;
            // Host buffers hold what the call moves: 64 words (or 32 wide ones).
            if (number >= 8 && number <= 10)
                r.length %= r.elementSize == 4 ? 32 : 64;
            if (number == 23 || number == 1)
                r.length %= 64 * 16 - 16;
        }
        form.SetPortOptions(0, in.u16(), in.u8() & 1);
        form.call(number, r);
    }
    form.PortClose(handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    input = &in;
    const std::size_t settingLength = in.u8() % 24;
    std::string setting;
    for (std::size_t i = 0; i < settingLength; ++i)
        setting.push_back(char(in.u8()));
    platform::parseIoPortRange(setting);

    static AnsweringCard card;
    platform::IoPorts::setBackend(&card);
    ::setenv(platform::IO_PORTS_SETTING, "0x200-0xAFF", 1);
    std::int64_t clock = 0;
    const auto fastClock = [&clock] { return clock += 600; };
    {
        C3xCardForm form;
        form.readyWait().seconds = fastClock;
        form.readyWait().spins = 2;
        drive(form, in);
    }
    {
        C3xHostForm form;
        form.setEntries(&ENTRIES);
        drive(form, in);
    }
    platform::IoPorts::setBackend(nullptr);
    input = nullptr;
    return 0;
}
