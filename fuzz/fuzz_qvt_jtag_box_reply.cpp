// What the network box answers in framed requests: the firmware version and the reply bytes of the
// JTAG stream requests, of any length, through the emulator object and its stream object.

#include "JtagReplyScript.h"

#include "c3x_drivers/jtag_access/QvtEmulator.h"
#include "c3x_drivers/jtag_access/WiglerJtagAcc.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReplyScript script(data, size);
    fuzz::ScriptedLink link(script);
    fuzz::ScriptedProtocol protocol(script, &link);
    QvtEmulator emulator;
    emulator.setPause([](int) {});
    emulator.Open(&protocol);
    emulator.GetVersion();
    auto* low = static_cast<IOrvJtagLow*>(emulator.GetInterface("IOrvJtagLow"));
    if (!low)
        return 0;
    low->Begin();
    WiglerJtagAcc acc(low);
    unsigned char out[16] = {};
    while (!script.ended()) {
        acc.ReadDR(12, out);
        acc.ReadDR(100, out);
        acc.GetXPins();
        const unsigned char big[3000] = {};
        low->Write(int(sizeof big), big);
        low->Read(4000, out); // larger than any request can bring back
        emulator.GetVersion();
    }
    return 0;
}
