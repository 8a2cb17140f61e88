/*
 * Runs numbered debugger commands against an emulation object while keeping the memory map,
 * breakpoints, cached registers and words, run flags and error queue. call() is the gate: it drops
 * stale caches, dispatches to a handler, resumes a target it halted for the command, and queues
 * any failure. Handlers report by filling current_ through raise(), and call() then files it under
 * the command number. A target must be started before commands make sense, and the TRG entry
 * points create, use and delete the context that holds all this state.
 */
#include "Vc33Target.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace {

// A function-local static is built on first use, so a factory can be set even during another
// file's static initialisation.
Vc33EmulationFactory& factory() {
    static Vc33EmulationFactory f;
    return f;
}

// Both ranges include their last address, so 0-4 and 4-9 overlap.
bool overlaps(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1) {
    return a0 <= b1 && b0 <= a1;
}

// Address of the last word a bit length reaches: from 0x100, 32 bits end at 0x100 and 33 bits at
// 0x101. A zero length counts as one word.
std::uint32_t lastWord(const TargetCommand& r) {
    return r.address + (r.bitLength == 0 ? 0 : (r.bitLength - 1) / 32);
}

// Joins bytes with the lowest first, so 34 12 00 gives 0x1234. There is no bounds check; the
// caller must know that at + bytes lies within the vector.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(b[at + i]) << (8 * i);
    return v;
}

} // namespace

// The file starts with a block whose own header gives its size in 3 bytes and, at offset 4, a
// record count. That many 12-byte records follow the block, each with a name in its last 8 bytes.
// Success returns the whole block and the 1-based position of the matching record; -2081 means an
// unreadable or damaged file and -2082 an unknown name.
int ReadBoardFile(const char* path, const char* cpuName, std::vector<std::uint8_t>& block, int& position) {
    std::ifstream in;
    if (!platform::openFileForReading(in, path ? path : "", std::ios::binary))
        return -2081;
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (file.size() < 8)
        return -2081;
    // Kept in 64 bits so that 12 * count cannot wrap: a count of 0xFFFFFFFF would otherwise slip
    // past the size check below.
    const std::uint64_t size = le(file, 0, 3);
    const std::uint64_t count = le(file, 4, 4);
    // A header that promises more than the file holds is a damaged file, not a short board.
    if (size > file.size() || size + 12 * count > file.size())
        return -2081;
    const std::string name = cpuName ? cpuName : "";
    for (std::uint64_t i = 0; i < count; ++i) {
        // The ninth byte keeps an 8-character name terminated. The comparison ignores case and
        // looks at no more than 8 characters, so a longer CPU name matches on its first 8.
        char record[9] = {};
        std::copy_n(file.begin() + std::ptrdiff_t(size + 12 * i + 4), 8, record);
        if (strncasecmp(record, name.c_str(), 8) == 0) {
            position = int(i + 1);
            block.assign(file.begin(), file.begin() + std::ptrdiff_t(size));
            return 0;
        }
    }
    return -2082;
}

// Takes ownership of the emulation. The handler installed here is found by dispatch() before its
// own rules are applied.
TargetContext::TargetContext(std::unique_ptr<Vc33Emulation> emulation, const CommandLayerRules& rules)
    : emulation_(std::move(emulation)), rules_(rules) {
    // Command 48 asks nothing of a C3x target and succeeds.
    if (rules_.c3x)
        SetCommandEntry(48, [](TargetCommand&) { return 0; });
}

// Returns 0 or -1. On failure the reason is queued under command 0, so it can be read with
// check(0, ...) although no command has run.
int TargetContext::start(const TargetStartBlock& block) {
    boardWord_ = block.boardWord;
    if (rules_.c3x) {
        // One target per driver, started again after every Init: nothing of the last one stays.
        mode_ = 0xFFFF;
        bps_.clear();
        map_.clear();
        mapHit_ = -1;
        regsInvalid_ = readInvalid_ = true;
        running_ = runMode_ = onBreakpoint_ = resumeAfter_ = false;
    }
    std::vector<std::uint8_t> board;
    int position = 0;
    // The C3x layer reaches its one target by port alone; it reads no board file.
    if (const int rc = rules_.c3x ? 0 : ReadBoardFile(block.boardFile, block.cpuName, board, position);
        rc != 0) {
        raise(rc, 0x200, 0);
        queue(0);
        return -1;
    }
    const int rc = emulation_->start(block.port, block.boardWord, block.extraWord, board, position);
    // The result -1010 is accepted as a started target. For other failures raise() runs before
    // close(), so that an error latched by the emulation is picked up first.
    if (rc != 0 && rc != -1010) {
        raise(rules_.startFailed, 0x200, 0);
        queue(0);
        emulation_->close();
        return -1;
    }
    started_ = true;
    return 0;
}

// Fills current_ directly rather than through raise(), so a latched error cannot replace the code
// given here.
void TargetContext::failStart(int code, std::uint32_t errorClass) {
    current_ = {code, errorClass, 0, 0, 0};
    queue(0);
}

// The emulation is closed only if start() succeeded, and a second quit() does not close it again.
// Breakpoints and map are dropped even when closing fails.
int TargetContext::quit() {
    int rc = 0;
    if (started_ && emulation_->close() != 0) {
        raise(rules_.stopFailed, 0x200, 0);
        queue(0);
        rc = -1;
    }
    started_ = false;
    bps_.clear();
    map_.clear();
    return rc;
}

// Both caches are dropped because their contents depend on the mode: a word read with breakpoint
// hiding on may differ from the same word read with it off.
void TargetContext::setMode(std::uint16_t mask, bool on) {
    mode_ = on ? std::uint16_t(mode_ | mask) : std::uint16_t(mode_ & ~mask);
    regsInvalid_ = readInvalid_ = true;
}

