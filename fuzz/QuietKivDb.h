#pragma once
// The database library reports damaged files to the program's log and broken rules to standard error;
// under fuzzing both are expected by the thousand and say nothing.

#include "KivDb/KivDbLog.h"

namespace fuzz {

inline void quietKivDb() {
    static const bool quiet = [] {
        setKivDbLogSink([](int, const char*, const char*, int) {});
        setKivDbAssertSink([](const char*, const char*, int) {});
        return true;
    }();
    (void)quiet;
}

} // namespace fuzz
