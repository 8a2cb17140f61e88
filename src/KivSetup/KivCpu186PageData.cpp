/*
 * Keeps the values of the two processor pages and moves them between the settings, the CPU layer
 * and the target. For the clock page the constructor loads the settings, fill() replaces the clock
 * and power values with the CPU layer's, read() takes in the typed text and ok() writes everything
 * out. Outside access goes through a key on a gate, and a key that does not open skips just that
 * source or destination. The type page shares one flag with the clock page through a pointer.
 */
#include "KivCpu186PageData.h"

#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* SettingsObject = "CPU";
// The settings of the target's own configuration section.
constexpr int CurrentSection = 1;

enum : std::int32_t {
    SetClockSource = 0,
    GetClockSource = 1,
    SetPowerSource = 4,
    GetPowerSource = 5,
    SetClockFrequency = 13,
    GetClockFrequency = 14,
    SetPcbLocation = 20,
};

} // namespace

// The last entry, "8086" at index 5, clears the flag and the other five set it; with type still -1
// the flag is not touched.
void KivPropertyCpu186TypeData::setFlag() {
    if (pcbFlag_ != nullptr && type >= 0 && type < TypeCount)
        *pcbFlag_ = type == 5 ? 0 : 1;
}

bool KivPropertyCpu186TypeData::readType() {
    KivKey<KivTarget186> key{target};
    if (!key)
        return false;
    std::string text;
    key->getProperty("CpuType", text);
    // Only an exact match changes type and the flag; an unlisted name leaves both as they were.
    for (int i = 0; i < TypeCount; ++i)
        if (text == Types[i]) {
            type = i;
            setFlag();
            return true;
        }
    return false;
}

// The pointer is kept, so the flag must stay alive while it is bound. Null unbinds it.
void KivPropertyCpu186TypeData::setPcbFlag(std::int32_t* flag) {
    pcbFlag_ = flag;
    if (pcbFlag_ != nullptr)
        readType();
}

bool KivPropertyCpu186TypeData::activate() {
    return readType();
}

void KivPropertyCpu186TypeData::typeClicked(std::int32_t index) {
    type = index;
    modified = 1;
    setFlag();
}

void KivPropertyCpu186TypeData::ok() {
    if (KivKey<KivTarget186> key{target}; key && type >= 0 && type < TypeCount)
        key->setCpuType(Types[type]);
    modified = 0;
}

KivPropertyCpuI186Data::KivPropertyCpuI186Data() {
    if (KivKey<KivConfig> config{kivConfigGate}) {
        config->readInt(CurrentSection, SettingsObject, "CLOCK", clockSource);
        config->readInt(CurrentSection, SettingsObject, "POWER", powerSource);
        std::int32_t kHz = 0;
        // A stored 0 keeps the default of 20 MHz; 16384 becomes 16.384.
        if (config->readInt(CurrentSection, SettingsObject, "CLKFREQ", kHz) && kHz != 0)
            frequency = kHz / 1000.0;
        std::string pcb;
        if (config->readString(CurrentSection, SettingsObject, "PCB", pcb))
            pcbAddress = static_cast<std::uint32_t>(std::strtoul(pcb.c_str(), nullptr, 16));
        config->readInt(CurrentSection, SettingsObject, "PCBSPACE", pcbSpace);
    }
}

void KivPropertyCpuI186Data::fill() {
    if (KivKey<KivLoCpuI186> key{cpu}) {
        clockSource = key->control(GetClockSource, 0, 0, 0, 0);
        frequency = static_cast<std::uint32_t>(key->control(GetClockFrequency, 0, 0, 0, 0)) / 1000.0;
        powerSource = key->control(GetPowerSource, 0, 0, 0, 0);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04X", pcbAddress);
    pcbText = text;
}

std::string KivPropertyCpuI186Data::read(const std::string& frequencyText, const std::string& pcbTextIn) {
    char* end = nullptr;
    const double typed = std::strtod(frequencyText.c_str(), &end);
    while (end != nullptr && *end == ' ')
        ++end;
    // Trailing blanks pass, so "20 " is accepted and "20x" is not. The finite test has to come
    // before the range test, because NaN compares false with both limits and would get through.
    if (frequencyText.empty() || end == nullptr || *end != '\0' || !std::isfinite(typed))
        return NumberMessage;
    if (typed < 0.0 || typed > 100.0)
        return RangeMessage;
    // Members change only from here on, so a refused frequency leaves the old values.
    frequency = typed;
    pcbText = pcbTextIn;
    unsigned address = 0;
    if (std::sscanf(pcbText.c_str(), "%X", &address) == 1)
        pcbAddress = address;
    return {};
}

std::uint32_t KivPropertyCpuI186Data::frequencyKHz() const {
    // 16.384 MHz is 16383.999... kHz in binary: the last part of a millionth is the representation's.
    return static_cast<std::uint32_t>(std::floor(frequency * 1000.0 + 1e-6));
}

// Bit 31 tells memory from I/O space: 0xFF00 gives 0x8000FF00 in memory and 0x0000FF00 in I/O.
std::uint32_t KivPropertyCpuI186Data::pcbLocation() const {
    return (pcbSpace != 0 ? 0x80000000u : 0u) | pcbAddress;
}

void KivPropertyCpuI186Data::ok() {
    const std::uint32_t kHz = frequencyKHz();
    if (KivKey<KivLoCpuI186> key{cpu}) {
        // A source nobody chose is not sent: the CPU layer would take it for "external".
        if (clockSource >= 0)
            key->control(SetClockSource, static_cast<std::uint32_t>(clockSource), 0, 0, 0);
        key->control(SetClockFrequency, kHz, 0, 0, 0);
        if (powerSource >= 0)
            key->control(SetPowerSource, static_cast<std::uint32_t>(powerSource), 0, 0, 0);
        key->control(SetPcbLocation, pcbLocation(), 0, 0, 0);
    }
    if (KivKey<KivTarget> key{target}) {
        key->setPropertyUInt("CLKFREQ", kHz);
        key->setPropertyUInt("PCB", pcbLocation());
    }
    if (KivKey<KivConfig> config{kivConfigGate}) {
        char pcb[16];
        // The settings get the address without the space bit, as "0000FF00", because PCBSPACE
        // holds the space and the constructor reads the two apart.
        std::snprintf(pcb, sizeof pcb, "%08lX", static_cast<unsigned long>(pcbAddress));
        config->writeInt(CurrentSection, SettingsObject, "CLOCK", clockSource);
        config->writeInt(CurrentSection, SettingsObject, "POWER", powerSource);
        config->writeInt(CurrentSection, SettingsObject, "CLKFREQ", static_cast<std::int32_t>(kHz));
        config->writeString(CurrentSection, SettingsObject, "PCB", pcb);
        config->writeInt(CurrentSection, SettingsObject, "PCBSPACE", pcbSpace);
    }
    modified = 0;
}
