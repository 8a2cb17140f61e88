// OXF text as the converter reads it into a symbol database and finishes that database.
#include "Filverto/KivDbMk.h"
#include "Filverto/OxfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OxfReader reader;
    if (size > 0)
        reader.write(data, size);
    reader.seek(0, SEEK_SET);
    KivDbMk database("KivSymBase");
    database.createTables();
    database.addName("");
    if (reader.scan(database, 0, 1))
        database.finish(0);
    return 0;
}
