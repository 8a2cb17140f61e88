// What the JTAG controller answers the device test and the expert scan test: the EMU line samples, the
// identification and status word of the tested device, and the TDO data that the scan check searches for
// its pattern.

#include "JtagReplyScript.h"

#include "OrvJtag/JtagAccess.h"
#include "OrvJtag/JtagLowPacket.h"
#include "OrvJtag/UOrvJtag/JtagDeviceTest.h"
#include "OrvJtag/UOrvJtag/JtagScanTestRules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void noPause(int) {}

struct Owner : JtagAccessOwner {
    int ProbeKind() override { return 1; }
    const char* RunInitScript(const char*) override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReplyScript script(data, size);
    fuzz::ScriptedLink link(script);
    JtagLowPacket low(&link);
    JtagSharedState shared;
    Owner owner;
    JtagAccess access(&low, &shared, &owner, "");
    access.setPause(noPause);
    device_test::setPause(noPause);
    const int lengths[] = {4, 46};
    access.setGeometry(2, lengths);
    access.selectDevice(1);
    std::string log;
    device_test::run(
        &access, device_test::TestName, [&](const std::string& text) { log += text; }, [] {});

    const int bits = 1024;
    std::vector<uint8_t> written =
        scan_test::writeBuffer(scan_test::patternWords(scan_test::PatternItems, 0, false), bits);
    std::vector<uint8_t> read(std::size_t(scan_test::MaxScanBits / 8));
    int result = -1;
    for (int scan = 0; scan < 2; ++scan) {
        access.TransferDR(bits, written.data(), read.data());
        result = scan_test::checkScan(bits, written.data(), read.data(), result);
        int failed = 0;
        scan_test::passText(true, result, 1, scan + 1, failed);
    }
    device_test::setPause(nullptr);
    return 0;
}
