#pragma once
// What the converter does with a database a reader filled: finish it, write it, and the debugger opens
// it again.

#include "FuzzSupport.h"
#include "QuietKivDb.h"

#include "Filverto/KivDbMk.h"
#include "KivDb/KivDb.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace fuzz {

inline void finishAndReopen(KivDbMk& database) {
    database.finish(0);
    const std::string path = scratchFile("output.kdb");
    if (database.write(path) < 0)
        return;
    KivDb written;
    if (written.open(path, true) != 0)
        std::abort(); // the maker wrote a database it cannot open again
    std::ostringstream out;
    written.dump(out);
}

} // namespace fuzz
