/*
 * Drives a VC33 target through its scan chain, building each register access, memory transfer and
 * run command from short instruction scans and data scans of a few paths. `start` opens the
 * controller, identifies the silicon, loads the tables into scan memory and halts the target;
 * after that `call` locks the controller, runs one operation and unlocks. Registers are reached by
 * reading the whole of path 3 and moving bits between it and a value area; memory is reached by
 * placing load and store packets in the same path. Cached control words, the register image and
 * the run state spare scans, so whatever moves the target or scans by hand must keep them true.
 * The first error stays latched until it is taken or deliberately replaced.
 */
#include "Vc33EmulationLayer.h"

#include "ScInterface.h"
#include "Vc33ScanLayout.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace vc33;

namespace {

constexpr std::uint32_t FATAL = 0x80000000u;
constexpr std::uint32_t NOTICE = 0x40000000u;

// Scan-memory places of this layer. In the working area: the scan buffer, the packet area and the
// value area. In the node's buffer: the control words, the two images, the select word and the
// bit-offset lists the translations walk. A board file gives a VC33 node 0x1400 words, and all of
// this must stay below that: the register, packet and result fields lie back to back in the path, so
// their lists are stretches of the one identity list rather than lists of their own.
constexpr std::uint32_t SCAN_BUFFER = 200;
// Addresses count 16-bit words, so a 32-bit value takes two: register 36 lies at VALUE_AREA + 72.
constexpr std::uint32_t PACKET_AREA = 600;
constexpr std::uint32_t VALUE_AREA = 800;
// Counted in 32-bit words, unlike the addresses: 1024 of them take 2048 places of scan memory.
constexpr std::uint32_t VALUE_CHUNK_WORDS = 1024;
constexpr std::uint32_t NODE_BUFFER_WORDS = 0x1400;
constexpr std::uint32_t IMAGE_A = 64;
constexpr std::uint32_t IMAGE_B = IMAGE_A + PATH3_IMAGE_WORDS + PATH4_IMAGE_WORDS;
constexpr std::uint32_t SELECT_AREA = IMAGE_B + PATH3_IMAGE_WORDS + PATH4_IMAGE_WORDS;
constexpr std::uint32_t IDENTITY_LIST = SELECT_AREA + 8;
constexpr std::uint32_t IDENTITY_WORDS = PATH_LENGTH[3] + 1;
// Entry i of the identity list holds i, so starting at entry n yields n, n + 1 and so on. That is
// how one list serves every field that is contiguous in the path.
constexpr std::uint32_t REGISTER_LIST = IDENTITY_LIST + REGISTER_FIELD_FIRST;
constexpr std::uint32_t PACKET_LIST = IDENTITY_LIST + PACKET_FIELD_BIT;
constexpr std::uint32_t RESULT_LIST = IDENTITY_LIST + RESULT_FIELD_BIT;
constexpr std::uint32_t PACKET_SOURCE_LIST = IDENTITY_LIST + IDENTITY_WORDS;
// A window that ran past the identity list would take its bit offsets from the packet source list
// behind it.
static_assert(registerFieldBit(47) + 32 <= IDENTITY_WORDS &&
              PACKET_FIELD_BIT + PACKET_WRITE_BITS <= IDENTITY_WORDS &&
              RESULT_FIELD_BIT + 64 <= IDENTITY_WORDS);
static_assert(registerFieldBit(1) - registerFieldBit(0) == 32, "the register fields lie back to back");
// The packet source list comes last, so its end bounds everything placed in the node's buffer.
static_assert(PACKET_SOURCE_LIST + PACKET_WRITE_BITS <= NODE_BUFFER_WORDS);

// Mirrors the word: bit 0 becomes bit 31, so 1 gives 0x80000000.
std::uint32_t reverse(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        if (v & (1u << i))
            r |= 1u << (31 - i);
    return r;
}

} // namespace

