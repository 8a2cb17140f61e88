// What the JTAG controller answers the driver: scan replies of any length, status and version bytes,
// pin values and the status words of the box's registers, through the packet object (raw and
// aligned), the register object, the clock rule, the TAP-level scans, the memory client's access and
// the software controller.

#include "JtagReplyScript.h"

#include "c3x_drivers/jtag_access/JtagPinDriver.h"
#include "c3x_drivers/jtag_access/QvtEmulator.h"
#include "c3x_drivers/jtag_access/SetJtagClock.h"
#include "c3x_drivers/jtag_access/SoftJtagController.h"
#include "c3x_drivers/jtag_access/WiglerJtagAcc.h"
#include "c3x_drivers/jtag_access/WiglerJtagTri.h"
#include "c3x_drivers/jtag_access/WiglerPacketLow.h"
#include "c3x_drivers/jtag_access/WiglerRegisterLow.h"

#include <cstddef>
#include <cstdint>

namespace {

// Puts one controller through register scans, clock settings, raw requests and memory accesses. It
// knows the controller only as IOrvJtagLow, so the packet, register and software forms all get the
// same calls.
void scans(IOrvJtagLow& low) {
    WiglerJtagAcc acc(&low);
    unsigned char out[16] = {};
    acc.Initialize();
    acc.ReadDR(12, out);
    // A scan of 100 bits fills 13 bytes, the longest here; out must grow from its 16 bytes if a
    // longer one is added.
    acc.ReadDR(100, out);
    acc.TransferIR(8, out, out);
    acc.RecirculateDR(70, out);
    acc.GetXPins();
    acc.SetClock(0);
    acc.SetClock(100);
    SetJtagClock(&low, -1);
    SetJtagClock(&low, 25000);
    low.Cnt1(0x40 | 1);
    low.Write(1, out);
    low.Scan(JLOW_SCAN_GET_TDO);
    low.Read(16, out);
    low.Execute();

    WiglerJtagTri tri(&low);
    tri.SetParam(2, 0);
    tri.SetParam(3, 1);
    tri.SetParam(4, 0x81);
    tri.Start(0, 0);
    std::uint32_t value = 0;
    tri.ReadMem(0x101, &value, 1);
    // The same read is repeated after parameter 6 changes, so the replies are taken under both
    // settings.
    tri.SetParam(6, 16);
    tri.ReadMem(0x101, &value, 1);
    tri.ReadBlock(0, 4, out);
    tri.WriteBlock(0, 2, out);
    tri.GetError();
    // The call is static, so what it clears outlives tri and could otherwise carry over into the
    // next road or input.
    WiglerJtagTri::resetProcessTable();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Roads 0 and 1 use the packet object with its flag false and true, road 2 the register
    // object, road 3 the software controller on top of a packet object.
    for (int road = 0; road < 4; ++road) {
        // A new script for each road lets every controller read the input from its first byte. The
        // objects below refer to earlier ones, so the order of declaration also makes them go away
        // before what they use.
        fuzz::ReplyScript script(data, size);
        fuzz::ScriptedLink link(script);
        fuzz::ScriptedProtocol protocol(script, &link);
        QvtEmulator emulator;
        // Set before Open, so that a wait during opening costs no time either.
        emulator.setPause([](int) {});
        emulator.Open(&protocol);
        if (road < 2) {
            WiglerPacketLow low(road == 1);
            low.Attach(&emulator);
            scans(low);
        } else if (road == 2) {
            WiglerRegisterLow low;
            low.Attach(&emulator);
            scans(low);
        } else {
            WiglerPacketLow low(true);
            low.Attach(&emulator);
            JtagPinDriver pins;
            // The layers are linked from the bottom up: the pin driver works through the packet
            // object, and the software controller through the pin driver.
            pins.LinkAttach("JtagLow", &low);
            SoftJtagController soft;
            soft.LinkAttach("JtagPins", &pins);
            // These bytes are the same for every input; only the replies vary. The scans below
            // then start from whatever state the stream left in the controller.
            const unsigned char stream[] = {0x3F, 0x50, 0x71, 0x8C, 0x07, 0x10, 0x11, 0x13, 0x18, 0x01, 0x19,
                                            0x85, 0x14, 0x1B, 0xC5, 0x1A, 0x47, 0xC1, 0x02, 0x0B, 0x10};
            soft.Write(int(sizeof stream), stream);
            unsigned char out[64];
            soft.Read(int(sizeof out), out);
            scans(soft);
        }
    }
    return 0;
}
