// AXE86 executables as outside input, as the converter takes them: every index the file gives stays
// within its table, and what the reader stored is finished, written and opened again.
#include "ConvertedDatabase.h"

#include "Filverto/axe86/Axe86Reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietKivDb();
    if (!Axe86Reader::check(data, size < 1024 ? size : 1024))
        return 0;
    Axe86Reader reader;
    reader.write(data, size);
    if (!reader.open())
        return 0;
    KivDbMk database("KivSymBase");
    database.createTables();
    database.addName("");
    if (!reader.scan(database, 0, 1))
        return 0;
    database.addName(reader.getFormatName());
    fuzz::finishAndReopen(database);
    return 0;
}
