#pragma once
// One emulator kind being tried: its name as the choices write it, what its verification found, the
// caller's protocol for the kinds that speak through one, and how the kind is verified and searched.

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvProtocol.h"

#include <memory>
#include <string>
#include <vector>

namespace brevoc {

class EmulatorKind {
public:
    enum class Search { Ports, Fallback, Network };

    EmulatorKind(std::string kindName, IOrvProtocol* kindProtocol)
        : name(std::move(kindName)), protocol(kindProtocol) {}
    virtual ~EmulatorKind() = default;

    // Stage 0: the check right after opening; stage 1: the communication test. True when passed.
    virtual bool verify(IOrvCom* link, int stage) = 0;
    virtual Search search() const { return Search::Ports; }
    // The transfer modes tried on a parallel port.
    virtual std::vector<std::string> parallelModes() const { return {"AUTO", "EPP", "STD"}; }

    std::string name;
    int firmwareVersion = 0;
    int serialNumber = 0;
    IOrvProtocol* protocol;
    OrvLockHandle lock = nullptr;
};

// By name, without regard to case: Strovik, RLink, SB-USB2, and the record-protocol kinds for any other
// name, which get no protocol.
std::unique_ptr<EmulatorKind> makeEmulatorKind(const std::string& name, IOrvProtocol* protocol);

// The echo and module test of the Strovik line; its parts are exposed for their tests.
bool strovikEchoAndModuleTest(EmulatorKind& kind, IOrvCom* link);
// Record-protocol verification (stage 0) and communication test (stage 1).
bool recordVerify(EmulatorKind& kind, IOrvCom* link);
bool recordCommunicationTest(EmulatorKind& kind, IOrvCom* link);

} // namespace brevoc
