// Settings files come from the user's disk: reading and editing any text must stay in bounds and keep
// the file readable afterwards.
#include "FuzzInputFile.h"
#include "OrvJtag/IniConfigFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("kiv-fuzz-ini");
    const char* path = input.write(data, size);
    if (!path)
        return 0;
    IniConfigFile ini;
    if (!ini.Open(path, 0))
        return 0;
    char buffer[600];
    int flag = 0;
    unsigned number = 0;
    // Names taken from the input reach sections and keys that the input itself holds.
    const char* names[] = {"A", "Settings", "DB_JEDEC", "File_1", ""};
    for (const char* section : names) {
        if (!ini.SelectSection(section))
            continue;
        for (int i = 0; ini.GetKeyName(i, buffer, sizeof buffer, 0) && i < 64; ++i) {
            char value[600];
            ini.GetString(buffer, value, sizeof value);
            ini.GetBool(buffer, &flag);
            ini.ScanValue(buffer, "%u", &number);
        }
    }
    ini.WriteKeyIn("A", "File_1", "x.def", 0);
    ini.WriteKeyIn("A", "File_1", "a much longer value than before, rewritten", 0);
    ini.DeleteKey("File_1");
    ini.DeleteSection("Settings");
    ini.SetPosition(0);
    while (ini.ReadLine(buffer, sizeof buffer, 1))
        ;
    return 0;
}
