// A register-set file loaded, in each mode (load, update, compare), into a register window's model over a
// fixed register manager on flat memory.

#include <cstddef>
#include <cstdint>

#include "FuzzInputFile.h"
#include "SfrRig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("register-set");
    const char* path = input.write(data, size);
    if (path == nullptr)
        return 0;
    SfrRig rig("fuzz_register_set_file");
    const std::uint32_t rw = REG_READ | REG_WRITE;
    rig.add("CTRL", 0x10, 16, rw | REG_RESTORE);
    rig.add("STAT", 0x20, 8, REG_READ | REG_RESTORE);
    rig.add("REST", 0x24, 32, rw | REG_RESTORE);
    rig.add("INITREG", 0x28, 32, rw | REG_INIT, {}, 0x55);
    rig.add("FLT", 0x30, 32, rw | REG_DISP_FLOAT | REG_RESTORE);
    rig.add("DBL", 0x38, 64, rw | REG_DISP_FLOAT | REG_RESTORE);
    rig.add("DEMAND", 0x40, 32, REG_READ | REG_ONDEMAND);
    rig.add("WO", 0x44, 32, REG_WRITE | REG_RESTORE);
    for (int mode : {0, 1, 2})
        rig.model.loadRegisterSet(path, mode);
    return 0;
}
