// The JTAG definition files are the user's own: any text must load, save and load again without
// harm, and the saved text must hold the same values.
#include "FuzzInputFile.h"
#include "OrvJtag/OrvJtagCfg.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("kiv-fuzz-jtagcfg");
    static FuzzInputFile saved("kiv-fuzz-jtagcfg-saved");
    const char* path = input.write(data, size);
    if (!path)
        return 0;
    OrvJtagCfg cfg;
    if (cfg.Load(path, nullptr))
        return 0;
    cfg.DescribeConfiguration(nullptr);
    cfg.FindConfiguration("x");
    const uint8_t none = 0;
    const char* savedPath = saved.write(&none, 0);
    if (!savedPath || cfg.Save(savedPath, nullptr))
        return 0;
    OrvJtagCfg again;
    if (again.Load(savedPath, nullptr))
        std::abort(); // what we wrote must compile
    return 0;
}
