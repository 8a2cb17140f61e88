#pragma once
// A Strovik pod in front of a chain that holds one simulated TMS320C3x, its pins wired to the target.

#include "C3xScanModel.h"
#include "StrovikPacketPod.h"

#include <memory>

struct C3xPod {
    sim::TapChain chain;
    sim::C3xTapDevice* device = nullptr;
    sim::StrovikPacketPod pod{chain};

    explicit C3xPod(int model = 4) {
        auto d = std::make_unique<sim::C3xTapDevice>(model);
        device = d.get();
        chain.add(std::move(d));
        pod.recirculate = true;
        pod.pinSource = [this] { return target().pinState(); };
        pod.onPins = [this](std::uint8_t value) { target().pins(value); };
        pod.onStep = [this] {
            if (!target().running)
                target().step();
        };
    }
    sim::C3xScanModel& target() { return device->model; }
};
