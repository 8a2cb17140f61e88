/*
 * Runs the scans, resets and scan-memory requests of the C3x form on the card's own ports. Each
 * access goes through the card bus, which first polls the port-ready bit, so the code here deals
 * only in register offsets. Ports must be claimed before the link is set up; that set-up programs
 * the controller and, on board type 2, swaps some request handlers for ones that use the card's
 * command processor. Ordinary scans move their words through the FIFO here, while processor
 * requests write a parameter block, start the processor and mostly leave the wait for its end to
 * the next request.
 */
#include "C3xCardForm.h"

using namespace c3x;

// ---- the card's ports ---------------------------------------------------------------------------

void CardBus::awaitPortReady() {
    for (int i = 0; i < 500; ++i)
        if (ports_.read(std::uint16_t(base_ + C3X_LAYOUT.board)) & BOARD_PORT_READY)
            return;
}

void CardBus::write(std::uint16_t port, std::uint16_t value) {
    awaitPortReady();
    ports_.write(port, value);
}

std::uint16_t CardBus::read(std::uint16_t port) {
    awaitPortReady();
    return ports_.read(port);
}

bool CardBus::waitBit(std::uint16_t base, std::uint16_t offset, std::uint16_t mask, int level) {
    // Polling through this object, not the raw ports, makes each latch write and status read wait
    // for port-ready too.
    return wait_.poll(*this, base, offset, mask, level);
}

// ---- port set-up and reset ----------------------------------------------------------------------

int C3xCardForm::claimPorts(std::uint16_t base) {
    bus_.setBase(base);
    // A reason left from an earlier attempt must not outlive this one.
    refusal_.clear();
    return bus_.ports().open(base, CARD_PORT_SPAN, &refusal_) ? 0 : ERR_CARD_NOT_READY;
}

bool C3xCardForm::boardMemory() {
    if (boardType() != 2)
        return false;
    // One address write is enough: the data port moves on by itself after each word.
    writeAddress(BOARD_WRITE_ADDRESS, 0);
    for (int i = 0; i < 65535; ++i)
        out(BOARD_DATA, 0);
    return true;
}

int C3xCardForm::SetupXds510Link(std::uint16_t, int) {
    const std::uint16_t board = C3X_LAYOUT.board;
    out(CNTL(5), 0x0C0C);
    ctl_.setBits(base(), board, BOARD_BIT14, false);
    // A board still busy gets bit 0x4 of CNTL(5) dropped and raised again, from 0x0C0C to 0x0C08
    // and back, before the wait below decides whether it is usable.
    if (in(board)&BOARD_BUSY) {
        ctl_.setBits(base(), CNTL(5), 0x4, false);
        ctl_.setBits(base(), CNTL(5), 0x4, true);
    }
    if (!wait(board, BOARD_BUSY, 0))
        return ERR_CARD_NOT_READY;
    out(CNTL(4), 0x2085);
    out(CNTL(2), 3);
    out(CNTL(3), 0x710);
    // Only board type 2 has the processor, so other boards keep the handlers they had. The lambdas
    // hold this object's address, so the handlers must not outlive it.
    if (boardType() == 2) {
        handlers_[1] = [this](C3xScRequest& r, std::uint16_t o) { return processorScan(r, o); };
        for (int n = 8; n <= 11; ++n)
            handlers_[std::size_t(n)] = [this, n](C3xScRequest& r, std::uint16_t) {
                return processorMemory(n, r);
            };
        handlers_[14] = [this](C3xScRequest& r, std::uint16_t) { return processorXlat(r); };
        handlers_[15] = [this](C3xScRequest& r, std::uint16_t) { return processorCompare(r); };
    }
    for (int n = 24; n <= 27; ++n)
        InstallScHandler(n, [](C3xScRequest&, std::uint16_t) { return ERR_UNASSIGNED; });
    return 0;
}

int C3xCardForm::reset(C3xScRequest& request) {
    const std::uint16_t board = C3X_LAYOUT.board;
    // Flag bits 0 and 1 are independent: a request with neither still runs the whole register
    // set-up below.
    if (request.flags & 1)
        out(MINOR_CMD, 0x7001);
    if (request.flags & 2) {
        ctl_.setBits(base(), board, BOARD_RESET, true);
        ctl_.setBits(base(), board, BOARD_RESET, false);
    }
    ctl_.setBits(base(), board, BOARD_BIT14, false);
    out(CNTL(5), 0x0C0C);
    if (!(in(board)&BOARD_BUSY)) {
        out(CNTL(5), 0x0C08);
        out(CNTL(5), 0x0C0C);
    }
    out(CNTL(5), 0x0C08);
    out(CNTL(5), 0x0C0C);
    out(CNTL(2), 3);
    out(CNTL(3), 0x710);
    out(CNTL(4), 0x2085);
    return wait(board, BOARD_BUSY, 0) ? 0 : ERR_CARD_NOT_READY;
}

