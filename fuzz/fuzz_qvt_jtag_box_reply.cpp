// What the network box answers in framed requests: the firmware version and the reply bytes of the
// JTAG stream requests, of the access operations, the configuration images and the option text, of any
// length, through the emulator object, its stream object and its access objects.

#include "JtagReplyScript.h"

#include "c3x_drivers/jtag_access/IOrvJtagTri.h"
#include "c3x_drivers/jtag_access/QvtEmuConf.h"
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
    auto* conf = static_cast<QvtEmuConf*>(emulator.GetInterface("IEmuConf"));
    conf->SerialNumber();
    for (int board = 0; board < 3; ++board)
        for (int property = 0; property < 3; ++property)
            conf->PropertyValue(board, property);
    for (int option = 0; option <= conf->OptionCount(); ++option) {
        conf->OptionName(option);
        conf->OptionValue(option);
    }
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
        for (const char* name : {"IOrvJtagAcc", "IOrvJtagAccARM"}) {
            auto* box = static_cast<IOrvJtagAcc*>(emulator.GetInterface(name));
            box->SetScanOptions(0x10);
            box->WriteDR(33, out);
            box->ReadDR(100, out);
            box->SetClock(1000);
            box->GetXPins();
        }
        auto* tri = static_cast<IOrvJtagTri*>(emulator.GetInterface("IOrvJtagTri"));
        std::uint32_t value = 0;
        tri->ReadMem(0, &value, 4);
        tri->SetParam(6, 16);
        tri->ReadBlock(0, 8, out);
        tri->CheckBypass(8, 0xAA, &value);
        tri->GetError();
    }
    return 0;
}
