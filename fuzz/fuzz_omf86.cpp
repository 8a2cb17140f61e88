// OMF-86 objects as outside input, as the converter takes them: every read stays inside its record or,
// for type descriptions, inside the file, iterated data stays bounded whatever the repeat counts say,
// and what the reader stored is finished, written and opened again.
#include "ConvertedDatabase.h"

#include "Filverto/AddressTable.h"
#include "Filverto/omf86/Omf86Reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietKivDb();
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
    const bool scanned = reader.scan(database, 0, 1);
    database.addressTable = nullptr;
    if (!scanned)
        return 0;
    database.addName(reader.getFormatName());
    fuzz::finishAndReopen(database);
    return 0;
}
