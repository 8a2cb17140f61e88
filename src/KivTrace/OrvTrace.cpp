/*
 * Keeps the host's pointer without owning it; reports an empty trace.
 */
#include "KivTrace/OrvTrace.h"

OrvTraceAccess* OrvTrace::DefineAccess(OrvTraceAccess* access) {
    access_ = access;
    return access;
}

std::uint32_t OrvTrace::Status(std::uint32_t* count) {
    // Null asks for the status alone.
    if (count)
        *count = 0;
    return 0;
}
