// The flash programmer stand-in as the module the broker loads: ("IOrvFlash", "OrvFlashDll"). Every
// object of the module shares one state, which the test drives through the exports below; or, in a
// program of its own, through a folder named by KIV_FLASH_SIM: its file "setup" gives the device types,
// features and faults, one a line,
//
//     type ROAD 0x0 16 0x100 0          name, default address, then {count, size, offset} per entry
//     fault Program 1 sector write failed   operation, good calls before it, the text
//     feature ReadBlock 0
//
// and after every call that changes the flash the stand-in writes "<type>.flash" (the device's bytes)
// and "calls" (every call so far, one a line) beside it.

#include "FlashProgrammerSim.h"
#include "modules/frame/OrvAPIBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

void readSetup(FlashProgrammerState& state, const std::string& folder) {
    std::ifstream in(folder + "/setup");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what, name;
        words >> what >> name;
        if (what == "type") {
            std::string address;
            words >> address;
            std::vector<FlashGeometryEntry> geometry;
            for (std::string count, size, offset; words >> count >> size >> offset;)
                geometry.push_back({std::uint32_t(std::stoul(count, nullptr, 0)),
                                    std::uint32_t(std::stoul(size, nullptr, 0)),
                                    std::uint32_t(std::stoul(offset, nullptr, 0))});
            state.defineType(name, std::uint32_t(std::stoul(address, nullptr, 0)), std::move(geometry));
        } else if (what == "fault") {
            int after = 0;
            words >> after;
            std::string text;
            std::getline(words >> std::ws, text);
            state.setFault(name, text, after);
        } else if (what == "feature") {
            int on = 1;
            words >> on;
            state.setFeature(name, on != 0);
        }
    }
}

// The folder of a stand-in in a program of its own, empty in a test's process.
const std::string& simFolder() {
    static const std::string folder = [] {
        const char* named = std::getenv("KIV_FLASH_SIM");
        return std::string(named != nullptr ? named : "");
    }();
    return folder;
}

void saveState(FlashProgrammerState& state) {
    if (simFolder().empty())
        return;
    std::lock_guard lock(state.mutex);
    for (const auto& [name, device] : state.types)
        std::ofstream(simFolder() + "/" + name + ".flash", std::ios::binary)
            .write(reinterpret_cast<const char*>(device.bytes.data()), std::streamsize(device.bytes.size()));
    std::ofstream calls(simFolder() + "/calls");
    for (const std::string& call : state.calls)
        calls << call << "\n";
}

FlashProgrammerState& moduleState() {
    static FlashProgrammerState state;
    static const bool setUp = [] {
        if (!simFolder().empty()) {
            readSetup(state, simFolder());
            saveState(state);
        }
        return true;
    }();
    (void)setUp;
    return state;
}

void saveState() {
    saveState(moduleState());
}

class ModuleFlashDll : public OrvFlashDll {
public:
    ModuleFlashDll() : OrvFlashDll(moduleState()) {}
    const char* Program(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override {
        const char* result = OrvFlashDll::Program(address, length, data);
        saveState();
        return result;
    }
    const char* Erase(std::uint32_t address, std::uint32_t length) override {
        const char* result = OrvFlashDll::Erase(address, length);
        saveState();
        return result;
    }
    void End() override {
        OrvFlashDll::End();
        saveState();
    }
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