// Searches from the newest record back. Command 0 finds only records filed under 0, and -1 takes
// any. Otherwise the bits decide: 5 also matches a record of command 7, since 7 & 5 is 5. The
// pointer leads into errors_, so it is good only until the next queue() or dequeue().
TargetError* TargetContext::check(int command, int classMask) {
    for (auto it = errors_.rbegin(); it != errors_.rend(); ++it) {
        if (command == 0 && it->command != 0)
            continue;
        // Any other value, a negative one too, is the bits a record's command must all have.
        if (command != 0 && command != -1 && (it->command & command) != command)
            continue;
        // A negative mask accepts every class. With a mask of zero or more, fatal records are
        // passed over even if their class bits match.
        if (classMask >= 0 &&
            ((it->errorClass & std::uint32_t(classMask)) == 0 || (it->errorClass & ERROR_CLASS_FATAL)))
            continue;
        return &*it;
    }
    return nullptr;
}

// Accepts only a pointer into the queue, such as check() returns, and ignores others. The fatal
// state ends when the queue is empty, not when the fatal record goes, so call() refuses commands
// until every record is removed.
void TargetContext::dequeue(TargetError* record) {
    if (record < errors_.data() || record >= errors_.data() + errors_.size())
        return;
    errors_.erase(errors_.begin() + (record - errors_.data()));
    if (errors_.empty())
        fatal_ = false;
}

// An error latched by the emulation is closer to the cause, so its code and address replace the
// given ones while the class bits are combined. The result is always -1, which lets handlers
// return raise(...) directly. Nothing is queued here; that is left to the caller.
int TargetContext::raise(int code, std::uint32_t errorClass, std::uint32_t address) {
    LatchedError latched;
    if (emulation_->takeLatched(latched) && latched.code != 0) {
        code = latched.code;
        address = latched.address;
        errorClass |= latched.errorClass;
    }
    current_ = {code, errorClass, 0, address, 0};
    return -1;
}

// A full queue keeps its older records and drops the new one.
void TargetContext::queue(int command) {
    if (int(errors_.size()) >= ERROR_QUEUE_LIMIT)
        return;
    TargetError e = current_;
    e.command = command;
    errors_.push_back(e);
    if (e.errorClass & ERROR_CLASS_FATAL)
        fatal_ = true;
}

// Files a notice without failing the command. queue() copies from current_, so the value there is
// set aside and put back, and an error already raised is not lost.
void TargetContext::notice(int code, int command, std::uint32_t address) {
    const TargetError saved = current_;
    current_ = {code, ERROR_CLASS_NOTICE, 0, address, 0};
    queue(command);
    current_ = saved;
}

// Returns 0 or -1, with the details in the queue. After a fatal error it returns -1 at once and
// queues nothing more.
int TargetContext::call(int code, TargetCommand* record) {
    if (fatal_)
        return -1;
    // The table has 63 entries; a code outside it is an unknown command, not a wild jump.
    if (code < 0 || code >= TARGET_COMMANDS) {
        UnsupportedCommand();
        queue(code);
        return -1;
    }
    // Only the bit-field read and the register read may use what earlier commands cached; any
    // other command may change registers or memory, so both caches go stale.
    if (code != 2 && code != 5)
        regsInvalid_ = readInvalid_ = true;
    int rc;
    // run() sets runMode_ for commands 22 and 23. While such a run lasts, only halt, status,
    // reset, 34 and 48 get through.
    if (running_ && runMode_ && code != 15 && code != 16 && code != 17 && code != 34 && code != 48)
        rc = raise(rules_.refusedInRunMode, 0x20, 0);
    else
        rc = dispatch(code, record);
    if (rc == 0 && resumeAfter_) {
        // The command halted a running target for itself; it runs on as the user left it.
        resumeAfter_ = false;
        TargetCommand empty;
        // A register read may have just filled the cache, but its values no longer hold once the
        // target runs on.
        regsInvalid_ = true;
        if (emulation_->call(EMUOP_RUN, &empty) == 0)
            running_ = true;
        else
            rc = raise(C3X_RESUME_FAILED, 0x20, 0);
    }
    if (rc == 0)
        return 0;
    queue(code);
    return -1;
}

// Handlers take a reference, so a null record is replaced by an empty one. Halt, status and the
// temporary halt get the original pointer, because they tell null from a real record.
int TargetContext::dispatch(int code, TargetCommand* record) {
    static TargetCommand empty;
    TargetCommand& r = record ? *record : empty;
    // An installed handler wins over everything below, including the codes a C3x target refuses.
    if (const CommandEntry& entry = entries_[std::size_t(code)])
        return entry(r);
    if (rules_.c3x && (code > 50 || code == 34 || code == 50))
        return UnsupportedCommand();
    // On a C3x these register, breakpoint and bit-field read commands need a stopped target. The
    // halt sets resumeAfter_ where needed, and call() restarts the target afterwards.
    if (rules_.c3x && (code == 2 || code == 5 || code == 6 || (code >= 7 && code <= 9)) &&
        temporaryHalt(record) != 0)
        return -1;
    switch (code) {
    case 0:
    case 29:
        return blockRead(r, code);
    case 1:
    case 4:
    case 30:
        return blockWrite(r, code);
    case 2:
        return bitFieldRead(r);
    case 3:
        return bitFieldWrite(r);
    case 5:
        return regRead(r);
    case 6:
        return regWrite(r);
    case 7:
        return bpSet(r);
    case 8:
        return bpClear(r.address, r.space, r.flags, 8);
    case 9:
        return bpClearAll();
    case 10:
        return mapAdd(r);
    case 11:
        return mapDelete(r);
    case 12:
        map_.clear();
        mapHit_ = -1;
        return 0;
    case 13:
    case 14:
    case 22:
    case 23:
    case 50:
        return run(r, code);
    case 15:
        return halt(record);
    case 16:
        return status(record);
    case 17:
        return reset();
    case 25:
        return identify(r);
    case 34:
        return emulation_->call(EMUOP_APPLY_SELECTION, &r) == 0 ? 0 : raise(-1101, 0x200, 0);
    default:
        return UnsupportedCommand();
    }
}

