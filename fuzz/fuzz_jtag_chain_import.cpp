// A chain file chosen by the user is checked, read into a configuration and written out again: any
// bytes must leave a database that can still be read and saved.
#include "FuzzInputFile.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/JtagConfigFiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("kiv-fuzz-chain-import");
    static FuzzInputFile output("kiv-fuzz-chain-export");
    const char* path = input.write(data, size);
    if (!path)
        return 0;
    OrvJtagCfg cfg;
    JtagCfgRecord* record = cfg.GetRecord(cfg.NewConfiguration(-1, nullptr, "Fuzz"), "JTAG", 0);
    jtag_files::importChainFile(path, nullptr, nullptr);
    if (jtag_files::importChainFile(path, &cfg, record).empty()) {
        // What was read is written back as the user would save it.
        if (const char* out = output.write(data, 0))
            jtag_files::exportChainFile(out, &cfg, record);
    }
    cfg.DescribeConfiguration("Fuzz");
    return 0;
}
