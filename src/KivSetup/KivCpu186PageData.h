#pragma once
// What the two processor pages of an 80186 in-circuit-emulator target edit, without their windows: the
// family member in the pod, and the clock, power and peripheral control block (PCB). Results go to the
// emulator through the CPU layer, to the target's properties and to the settings.

#include "KivLoI186/KivLoCpuI186.h"
#include "KivManager/KivTarget186.h"
#include "core/KivGate.h"

#include <cstdint>
#include <string>

class KivPropertyCpu186TypeData {
public:
    static constexpr const char* Types[] = {"PLAIN", "EA", "EB", "EC", "XL", "8086"};
    static constexpr int TypeCount = 6;

    // Remembers the clock page's PCB-controls flag and sets it from the target's type.
    void setPcbFlag(std::int32_t* flag);
    // Reads the target's type; true when it is one of the list (the buttons then show it).
    bool activate();
    void typeClicked(std::int32_t index);
    void ok();

    KivGate<KivTarget186> target{"KivPropertyCpuI186-kivTarget186"};
    std::int32_t type = -1;
    std::int32_t modified = 0;

private:
    bool readType();
    void setFlag();
    std::int32_t* pcbFlag_ = nullptr;
};

class KivPropertyCpuI186Data {
public:
    static constexpr const char* RangeMessage = "Please enter a number between 0.0 and 100.0.";
    static constexpr const char* NumberMessage = "Please enter a number.";

    // Loads the members from the settings.
    KivPropertyCpuI186Data();

    // What the controls show: the sources and the clock as the CPU layer has them.
    void fill();
    // The typed frequency and PCB address; an error text when the frequency is refused.
    std::string read(const std::string& frequencyText, const std::string& pcbText);
    void ok();

    std::uint32_t frequencyKHz() const;
    std::uint32_t pcbLocation() const;

    KivGate<KivLoCpuI186> cpu{"KivPropertyCpuI186-kivLoCpu"};
    KivGate<KivTarget> target{"KivPropertyCpuI186-kivTarget"};
    std::int32_t clockSource = -1;
    std::int32_t powerSource = -1;
    std::int32_t pcbSpace = 0;
    std::string pcbText;
    double frequency = 20.0;
    std::uint32_t pcbAddress = 0xFF00;
    std::int32_t pcbControls = 1;
    std::int32_t modified = 0;
};