// The handler replaces the built-in case for that command. An index outside the table changes
// nothing and gives false.
bool TargetContext::SetCommandEntry(int index, CommandEntry handler) {
    if (index < 0 || index >= TARGET_COMMANDS)
        return false;
    entries_[std::size_t(index)] = std::move(handler);
    return true;
}

int TargetContext::UnsupportedCommand() {
    current_ = {-2011, 1, 0, 0, 0};
    return -1;
}

// ---- memory map ----

int TargetContext::mapCheck(int kind, std::uint32_t space, std::uint32_t first, std::uint32_t last,
                            std::uint32_t* attributes) {
    // With checking off every range passes, and the caller gets attributes of 0 rather than
    // leftovers.
    if (!(mode_ & MODE_MAP_CHECK)) {
        if (attributes)
            *attributes = 0;
        return 0;
    }
    // The whole range must lie in one entry: with 0-0xFF and 0x100-0x1FF mapped separately,
    // 0xF0-0x10F is refused. A C3x entry must have all bits of kind; for other targets one is
    // enough, and a write (kind 2) also passes on a readable entry marked MAP_READ_WRITABLE.
    auto fits = [&](const MapEntry& e) {
        if (e.space != space || first < e.first || last > e.last)
            return false;
        if (rules_.c3x)
            return (e.attributes & std::uint32_t(kind)) == std::uint32_t(kind);
        if (e.attributes & std::uint32_t(kind))
            return true;
        return kind == 2 && (e.attributes & MAP_READ_WRITABLE) && (e.attributes & MAP_READ);
    };
    int found = -1;
    // The entry that matched last is tried first, since accesses tend to stay in one area. Its
    // index is checked against the size because the map may have shrunk.
    if (mapHit_ >= 0 && mapHit_ < int(map_.size()) && fits(map_[mapHit_]))
        found = mapHit_;
    for (int i = 0; found < 0 && i < int(map_.size()); ++i)
        if (fits(map_[i]))
            found = i;
    if (found < 0)
        return raise(rules_.notMapped, 0x10, first);
    mapHit_ = found;
    if (attributes)
        *attributes = map_[found].attributes;
    return 0;
}

// Both ends must fit in 24 bits, so 0xFFFFFF is the last address that can be mapped.
int TargetContext::mapAdd(const TargetCommand& r) {
    const std::uint32_t first = r.address, last = lastWord(r);
    if (first >= 0x1000000 || last >= 0x1000000)
        return raise(rules_.mapRange, 0x10, first);
    // The C3x's reserved areas of its address space cannot be mapped.
    if (rules_.c3x &&
        (overlaps(first, last, 0x802000, 0x803FFF) || overlaps(first, last, 0x806000, 0x807FFF)))
        return raise(rules_.mapRange, 0x10, first);
    // Outside the C3x rules, a range that ends at or below 4095 is marked low, which keeps
    // readWord() from reading ahead in it.
    std::uint32_t attributes = r.flags;
    if (last <= 4095 && !rules_.c3x)
        attributes |= MAP_LOW;
    // Overlap is refused only within one space and with equal attributes. Entries with different
    // attributes may overlap, and a lookup then takes one that fits.
    for (const MapEntry& e : map_)
        if (e.space == r.space && e.attributes == attributes && overlaps(first, last, e.first, e.last))
            return raise(rules_.notMapped, 0x10, first);
    if (int(map_.size()) >= rules_.mapLimit)
        return raise(rules_.mapFull, 0x10, first);
    map_.push_back({0, attributes, r.space, first, last});
    return 0;
}

// Finds an entry by its first address and space, not by its length. Erasing shifts the later
// entries, so the remembered index is reset. A missing entry is an error only on a C3x.
int TargetContext::mapDelete(const TargetCommand& r) {
    for (auto it = map_.begin(); it != map_.end(); ++it)
        if (it->first == r.address && it->space == r.space) {
            map_.erase(it);
            mapHit_ = -1;
            return 0;
        }
    return rules_.c3x ? raise(rules_.notMapped, 0x10, r.address) : 0;
}

// ---- memory ----

