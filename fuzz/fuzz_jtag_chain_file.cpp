// Chain files come from the user's disk or an inline text: any bytes must be read within bounds, in
// both forms and with both device tables.
#include "FuzzInputFile.h"
#include "OrvJtag/JtagChainFile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("kiv-fuzz-chain");
    JtagChainFile module(JtagChainFile::configModuleTypes(), JtagChainFile::ConfigModuleLimit);
    JtagChainFile main(JtagChainFile::mainProgramTypes(), JtagChainFile::MainProgramLimit);
    if (const char* path = input.write(data, size)) {
        module.load(path);
        main.load(path);
    }
    // The inline form ends at the first NUL, as a text handed over by a caller would.
    std::string text = "!" + std::string(reinterpret_cast<const char*>(data), size);
    module.load(text.c_str());
    main.load(text.c_str());
    for (JtagChainFile* chain : {&module, &main}) {
        for (int i = 0; i < chain->getDeviceCount(); ++i) {
            std::string name, description, type;
            int32_t ir = 0;
            chain->getDevice(i, &name, &description, &type, &ir);
        }
        chain->getProperty("TITLE");
        chain->getProperty("JTAGINIT");
        // What a full table left out is counted, never taken in.
        if (chain->getLeftOut() > 0 && chain->leftOutText().empty())
            __builtin_trap();
    }
    return 0;
}
