/*
 * Answers interface lookups with the attached link or the object itself, and keeps the caller's
 * buffer by pointer.
 */
#include "core/OrvProtocol.h"

#include <strings.h>

IOrvInterface* OrvProtocol::AcquireInterface(const char* interfaceName) {
    if (!interfaceName)
        return nullptr;
    if (::strcasecmp(interfaceName, IORV_COM_NAME) == 0)
        return link_;
    if (::strcasecmp(interfaceName, IORV_PROTOCOL_NAME) == 0)
        return this;
    return nullptr;
}

void OrvProtocol::SetBuffer(unsigned char* buffer, int size, int protocol) {
    buffer_ = buffer;
    // A null buffer or a negative size is stored as 0.
    bufferSize_ = buffer ? (size > 0 ? size : 0) : 0;
    protocolChoice_ = protocol;
}