int TargetContext::blockRead(TargetCommand& r, int code) {
    const std::uint32_t first = r.address, last = lastWord(r);
    // Only command 0 hands the map attributes back in r.flags; command 29 leaves the caller's
    // flags alone.
    if (mapCheck(1, r.space, first, last, code == 0 ? &r.flags : nullptr) != 0)
        return -1;
    const bool hiding = (mode_ & MODE_BP_HIDING) != 0;
    // These pointers lead into bps_, so no breakpoint may be added or erased before the function
    // ends.
    std::vector<BreakpointEntry*> passed;
    for (auto& bp : bps_)
        if (bp.state == 1 && bp.space == r.space && bp.address >= first && bp.address <= last)
            passed.push_back(&bp);
    int rc = 0;
    // Command 29 takes the breakpoints out of target memory for the read, and state -1 marks those
    // actually lifted. Command 0 leaves them planted and only corrects the returned words further
    // down.
    if (code == 29 && hiding)
        for (auto* bp : passed)
            if (lift(*bp) == 0)
                bp->state = -1;
    if (emulation_->call(code == 29 ? EMUOP_BLOCK_READ_LIFTED : EMUOP_BLOCK_READ, &r) != 0)
        rc = raise(rules_.blockFailed, 2, first);
    // Done even if the read failed, or the target would lose its breakpoints. One that cannot be
    // planted again keeps state -1 and is skipped by later range scans, which look for state 1.
    if (code == 29 && hiding)
        for (auto* bp : passed)
            if (bp->state == -1 && plant(*bp) == 0)
                bp->state = 1;
    // Puts the original words over the breakpoints in the caller's buffer: for a read from 0x100
    // with a breakpoint at 0x103, words[3] gets the saved word.
    if (rc == 0 && hiding && r.data) {
        auto* words = static_cast<std::uint32_t*>(r.data);
        for (auto* bp : passed)
            words[bp->address - first] = bp->saved;
    }
    return rc;
}

// With hiding on, breakpoints in the range are marked, the data is written, and they are planted
// again on top of it. Only command 30 lifts them first; the plain write and the fill cover the
// planted words themselves.
int TargetContext::blockWrite(TargetCommand& r, int code) {
    const std::uint32_t first = r.address, last = lastWord(r);
    if (mapCheck(2, r.space, first, last, code == 30 ? nullptr : &r.flags) != 0)
        return -1;
    const bool hiding = (mode_ & MODE_BP_HIDING) != 0;
    std::vector<BreakpointEntry*> lifted;
    if (hiding)
        for (auto& bp : bps_)
            if (bp.state == 1 && bp.space == r.space && bp.address >= first && bp.address <= last) {
                if (code == 30)
                    lift(bp);
                bp.state = -1;
                lifted.push_back(&bp);
            }
    const int operation = code == 4    ? EMUOP_BLOCK_FILL
                          : code == 30 ? EMUOP_BLOCK_WRITE_RESTORED
                                       : EMUOP_BLOCK_WRITE;
    int rc = emulation_->call(operation, &r) == 0 ? 0 : raise(rules_.blockFailed, 2, first);
    // Runs after a failed write too, so that an error does not leave the breakpoints marked as
    // out.
    for (auto* bp : lifted)
        if (plant(*bp) == 0)
            bp->state = 1;
    if (rc == 0 && (mode_ & MODE_CACHE_UPKEEP))
        rc = cacheUpkeep(first, last);
    // The write has already succeeded here; a range wholly inside these addresses only adds a
    // notice to the queue.
    if (rc == 0 && r.space == 0 && first >= 0x808000 && last <= 0x808064)
        notice(rules_.protectedWrite, code, first);
    return rc;
}

// Serves a word from the last read-ahead if it is still valid, and otherwise reads it through
// blockRead(), which applies the map check and breakpoint hiding.
int TargetContext::readWord(std::uint32_t space, std::uint32_t address, std::uint32_t& word) {
    if (!readInvalid_ && readSpace_ == space && address >= readFirst_ && address <= readLast_) {
        word = readWords_[address - readFirst_];
        return 0;
    }
    bool ahead = false;
    // Eight words are fetched only if one readable entry not marked low holds them all. In an
    // entry 0x1000-0x10FF, address 0x10F8 reads ahead and 0x10F9 is read alone. The limit keeps
    // address + 7 within 24 bits.
    if ((mode_ & MODE_READ_AHEAD) && address <= 0xFFFFFF - 7)
        for (const MapEntry& e : map_)
            if (e.space == space && (e.attributes & MAP_READ) && !(e.attributes & MAP_LOW) &&
                address >= e.first && address + 7 <= e.last)
                ahead = true;
    TargetCommand r;
    r.address = address;
    r.space = space;
    r.bitLength = ahead ? 8 * 32 : 32;
    std::uint32_t words[8] = {};
    r.data = words;
    if (blockRead(r, 0) != 0)
        return -1;
    word = words[0];
    if (ahead) {
        std::copy_n(words, 8, readWords_);
        readFirst_ = address;
        readLast_ = address + 7;
        readSpace_ = space;
        readInvalid_ = false;
    }
    return 0;
}

// Reads one word, or two if the field crosses a word boundary: offset 28 with length 8 needs bits
// up to 35, so the top 4 bits of the first word and the low 4 of the next are joined. Lengths
// above 32 are cut to 32, so two words always suffice.
int TargetContext::bitFieldRead(TargetCommand& r) {
    auto* out = static_cast<std::uint32_t*>(r.data);
    std::uint32_t low = 0;
    if (readWord(r.space, r.address, low) != 0)
        return -1;
    const std::uint32_t offset = r.bitOffset & 31, length = std::min<std::uint32_t>(r.bitLength, 32);
    std::uint64_t joined = low;
    if (offset + length > 32) {
        std::uint32_t high = 0;
        if (readWord(r.space, r.address + 1, high) != 0)
            return -1;
        joined |= std::uint64_t(high) << 32;
    }
    const std::uint64_t mask = length >= 32 ? 0xFFFFFFFFull : ((1ull << length) - 1);
    if (out)
        *out = std::uint32_t((joined >> offset) & mask);
    return 0;
}

