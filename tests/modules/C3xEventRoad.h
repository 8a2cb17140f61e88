#pragma once
// An emulator object connected to a simulated target through the bridge, with the escapes the event
// tests read. One per test scope: a second emulator object in the process would share its link.

#include "UrdoBridge.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"

#include <gtest/gtest.h>

#include <string>

struct C3xEventRoad {
    C3xEventRoad(sim::C3xTarget::Kind kind, const char* processor) : target(kind), bridge(target, processor) {
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        EXPECT_EQ(emu.KivConnect(&bridge, 0, nullptr, error), ORV_EMU_OK);
        EXPECT_EQ(emu.KivInit(nullptr), ORV_EMU_OK);
        std::uint8_t status = 0;
        emu.CpuStatus(&status);
    }
    std::string errorText() {
        const std::uint8_t escape[] = {9, 4};
        std::uint16_t size = 0;
        char text[256] = {};
        EXPECT_EQ(emu.KivEscape(2, escape, &size, reinterpret_cast<std::uint8_t*>(text)), ORV_EMU_OK);
        return text;
    }
    // Escape 9/3 for one item; the text, or the escape's failure as "#code".
    std::string query(std::uint16_t item, std::uint16_t room = 256) {
        const std::uint8_t escape[] = {9, 3, std::uint8_t(item), std::uint8_t(item >> 8)};
        char text[256] = "untouched";
        std::uint16_t size = room;
        const std::uint32_t code = emu.KivEscape(4, escape, &size, reinterpret_cast<std::uint8_t*>(text));
        if (code != ORV_EMU_OK)
            return "#" + std::to_string(code);
        EXPECT_EQ(size, std::string(text).size() + 1);
        return text;
    }
    sim::C3xTarget target;
    sim::UrdoBridge bridge;
    OrvEmuUrdo emu;
};
