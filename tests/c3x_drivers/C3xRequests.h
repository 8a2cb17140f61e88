#pragma once
// Requests to a C3x form's functions as the tests hand them: a block move, or flags with a length.

#include "C3xScRequest.h"

#include <cstdint>

namespace c3xrequest {

inline C3xScRequest move(std::uint32_t source, std::uint32_t destination, std::uint32_t length,
                         void* host = nullptr) {
    C3xScRequest r;
    r.source = source;
    r.destination = destination;
    r.length = length;
    r.host = host;
    return r;
}

inline C3xScRequest withFlags(std::uint32_t flags, std::uint32_t length = 0, void* host = nullptr,
                              std::uint16_t index = 0) {
    C3xScRequest r;
    r.flags = flags;
    r.length = length;
    r.host = host;
    r.index = index;
    return r;
}

} // namespace c3xrequest
