// The USB EEPROM library stand-in as the module the broker loads by file name: ("IOrvTessmark",
// "Tessmark"). Every object of the module shares one state, which the test drives through the exports
// below (declared for the test's side in TessmarkControl.h).

#include "TessmarkModel.h"
#include "modules/frame/OrvAPIBase.h"

#include <algorithm>
#include <cstring>

namespace {

sim::TessmarkState& moduleState() {
    static sim::TessmarkState state;
    return state;
}

class ModuleTessmark final : public sim::TessmarkModel {
public:
    ModuleTessmark() : sim::TessmarkModel(moduleState()) {}
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ModuleTessmark, IOrvTessmark>(record, IORV_TESSMARK_NAME, "Tessmark");
}

sim::TessmarkImage& imageOf(sim::TessmarkState& state, int which) {
    return which == 0 ? state.device : state.file;
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

#define TESSMARK_SIM_EXPORT extern "C" __attribute__((visibility("default")))

TESSMARK_SIM_EXPORT void tessmarkSimReset() {
    moduleState().reset();
}

TESSMARK_SIM_EXPORT void tessmarkSimVersions(int interfaceVersion, int version) {
    sim::TessmarkState& state = moduleState();
    std::lock_guard lock(state.mutex);
    state.interfaceVersion = interfaceVersion;
    state.version = version;
}

// `which`: 0 the device's EEPROM, 1 the image file.
TESSMARK_SIM_EXPORT void tessmarkSimSetImage(int which, const sim::TessmarkImage* image) {
    sim::TessmarkState& state = moduleState();
    std::lock_guard lock(state.mutex);
    if (image)
        imageOf(state, which) = *image;
}

TESSMARK_SIM_EXPORT void tessmarkSimGetImage(int which, sim::TessmarkImage* image) {
    sim::TessmarkState& state = moduleState();
    std::lock_guard lock(state.mutex);
    if (image)
        *image = imageOf(state, which);
}

// The operation fails from now on with `reason` as the library's last error; a null reason lets it
// succeed again.
TESSMARK_SIM_EXPORT void tessmarkSimFail(const char* operation, const char* reason) {
    sim::TessmarkState& state = moduleState();
    std::lock_guard lock(state.mutex);
    if (!operation)
        return;
    if (reason)
        state.failures[operation] = reason;
    else
        state.failures.erase(operation);
}

// The calls since the reset, one a line; the length of the whole text, of which what fits is copied.
TESSMARK_SIM_EXPORT int tessmarkSimCalls(char* buffer, int size) {
    sim::TessmarkState& state = moduleState();
    std::lock_guard lock(state.mutex);
    std::string text;
    for (const std::string& line : state.calls)
        text += line + "\n";
    if (buffer && size > 0) {
        const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<int>(text.size());
}

// How many times an image was written to the device since the reset.
TESSMARK_SIM_EXPORT int tessmarkSimProgrammed() {
    sim::TessmarkState& state = moduleState();
    std::lock_guard lock(state.mutex);
    return state.programmed;
}

// Objects made and not yet given back.
TESSMARK_SIM_EXPORT int tessmarkSimObjects() {
    sim::TessmarkState& state = moduleState();
    std::lock_guard lock(state.mutex);
    return state.objects;
}
