#pragma once
// A setup document over the 80186 debug-resource layer and the simulated emulator, with an evaluator
// for its ranges.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivExpr/KivEval.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "RecordProtocolStack/RSPServer186.h"

struct SetupDocRig {
    using Bytes = std::vector<std::uint8_t>;

    SetupDocRig() {
        server.setComm(&link);
        drm.rspGate().connect(&server);
        document.drmGate().connect(&drm);
        document.evalGate().connect(&eval);
    }
    ~SetupDocRig() {
        document.drmGate().disconnect();
        document.evalGate().disconnect();
        drm.rspGate().disconnect();
    }
    // The records of the opcodes the emulator received since the last call.
    std::vector<Bytes> received(std::initializer_list<std::uint8_t> opcodes) {
        std::vector<Bytes> found;
        for (Bytes& record : emulator.takeReceived())
            if (!record.empty() && std::find(opcodes.begin(), opcodes.end(), record[0]) != opcodes.end())
                found.push_back(std::move(record));
        return found;
    }

    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T1:RSPServer"};
    KivLoDrmI186 drm{"T1:KivLoDrm"};
    KivEval eval{"T1:KivEval"};
    KivSetupDoc document{"T1"};
};
