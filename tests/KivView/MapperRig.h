#pragma once
// The memory mapper's model on the 80186 memory layer over the simulated emulator, whose mapper image
// shows what a write sent.

#include <cstdint>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLo/KivState.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivView/KivMapperModel.h"
#include "RecordProtocolStack/RSPServer186.h"

struct MapperRig {
    // The model a view holds, or the rig's own.
    explicit MapperRig(KivMapperModel* viewModel = nullptr)
        : model(viewModel != nullptr ? *viewModel : ownModel) {
        server.setComm(&link);
        memory.rspGate().connect(&server);
        memory.stateGate().connect(&state);
        model.dataSrcGate().connect(&memory);
    }
    ~MapperRig() {
        model.dataSrcGate().disconnect();
        memory.rspGate().disconnect();
        memory.stateGate().disconnect();
    }
    struct Run {
        std::uint32_t start;
        std::uint32_t blocks;
        std::uint8_t user;
        bool operator==(const Run&) const = default;
    };
    // The emulator's mapper as runs of blocks.
    std::vector<Run> runs() {
        const std::vector<std::uint8_t>& image = emulator.mapperImage();
        std::vector<Run> found;
        for (std::size_t i = 0; i < image[0] && 1 + 7 * (i + 1) <= image.size(); ++i) {
            const std::uint8_t* e = &image[1 + 7 * i];
            found.push_back({std::uint32_t(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3],
                             std::uint32_t(e[4] << 8 | e[5]), e[6]});
        }
        return found;
    }

    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T1:RSPServer"};
    KivState state{"T1:state"};
    KivLoMemoryI186 memory{"T1.mem", KivLoMemoryI186::ByMapping};
    KivMapperModel ownModel;
    KivMapperModel& model;
};
