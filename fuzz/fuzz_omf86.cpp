// OMF-86 objects as outside input: every read stays inside its record or, for type descriptions,
// inside the file, and iterated data stays bounded whatever the repeat counts say.
#include "Filverto/AddressTable.h"
#include "Filverto/KivDbMk.h"
#include "Filverto/omf86/Omf86Reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Omf86Reader::check(data, size < 1024 ? size : 1024))
        return 0;
    Omf86Reader reader;
    reader.setSourceExtension("c");
    reader.write(data, size);
    if (!reader.open())
        return 0;
    KivDbMk database("KivSymBase");
    database.createTables();
    database.addName("");
    AddressTable addresses;
    database.addressTable = &addresses;
    reader.scan(database, 0, 1);
    database.addressTable = nullptr;
    return 0;
}
