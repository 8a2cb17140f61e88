#include "C3xFormScanPath.h"

#include <vector>

int C3xFormScanPath::call(int function, C3xScRequest& request) {
    request.port = port_;
    return sc_.dispatch ? sc_.dispatch(function, request) : -111;
}

int C3xFormScanPath::open(std::uint16_t port, std::uint32_t& handle) {
    if (!sc_.portOpen)
        return -111;
    int index = 0;
    const int rc = sc_.portOpen(port, &index);
    handle = std::uint32_t(index);
    port_ = std::uint16_t(index);
    return rc;
}

int C3xFormScanPath::close(std::uint32_t handle) {
    return sc_.portClose ? sc_.portClose(int(handle)) : -101;
}

int C3xFormScanPath::allocate(std::uint32_t words, std::uint32_t& base) {
    C3xScRequest r;
    r.length = words;
    r.host = &base;
    return call(C3XFN_MALLOC, r);
}

int C3xFormScanPath::scan(bool instruction, bool capture, std::uint32_t bits, std::uint32_t address,
                          int endState) {
    C3xScRequest r;
    r.flags = (capture ? C3XFORM_RECEIVE : C3XFORM_SEND) + std::uint32_t(endState) + (instruction ? 8u : 0u);
    r.length = bits;
    (capture ? r.destination : r.source) = address;
    return call(C3XFN_SCAN, r);
}

int C3xFormScanPath::execute(int kind, std::uint32_t length, int endState) {
    C3xScRequest r;
    r.flags = std::uint32_t(kind) << 16 | 8u | std::uint32_t(endState);
    r.length = length;
    return call(C3XFN_EXECUTE, r);
}

int C3xFormScanPath::setState(int state) {
    C3xScRequest r;
    r.flags = 0x10000u + std::uint32_t(state);
    return call(C3XFN_STATE, r);
}

int C3xFormScanPath::readState(int state, std::uint16_t& observed) {
    C3xScRequest r;
    r.flags = 0x30000u + std::uint32_t(state);
    r.host = &observed;
    return call(C3XFN_STATE, r);
}

int C3xFormScanPath::status(std::uint16_t& word) {
    C3xScRequest r;
    r.host = &word;
    if (const int rc = call(C3XFN_STATUS, r); rc != 0)
        return rc;
    // A test bus left in Test-Logic-Reset means the target came out of a reset.
    std::uint16_t state = 0;
    C3xScRequest s;
    s.flags = 0x20000u;
    s.host = &state;
    if (const int rc = call(C3XFN_STATE, s); rc != 0)
        return rc;
    if (state == 0)
        word = std::uint16_t(word | 4);
    return 0;
}

int C3xFormScanPath::stop() {
    C3xScRequest r;
    r.flags = 1;
    return call(C3XFN_MODIFY, r);
}

int C3xFormScanPath::resetController() {
    C3xScRequest r;
    r.flags = 3;
    if (const int rc = call(C3XFN_RESET, r); rc != 0)
        return rc;
    return sc_.portSetup ? sc_.portSetup(9) : 0;
}

int C3xFormScanPath::readCounter(std::uint32_t& raw) {
    std::uint16_t half[2] = {};
    for (int i = 0; i < 2; ++i) {
        C3xScRequest r;
        r.index = std::uint16_t(1032 + 2 * i);
        r.host = &half[i];
        if (const int rc = call(C3XFN_REGREAD, r); rc != 0)
            return rc;
    }
    raw = std::uint32_t(half[1]) << 16 | half[0];
    return 0;
}

int C3xFormScanPath::enableEvents() {
    C3xScRequest r;
    r.index = 0;
    r.flags = 34;
    return call(C3XFN_EVTENBL, r);
}

int C3xFormScanPath::readRevision(std::uint16_t& revision) {
    C3xScRequest r;
    r.host = &revision;
    return call(C3XFN_REVISION, r);
}

int C3xFormScanPath::translate(std::uint32_t count, std::uint32_t from, std::uint32_t to,
                               std::uint32_t fromList, std::uint32_t toList) {
    C3xScRequest r;
    r.length = count;
    r.source = from;
    r.destination = to;
    r.sourceList = fromList;
    r.destinationList = toList;
    if (const int rc = call(C3XFN_XLAT, r); rc != 0 || !onWritten || controllerReportsWrites || count == 0)
        return rc;
    // The batched transfer learns which scan words the translate wrote.
    std::vector<std::uint16_t> list(count);
    if (const int rc = memory(C3XFN_MEMREAD, 2 * count, 2, list.data(), toList); rc != 0)
        return rc;
    for (std::uint16_t bit : list)
        onWritten(to * 16 + bit);
    return 0;
}

int C3xFormScanPath::memory(int function, std::uint32_t bytes, int elementSize, void* host,
                            std::uint32_t address) {
    C3xScRequest r;
    r.length = bytes / 2;
    r.elementSize = std::uint32_t(elementSize);
    r.host = host;
    (function == C3XFN_MEMREAD ? r.source : r.destination) = address;
    return call(function, r);
}

int C3xFormScanPath::memoryWrite(std::uint32_t bytes, int elementSize, const void* host,
                                 std::uint32_t address) {
    return memory(C3XFN_MEMWRITE, bytes, elementSize, const_cast<void*>(host), address);
}

int C3xFormScanPath::memoryRead(std::uint32_t bytes, int elementSize, void* host, std::uint32_t address) {
    return memory(C3XFN_MEMREAD, bytes, elementSize, host, address);
}

int C3xFormScanPath::memoryFill(std::uint32_t bytes, int elementSize, const void* host,
                                std::uint32_t address) {
    return memory(C3XFN_MEMFILL, bytes, elementSize, const_cast<void*>(host), address);
}
