// A hardware-event setup file (".stp") as the 80186 target loads it, then applied to an in-process
// simulated emulator: a file either loads whole, and saves back to a setup that reads the same, or
// leaves the setup as it was.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivExpr/KivEval.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "RecordProtocolStack/RSPServer186.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The emulator's megabyte of memory is made once: what a setup does to it never reads back here.
    static sim::Ice186 emulator;
    static sim::Ice186Link link{emulator};
    RSPServer186 server{"F:RSPServer"};
    server.setComm(&link);
    KivLoDrmI186 drm{"F:KivLoDrm"};
    drm.rspGate().connect(&server);
    KivEval eval{"F:KivEval"};
    KivSetupDoc document{"F"};
    document.drmGate().connect(&drm);
    document.evalGate().connect(&eval);

    const KivSetupContent before = document.content();
    std::string error;
    if (!document.loadBytes(std::span<const std::uint8_t>(data, size), error)) {
        if (!(document.content() == before) || error.empty())
            __builtin_trap();
    } else {
        KivSetupContent again;
        if (!readSetupArchive(document.saveBytes(), again, error) || !(again == document.content()))
            __builtin_trap();
    }
    document.applySetup();

    document.drmGate().disconnect();
    document.evalGate().disconnect();
    drm.rspGate().disconnect();
    return 0;
}
