#pragma once
// A Strovik pod in front of a chain that holds the simulated VC33 alone, powered.

#include "StrovikFront.h"
#include "Vc33TapDevice.h"

#include "JtagController.h"

#include <memory>

struct Vc33Pod {
    sim::TapChain chain;
    sim::JtagController controller{chain};
    sim::StrovikFront front{controller};
    sim::Vc33TapDevice* vc33 = nullptr;
    Vc33Pod() {
        auto device = std::make_unique<sim::Vc33TapDevice>();
        vc33 = device.get();
        chain.add(std::move(device));
        controller.setTargetPower(true);
    }
};