// A full aligned word is written directly. Anything else is read, merged and written back, so the
// map must allow reading as well. With hiding on, the read gives the original word, and a
// breakpoint's own word is not written back as data.
int TargetContext::bitFieldWrite(TargetCommand& r) {
    const std::uint32_t value = r.data ? *static_cast<std::uint32_t*>(r.data) : 0;
    const std::uint32_t offset = r.bitOffset & 31, length = std::min<std::uint32_t>(r.bitLength, 32);
    TargetCommand block;
    block.address = r.address;
    block.space = r.space;
    std::uint32_t words[2] = {value, 0};
    block.data = words;
    if (offset == 0 && length == 32) {
        block.bitLength = 32;
        return blockWrite(block, 1);
    }
    block.bitLength = offset + length > 32 ? 64 : 32;
    if (blockRead(block, 0) != 0)
        return -1;
    // For value 0xAB at offset 28 with length 8, the mask covers bits 28 to 35: the top digit of
    // words[0] becomes B and the low digit of words[1] becomes A, with all other bits kept.
    std::uint64_t joined = words[0] | std::uint64_t(words[1]) << 32;
    const std::uint64_t mask = ((length >= 32 ? 0xFFFFFFFFull : ((1ull << length) - 1))) << offset;
    joined = (joined & ~mask) | ((std::uint64_t(value) << offset) & mask);
    words[0] = std::uint32_t(joined);
    words[1] = std::uint32_t(joined >> 32);
    return blockWrite(block, 1);
}

// ---- registers ----

int TargetContext::refreshRegisters(std::uint32_t errorClass) {
    // Reads registers 0 to 43 in one operation, regNumber being the first and regIndex the last.
    // The cache becomes valid only on success, so a failed read is tried again next time.
    TargetCommand r;
    r.regNumber = 0;
    r.regIndex = 43;
    r.data = regs_;
    if (emulation_->call(EMUOP_REG_READ, &r) != 0)
        return raise(rules_.registerFailed, errorClass, 0);
    regsInvalid_ = false;
    return 0;
}

// Numbers 0-43 are the register file, 100-114 are values packed from two neighbouring registers,
// 200 is the cycle count and 201 a word kept only on the host. Any other number is an error.
int TargetContext::regRead(TargetCommand& r) {
    auto* out = static_cast<std::uint32_t*>(r.data);
    const std::uint32_t n = r.regNumber;
    if (n <= 43 && rules_.c3x) {
        // Every read of the file reads it whole; only the cache mode keeps it for the next.
        if ((regsInvalid_ || !(mode_ & MODE_REG_CACHE)) && refreshRegisters(4) != 0)
            return -1;
        if (!(mode_ & MODE_REG_CACHE))
            regsInvalid_ = true;
        *out = regs_[n];
        return 0;
    }
    // Outside the C3x rules a read without the cache mode fetches just the one register, straight
    // into the caller's buffer.
    if (n <= 43) {
        if (mode_ & MODE_REG_CACHE) {
            if (regsInvalid_ && refreshRegisters(4) != 0)
                return -1;
            *out = regs_[n];
            return 0;
        }
        TargetCommand one;
        one.regNumber = one.regIndex = n;
        one.data = out;
        return emulation_->call(EMUOP_REG_READ, &one) == 0 ? 0 : raise(rules_.registerFailed, 4, n);
    }
    // Packs registers i and i + 1 into two words, so the caller's buffer must hold two. With
    // regs_[0] = 0x12345678 and regs_[1] = 0x05, number 100 gives 0x05123456 and 0x78000000.
    if (n >= 100 && n <= 114) {
        if (regsInvalid_ && refreshRegisters(4) != 0)
            return -1;
        const std::uint32_t i = n - 100;
        out[0] = (regs_[i + 1] << 24) | (regs_[i] >> 8);
        out[1] = regs_[i] << 24;
        return 0;
    }
    if (n == 200) {
        TargetCommand count;
        count.data = &cycleCount_;
        // Only a C3x reports a failure here; other targets get the count held in cycleCount_.
        if (emulation_->call(EMUOP_CYCLE_COUNT, &count) != 0 && rules_.c3x)
            return raise(rules_.registerFailed, 4, n);
        *out = cycleCount_;
        return 0;
    }
    if (n == 201) {
        *out = hostWord_;
        return 0;
    }
    return raise(-2030, 4, n);
}

// Numbers 200 and 201 change host-side values only. The others go to the target, and each write to
// registers 0-43 also queues a notice before it is tried.
int TargetContext::regWrite(TargetCommand& r) {
    const auto* in = static_cast<const std::uint32_t*>(r.data);
    const std::uint32_t n = r.regNumber;
    TargetCommand w;
    std::uint32_t values[2] = {};
    w.data = values;
    if (n <= 43) {
        notice(rules_.registersWritten, 6, n);
        values[0] = in[0];
        w.regNumber = w.regIndex = n;
    } else if (n >= 100 && n <= 114) {
        // Undoes the packing of regRead(): 0x05123456 and 0x78000000 become 0x12345678 for the
        // first register and 0x05 for the second.
        values[0] = (in[0] << 8) | (in[1] >> 24);
        values[1] = in[0] >> 24;
        w.regNumber = n - 100;
        w.regIndex = n - 99;
    } else if (n == 200) {
        cycleCount_ = in[0];
        return 0;
    } else if (n == 201) {
        hostWord_ = in[0];
        return 0;
    } else {
        return raise(-2030, 4, n);
    }
    // Set before the write, so that a failed write, which may have changed something, does not
    // leave old values in the cache.
    regsInvalid_ = true;
    if (emulation_->call(EMUOP_REG_WRITE, &w) != 0)
        return raise(rules_.registerFailed, 4, n >= 100 ? n - 100 : n);
    return 0;
}