// The polls take their time from `seconds` and the reset waits through `pause`; both start out as
// the real clock and a real sleep.
Vc33EmulationLayer::Vc33EmulationLayer(Vc33ScanController& controller) : sc_(controller) {
    seconds = [] {
        return long(std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
    };
    pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// Keeps the first error only, but always returns the code it was given, so a caller may see a
// later code than the one stored. Code that wants its own error recorded clears `latched_`
// beforehand.
int Vc33EmulationLayer::latch(int code, std::uint32_t errorClass, std::uint32_t address) {
    if (latched_.code == 0)
        latched_ = {code, errorClass, address};
    return code;
}

bool Vc33EmulationLayer::takeLatched(LatchedError& error) {
    error = latched_;
    latched_ = {};
    latchedOperation_ = -1;
    return error.code != 0;
}

// ---- scan primitives ----

int Vc33EmulationLayer::scanIr(std::uint16_t code, std::uint16_t* capture, int endState) {
    // The controller writes the captured bits over the code that was sent, hence the local copy.
    // The caller's variable changes only after a good scan.
    std::uint16_t word = code;
    ScRequest r;
    r.node = 1;
    r.index = 1;
    r.length = 8;
    r.host = &word;
    r.flags = std::uint16_t(endState | (capture ? 0x708 : 0x308));
    if (sc_.ScCall(25, r) != 0)
        return latch(-1101, FATAL, 0);
    if (capture)
        *capture = word;
    return 0;
}

// One call serves both directions: an incoming scan fills `address`, an outgoing one is fed from
// it. Callers set `flag` when the address lies in the node's buffer, and the whole path is
// scanned, so the buffer must hold all of its bits.
int Vc33EmulationLayer::scanPath(int path, std::uint32_t address, int endState, bool flag, bool in) {
    ScRequest r;
    r.node = 1;
    r.index = std::uint16_t(path);
    r.length = PATH_LENGTH[path];
    (in ? r.destination : r.source) = address;
    r.flags = std::uint16_t(endState | (in ? 0x600 : 0x300) | (flag ? 0x10 : 0));
    return sc_.ScCall(27, r) == 0 ? 0 : latch(-1101, FATAL, 0);
}

// Moves single bits: entry i of the source list names the bit taken from `from`, and entry i of
// the destination list the bit set in `to`. This gathers scattered path fields into whole words
// and spreads them out again.
int Vc33EmulationLayer::translate(std::uint32_t bits, std::uint32_t from, std::uint32_t to,
                                  std::uint32_t fromList, std::uint32_t toList) {
    ScRequest r;
    r.node = 1;
    r.length = bits;
    r.source = from;
    r.destination = to;
    r.sourceList = fromList;
    r.destinationList = toList;
    return sc_.ScCall(22, r) == 0 ? 0 : latch(-1108, FATAL, 0);
}

// The index decides the address's role: 18 reads from it, 21 copies from it to `other`, and the
// rest write to it. Lengths go down in 16-bit units, so 4 bytes become 2.
int Vc33EmulationLayer::memory(int index, std::uint32_t bytes, int width, void* host, std::uint32_t address,
                               bool nodeRelative, std::uint32_t other) {
    ScRequest r;
    r.node = 1;
    r.flags = nodeRelative ? SC_NODE_RELATIVE : 0;
    r.length = bytes / 2;
    r.elementSize = std::uint32_t(width);
    r.host = host;
    if (index == 18)
        r.source = address;
    else if (index == 21) {
        r.source = address;
        r.destination = other;
    } else
        r.destination = address;
    return sc_.ScCall(index, r) == 0 ? 0 : latch(-1109, FATAL, 0);
}

int Vc33EmulationLayer::controllerStatus(std::uint16_t& status) {
    ScRequest r;
    r.host = &status;
    return sc_.ScCall(11, r) == 0 ? 0 : latch(-1101, FATAL, 0);
}

int Vc33EmulationLayer::counter(std::uint32_t& value) {
    ScRequest r;
    r.host = &value;
    return sc_.ScCall(13, r) == 0 ? 0 : latch(-1101, FATAL, 0);
}

int Vc33EmulationLayer::path(std::uint16_t kind) {
    ScRequest r;
    r.node = 1;
    r.kind = kind;
    r.flags = kind == 0x2000 ? 0x10 : 0;
    return sc_.ScCall(34, r) == 0 ? 0 : latch(-1101, FATAL, 0);
}

// ---- polls and control words ----

int Vc33EmulationLayer::pollIr(std::uint16_t mask, bool wantSet, std::uint16_t code) {
    long first = -1;
    for (;;) {
        std::uint16_t capture = 0;
        if (const int rc = scanIr(code, &capture, 7))
            return rc;
        if (((capture & mask) != 0) == wantSet)
            return 0;
        const long now = seconds();
        // The clock starts at the first miss, so at least two scans are made. Times are whole
        // seconds: a first miss at 10.9 is taken as 10, and the poll gives up at 12.0, after
        // little more than one second.
        if (first < 0)
            first = now;
        else if (now - first >= 2)
            return latch(-1200, FATAL, 0xDED3);
    }
}

// A count of 0 or more replaces the poll by that many scans whose captures nobody checks, and 0
// sends none at all. A negative count polls for real.
int Vc33EmulationLayer::pollSkip(std::uint16_t mask, bool wantSet, std::uint16_t code) {
    if (pollSkip_ < 0)
        return pollIr(mask, wantSet, code);
    for (int i = 0; i < pollSkip_; ++i)
        if (const int rc = scanIr(code, nullptr, 7))
            return rc;
    return 0;
}

// Brings a control word into path 2 and then issues `ir`. The address points into the table
// `setup` stores at 32, two places per word, so 44 is entry 6 and 48 is entry 8. If that word is
// already in the path, only the last instruction scan is sent.
int Vc33EmulationLayer::loadControl(std::uint32_t address, std::uint16_t ir) {
    std::uint16_t c = 0;
    // Inside block transfers the polls may be skipped and the captures are not looked at.
    std::uint16_t* capture = pollSkip_ >= 0 ? nullptr : &c;
    if (currentControl_ != std::int32_t(address)) {
        if (pollSkip(2, false, IR_CONTROL) || scanIr(IR_CONTROL, capture, 2) ||
            pollSkip(2, false, IR_CONTROL) || scanPath(2, address, 6, true, false))
            return -1;
        currentControl_ = std::int32_t(address);
    }
    return scanIr(ir, capture, 2);
}

// Polls for real whatever the skip count, and leaves the last step to the controller through
// `path`. `fastRun_` makes the next `status` ask the controller before it scans the target.
int Vc33EmulationLayer::fastControl(std::uint32_t address) {
    std::uint16_t c = 0;
    if (pollIr(2, false, IR_CONTROL) || scanIr(IR_CONTROL, &c, 2) || pollIr(2, false, IR_CONTROL))
        return -1;
    if (currentControl_ != std::int32_t(address)) {
        if (scanPath(2, address, 6, true, false))
            return -1;
        currentControl_ = std::int32_t(address);
    }
    fastRun_ = true;
    return path(0x2000);
}

// Path 3 may be scanned only after control word 32 is in place and capture bit 0 has gone clear.
int Vc33EmulationLayer::controlScan(int p, std::uint32_t address, bool in) {
    if (loadControl(32, IR_DATA_CONTROL) || pollSkip(1, false, IR_DATA))
        return -1;
    return scanPath(p, address, 2, false, in);
}

int Vc33EmulationLayer::setPathState(int state) {
    if (state != 3 && state != 4)
        return latch(-1110, FATAL, 0);
    // The selection is remembered between operations; `start` and `reset` set it to -1 to force it
    // to be made again.
    if (currentPathState_ == state)
        return 0;
    std::uint16_t c = 0;
    if (pollIr(2, false, IR_CONTROL) || scanIr(IR_CONTROL, &c, 2) || pollIr(2, false, IR_CONTROL) ||
        scanPath(2, 32, 6, true, false) || scanIr(IR_DATA, &c, 2) || pollIr(2, false, IR_CONTROL_STATUS) ||
        scanIr(IR_CONTROL_STATUS, &c, 7))
        return -1;
    // Word 32 was scanned in by hand above, so the record `loadControl` relies on has to follow.
    currentControl_ = 32;
    if ((c & 1) && pollIr(1, false, IR_CONTROL_STATUS))
        return -1;
    std::uint32_t select = PATH_SELECT;
    if (memory(19, 4, 4, &select, SELECT_AREA, true) || scanPath(5, SELECT_AREA, 2, true, false) ||
        scanIr(IR_DATA, &c, 7))
        return -1;
    if ((c & 1) && pollIr(1, false, IR_CONTROL_STATUS))
        return -1;
    currentPathState_ = state;
    return 0;
}

// ---- start, set-up, identification ----

int Vc33EmulationLayer::readSilicon() {
    std::uint16_t a = 0, b = 0;
    // The second scan overwrites the first capture, so only the one taken with IR_SILICON_B
    // counts. With a = 0x10 and b = 0x21 the id is 0x100 + 0x21 = 0x121, which `identify` prints
    // as 1.2.1.
    if (scanIr(IR_SILICON_A, &a, 7) || scanIr(IR_SILICON_B, &a, 7) || scanIr(IR_CONTROL, &b, 2))
        return -1;
    siliconId_ = (std::uint32_t(a & 0xF0) << 4) + b;
    return 0;
}

int Vc33EmulationLayer::setup() {
    // Only major revision 1 is accepted; any other leaves scan memory untouched and reports the id
    // as the error's address.
    if (((siliconId_ >> 8) & 0xF) != 1)
        return latch(-1203, FATAL, siliconId_);
    ScRequest assign;
    assign.node = 1;
    assign.index = 0;
    if (sc_.ScCall(30, assign) != 0)
        return latch(-1110, FATAL, 0);
    for (std::uint16_t entry = 1; entry <= 6; ++entry) {
        ScRequest pad;
        pad.node = 1;
        pad.index = entry;
        if (sc_.ScCall(28, pad) != 0)
            return latch(-1110, FATAL, 0);
    }
    std::uint16_t word32 = 32;
    if (memory(19, 2, 2, &word32, 0, true))
        return -1;
    std::uint32_t table[14];
    for (int i = 0; i < 14; ++i)
        table[i] = CONTROL_WORDS[i].word;
    if (memory(19, sizeof table, 4, table, 32, true))
        return -1;
    // The bit-offset lists of the fields, and the two images of paths 3 and 4.
    std::vector<std::uint16_t> list(IDENTITY_WORDS);
    for (std::uint32_t i = 0; i < list.size(); ++i)
        list[i] = std::uint16_t(i);
    if (memory(19, std::uint32_t(2 * list.size()), 2, list.data(), IDENTITY_LIST, true))
        return -1;
    // The packet area holds whole words; only the tag's low bits go into the scan.
    list.assign(PACKET_WRITE_BITS, 0);
    for (std::uint32_t i = 0; i < list.size(); ++i)
        list[i] = std::uint16_t(i < PACKET_TAG_BITS ? i : i - PACKET_TAG_BITS + 32);
    if (memory(19, std::uint32_t(2 * list.size()), 2, list.data(), PACKET_SOURCE_LIST, true))
        return -1;
    std::vector<std::uint16_t> image(PATH3_IMAGE_WORDS + PATH4_IMAGE_WORDS, 0);
    if (memory(19, std::uint32_t(2 * image.size()), 2, image.data(), IMAGE_A, true))
        return -1;
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = i < PATH3_IMAGE_WORDS ? PATH3_IMAGE_B_OFFSET : PATH4_IMAGE_B_OFFSET;
    return memory(19, std::uint32_t(2 * image.size()), 2, image.data(), IMAGE_B, true);
}

int Vc33EmulationLayer::readDieId() {
    std::uint16_t c = 0;
    std::uint32_t words[2] = {};
    // The packet area can be borrowed here, since each block transfer writes its packet afresh
    // before using it.
    if (scanIr(IR_DIE_ID, &c, 6) || scanPath(6, PACKET_AREA, 6, false, true) ||
        memory(18, 8, 4, words, PACKET_AREA) || scanIr(IR_STATUS, &c, 2))
        return -1;
    dieIdHigh_ = reverse(words[0]);
    dieIdLow_ = reverse(words[1]);
    return 0;
}

int Vc33EmulationLayer::haltEnd() {
    return loadControl(48, IR_DATA) ? -1 : haltWait();
}

// A halt seen at the second look is only a notice; one never seen is fatal.
int Vc33EmulationLayer::haltWait() {
    // Each failed poll latches its own timeout, and the latch keeps the first error, so it is
    // emptied before the final verdict is stored. The notice still returns a nonzero code, which
    // `haltCheck` passes on as a failure.
    if (pollIr(CAPTURE_HALTED, true, IR_STATUS) == 0)
        return 0;
    std::uint16_t c = 0;
    scanIr(IR_STATUS, &c, 2);
    latched_ = {};
    if (pollIr(CAPTURE_HALTED, true, IR_STATUS) == 0) {
        latched_ = {};
        return latch(-1200, NOTICE, 0xDEAD);
    }
    latched_ = {};
    return latch(-2072, FATAL, 0);
}

int Vc33EmulationLayer::haltCheck() {
    std::uint16_t c = 0;
    if (scanIr(IR_CONTROL, &c, 2))
        return -1;
    if (c & CAPTURE_CONTROL_BUSY)
        return latch(-1200, FATAL, 0xFEDCBA98);
    std::uint32_t d = 0;
    // The select area serves as scratch space; `setPathState` writes its word there again before
    // each use.
    if (pollIr(2, false, IR_CONTROL) || scanPath(2, SELECT_AREA, 6, true, true) ||
        memory(18, 4, 4, &d, SELECT_AREA, true))
        return -1;
    // Only when both bits 0x80 and 0x100 are set does the target go through words 34, 36 and 38;
    // with one or none set, word 52 is enough. Both ways end in the same wait for the halt.
    if ((d & 0x180) == 0x180) {
        if (scanPath(2, 34, 6, true, false) || loadControl(34, IR_DATA) || loadControl(36, IR_DATA) ||
            loadControl(38, IR_DATA))
            return -1;
    } else if (loadControl(52, IR_DATA))
        return -1;
    return haltEnd();
}

int Vc33EmulationLayer::start(std::uint16_t port, std::uint32_t, std::uint32_t,
                              const std::vector<std::uint8_t>& board, int position) {
    (void)position;
    // The controller takes a writable pointer to the configuration, so the layer passes its own
    // copy instead of the caller's constant bytes.
    board_ = board;
    const int rc = sc_.ScOpen(port, &handle_, board_.data(), board_.size());
    if (rc != 0 && rc != SC_ERR_PORT_OPEN)
        return latch(-1106, FATAL, 0);
    // Set before the remaining steps, so `close` releases the handle even if one of them fails.
    open_ = true;
    if (sc_.ScLock(handle_) != 0)
        return latch(-1104, FATAL, 0);
    // The lock is held for the whole start-up and every early exit has to give it back. The
    // latched code is preferred, since the helpers often return a bare -1.
    auto fail = [&] {
        sc_.ScUnlock(handle_);
        return latched_.code ? latched_.code : -1;
    };
    for (auto [entry, length] : {std::pair<std::uint16_t, std::uint32_t>{1, 8}, {2, 17}}) {
        ScRequest pad;
        pad.node = 1;
        pad.index = entry;
        pad.length = length;
        if (sc_.ScCall(28, pad) != 0) {
            latch(-1110, FATAL, 0);
            return fail();
        }
    }
    ScRequest revision;
    revision.host = &emulatorRevision_;
    if (sc_.ScCall(47, revision) != 0) {
        latch(-1101, FATAL, 0);
        return fail();
    }
    if (readSilicon() || setup())
        return fail();
    // Nothing is known about what the path holds at this point, so the first control word and path
    // selection must really be scanned.
    currentControl_ = currentPathState_ = -1;
    if (readDieId())
        return fail();
    // A target that does not halt is not given up yet: it is reset and the error forgotten. The
    // status scan at the end decides whether the start succeeded.
    if (haltCheck() != 0) {
        reset();
        latched_ = {};
    }
    if (loadControl(48, IR_DATA))
        return fail();
    if (pollIr(CAPTURE_HALTED, true, IR_STATUS) != 0) {
        latched_ = {};
        reset();
    }
    std::uint16_t c = 0;
    if (scanIr(IR_STATUS, &c, 2) == 0 && (c & CAPTURE_HALTED)) {
        // 64 is the stopped state; recording it here keeps the first `status` from treating the
        // halt as a new stop.
        runState_ = 64;
        imageValid_ = false;
        sc_.ScUnlock(handle_);
        return 0;
    }
    sc_.ScUnlock(handle_);
    return latch(-1200, FATAL, 0);
}

int Vc33EmulationLayer::close() {
    if (!open_)
        return 0;
    // Cleared before the call, so a second close does nothing, also after a failed one.
    open_ = false;
    return sc_.ScClose(handle_) == 0 ? 0 : latch(-1107, FATAL, 0);
}

int Vc33EmulationLayer::identify(TargetCommand& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %d%s%d%s%d", "TMS320VC3x", " Silicon Revision",
                  int((siliconId_ >> 8) & 0xF), ".", int((siliconId_ >> 4) & 0xF), ".",
                  int(siliconId_ & 0xF));
    texts_[1] = text;
    // The revision is shown as a signed 16-bit number: 0xFFFF prints as -1.
    std::snprintf(text, sizeof text, "%s%d", "Emulator Revision ", int(std::int16_t(emulatorRevision_)));
    texts_[0] = text;
    std::snprintf(text, sizeof text, "TMS320VC3x Die Id 0x%08x%08x ", dieIdHigh_, dieIdLow_);
    texts_[2] = text;
    // The answer holds three words and three text pointers, pointer-sized here.
    auto* words = static_cast<std::uintptr_t*>(r.data);
    // `data` needs room for six pointer-sized entries. The texts stay owned by this object, and
    // the pointers last until the next identification rebuilds them.
    if (!words)
        return 0;
    words[0] = siliconId_;
    words[1] = emulatorRevision_;
    words[2] = 0;
    words[3] = reinterpret_cast<std::uintptr_t>(texts_[1].c_str());
    words[4] = reinterpret_cast<std::uintptr_t>(texts_[0].c_str());
    words[5] = reinterpret_cast<std::uintptr_t>(texts_[2].c_str());
    return 0;
}

// ---- registers ----

int Vc33EmulationLayer::refreshImage() {
    std::uint32_t zero = 0;
    if (setPathState(3) || controlScan(3, SCAN_BUFFER, true))
        return -1;
    ScRequest fill;
    fill.node = 1;
    // 96 places are 48 registers of two 16-bit words each. The value area is cleared before the
    // bits are moved into it.
    fill.length = 96;
    fill.elementSize = 4;
    fill.host = &zero;
    fill.destination = VALUE_AREA;
    if (sc_.ScCall(20, fill) != 0)
        return latch(-1109, FATAL, 0);
    if (translate(48 * 32, SCAN_BUFFER, VALUE_AREA, REGISTER_LIST, IDENTITY_LIST) ||
        memory(18, 192, 4, image_, VALUE_AREA))
        return -1;
    imageValid_ = true;
    // Tells `writeRegisters` that the scan buffer already holds the complete path, which saves it
    // a second read within the same operation.
    imageScanned_ = true;
    return 0;
}

// Writes registers `first` to `last`, both included. Register 36 alone means 4 bytes at VALUE_AREA
// + 72 and 32 bits from list entry 1152. The image is dropped before the first scan, so a failure
// midway cannot leave an old image marked valid.
int Vc33EmulationLayer::writeRegisters(std::uint32_t first, std::uint32_t last, const std::uint32_t* values) {
    imageValid_ = false;
    if (setPathState(3))
        return -1;
    // The path goes out whole, so the buffer must first hold every other register's present bits;
    // without this read they would be overwritten with leftovers.
    if (!imageScanned_ && controlScan(3, SCAN_BUFFER, true))
        return -1;
    if (memory(19, (last - first) * 4 + 4, 4, const_cast<std::uint32_t*>(values), VALUE_AREA + 2 * first) ||
        translate((last - first + 1) * 32, VALUE_AREA, SCAN_BUFFER, IDENTITY_LIST + 32 * first,
                  REGISTER_LIST + 32 * first))
        return -1;
    return controlScan(3, SCAN_BUFFER, false);
}

// ---- memory ----

int Vc33EmulationLayer::prepareBlock() {
    if (blockPrepared_)
        return 0;
    if (setPathState(3) || controlScan(3, 0, true))
        return -1;
    if (memory(21, 2 * ((PATH_LENGTH[3] + 16) / 16) * 2, 2, nullptr, 0, false, SCAN_BUFFER))
        return -1;
    blockPrepared_ = true;
    return 0;
}

int Vc33EmulationLayer::blockRead(TargetCommand& r, bool skipFinal) {
    const std::uint32_t n = r.bitLength / 32;
    if (prepareBlock())
        return -1;
    const int fast = vc33FastAccess().read;
    // Polls are skipped only for reads of four or more words; shorter ones poll for real.
    pollSkip_ = fast >= 0 && n >= 4 ? fast : -1;
    int rc = 0;
    auto* words = static_cast<std::uint32_t*>(r.data);
    // The value area holds a limited number of words: a longer block is delivered a value area at a time
    // rather than run past the end of the scan memory.
    std::uint32_t chunk = 0;
    for (std::uint32_t i = 0; i < n && rc == 0;) {
        // Room for a pair must remain before each load. At 1022 waiting words two more still fit;
        // at 1023 they are delivered first and the area is filled from its start again.
        if (i - chunk + 2 > VALUE_CHUNK_WORDS) {
            if ((rc = memory(18, 4 * (i - chunk), 4, words + chunk, VALUE_AREA + 6)) != 0)
                break;
            chunk = i;
        }
        const std::uint32_t address = r.address + i;
        // An odd remainder is evened out by a single load first, so five words from 0x8000 go as
        // 1, 2, 2. Blocks that begin below 0x4000 are loaded one word at a time.
        const std::uint32_t k = r.address < 0x4000 || (n - i) % 2 == 1 ? 1 : 2;
        const std::uint32_t packet[3] = {PACKET_TAG, address, k == 1 ? LOAD_ONE : LOAD_TWO};
        if ((rc = memory(19, 12, 4, const_cast<std::uint32_t*>(packet), PACKET_AREA)) != 0)
            break;
        // Results of these scans are not tested one by one. A failure stays latched and comes back
        // through `finalCheck` after the loop.
        translate(PACKET_READ_BITS, PACKET_AREA, SCAN_BUFFER, PACKET_SOURCE_LIST, PACKET_LIST);
        loadControl(32, IR_DATA_CONTROL);
        pollSkip(1, false, IR_DATA);
        scanPath(3, SCAN_BUFFER, 2, false, false);
        loadControl(48, IR_DATA);
        scanIr(IR_STATUS, nullptr, 2);
        // The path is now captured with the loaded words in it, and the result field is moved to
        // the next free place of the value area.
        loadControl(32, IR_DATA_CONTROL);
        pollSkip(1, false, IR_DATA);
        scanPath(3, SCAN_BUFFER, 2, false, true);
        translate(32 * k, SCAN_BUFFER, VALUE_AREA + 6 + 2 * (i - chunk), RESULT_LIST, IDENTITY_LIST);
        i += k;
    }
    // Polling has to be real again before the final check, which must see the target halted.
    pollSkip_ = -1;
    if (rc == 0 && n > chunk)
        rc = memory(18, 4 * (n - chunk), 4, words + chunk, VALUE_AREA + 6);
    skipFinal_ = skipFinal;
    const int check = finalCheck(r.address);
    return rc ? rc : check;
}

int Vc33EmulationLayer::blockWrite(TargetCommand& r, bool fill) {
    const std::uint32_t n = r.bitLength / 32;
    const auto* words = static_cast<const std::uint32_t*>(r.data);
    if (prepareBlock())
        return -1;
    const int w = vc33FastAccess().write;
    auto poll = [&](std::uint16_t mask, std::uint16_t code) {
        if (w < 0)
            return pollIr(mask, false, code);
        // Fast writes replace each poll by `w` scans, but the wait on bit 0 keeps at least one:
        // with w = 0 only the bit 1 polls disappear. Unlike reads, this holds for blocks of any
        // length.
        for (int i = 0; i < std::max(w, mask == 1 ? 1 : 0); ++i)
            if (scanIr(code, nullptr, 7))
                return -1;
        return 0;
    };
    int rc = 0;
    for (std::uint32_t i = 0; i < n && rc == 0;) {
        // An odd count starts with a single store: three words go as 1, 2. A fill repeats the
        // first word, so its `data` needs only one.
        const std::uint32_t k = (n - i) % 2 == 1 ? 1 : 2;
        const std::uint32_t first = fill ? words[0] : words[i];
        const std::uint32_t second = k == 2 ? (fill ? words[0] : words[i + 1]) : 0;
        const std::uint32_t packet[5] = {PACKET_TAG, r.address + i, k == 1 ? STORE_ONE : STORE_TWO, first,
                                         second};
        if ((rc = memory(19, 20, 4, const_cast<std::uint32_t*>(packet), PACKET_AREA)) != 0)
            break;
        translate(PACKET_WRITE_BITS, PACKET_AREA, SCAN_BUFFER, PACKET_SOURCE_LIST, PACKET_LIST);
        // Words 32 and 48 take turns in path 2, so each is scanned in directly instead of through
        // the cache in `loadControl`.
        poll(2, IR_CONTROL);
        scanIr(IR_CONTROL, nullptr, 2);
        poll(2, IR_CONTROL);
        scanPath(2, 32, 6, true, false);
        scanIr(IR_DATA_CONTROL, nullptr, 2);
        poll(1, IR_DATA);
        scanPath(3, SCAN_BUFFER, 2, false, false);
        poll(2, IR_CONTROL);
        scanIr(IR_CONTROL, nullptr, 2);
        poll(2, IR_CONTROL);
        scanPath(2, 48, 6, true, false);
        scanIr(IR_DATA, nullptr, 2);
        // The hand-made scans bypassed the cache; without this a later `loadControl` would trust
        // an outdated address.
        currentControl_ = 48;
        i += k;
    }
    const int check = finalCheck(r.address);
    return rc ? rc : check;
}

// Closes a block transfer even after an error: waits for the halt, then puts the saved path back.
// It returns whatever is latched, which is how the untested scans of the transfer loops are
// reported.
int Vc33EmulationLayer::finalCheck(std::uint32_t address) {
    std::uint16_t c = 0;
    scanIr(IR_STATUS, &c, 2);
    if (!(c & CAPTURE_HALTED) && pollIr(CAPTURE_HALTED, true, IR_STATUS) != 0) {
        // The timeout just latched by the poll is replaced by one that names the block's address.
        latched_ = {};
        latch(-1200, FATAL, address);
        scanIr(IR_STATUS, &c, 2);
    }
    // `skipFinal_` keeps the value of the last block read, so a `writeWord` that follows a
    // `readWord` leaves the path unrestored as well.
    if (!skipFinal_)
        controlScan(3, 0, false);
    return latched_.code;
}

int Vc33EmulationLayer::readWord(std::uint32_t address, std::uint32_t& word) {
    TargetCommand r;
    r.address = address;
    r.bitLength = 32;
    r.data = &word;
    return blockRead(r, true);
}

int Vc33EmulationLayer::writeWord(std::uint32_t address, std::uint32_t word) {
    TargetCommand r;
    r.address = address;
    r.bitLength = 32;
    r.data = &word;
    // Relies on a `readWord` earlier in the same operation having saved the path. Marking it as
    // prepared keeps `blockWrite` from reading the path again.
    blockPrepared_ = true;
    return blockWrite(r, false);
}

int Vc33EmulationLayer::plant(TargetCommand& r) {
    // Flags other than 1 succeed without touching memory. For 1, `data` must point to a word that
    // receives the original instruction; planting twice at one address would save the trap itself
    // there.
    if (r.flags != 1)
        return 0;
    auto* saved = static_cast<std::uint32_t*>(r.data);
    std::uint32_t back = 0;
    // The read-back catches memory that did not take the trap, for example read-only memory, and
    // reports it as -1206.
    if (readWord(r.address, *saved) || writeWord(r.address, TRAP) || readWord(r.address, back))
        return -1;
    return back == TRAP ? 0 : latch(-1206, 8, r.address);
}

int Vc33EmulationLayer::lift(TargetCommand& r) {
    const std::uint32_t zero = 0;
    // Register 38 is cleared for every kind of lift, before the flags are looked at. The write
    // also drops the image, so the branch for flag 8 reads the registers again.
    if (writeRegisters(38, 38, &zero))
        return -1;
    if (r.flags == 1) {
        const std::uint32_t saved = r.data ? *static_cast<const std::uint32_t*>(r.data) : 0;
        std::uint32_t word = 0;
        if (readWord(r.address, word))
            return -1;
        // If the trap is no longer there, something else has written the address, so the saved
        // word is not put over it.
        if (word != TRAP)
            return latch(-1206, 8, r.address);
        if (writeWord(r.address, saved) || readWord(r.address, word))
            return -1;
        return word == saved ? 0 : latch(-1206, 8, r.address);
    }
    if (r.flags == 8) {
        if (!imageValid_ && refreshImage())
            return -1;
        const std::uint32_t pc = image_[36];
        std::uint32_t word = 0;
        if (readWord(pc, word))
            return -1;
        // A trap at the program counter is stepped over by moving register 36 on by one, for
        // example from 0x1000 to 0x1001; memory stays as it is.
        if (word == TRAP) {
            const std::uint32_t next = pc + 1;
            return writeRegisters(36, 36, &next);
        }
    }
    return 0;
}

// ---- run control ----

int Vc33EmulationLayer::maskInterrupts() {
    if (!imageValid_ && refreshImage())
        return -1;
    // Only an enable bit found set is cleared and remembered, so `unmaskInterrupts` does not
    // enable what the program had switched off. In a series of steps the flag stays set until
    // `status` handles the stop.
    if (image_[29] & 0x2000) {
        interruptsMasked_ = true;
        const std::uint32_t st = image_[29] & ~0x2000u;
        return writeRegisters(29, 29, &st);
    }
    return 0;
}

int Vc33EmulationLayer::unmaskInterrupts() {
    if (!interruptsMasked_)
        return 0;
    interruptsMasked_ = false;
    if (!imageValid_ && refreshImage())
        return -1;
    const std::uint32_t st = image_[29] | 0x2000u;
    return writeRegisters(29, 29, &st);
}

int Vc33EmulationLayer::waitForStop(std::uint16_t& answer) {
    std::uint16_t c = 0;
    if (scanIr(IR_STATUS, &c, 2))
        return -1;
    if (!(c & CAPTURE_HALTED)) {
        if (pollIr(CAPTURE_HALTED, true, IR_STATUS) != 0) {
            // After a timeout the target gets one more instruction scan and another look. Only if
            // it still has not halted does the wait end, with a notice; otherwise the timeout is
            // forgotten.
            scanIr(IR_DATA, &c, 2);
            scanIr(IR_STATUS, &c, 2);
            if (!(c & CAPTURE_HALTED)) {
                scanIr(IR_STATUS, &c, 2);
                latched_ = {};
                return latch(-1200, NOTICE, 0xBEBEDEAD);
            }
        }
        latched_ = {};
        if (scanIr(IR_STATUS, &c, 2))
            return -1;
    }
    answer = c & 64;
    return 0;
}

int Vc33EmulationLayer::run(TargetCommand& r) {
    if (r.flags & 0x8000)
        fastRun_ = true;
    countingPending_ = stepping_ = false;
    runState_ = 1;
    // A counted run is made of single steps with control word 44, each waited for, and ends early
    // when a stop is reported. `fastRun_` may still be set from an earlier fast command and then
    // leads to the single controller command below.
    if (r.count > 0 && !fastRun_) {
        for (std::uint32_t i = 0; i < r.count; ++i) {
            std::uint16_t answer = 0;
            if (loadControl(44, IR_DATA) || waitForStop(answer))
                return -1;
            if (answer)
                break;
        }
        return 0;
    }
    if (r.count > 0)
        return fastControl(44);
    if ((r.flags & 0x8000) ? fastControl(40) : loadControl(40, IR_DATA))
        return -1;
    // The result is dropped and the latch cleared: a program that stopped again before the poll
    // looked is no failed start.
    pollIr(CAPTURE_RUNNING, true, IR_STATUS);
    latched_ = {};
    return 0;
}

int Vc33EmulationLayer::steps(TargetCommand& r) {
    runState_ = 1;
    for (std::uint32_t i = 0; i < r.count; ++i) {
        std::uint16_t answer = 0;
        if (maskInterrupts())
            return -1;
        fastRun_ = countingPending_ = false;
        // Lets `status` leave out its two extra scans when it first sees this stop.
        stepping_ = true;
        if (loadControl(44, IR_DATA) || waitForStop(answer))
            return -1;
        if (answer)
            break;
    }
    return 0;
}

int Vc33EmulationLayer::countingRun(TargetCommand&) {
    fastRun_ = stepping_ = false;
    countingPending_ = true;
    std::uint32_t conflict = 0;
    ScRequest acquire;
    acquire.index = 3;
    acquire.flags = 1;
    acquire.host = &conflict;
    if (sc_.ScCall(32, acquire) != 0)
        return latch(-1101, FATAL, 0);
    // A nonzero low half means the counter could not be had; it is reported as the address of a
    // -1111.
    if (conflict & 0xFFFF)
        return latch(-1111, 0x20, conflict & 0xFFFF);
    // Register 44 starts with all bits set, which is why `readCycleCount` takes complements.
    const std::uint32_t all = 0xFFFFFFFFu;
    if (writeRegisters(44, 44, &all))
        return -1;
    runState_ = 1;
    std::uint32_t value = 0xFFFFFFFFu;
    std::uint16_t c = 0;
    if (loadControl(42, IR_STATUS) || counter(value) || scanIr(IR_DATA, &c, 2))
        return -1;
    pollIr(CAPTURE_RUNNING, true, IR_STATUS);
    latched_ = {};
    return 0;
}

int Vc33EmulationLayer::readCycleCount() {
    std::uint32_t n = 0;
    if (counter(n))
        return -1;
    if (refreshImage())
        return -1;
    // The complemented counter gives the upper part and the register its low 12 bits. A counter of
    // 0xFFFFFFFD and a register of 0xFFFFFFF0 make 2 * 4096 + 15 = 8207 cycles.
    cycleCount_ = ((~n) << 12) + ((~image_[44]) & 0xFFF);
    countingPending_ = false;
    ScRequest release;
    release.index = 3;
    std::uint32_t conflict = 0;
    release.host = &conflict;
    return sc_.ScCall(33, release) == 0 ? 0 : latch(-1101, FATAL, 0);
}

int Vc33EmulationLayer::status(std::uint32_t& word) {
    std::uint16_t s = 0;
    if (controllerStatus(s))
        return -1;
    // Controller trouble is answered as a status word, not as an error: 0x410 when bit 0x10 is
    // missing, and 0x810 when the two low bits stay set through 100 more reads.
    if (!(s & 0x10)) {
        word = 0x410;
        return 0;
    }
    for (int i = 0; i < 100 && (s & 3); ++i)
        if (controllerStatus(s))
            return -1;
    if (s & 3) {
        word = 0x810;
        return 0;
    }
    if (fastRun_) {
        std::uint32_t flag = 0;
        ScRequest node;
        node.node = 1;
        node.kind = 0x4000;
        node.host = &flag;
        if (sc_.ScCall(35, node) != 0)
            return latch(-1101, FATAL, 0);
        // While the controller answers 1 here, the target is not scanned at all and the last known
        // state is given.
        if (flag == 1) {
            word = runState_;
            return 0;
        }
        fastRun_ = false;
    }
    std::uint16_t c = 0;
    if (scanIr(IR_STATUS, &c, 2))
        return -1;
    if (c > 63) {
        // The work of a new stop is done once: the cycle count is collected, the program counter
        // corrected and interrupts restored. Recording 64 or 66 makes later calls simply repeat
        // that state.
        if (!(runState_ & 64)) {
            std::uint16_t x = 0;
            if (!stepping_ && (scanIr(IR_DATA_CONTROL, &x, 2) || scanIr(IR_STATUS, &x, 2)))
                return -1;
            if (countingPending_ && readCycleCount())
                return -1;
            if (c & CAPTURE_TRAP) {
                word = 66;
                if (refreshImage())
                    return -1;
                // The trap has moved the program counter one past its own address, so 0x1001 is
                // written back as 0x1000, the place of the breakpoint.
                const std::uint32_t pc = image_[36] - 1;
                if (writeRegisters(36, 36, &pc))
                    return -1;
            } else {
                word = 64;
            }
            if (unmaskInterrupts())
                return -1;
            runState_ = word;
        } else {
            word = runState_;
        }
        return 0;
    }
    // Not stopped: 1 is kept while a run is in progress, and any other earlier state becomes 128,
    // the one `reset` also sets.
    word = runState_ != 1 ? 128 : 1;
    runState_ = word;
    return 0;
}

int Vc33EmulationLayer::reset() {
    if (readSilicon() || setup())
        return -1;
    // After a reset neither the loaded control word nor the path selection can be relied on.
    currentControl_ = currentPathState_ = -1;
    runState_ = 128;
    fastRun_ = countingPending_ = stepping_ = false;
    std::uint16_t c = 0;
    if (scanIr(IR_RESET_ON, &c, 2))
        return -1;
    pause(2);
    // Control words 36 and 48 are loaded between the two reset instructions, so they are in place
    // before the target is let go.
    if (loadControl(36, IR_DATA) || loadControl(48, IR_DATA) || scanIr(IR_RESET_OFF, &c, 2))
        return -1;
    return haltCheck();
}

int Vc33EmulationLayer::halt(TargetCommand& r) {
    // From state 128 the target needs control word 38 before the halt word. The run state is not
    // changed here; the next `status` does that.
    if (runState_ == 128 && loadControl(38, IR_DATA))
        return -1;
    if ((r.flags & 0x8000) ? fastControl(48) : loadControl(48, IR_DATA))
        return -1;
    return haltWait();
}

// ---- operation call ----

int Vc33EmulationLayer::call(int number, TargetCommand* record) {
    // A missing record is replaced by an all-zero one, so operations can read its fields freely.
    TargetCommand empty;
    TargetCommand& r = record ? *record : empty;
    if (sc_.ScLock(handle_) != 0)
        return latch(-1104, FATAL, 0);
    // Anything that lets the target move makes the register image old, also the image the operation
    // itself read before the target moved.
    const bool moves = number == EMUOP_RUN_FROM_RESET || number == EMUOP_RUN || number == EMUOP_RESET ||
                       number == EMUOP_HALT || number == EMUOP_STEP_MASKED || number == EMUOP_RUN_COUNTING ||
                       number == EMUOP_STEP_OVER_BP;
    if (moves)
        imageValid_ = false;
    const int rc = operation(number, r);
    if (moves)
        imageValid_ = false;
    // These marks describe scan memory within one operation. Carried into the next, they would
    // make it trust a path read before the target or the buffer changed.
    imageScanned_ = blockPrepared_ = skipFinal_ = false;
    if (rc != 0 && latchedOperation_ < 0)
        latchedOperation_ = number;
    if (sc_.ScUnlock(handle_) != 0)
        return -1105;
    // Helpers may return a bare -1; the latched code is preferred because it names the cause.
    return rc == 0 ? 0 : (latched_.code ? latched_.code : rc);
}

int Vc33EmulationLayer::operation(int number, TargetCommand& r) {
    switch (number) {
    case EMUOP_RUN_FROM_RESET:
        fastRun_ = countingPending_ = stepping_ = false;
        runState_ = 128;
        return (r.flags & 0x8000) ? fastControl(36) : loadControl(36, IR_DATA);
    case EMUOP_REG_READ:
    case EMUOP_REG_WRITE: {
        // The range runs from `regNumber` to `regIndex`, both included, and `data` must hold that
        // many words. A range past 47 or in reverse order answers 0 and leaves `data` untouched.
        if (r.regIndex > 47 || r.regNumber > r.regIndex)
            return 0;
        auto* words = static_cast<std::uint32_t*>(r.data);
        if (number == EMUOP_REG_WRITE)
            return writeRegisters(r.regNumber, r.regIndex, words);
        if (!imageValid_ && refreshImage())
            return -1;
        std::memcpy(words, image_ + r.regNumber, 4 * (r.regIndex - r.regNumber + 1));
        return 0;
    }
    case EMUOP_BLOCK_READ:
    case EMUOP_BLOCK_READ_LIFTED:
        return blockRead(r, false);
    case EMUOP_BLOCK_WRITE:
    case EMUOP_BLOCK_WRITE_RESTORED:
        return blockWrite(r, false);
    case EMUOP_BLOCK_FILL:
        return blockWrite(r, true);
    case EMUOP_BP_PLANT:
        return plant(r);
    case EMUOP_BP_LIFT:
        return lift(r);
    case EMUOP_RUN:
        return run(r);
    case EMUOP_RESET:
        return reset();
    case EMUOP_HALT:
        return halt(r);
    case EMUOP_STATUS: {
        std::uint32_t word = 0;
        const int rc = status(word);
        if (r.data)
            *static_cast<std::uint32_t*>(r.data) = word;
        return rc;
    }
    case EMUOP_STEP_MASKED:
        return steps(r);
    case EMUOP_CYCLE_COUNT:
        if (r.data)
            *static_cast<std::uint32_t*>(r.data) = cycleCount_;
        return 0;
    case EMUOP_NOTHING:
        return 0;
    case EMUOP_RUN_COUNTING:
        return countingRun(r);
    case EMUOP_IDENTIFY:
        return identify(r);
    case EMUOP_READ_PC: {
        if (!imageValid_ && refreshImage())
            return -1;
        if (r.data)
            *static_cast<std::uint32_t*>(r.data) = image_[36];
        return 0;
    }
    case EMUOP_STEP_OVER_BP: {
        // The copy loses the 0x8000 flag, so 0x8001 reaches `lift` and `plant` as the 1 they test
        // for. Both share the word behind `data`: the lift puts it back in memory and the plant
        // saves it again.
        TargetCommand bp = r;
        bp.flags &= 0xFF;
        if (lift(bp) || maskInterrupts())
            return -1;
        fastRun_ = countingPending_ = false;
        runState_ = 1;
        stepping_ = true;
        std::uint16_t answer = 0;
        std::uint32_t word = 0;
        // `status` runs before the breakpoint returns, because it handles the stop and enables the
        // interrupts that were masked for the step.
        if (loadControl(44, IR_DATA) || waitForStop(answer) || status(word))
            return -1;
        return plant(bp);
    }
    case EMUOP_APPLY_SELECTION:
        return path(0x4000);
    default:
        return latch(-1000, 1, 0);
    }
}

// ---- the driver's scan-controller interface ----

int ScInterfaceController::ScOpen(int portId, std::uint32_t* handle, unsigned char* configuration,
                                  std::size_t size) {
    return sc_.ScOpen(portId, handle, configuration, size);
}
int ScInterfaceController::ScClose(std::uint32_t handle) {
    return sc_.ScClose(handle);
}
int ScInterfaceController::ScLock(std::uint32_t handle) {
    return sc_.ScLock(handle);
}
int ScInterfaceController::ScUnlock(std::uint32_t handle) {
    return sc_.ScUnlock(handle);
}
// The request goes on by reference, so anything the callee stores in it is seen by the layer.
int ScInterfaceController::ScCall(int index, ScRequest& request) {
    return sc_.ScCall(index, request);
}
