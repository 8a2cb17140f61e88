/*
 * Supplies the parts link objects share: bounded text copies, the stored error text and the two
 * callbacks. Derived links override tx and rx, and txrx joins them into one exchange.
 */
#include "core/OrvCom.h"

#include <cstdint>
#include <cstring>

namespace {

// Stands in for a missing log function, so logText can call logFun_ without a null test.
void silentLog(void*, int, const char*) {}

} // namespace

void copyBoundedText(char* buffer, std::size_t size, const char* text) {
    if (!buffer || size == 0)
        return;
    // Looks at no more than size - 1 characters, which leaves room for the NUL; null text gives an
    // empty string.
    std::size_t length = text ? ::strnlen(text, size - 1) : 0;
    if (length)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

OrvCom::OrvCom() : logFun_(silentLog) {
    setInterface(IORV_COM_NAME, IORV_COM_VERSION);
}

int OrvCom::txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) {
    if (tx(txCount, txBytes) != txCount)
        return -1;
    return rx(rxSize, rxBuffer);
}

void OrvCom::LastError(char* buffer) {
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, errorText_);
}

void OrvCom::SetLogFun(OrvLogFun function, void* context) {
    logContext_ = context;
    // The value 1 has always meant "no logging" to links, as null does.
    bool silent = !function || reinterpret_cast<std::uintptr_t>(function) == 1;
    logFun_ = silent ? silentLog : function;
}

void OrvCom::SetDataReadyCallback(OrvDataReadyFun function, void* context) {
    dataReadyFun_ = function;
    dataReadyContext_ = context;
}

void OrvCom::setErrorText(const char* text) {
    copyBoundedText(errorText_, sizeof errorText_, text);
}
