/*
 * Stores a module object's identity and offers no further interfaces by default; a derived class
 * overrides AcquireInterface to hand some out.
 */
#include "core/OrvInterface.h"

#include <cstring>

OrvInterface::OrvInterface(const char* interfaceName, int interfaceVersion, int version)
    : interfaceName_(interfaceName ? interfaceName : ""), interfaceVersion_(interfaceVersion),
      version_(version) {}

IOrvInterface* OrvInterface::AcquireInterface(const char*) {
    return nullptr;
}

void OrvInterface::ReleaseInterface(IOrvInterface*) {}

void OrvInterface::setInterface(const char* interfaceName, int interfaceVersion) {
    // Only the pointer is kept; null becomes an empty literal.
    interfaceName_ = interfaceName ? interfaceName : "";
    interfaceVersion_ = interfaceVersion;
}

void OrvInterface::setName(const char* name) {
    // At most 127 characters are taken, which leaves room for the terminator; null gives an empty
    // name.
    std::size_t length = name ? ::strnlen(name, NAME_SIZE - 1) : 0;
    if (length)
        std::memcpy(name_, name, length);
    name_[length] = '\0';
}
