// The flash programmer stand-in as the module the broker loads: ("IOrvFlash", "OrvFlashDll"). Every
// object of the module shares one state, which the test drives through the exports below.

#include "FlashProgrammerSim.h"
#include "modules/frame/OrvAPIBase.h"

#include <algorithm>
#include <cstring>

namespace {

FlashProgrammerState& moduleState() {
    static FlashProgrammerState state;
    return state;
}

class ModuleFlashDll : public OrvFlashDll {
public:
    ModuleFlashDll() : OrvFlashDll(moduleState()) {}
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ModuleFlashDll, IOrvFlash>(record, IORV_FLASH_NAME, ORV_FLASH_CLASS);
}

int copyText(const std::string& text, char* buffer, int size) {
    if (buffer != nullptr && size > 0) {
        const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<int>(text.size());
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

#define FLASH_SIM_EXPORT extern "C" __attribute__((visibility("default")))

// A device type: `entries` holds `count` triples {sector count, sector size, offset from the start}.
FLASH_SIM_EXPORT void flashSimDefineType(const char* name, std::uint32_t defaultAddress,
                                         const std::uint32_t* entries, int count) {
    std::vector<FlashGeometryEntry> geometry;
    for (int i = 0; i < count; ++i)
        geometry.push_back({entries[3 * i], entries[3 * i + 1], entries[3 * i + 2]});
    moduleState().defineType(name, defaultAddress, std::move(geometry));
}

FLASH_SIM_EXPORT void flashSimFeature(const char* name, int on) {
    moduleState().setFeature(name, on != 0);
}

FLASH_SIM_EXPORT void flashSimFault(const char* operation, const char* text, int after) {
    moduleState().setFault(operation, text, after);
}

// The flash bytes of a type; 0 for an unknown type.
FLASH_SIM_EXPORT int flashSimFlash(const char* type, std::uint32_t address, std::uint32_t length,
                                   std::uint8_t* buffer) {
    const std::vector<std::uint8_t> bytes = moduleState().flash(type, address, length);
    if (bytes.empty())
        return 0;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return 1;
}

// The record since the last call, one call a line, and an empty record; the length of the whole text,
// of which what fits is copied. The record is taken only when the buffer held it.
FLASH_SIM_EXPORT int flashSimCalls(char* buffer, int size) {
    FlashProgrammerState& state = moduleState();
    std::lock_guard lock(state.mutex);
    std::string text;
    for (const std::string& line : state.calls)
        text += line + "\n";
    if (buffer != nullptr && size > static_cast<int>(text.size()))
        state.calls.clear();
    return copyText(text, buffer, size);
}

FLASH_SIM_EXPORT void flashSimClear() {
    moduleState().clearSession();
}