int C3xCardForm::revision(C3xScRequest& request) {
    // Without a host word the request succeeds and the board is not asked.
    if (auto* word = static_cast<std::uint16_t*>(request.host))
        *word = ctl_.boardRevision(base());
    return 0;
}

// ---- scans through the data FIFO ----------------------------------------------------------------

bool C3xCardForm::roomThenWrite(std::uint16_t word) {
    // Bit 0x200 must read clear before a word may go into the FIFO; the read side waits for 0x1000
    // to be set instead.
    if (!wait(C3X_LAYOUT.stat2, 0x200, 0))
        return false;
    out(FIFO_WRITE, word);
    return true;
}

bool C3xCardForm::readyThenRead(std::uint16_t& word) {
    if (!wait(C3X_LAYOUT.stat2, 0x1000, 1))
        return false;
    word = in(FIFO_READ);
    return true;
}

int C3xCardForm::scan(C3xScRequest& request, std::uint16_t options) {
    const std::uint16_t d = request.direction();
    if (d == 0x400)
        return ERR_BAD_FUNCTION;
    const std::uint32_t n = wordsOf(scanCount(d, request.length, options, false));
    // With option 0x20 the first word received is thrown away, so one word fewer is stored: n = 5
    // fills four words from the destination.
    const bool drop = options & 0x20;
    const bool sends = d == 0x300 || d == 0x700, receives = d >= 0x500;
    const std::uint32_t stored = receives && drop ? n - 1 : n;
    // Words past the scan memory are neither sent nor stored, and the controller is not started.
    if ((sends && !inMemory(request.source, n)) || (receives && !inMemory(request.destination, stored)))
        return ERR_MEMORY;
    if (!waitIdle())
        return ERR_NOT_READY;
    programScan(request.scanFlags(), d, request.length, options, false);
    std::uint16_t* m = memory();
    std::uint16_t dropped = 0;
    if (d == 0x300) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (!roomThenWrite(m[request.source + i]))
                return ERR_NOT_READY;
    } else if (d == 0x500 || d == 0x600) {
        if (drop && !readyThenRead(dropped))
            return ERR_NOT_READY;
        for (std::uint32_t i = 0; i < stored; ++i)
            if (!readyThenRead(m[request.destination + i]))
                return ERR_NOT_READY;
    } else if (d == 0x700) {
        // For a dropped answer the first source word is sent once here and again as the first
        // stored pair. Each word out is followed by one word in, which keeps the two directions in
        // step.
        if (drop && (!roomThenWrite(m[request.source]) || !readyThenRead(dropped)))
            return ERR_NOT_READY;
        for (std::uint32_t i = 0; i < stored; ++i)
            if (!roomThenWrite(m[request.source + i]) || !readyThenRead(m[request.destination + i]))
                return ERR_NOT_READY;
    }
    return 0;
}

int C3xCardForm::irStatus(C3xScRequest& request, std::uint16_t options) {
    auto* words = static_cast<std::uint16_t*>(request.host);
    // The count register holds the length less one, so a scan of no bits would become one of 65,536
    // and move 4,096 words through a caller's buffer sized for none: nothing is scanned or moved.
    if (request.length == 0)
        return 0;
    if (!waitIdle())
        return ERR_NOT_READY;
    out(MAJOR_CMD, 0x1007);
    out(MINOR_CMD, 0x4080);
    if (!waitIdle())
        return ERR_NOT_READY;
    std::uint32_t n = programScan(request.scanFlags(), request.direction(), request.length, options, true);
    if (!words)
        return ERR_MEMORY;
    std::uint16_t dropped = 0;
    if (options & 0x20) {
        if (!roomThenWrite(words[0]) || !readyThenRead(dropped))
            return ERR_NOT_READY;
        --n;
    }
    // One buffer serves both ways: a word is sent before its answer overwrites it, so the caller's
    // data is gone afterwards.
    for (std::uint32_t i = 0; i < n; ++i)
        if (!roomThenWrite(words[i]) || !readyThenRead(words[i]))
            return ERR_NOT_READY;
    return 0;
}

// ---- the command processor of board type 2 --------------------------------------------------------

bool C3xCardForm::waitProcessor() {
    // The processor counts as idle when all bits of 0x3030 read zero. The probe writes 0xA080,
    // reads once and ignores it, then writes 0xB080 for the read that is tested.
    const auto idle = [this] {
        out(CP_CONTROL, 0xA080);
        in(CP_CONTROL);
        out(CP_CONTROL, 0xB080);
        return (in(CP_CONTROL)&0x3030) == 0;
    };
    // Sharing the bus's limits means a replaced clock or shorter limit also governs this wait.
    const ReadyWait& limits = bus_.readyWait();
    for (int i = 0; i < limits.spins; ++i)
        if (idle())
            return true;
    const std::int64_t start = limits.seconds();
    while (limits.seconds() - start < limits.limitSeconds)
        if (idle())
            return true;
    return false;
}