// Keeps the processor from running cached copies of changed words. Registers 40 and 41 give the
// starts of two 32-word segments, and registers 42 and 43 are zeroed for a segment the range
// touches.
int TargetContext::cacheUpkeep(std::uint32_t first, std::uint32_t last) {
    if (regsInvalid_ && refreshRegisters(0x100) != 0)
        return -1;
    const std::uint32_t st = regs_[29];
    // Nothing needs doing unless bit 0x800 of register 29 is set and bit 0x400 is clear.
    if (!(st & 0x800) || (st & 0x400))
        return 0;
    // Dropping the low 5 bits gives the segment start: 0x1010 becomes 0x1000, so a change at
    // 0x101F hits it and one at 0x1020 does not.
    const std::uint32_t s0 = regs_[40] & 0xFFFFE0, s1 = regs_[41] & 0xFFFFE0;
    const bool hit0 = overlaps(first, last, s0, s0 + 31), hit1 = overlaps(first, last, s1, s1 + 31);
    if (!hit0 && !hit1)
        return 0;
    if (hit0)
        regs_[42] = 0;
    if (hit1)
        regs_[43] = 0;
    // Both registers are written even for a single hit; the other one goes back with the value
    // held in regs_.
    TargetCommand w;
    w.regNumber = 42;
    w.regIndex = 43;
    w.data = &regs_[42];
    if (emulation_->call(EMUOP_REG_WRITE, &w) != 0)
        return raise(rules_.registerFailed, 0x100, 42);
    return 0;
}

// ---- breakpoints ----

int TargetContext::plant(BreakpointEntry& bp) {
    // The record points at bp.saved, the word that blockRead() shows in place of the breakpoint.
    // The emulation's result is passed on unchanged and nothing is raised, so the caller decides
    // whether a failure matters.
    TargetCommand r;
    r.address = bp.address;
    r.space = bp.space;
    r.flags = bp.flags;
    r.data = &bp.saved;
    return emulation_->call(EMUOP_BP_PLANT, &r);
}

int TargetContext::lift(BreakpointEntry& bp) {
    TargetCommand r;
    r.address = bp.address;
    r.space = bp.space;
    r.flags = bp.flags;
    r.data = &bp.saved;
    return emulation_->call(EMUOP_BP_LIFT, &r);
}

// Two breakpoints may share an address if their kinds have no bit in common; a shared bit makes it
// a duplicate.
int TargetContext::bpSet(TargetCommand& r) {
    std::uint32_t kind = r.flags;
    for (const auto& bp : bps_)
        if (bp.address == r.address && bp.space == r.space && (bp.flags & kind))
            return raise(-2041, 8, r.address);
    if (rules_.c3x && (mode_ & MODE_MAP_CHECK)) {
        // Kind bit 1 needs an entry with both low attribute bits, and kind bit 8 only the lowest.
        // Any other kind asks for all 32 bits, which refuses it on an ordinary entry.
        const std::uint32_t need = kind & 1 ? 3u : kind & 8 ? 1u : 0xFFFFFFFFu;
        if (std::none_of(map_.begin(), map_.end(), [&](const MapEntry& e) {
                return e.space == r.space && r.address >= e.first && r.address <= e.last &&
                       (e.attributes & need) == need;
            }))
            return raise(rules_.notMapped, 0x10, r.address);
    } else if (mode_ & MODE_MAP_CHECK) {
        // For other targets the first entry holding the address decides, and its attributes may
        // add a kind bit: none if it is readable and writable, 1 if it is marked
        // MAP_READ_WRITABLE, 2 if it is only readable.
        const MapEntry* entry = nullptr;
        for (const MapEntry& e : map_)
            if (e.space == r.space && r.address >= e.first && r.address <= e.last) {
                entry = &e;
                break;
            }
        if (!entry)
            return raise(rules_.notMapped, 0x10, r.address);
        const std::uint32_t a = entry->attributes;
        // This error is fatal, so call() refuses further commands until the queue has been
        // emptied.
        if (a & MAP_NO_BREAKPOINTS)
            return raise(-2050, ERROR_CLASS_FATAL, r.address);
        if ((a & MAP_READ) && (a & MAP_WRITE))
            ;
        else if ((a & MAP_READ) && (a & MAP_READ_WRITABLE))
            kind |= 1;
        else if (a & MAP_READ)
            kind |= 2;
    }
    if (int(bps_.size()) >= rules_.breakpointLimit)
        return raise(-2040, 8, r.address);
    BreakpointEntry bp{1, kind, r.address, r.space, 0};
    // The entry joins the table only once it is planted, so a failure leaves nothing to clear.
    if (plant(bp) != 0)
        return raise(-2042, 8, r.address);
    bps_.push_back(bp);
    // Planting changed a word in memory, so a cached copy of it must go. If that fails the error
    // is returned, but the breakpoint stays in the table.
    if (mode_ & MODE_CACHE_UPKEEP)
        return cacheUpkeep(r.address, r.address);
    return 0;
}

int TargetContext::bpClear(std::uint32_t address, std::uint32_t space, std::uint32_t kind, int code) {
    (void)code;
    // A kind of 0 matches any breakpoint at the address; otherwise one common bit is enough.
    auto it = std::find_if(bps_.begin(), bps_.end(), [&](const BreakpointEntry& bp) {
        return bp.address == address && bp.space == space && (kind == 0 || (bp.flags & kind));
    });
    if (it == bps_.end())
        return raise(-2044, 8, address);
    int rc = 0;
    if (lift(*it) != 0)
        rc = raise(-2042, 8, address);
    // Erased even if lifting failed; bpClearAll() relies on this to come to an end.
    bps_.erase(it);
    // With the breakpoint gone, the next run() has nothing to step over at the stop address.
    if (onBreakpoint_ && address == stopAddress_)
        onBreakpoint_ = false;
    if (rc == 0 && (mode_ & MODE_CACHE_UPKEEP))
        rc = cacheUpkeep(address, address);
    return rc;
}

