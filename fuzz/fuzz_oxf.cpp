// OXF text into the database maker, as the converter reads it: scanned, finished, written and opened
// again as the debugger would.

#include "ConvertedDatabase.h"

#include "Filverto/OxfReader.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietKivDb();

    KivDbMk database("KivSymBase");
    database.addName("");
    OxfReader reader;
    reader.write(data, size);
    reader.seek(0, SEEK_SET);
    if (!reader.scan(database, 0, 1))
        return 0;
    fuzz::finishAndReopen(database);
    return 0;
}