// Low half first: 0x12345 goes out as 0x2345 and then 0x0001.
void C3xCardForm::writeAddress(std::uint16_t port, std::uint32_t address) {
    out(port, std::uint16_t(address));
    out(port, std::uint16_t(address >> 16));
}

// Values land one after another because the data port advances by itself, which also lets a caller
// append more words after the block.
void C3xCardForm::writeBlock(std::uint32_t address, std::initializer_list<std::uint32_t> values) {
    writeAddress(BOARD_WRITE_ADDRESS, address);
    for (const std::uint32_t value : values) {
        out(BOARD_DATA, std::uint16_t(value));
        out(BOARD_DATA, std::uint16_t(value >> 16));
    }
}

// The high half of the block address is written as zero, so blocks must lie below 0x10000. The
// command goes last, once the address is in place.
void C3xCardForm::start(std::uint16_t port, std::uint32_t block, std::uint16_t command) {
    out(port, std::uint16_t(block));
    out(port, 0);
    out(CP_CONTROL, command);
}

int C3xCardForm::processorScan(C3xScRequest& request, std::uint16_t options) {
    const std::uint16_t d = request.direction();
    if (d == 0x400)
        return ERR_BAD_FUNCTION;
    if (!waitIdle() || !waitProcessor())
        return ERR_NOT_READY;
    programScan(request.scanFlags(), d, request.length, options, false);
    std::uint16_t dropped = 0;
    std::uint32_t code = 0;
    if (d == 0x300) {
        code = 0x40;
    } else if (d == 0x500 || d == 0x600) {
        if ((options & 0x20) && !readyThenRead(dropped))
            return ERR_NOT_READY;
        code = 0x80;
    } else if (d == 0x700) {
        if ((options & 0x20) && (!roomThenWrite(options) || !readyThenRead(dropped)))
            return ERR_NOT_READY;
        code = 0xC0;
    } else {
        return 0;
    }
    // The count is in words less one: 40 bits give 39 >> 4 = 2, meaning three words. The call
    // returns with the processor still at work, and the next request's waitProcessor() waits for
    // it.
    writeBlock(0, {code, (request.length - 1) >> 4, request.source, request.destination});
    start(CP_START_SCAN, 0, 0x80C0);
    return 0;
}

int C3xCardForm::processorXlat(C3xScRequest& request) {
    if (!waitProcessor())
        return ERR_NOT_READY;
    writeBlock(0x10, {0, request.length - 1, request.sourceList, request.destinationList, request.source,
                      request.destination});
    // These four words extend the block just written. As halves go low first, each bit number ends
    // up in the high half of its 32-bit value.
    out(BOARD_DATA, 0);
    out(BOARD_DATA, request.sourceBit);
    out(BOARD_DATA, 0);
    out(BOARD_DATA, request.destinationBit);
    start(CP_START, 0x10, 0x90C0);
    return 0;
}

int C3xCardForm::processorMemory(int number, C3xScRequest& request) {
    if (!waitProcessor())
        return ERR_NOT_READY;
    const std::uint32_t n = request.length;
    // Number 11 copies within board memory and needs no host buffer; the others may have a null
    // one only when no words are asked for.
    if (number != 11 && n && !request.host)
        return ERR_MEMORY;
    auto* host = static_cast<std::uint16_t*>(request.host);
    switch (number) {
    case 8:
        writeAddress(BOARD_READ_ADDRESS, request.source);
        for (std::uint32_t i = 0; i < n; ++i)
            host[i] = in(BOARD_DATA);
        return 0;
    case 9:
        writeAddress(BOARD_WRITE_ADDRESS, request.destination);
        for (std::uint32_t i = 0; i < n; ++i)
            out(BOARD_DATA, host[i]);
        return 0;
    case 10:
        writeAddress(BOARD_WRITE_ADDRESS, request.destination);
        // A fill repeats the first host word, so the caller supplies just one.
        for (std::uint32_t i = 0; i < n; ++i)
            out(BOARD_DATA, host[0]);
        return 0;
    default:
        writeBlock(0x20, {64, n - 1, request.source, request.destination});
        start(CP_START, 0x20, 0x90C0);
        return 0;
    }
}

int C3xCardForm::processorCompare(C3xScRequest& request) {
    if (!waitProcessor())
        return ERR_NOT_READY;
    writeBlock(0x40,
               {140, request.length - 1, request.source, request.mask, request.second, request.destination});
    // start() does not fit here, because 0xB003 has to go out between the block address and the
    // start command.
    out(CP_START, 0x40);
    out(CP_START, 0);
    out(CP_CONTROL, 0xB003);
    out(CP_CONTROL, 0x90C0);
    // Unlike the other processor requests this one waits for the end, since its answer is read
    // from the control port: bit 9 becomes 1 or 0 in the host word.
    if (!waitProcessor())
        return ERR_NOT_READY;
    out(CP_CONTROL, 0xB080);
    const std::uint16_t status = in(CP_CONTROL);
    if (auto* word = static_cast<std::uint16_t*>(request.host))
        *word = status >> 9 & 1;
    return 0;
}