int TargetContext::bpClearAll() {
    int rc = 0;
    while (!bps_.empty()) {
        // A copy is needed because bpClear() erases the entry while its values are still in use.
        // One failure does not stop the loop, but it does make the result -1.
        const BreakpointEntry bp = bps_.back();
        if (bpClear(bp.address, bp.space, bp.flags, 9) != 0)
            rc = -1;
    }
    return rc;
}

// ---- run control ----

int TargetContext::temporaryHalt(TargetCommand* r) {
    // Stops a running target for one command and notes in resumeAfter_ whether call() should
    // restart it. A target not marked as running needs nothing.
    if (!running_)
        return 0;
    std::uint32_t word = 0;
    TargetCommand s;
    s.data = &word;
    if (emulation_->call(EMUOP_STATUS, &s) != 0)
        return raise(rules_.statusFailed, 0x20, 0);
    // Either of these bits means the target still runs, so it is halted and the status read again;
    // the tests below then see the state after the halt.
    if (word & 0x81) {
        resumeAfter_ = true;
        TargetCommand h;
        h.flags = r ? r->flags : 0;
        if (emulation_->call(EMUOP_HALT, &h) != 0)
            return raise(rules_.haltFailed, 0x20, 0);
        if (emulation_->call(EMUOP_STATUS, &s) != 0)
            return raise(rules_.statusFailed, 0x20, 0);
    }
    // Stopped on its own, at a breakpoint or otherwise: it stays stopped.
    if (word & 2) {
        resumeAfter_ = false;
        // The stop address is read once per stop, so that run() later knows which breakpoint to
        // step over.
        if (!onBreakpoint_) {
            onBreakpoint_ = true;
            TargetCommand pc;
            pc.data = &stopAddress_;
            if (emulation_->call(EMUOP_READ_PC, &pc) != 0)
                return raise(rules_.registerFailed, 4, 36);
        }
    }
    if (word & 0x14)
        resumeAfter_ = false;
    running_ = false;
    return 0;
}

int TargetContext::readStatus(std::uint32_t& word) {
    TargetCommand r;
    r.data = &word;
    return status(&r);
}

// Starts the target, first stepping off a breakpoint if it is stopped on one. Commands 13 and 50
// are plain runs, while 14, 22 and 23 choose other operations; only 22 and 23 enter run mode.
int TargetContext::run(TargetCommand& r, int code) {
    if (running_)
        return raise(rules_.runWhileRunning, 0x20, 0);
    bool stepped = false;
    // Running straight on would hit the same breakpoint again, so its instruction is carried out
    // first with the saved word. Flags of 8 apply if the breakpoint is no longer in the table.
    if (onBreakpoint_) {
        TargetCommand step;
        step.address = stopAddress_;
        step.flags = 8;
        std::uint32_t saved = 0;
        for (const auto& bp : bps_)
            if (bp.address == stopAddress_ && bp.space == 0) {
                step.flags = bp.flags;
                saved = bp.saved;
            }
        if (code == 22)
            step.flags |= 0x4000;
        step.data = &saved;
        onBreakpoint_ = false;
        if (emulation_->call(EMUOP_STEP_OVER_BP, &step) != 0)
            return raise(rules_.runFailed, 0x20, stopAddress_);
        if ((mode_ & MODE_CACHE_UPKEEP) && cacheUpkeep(stopAddress_, stopAddress_) != 0)
            return -1;
        // The step uses up one of the requested count, in the caller's record: 3 becomes 2 and the
        // run goes on, while 1 becomes 0 and nothing is left to run.
        if (r.count > 0) {
            --r.count;
            stepped = r.count == 0;
        }
        std::uint32_t word = 0;
        if (readStatus(word) != 0)
            return -1;
        // The step landed on another breakpoint, so the command ends successfully with the target
        // stopped.
        if (word & 2)
            return 0;
    }
    regsInvalid_ = true;
    // Set before the start so that the status read after a failed start can correct it. After a
    // completed step it stays set until a status call sees bit 64.
    running_ = true;
    resumeAfter_ = false;
    runMode_ = false;
    if (stepped)
        return 0;
    int operation = EMUOP_RUN;
    if (code == 14)
        operation = EMUOP_STEP_MASKED;
    else if (code == 22)
        operation = EMUOP_RUN_COUNTING;
    else if (code == 23)
        operation = EMUOP_RUN_FROM_RESET;
    if (code == 22 || code == 23)
        runMode_ = true;
    if (emulation_->call(operation, &r) != 0) {
        // The latched error is fetched before readStatus(), because a failure in there would ask
        // for it through raise(). It is put back into current_ last, so that it is what gets
        // reported.
        LatchedError latched;
        const bool had = emulation_->takeLatched(latched);
        std::uint32_t word = 0;
        readStatus(word);
        raise(rules_.runFailed, 0x20, 0);
        if (had) {
            current_.code = latched.code;
            current_.address = latched.address;
            current_.errorClass |= latched.errorClass;
        }
        return -1;
    }
    return 0;
}

