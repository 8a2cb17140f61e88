// OXF text into the database maker, as the converter reads it: scanned, finished, written and opened
// again as the debugger would.

#include "FuzzSupport.h"
#include "QuietKivDb.h"

#include "Filverto/KivDbMk.h"
#include "Filverto/OxfReader.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietKivDb();

    KivDbMk database("KivSymBase");
    database.addName("");
    OxfReader reader;
    reader.write(data, size);
    reader.seek(0, SEEK_SET);
    if (!reader.scan(database, 0, 1))
        return 0;
    database.finish(0);
    const std::string path = fuzz::scratchFile("output.kdb");
    if (database.write(path) < 0)
        return 0;

    KivDb written;
    if (written.open(path, true) != 0)
        std::abort(); // the maker wrote a database it cannot open again
    std::ostringstream out;
    written.dump(out);
    return 0;
}
