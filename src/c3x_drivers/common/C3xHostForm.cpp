#include "C3xHostForm.h"

using namespace c3x;

int* C3xHostForm::QueryWaitOutput(int* offset, std::uint16_t* value) {
    if (offset)
        *offset = MINOR_CMD;
    if (value)
        *value = STATUS_LATCH;
    return offset;
}

int C3xHostForm::portSetup() {
    out(CNTL(4), 0x3082);
    out(CNTL(3), 0x710);
    out(CNTL(2), 3);
    return 0;
}

int C3xHostForm::reset(C3xScRequest& request) {
    if (request.flags & 1)
        out(MINOR_CMD, 0x7001);
    out(CNTL(2), 3);
    out(CNTL(4), 0x3082);
    out(CNTL(3), 0x710);
    out(CNTL(5), 0x808);
    out(CNTL(5), 0x800);
    return 0;
}

int C3xHostForm::scan(C3xScRequest& request, std::uint16_t options) {
    // Board type 2 has no command processor on this form: its scans use heap memory like any board.
    if (handScanMemory)
        handScanMemory(memory());
    const HostScan scan{options,        request.scanFlags(), request.direction(),
                        request.length, request.source,      request.destination};
    return runHostScan(bus_.entries(), scan, memory(), SCAN_MEMORY_WORDS, ERR_BAD_FUNCTION, ERR_MEMORY);
}

int C3xHostForm::revision(C3xScRequest& request) {
    if (auto* word = static_cast<std::uint16_t*>(request.host))
        *word = 1;
    return 0;
}

int C3xHostForm::irStatus(C3xScRequest& request, std::uint16_t options) {
    const HostEntries* e = bus_.entries();
    if (!e || !e->scan13)
        return ERR_NOT_READY;
    return e->scan13(options, request.scanFlags(), request.direction(), std::uint16_t(request.length),
                     static_cast<std::uint8_t*>(request.host));
}

int C3xHostForm::xlat(C3xScRequest& request) {
    // Only a bit list inside scan memory is handed over; the translate itself refuses the others.
    if (handXlat && inMemory(request.destinationList, request.length))
        handXlat(request, memory());
    return C3xScForm::xlat(request);
}