// Reads the status word and brings the run flags in line with it. Halt and run use it through
// readStatus(), so their view of the target is updated in the same way.
int TargetContext::status(TargetCommand* r) {
    std::uint32_t scratch = 0;
    TargetCommand local;
    TargetCommand& rec = r ? *r : local;
    if (!rec.data)
        rec.data = &scratch;
    auto* word = static_cast<std::uint32_t*>(rec.data);
    if (emulation_->call(EMUOP_STATUS, &rec) != 0) {
        raise(rules_.statusFailed, 0x20, 0);
        // If the last good status had bit 64 set, the target is taken as stopped even though this
        // read failed.
        if (!(lastStatus_ & 64))
            return -1;
        running_ = false;
        return -1;
    }
    lastStatus_ = *word;
    // The program counter is read only when a breakpoint stop is first seen; onBreakpoint_ then
    // holds until a run, a reset or the clearing of that breakpoint.
    if ((*word & 2) && !onBreakpoint_) {
        TargetCommand pc;
        std::uint32_t value = 0;
        pc.data = &value;
        if (emulation_->call(EMUOP_READ_PC, &pc) != 0)
            return raise(rules_.registerFailed, 4, 36);
        stopAddress_ = value;
        onBreakpoint_ = true;
    }
    if (*word & 64)
        running_ = false;
    return 0;
}

// Asks the target to halt only if its status says it still runs, then reads the status once more
// in any case, so a stop at a breakpoint is also recorded.
int TargetContext::halt(TargetCommand* r) {
    std::uint32_t word = 0;
    if (running_) {
        if (readStatus(word) != 0)
            return -1;
        if (word & 0x81) {
            TargetCommand h;
            if (r)
                h.flags = r->flags;
            if (emulation_->call(EMUOP_HALT, &h) != 0)
                return raise(rules_.haltFailed, 0x20, 0);
            if (readStatus(word) != 0)
                return -1;
        }
        running_ = false;
    }
    if (readStatus(word) != 0)
        return -1;
    // A stop is insisted on only for a caller with a record whose flag 0x8000 is clear. A null
    // record or that flag accepts whatever state was reached.
    if (r && !(r->flags & 0x8000) && !(word & 64))
        return raise(rules_.haltFailed, 0x20, 0);
    running_ = false;
    resumeAfter_ = false;
    regsInvalid_ = true;
    return 0;
}

int TargetContext::reset() {
    TargetCommand r;
    if (emulation_->call(EMUOP_RESET, &r) != 0)
        return raise(rules_.resetFailed, 0x20, 0);
    // A C3x is taken as stopped after a reset, without asking. For other targets the status
    // decides, as they may be running again.
    if (rules_.c3x) {
        onBreakpoint_ = resumeAfter_ = running_ = false;
        regsInvalid_ = true;
        return 0;
    }
    std::uint32_t word = 0;
    r.data = &word;
    if (emulation_->call(EMUOP_STATUS, &r) != 0)
        return raise(rules_.statusFailed, 0x20, 0);
    running_ = !(word & 64);
    onBreakpoint_ = false;
    regsInvalid_ = true;
    return 0;
}

int TargetContext::identify(TargetCommand& r) {
    return emulation_->call(EMUOP_IDENTIFY, &r) == 0 ? 0 : raise(rules_.identifyFailed, 0x200, 0);
}

// ---- entry points ----

void TRG_setEmulationFactory(Vc33EmulationFactory f) {
    factory() = std::move(f);
}

int TRG_initWith(const TargetStartBlock* start, TargetContext** device) {
    // A result of -2 leaves *device untouched, so the caller should set it to null beforehand.
    if (!start || !device || !factory())
        return -2;
    std::unique_ptr<Vc33Emulation> emulation = factory()();
    if (!emulation)
        return -2;
    // The context is handed over before start() runs. A failed start thus still leaves the caller
    // a queue to read, and a context to release with TRG_quitWith().
    auto* context = new TargetContext(std::move(emulation));
    *device = context;
    return context->start(*start);
}

int TRG_quitWith(TargetContext* device) {
    if (!device)
        return -1;
    // The result is not passed on, because the queue that would explain it is deleted with the
    // context.
    device->quit();
    delete device;
    return 0;
}

int TRG_callWith(int code, TargetCommand* record, TargetContext* device) {
    return device ? device->call(code, record) : -1;
}

int TRG_modeWith(std::uint16_t mask, int on, TargetContext* device) {
    if (device)
        device->setMode(mask, on != 0);
    return 0;
}

TargetError* TRG_checkWith(int command, int classMask, TargetContext* device) {
    return device ? device->check(command, classMask) : nullptr;
}

void TRG_dequeueWith(TargetError* record, TargetContext* device) {
    if (device)
        device->dequeue(record);
}

// One instance is shared by all callers, and the reference stays valid while the program runs.
Vc33FastAccess& vc33FastAccess() {
    static Vc33FastAccess access;
    return access;
}

int Vc33TargetLibrary::init(const TargetStartBlock& start, void** device) {
    TargetContext* context = nullptr;
    const int rc = TRG_initWith(&start, &context);
    *device = context;
    // Without a context there is no queue to hold the reason; make one so Error can tell.
    if (rc != 0 && !context)
        failStart(-2156, 0x200, device);
    return rc;
}

// Uses the context already in *device if there is one, so the reason joins its queue; otherwise it
// creates one that the caller must release. *device must hold null or a TargetContext.
void Vc33TargetLibrary::failStart(int code, std::uint32_t errorClass, void** device) {
    if (!*device) {
        // With nothing to drive, the context only carries the reason.
        struct Idle : Vc33Emulation {
            int start(std::uint16_t, std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&,
                      int) override {
                return -1106;
            }
            int close() override { return 0; }
            int call(int, TargetCommand*) override { return -1106; }
            bool takeLatched(LatchedError&) override { return false; }
        };
        *device = new TargetContext(std::make_unique<Idle>());
    }
    static_cast<TargetContext*>(*device)->failStart(code, errorClass);
}
