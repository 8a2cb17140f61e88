// AXE86 executables as outside input: every index the file gives stays within its table, whatever
// the scan's outcome.
#include "Filverto/KivDbMk.h"
#include "Filverto/axe86/Axe86Reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Axe86Reader::check(data, size < 1024 ? size : 1024))
        return 0;
    Axe86Reader reader;
    reader.write(data, size);
    if (!reader.open())
        return 0;
    KivDbMk database("KivSymBase");
    database.createTables();
    database.addName("");
    reader.scan(database, 0, 1);
    return 0;
}
