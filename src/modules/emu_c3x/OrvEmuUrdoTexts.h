#pragma once
// How the C3x emulator object's files compare, copy out and read the texts of parameters and commands.

#include "core/OrvCom.h"
#include "interfaces/IOrvInterface.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace emu_urdo {

inline bool equalNoCase(const char* a, const char* b) {
    return a && b && strcasecmp(a, b) == 0;
}

inline void copyOut(char* buffer, const std::string& value) {
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value.c_str());
}

inline bool parseDecimal(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return end != text && errno == 0;
}

} // namespace emu_urdo
