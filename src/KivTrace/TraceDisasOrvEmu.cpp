/*
 * Ties each analyser to an access object of its own and passes the fetch condition on to it. The
 * 8-bit analyser uses a step and a fetch width of 1.
 */
#include "KivTrace/TraceDisasOrvEmu.h"

TraceDisasOrvEmu::TraceDisasOrvEmu(KivTraceCursorOrvEmu& cursor, IOrvTraceCallback* callback,
                                   std::uint32_t step, std::uint32_t fetchBytes)
    : access_(&cursor, callback, step, fetchBytes) {
    attach(&access_);
}

void TraceDisasOrvEmu::setFetchCondition(std::uint32_t byteOffset, std::uint32_t mask,
                                         std::uint32_t fetchBits, std::uint32_t operandBits) {
    access_.setFetchCondition(byteOffset, mask, fetchBits, operandBits);
}

TraceDisasOrvEmu8bit::TraceDisasOrvEmu8bit(KivTraceCursorOrvEmu& cursor, IOrvTraceCallback* callback)
    : access_(&cursor, callback, 1, 1) {
    // Done in the body because access_ is constructed after the base classes, and attach() calls
    // its capacity() at once.
    attach(&access_);
}

void TraceDisasOrvEmu8bit::setFetchCondition(std::uint32_t byteOffset, std::uint32_t mask,
                                             std::uint32_t fetchBits, std::uint32_t operandBits) {
    access_.setFetchCondition(byteOffset, mask, fetchBits, operandBits);
}
