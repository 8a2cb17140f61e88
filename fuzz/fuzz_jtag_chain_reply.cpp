// What the emulator's JTAG controller answers the chain layer: the link check's status and echo
// bytes, the version and stored clock, status and pin bytes, TDO data of chunked scans, the chain
// check's pattern and the serial-wire acknowledge and identification.

#include "JtagReplyScript.h"

#include "OrvJtag/JtagAccess.h"
#include "OrvJtag/JtagLinkCheck.h"
#include "OrvJtag/JtagLowPacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void noPause(int) {}

struct Owner : JtagAccessOwner {
    int ProbeKind() override { return 5; }
    const char* RunInitScript(const char*) override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReplyScript script(data, size);
    fuzz::ScriptedLink link(script);
    JtagLinkCheck(&link, noPause);
    JtagLowPacket low(&link);
    JtagSharedState shared;
    Owner owner;
    JtagAccess access(&low, &shared, &owner, "");
    access.setPause(noPause);
    const int lengths[] = {4, 5, 6};
    access.setGeometry(3, lengths);
    access.Initialize();
    access.CheckScanPath();
    access.selectDevice(1);
    std::vector<unsigned char> buffer(2600);
    access.TransferIR(5, buffer.data(), buffer.data());
    access.ReadDR(100, buffer.data());
    access.RecirculateDR(70, buffer.data());
    unsigned char status[4];
    access.GetStatus(0x131, status);
    access.GetParam(10);
    access.SetClock(-1);
    access.SetClock(1);
    access.ReadDR(20000, buffer.data());
    access.ShiftDR(2500, 0);
    access.SetParam(11, 1);
    access.Initialize();
    access.CheckScanPath();
    access.Flush();
    return 0;
}
