/*
 * Shares one scan port among several processes. The lower half is a dispatcher that maps the
 * port's scan memory, a block of 16-bit words, and either runs numbered functions on it or hands
 * them to ScBottom. Above it, ScCall takes its own set of numbers, turns relative addresses into
 * absolute ones and selects a node's path before a device scan. The processes meet in a named
 * block holding the configuration image, attach count, lock owner, buffer placements and resource
 * counts, guarded by a named mutex. Callers go through ScOpen, ScLock, ScCall, ScUnlock and
 * ScClose in that order.
 */
#include "ScInterface.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace sc;

namespace {

constexpr std::uint32_t LINKER_INSTRUCTION = 126;
constexpr std::uint32_t LAYOUT_WORDS = 34; // base word, 16 select codes, instruction, 16 indexes
// Gap in words that NodeBufferBase demands between the start of the working area and the lowest
// buffer. It is also the most working data that gets moved when the area shifts.
constexpr std::uint32_t KEEP_FREE = 3000;
// About 27.8 hours. attachShare simply waits again when it runs out, so an open has no real time
// limit.
constexpr int FIRST_WAIT_MS = 100000000;
constexpr int WAIT_PER_PROCESS_MS = 30000;

// Select code of a linker port mask: 0x55 with bit k of the mask at bit 2k + 1.
std::uint16_t selectCode(unsigned mask) {
    // For mask 5 (bits 0 and 2) the loop sets bits 1 and 5, giving 0x55 | 0x22 = 0x77. Mask 0
    // leaves 0x55 and mask 15 gives 0xFF.
    std::uint16_t code = 0x55;
    for (int k = 0; k < 4; ++k)
        if (mask & 1u << k)
            code |= std::uint16_t(1u << (2 * k + 1));
    return code;
}

// A range of scan-memory words; refused when any word lies outside the port's memory, so that one
// process cannot reach past the memory shared by all.
bool inMemory(std::uint64_t address, std::uint64_t words) {
    // The parameters are 64 bits wide so that 32-bit callers cannot wrap the sum: 0xFFFFFFFF + 2
    // would be 1 in 32 bits and pass. A range of zero words ending exactly at the top is accepted.
    return address + words <= SC_SCAN_MEMORY_WORDS;
}

std::uint32_t pid() {
    return std::uint32_t(::getpid());
}

} // namespace

ScInterface::ScInterface(ScBottom& bottom) : bottom_(bottom) {}

// Leaves the shared block first, while the port is still open for the scans that give up a
// selected path. The user count is then forced to 1 so that a single PortClose takes the full
// close branch instead of just counting down.
ScInterface::~ScInterface() {
    ScReleaseAtExit();
    if (entry_.users > 0) {
        entry_.users = 1;
        PortClose(0);
    }
}

// The three names must come out the same in each process, as they are how the processes find one
// another's objects. Only the low 16 bits of the id count: port 0x240 gives XDS5100240 here,
// 0240.MEM for the share and SEM0240 for the mutex.
std::string ScInterface::scanMemoryName(int portId) {
    char name[32];
    std::snprintf(name, sizeof name, "XDS510%04x", unsigned(portId) & 0xFFFF);
    return name;
}

std::string ScInterface::shareName(int portId) {
    char name[32];
    std::snprintf(name, sizeof name, "%04x.MEM", unsigned(portId) & 0xFFFF);
    return name;
}

std::string ScInterface::semaphoreName(int portId) {
    char name[32];
    std::snprintf(name, sizeof name, "SEM%04x", unsigned(portId) & 0xFFFF);
    return name;
}

// ---- dispatcher -------------------------------------------------------------------------------

void ScInterface::resetDispatcher() {
    entry_ = PortEntry{};
    openPorts_ = 0;
    memoryUsers_ = 0;
}

// Does nothing when the memory is already mapped, so PortOpen can call it for later users too. The
// size is in bytes, two per word, and is checked after creation because the range checks elsewhere
// assume the full SC_SCAN_MEMORY_WORDS.
bool ScInterface::mapScanMemory(int portId) {
    if (memory_)
        return true;
    if (!scanMemory_.create(scanMemoryName(portId), 2 * SC_SCAN_MEMORY_WORDS) ||
        scanMemory_.size() < 2 * SC_SCAN_MEMORY_WORDS)
        return false;
    memory_ = reinterpret_cast<std::uint16_t*>(scanMemory_.data());
    ++memoryUsers_;
    return true;
}

// Opens the port or adds a user to it. One port at a time is supported, and its handle is 0. A
// repeated open returns SC_ERR_PORT_OPEN although it has counted the user and set the handle, so
// that result still has to be matched by a PortClose.
int ScInterface::PortOpen(int portId, std::uint32_t* handle) {
    // PortClose sets this to -1 after the last port closes, which makes the next open start from a
    // fresh dispatcher.
    if (initialised_ != 1) {
        resetDispatcher();
        initialised_ = 1;
    }
    if (const int result = bottom_.portInit())
        return result;
    if (entry_.portId == portId && entry_.users > 0) {
        if (!mapScanMemory(portId))
            return SC_ERR_MEMORY;
        ++entry_.users;
        *handle = 0;
        return SC_ERR_PORT_OPEN;
    }
    if (entry_.portId != -1)
        return SC_ERR_NO_PORT;
    const int check = bottom_.portCheck();
    if (check < 0 || check > 2)
        return SC_ERR_PORT_CHECK;
    ++openPorts_;
    if (!mapScanMemory(portId))
        return SC_ERR_MEMORY;
    ++entry_.users;
    entry_.portId = portId;
    entry_.limit = SC_SCAN_MEMORY_WORDS;
    *handle = 0;
    return 0;
}

// Counts users down and tears the port down with the last one. Clearing memory_ matters: ScifCall
// tests it before it lets a function touch the mapping.
int ScInterface::PortClose(std::uint32_t handle) {
    if (handle != 0 || entry_.users < 1 || entry_.portId == -1)
        return SC_ERR_CLOSE;
    if (entry_.users >= 2) {
        --entry_.users;
        return 0;
    }
    scanMemory_.close();
    memory_ = nullptr;
    entry_ = PortEntry{};
    --memoryUsers_;
    if (--openPorts_ <= 0) {
        resetDispatcher();
        initialised_ = -1;
    }
    return 0;
}

void ScInterface::SetPortOptions(std::uint32_t, std::uint16_t bits, bool on) {
    entry_.options = on ? std::uint16_t(entry_.options | bits) : std::uint16_t(entry_.options & ~bits);
    bottom_.setPortOptions(bits, on);
}

// Runs one dispatcher function by number. Memory functions 8 to 14 and the scan list 17 are done
// here, the unassigned numbers are refused, and the rest up to 23 go to ScBottom with the mapped
// memory and current options. These numbers differ from ScCall's: ScCall index 18 ends up as
// function 8.
int ScInterface::ScifCall(int function, ScRequest& request) {
    if ((request.port & 0xFFFF) != 0 || entry_.users < 1 || !memory_)
        return SC_ERR_BAD_PORT;
    switch (function) {
    case 8:
        return memRead(request);
    case 9:
        return memWrite(request);
    case 10:
        return memFill(request);
    case 11:
        return memCopy(request);
    case 12:
        return malloc(request);
    case 13:
        if (request.flags)
            return SC_ERR_MFREE_FLAGS;
        // There is no release of single blocks: this drops the whole allocation mark back to the
        // start.
        entry_.allocation = 0;
        return 0;
    case 14:
        return xlat(request);
    case 17:
        return scanList(request, entry_.options);
    case 15:
    case 16:
    case 24:
    case 25:
    case 26:
    case 27:
        return SC_ERR_UNASSIGNED;
    default:
        if (function < 0 || function > 23)
            return SC_ERR_UNASSIGNED;
        return bottom_.call(function, entry_.portId, request, memory_, entry_.options);
    }
}

int ScInterface::memRead(const ScRequest& request) {
    // A null host is accepted only for a length of zero. Lengths count 16-bit words, hence the
    // doubling for the byte copy.
    if (!inMemory(request.source, request.length) || (request.length && !request.host))
        return SC_ERR_MEMORY;
    if (request.length)
        std::memcpy(request.host, memory_ + request.source, 2 * std::size_t(request.length));
    return 0;
}

int ScInterface::memWrite(const ScRequest& request) {
    if (!inMemory(request.destination, request.length) || (request.length && !request.host))
        return SC_ERR_MEMORY;
    if (request.length)
        std::memcpy(memory_ + request.destination, request.host, 2 * std::size_t(request.length));
    return 0;
}

int ScInterface::memFill(const ScRequest& request) {
    // Unlike memRead and memWrite, a null host is refused even for zero words, because the fill
    // value is read from it before the loop.
    if (!inMemory(request.destination, request.length) || !request.host)
        return SC_ERR_MEMORY;
    const std::uint16_t value = *static_cast<const std::uint16_t*>(request.host);
    for (std::uint32_t i = 0; i < request.length; ++i)
        memory_[request.destination + i] = value;
    return 0;
}

int ScInterface::memCopy(const ScRequest& request) {
    if (!inMemory(request.source, request.length) || !inMemory(request.destination, request.length))
        return SC_ERR_MEMORY;
    // Source and destination may overlap, which memmove allows and memcpy does not.
    if (request.length)
        std::memmove(memory_ + request.destination, memory_ + request.source,
                     2 * std::size_t(request.length));
    return 0;
}

// Hands out scan memory by moving a mark upwards. A length of 0 is a query: it reports the current
// mark through host and the largest request that would still succeed in length. One word is always
// left over: with the mark at 0 and a limit of 1000 the query gives 999, and a request for 1000 is
// refused.
int ScInterface::malloc(ScRequest& request) {
    auto* word = static_cast<std::uint16_t*>(request.host);
    if (request.length == 0) {
        if (word)
            *word = std::uint16_t(entry_.allocation);
        request.length = entry_.limit - entry_.allocation - 1;
        return 0;
    }
    if (std::uint64_t(entry_.allocation) + request.length >= entry_.limit)
        return SC_ERR_MEMORY;
    if (word)
        *word = std::uint16_t(entry_.allocation);
    entry_.allocation += request.length;
    return 0;
}

// Copies single bits between places given by two lists in scan memory. Each list word is an offset
// added to the source or destination, and the sums are bit addresses, not word addresses.
int ScInterface::xlat(const ScRequest& request) {
    if (request.length == 0)
        return 0;
    constexpr std::uint64_t bits = std::uint64_t(SC_SCAN_MEMORY_WORDS) * 16;
    if (!inMemory(request.sourceList, request.length) || !inMemory(request.destinationList, request.length))
        return SC_ERR_MEMORY;
    // All addresses are checked before any bit is written, so a list with one bad entry changes
    // nothing.
    for (std::uint32_t i = 0; i < request.length; ++i) {
        const std::uint64_t from = std::uint64_t(request.source) + memory_[request.sourceList + i];
        const std::uint64_t to = std::uint64_t(request.destination) + memory_[request.destinationList + i];
        if (from >= bits || to >= bits)
            return SC_ERR_MEMORY;
    }
    for (std::uint32_t i = 0; i < request.length; ++i) {
        const std::uint64_t from = std::uint64_t(request.source) + memory_[request.sourceList + i];
        const std::uint64_t to = std::uint64_t(request.destination) + memory_[request.destinationList + i];
        // The upper part of a bit address picks the word and the low four bits the position in it:
        // address 35 is bit 3 of word 2.
        const bool bit = memory_[from >> 4] >> (from & 15) & 1;
        std::uint16_t& target = memory_[to >> 4];
        target = bit ? std::uint16_t(target | 1u << (to & 15)) : std::uint16_t(target & ~(1u << (to & 15)));
    }
    return 0;
}

// Runs a list of scans one after another through ScBottom. It calls the bottom directly rather
// than through ScifCall because the options differ per element: bit 0x20 is on for the first and
// off for the others. The first element's result stands for the list.
int ScInterface::scanList(const ScRequest& request, std::uint16_t options) {
    auto* const* entries = static_cast<ScScanListEntry* const*>(request.host);
    if (!entries && request.length)
        return SC_ERR_UNASSIGNED;
    int first = 0;
    for (std::uint32_t i = 0; i < request.length; ++i) {
        const ScScanListEntry& e = *entries[i];
        ScRequest one;
        one.port = request.port;
        one.flags = e.flags;
        one.length = e.length;
        one.source = e.source;
        one.destination = e.destination;
        const std::uint16_t elementOptions =
            i == 0 ? std::uint16_t(options | 0x20) : std::uint16_t(options & ~0x20);
        const int result = bottom_.call(1, entry_.portId, one, memory_, elementOptions);
        if (i == 0)
            first = result;
    }
    return first;
}

// ---- attachment -------------------------------------------------------------------------------

bool ScInterface::holdsLock() const {
    // The owner word lives in the shared block, while semaphoreHeld_ is this process's own note
    // about the mutex. Callers that need the lock check both.
    return attached_ && share_.control(C_OWNER) == pid();
}

// Call this only with the mutex already acquired; it records the fact here and in the shared block
// but does not wait for anything.
void ScInterface::takeLock() {
    semaphoreHeld_ = true;
    share_.setControl(C_OWNER, pid());
}

void ScInterface::releaseLock() {
    // The owner word is cleared before the mutex is unlocked. The other way round, the next holder
    // could write its pid in between and have it wiped.
    if (share_.valid() && share_.control(C_OWNER) == pid())
        share_.setControl(C_OWNER, 0);
    if (semaphoreHeld_) {
        semaphoreHeld_ = false;
        semaphore_.unlock();
    }
    std::this_thread::yield();
}

// Creates or joins the shared block and, on success, returns with the mutex held. The maker keeps
// it until ScOpen has written the linker tables, so a joining process does not see a half-built
// block. On failure the mutex, block and view are all given up.
int ScInterface::attachShare(int portId, unsigned char* configuration, std::size_t size, bool& created) {
    if (!semaphore_.create(semaphoreName(portId), false))
        return SC_ERR_SEMAPHORE;
    for (;;) {
        const auto wait = semaphore_.lock(FIRST_WAIT_MS);
        // Abandoned means that the previous holder ended without unlocking; the mutex is ours all
        // the same.
        if (wait == platform::NamedMutex::Wait::Acquired || wait == platform::NamedMutex::Wait::Abandoned)
            break;
        if (wait != platform::NamedMutex::Wait::TimedOut) {
            semaphore_.close();
            return SC_ERR_SEMAPHORE;
        }
    }
    semaphoreHeld_ = true;
    auto fail = [&] {
        semaphoreHeld_ = false;
        semaphore_.unlock();
        semaphore_.close();
        block_.close();
        share_ = ScShare();
        return SC_ERR_SHARE;
    };
    ImageShape shape;
    // The image must fit the block it came in, and its counts must fit the image.
    if (!imageShape(configuration, size, shape) || shareSize(shape) >= SHARE_LIMIT)
        return fail();
    bool existed = false;
    if (!block_.create(shareName(portId), shareSize(shape), &existed))
        return fail();
    if (existed) {
        // Another process made the block: its image is the one that counts, and it must fit the block.
        ImageShape stored;
        if (!imageShape(block_.data(), block_.size(), stored) || shareSize(stored) > block_.size())
            return fail();
        share_ = ScShare(block_.data(), stored);
        created = false;
        return 0;
    }
    unsigned char* data = block_.data();
    std::memcpy(data, configuration, shape.size);
    // This changes the caller's own buffer, after its contents have gone into the block.
    put32(configuration, 0);
    std::memset(data + shape.size, 0, block_.size() - shape.size);
    share_ = ScShare(data, shape);
    share_.setControl(C_ATTACHED, 1);
    share_.setControl(C_OWNER, pid());
    share_.setOptions(0xFFFF);
    options_ = 0xFFFF;
    created = true;
    return 0;
}

// Gives up the lock, mutex and block without touching the attach count, which callers adjust
// beforehand while share_ is still usable. The view is dropped before the block it points into is
// closed.
void ScInterface::detach() {
    // Another process's pid must stay in place, since detach also runs when this process does not
    // hold the lock.
    share_.setControl(C_OWNER, share_.control(C_OWNER) == pid() ? 0 : share_.control(C_OWNER));
    if (semaphoreHeld_) {
        semaphoreHeld_ = false;
        semaphore_.unlock();
    }
    semaphore_.close();
    share_ = ScShare();
    block_.close();
    attached_ = false;
    lockCount_ = 0;
}

// Fills the words that SelectLinkerPath scans out: select codes for masks 0 to 15 at base_ + 1 to
// 16, the instruction at base_ + 17 and the indexes 0 to 15 at base_ + 18 to 33. The working area
// starts right after them, at base_ + 34.
void ScInterface::initLinkerTables() {
    share_.setControl(C_WORKING, base_ + LAYOUT_WORDS);
    std::uint16_t word = 0;
    ScRequest write;
    write.length = 1;
    write.host = &word;
    for (unsigned m = 0; m < 16; ++m) {
        word = selectCode(m);
        write.destination = base_ + 1 + m;
        ScifCall(9, write);
    }
    word = LINKER_INSTRUCTION;
    write.destination = base_ + 17;
    ScifCall(9, write);
    for (unsigned i = 0; i < 16; ++i) {
        word = std::uint16_t(i);
        write.destination = base_ + 18 + i;
        ScifCall(9, write);
    }
}

// Attaches to the shared block, opens the port and reserves its scan memory, with the lock held
// throughout; it is released at the end, so callers must still use ScLock. A repeated open of the
// same port just returns the existing handle and raises the attach count, and another port is
// refused.
int ScInterface::ScOpen(int portId, std::uint32_t* handle, unsigned char* configuration, std::size_t size) {
    if (attached_) {
        if (portId != portId_)
            return SC_ERR_NO_PORT;
        share_.addAttached(1);
        *handle = handle_;
        return 0;
    }
    bool created = false;
    if (const int result = attachShare(portId, configuration, size, created))
        return result;
    if (!created) {
        // A process joining a port that another made: it counts itself, holds the lock as the maker
        // does during its open, and opens the port in its own dispatcher below.
        share_.addAttached(1);
        takeLock();
    }
    attached_ = true;
    std::uint32_t portHandle = 0;
    if (const int result = PortOpen(portId, &portHandle)) {
        // This result means that PortOpen did add a user, which has to be taken off again before
        // the open is given up.
        if (result == SC_ERR_PORT_OPEN)
            PortClose(portHandle);
        share_.addAttached(-1);
        releaseLock();
        detach();
        return result;
    }
    ScRequest alloc;
    std::uint16_t word = 0;
    alloc.host = &word;
    // The first call has length 0 and only asks: it puts the start address in word and the free
    // size in alloc.length. The second call then reserves that whole size, as the buffers and
    // working area are managed through the share instead.
    int result = ScifCall(12, alloc);
    base_ = word;
    const std::uint32_t free = alloc.length;
    if (!result)
        result = ScifCall(12, alloc);
    if (!result) {
        SetPortOptions(portHandle, options_, true);
        SetPortOptions(portHandle, std::uint16_t(~options_), false);
        // Only the maker sets the buffer limit and tables. A joiner doing so would wipe out buffer
        // placements that other processes already rely on.
        if (created) {
            share_.setControl(C_LIMIT, free);
            initLinkerTables();
        }
    }
    if (result) {
        ScReleaseAtExit();
        PortClose(portHandle);
        return result;
    }
    portId_ = portId;
    handle_ = portHandle;
    *handle = portHandle;
    lockCount_ = 0;
    releaseLock();
    return 0;
}

// Waits for the mutex for 30 seconds per attached process, so three processes give 90000 ms. One
// timeout is not an error: the wait fails as stuck only when a second timeout in a row finds the
// same owner, as a changed owner shows that the lock is moving.
int ScInterface::waitLock() {
    const auto timeout = int(std::min<std::uint64_t>(
        std::uint64_t(WAIT_PER_PROCESS_MS) * std::max<std::uint32_t>(1, share_.control(C_ATTACHED)),
        0x7FFFFFFF));
    std::uint32_t lastOwner = 0;
    bool timedOut = false;
    for (;;) {
        const auto wait = semaphore_.lock(timeout);
        // Must come before takeLock, which overwrites the dead owner's pid with our own.
        if (wait == platform::NamedMutex::Wait::Abandoned)
            countOutDeadOwner();
        if (wait == platform::NamedMutex::Wait::Acquired || wait == platform::NamedMutex::Wait::Abandoned) {
            takeLock();
            return 0;
        }
        if (wait != platform::NamedMutex::Wait::TimedOut)
            return SC_ERR_NOT_ATTACHED;
        const std::uint32_t owner = share_.control(C_OWNER);
        if (timedOut && owner == lastOwner)
            return SC_ERR_OWNER_STUCK;
        timedOut = true;
        lastOwner = owner;
    }
}

// A process that died holding the lock never detached: count it out, or every reset after it would
// be refused as if it were still attached.
void ScInterface::countOutDeadOwner() {
    const std::uint32_t owner = share_.control(C_OWNER);
    // Signal 0 is not delivered; kill only reports whether the process exists. Any error but
    // ESRCH, such as lacking permission, means it may be alive and stays counted. The test for
    // more than one keeps this process's own attachment in the count.
    if (owner && owner != pid() && ::kill(pid_t(owner), 0) != 0 && errno == ESRCH &&
        share_.control(C_ATTACHED) > 1)
        share_.addAttached(-1);
}

// Takes the lock, or just raises lockCount_ when this process already holds it. Each successful
// call needs its own ScUnlock. A failed wait takes the count back.
int ScInterface::ScLock(std::uint32_t) {
    if (!attached_)
        return SC_ERR_NOT_ATTACHED;
    // With an invalid path no new lock is granted, and a holder that asks again loses the lock at
    // once, whatever its nesting depth.
    if (share_.control(C_PATH_INVALID)) {
        if (holdsLock()) {
            lockCount_ = 0;
            releaseLock();
        }
        return SC_ERR_PATH_INVALID;
    }
    ++lockCount_;
    if (!holdsLock() || !semaphoreHeld_) {
        const int result = waitLock();
        if (result)
            --lockCount_;
        return result;
    }
    return 0;
}

// If the scans that deselect the path fail, the state of the chain is unknown to every process, so
// the flag goes into the shared block.
void ScInterface::releaseSelection() {
    if (selected_ && SelectLinkerPath(0))
        share_.setControl(C_PATH_INVALID, 1);
}

int ScInterface::ScUnlock(std::uint32_t) {
    if (!attached_)
        return SC_ERR_NOT_ATTACHED;
    // No deselecting scan is tried on an invalid path; only the nesting count and the lock are
    // dealt with.
    if (share_.control(C_PATH_INVALID)) {
        if (holdsLock() && --lockCount_ <= 0) {
            lockCount_ = 0;
            releaseLock();
        }
        return SC_ERR_PATH_INVALID;
    }
    if (!holdsLock())
        return 0;
    // Runs at each unlock, nested ones included, so a path selected under an outer lock has to be
    // selected again after an inner unlock. The device scans do this by themselves.
    releaseSelection();
    if (--lockCount_ <= 0) {
        lockCount_ = 0;
        releaseLock();
    }
    return share_.control(C_PATH_INVALID) ? SC_ERR_PATH_INVALID : 0;
}

int ScInterface::ScClose(std::uint32_t handle) {
    if (!attached_ || handle != handle_)
        return SC_ERR_CLOSE;
    // Closing changes the shared attach count, so the lock is sought first when this process does
    // not hold it. A holder instead gives its selected path back while the port is still open.
    if (!holdsLock() || !semaphoreHeld_)
        waitLock();
    else if (!share_.control(C_PATH_INVALID))
        releaseSelection();
    PortClose(handle);
    share_.addAttached(-1);
    detach();
    portId_ = -1;
    handle_ = 0;
    selected_ = 0;
    return 0;
}

// Detaches without waiting for the lock, for use in the destructor and when ScOpen fails. The
// linker path is only deselected when this process holds the lock, since those scans would
// otherwise disturb another holder.
void ScInterface::ScReleaseAtExit() {
    if (!attached_)
        return;
    share_.addAttached(-1);
    if (holdsLock() && semaphoreHeld_) {
        if (!share_.control(C_PATH_INVALID))
            releaseSelection();
        releaseLock();
    }
    detach();
}

// ---- public operations --------------------------------------------------------------------------

int ScInterface::ScCall(int index, ScRequest& request) {
    // These three indexes succeed without an attachment or lock; everything below needs both.
    if (index >= 0 && index <= 2)
        return 0;
    if (!attached_)
        return SC_ERR_NOT_ATTACHED;
    if (!holdsLock() || !semaphoreHeld_)
        return SC_ERR_NOT_HOLDER;
    // Address changes are made in this copy, so the caller's request keeps its relative addresses
    // and can be used again.
    ScRequest resolved = request;
    switch (index) {
    case 8:
        return reset(request);
    case 9:
        return ScifCall(3, request);
    case 10:
        return ScifCall(4, request);
    case 11:
        return ScifCall(5, request);
    case 13:
        return ScifCall(22, request);
    case 14:
        return ScifCall(6, request);
    case 15:
        return ScifCall(7, request);
    case 18:
        if (const int r = resolve(request, request.source, resolved.source))
            return r;
        return ScifCall(8, resolved);
    case 19:
        if (const int r = resolve(request, request.destination, resolved.destination))
            return r;
        return ScifCall(9, resolved);
    case 20:
        if (const int r = resolve(request, request.destination, resolved.destination))
            return r;
        return ScifCall(10, resolved);
    case 21:
        if (const int r = resolve(request, request.source, resolved.source))
            return r;
        if (const int r = resolve(request, request.destination, resolved.destination))
            return r;
        return ScifCall(11, resolved);
    case 22: {
        // Both bit lists are taken relative to the node's buffer whatever the flags say, whereas
        // source and destination follow SC_NODE_RELATIVE through resolve.
        const std::uint32_t buffer = share_.isNode(request.node) ? NodeBufferBase(request.node) : 0;
        if (!buffer)
            return SC_ERR_BAD_NODE;
        if (const int r = resolve(request, request.source, resolved.source))
            return r;
        if (const int r = resolve(request, request.destination, resolved.destination))
            return r;
        // Function 14 works with bit addresses: word 0x100 becomes bit 0x1000. The list positions
        // stay word addresses and are not scaled.
        resolved.source *= 16;
        resolved.destination *= 16;
        resolved.sourceList = request.sourceList + buffer;
        resolved.destinationList = request.destinationList + buffer;
        return ScifCall(14, resolved);
    }
    case 25:
        return devIrStatus(request);
    case 27:
        return devScan(request);
    case 28:
        return devSetPad(request);
    case 29:
        return devGetPad(request);
    case 30:
        return bufAssign(request);
    case 32:
        return resAcquire(request);
    case 33:
        return resRelease(request);
    case 34:
        return path(request);
    case 35:
        return nodeWord(request);
    case 47:
        return ScifCall(21, request);
    default:
        return SC_ERR_UNASSIGNED;
    }
}

// Refused while another process is attached, since a reset would pull the path from under it. The
// local path state is forgotten whatever the result, but the shared invalid flag is cleared only
// if the result is not SC_ERR_NOT_READY.
int ScInterface::reset(ScRequest& request) {
    if (share_.control(C_ATTACHED) > 1)
        return SC_ERR_NO_PORT;
    const int result = ScifCall(0, request);
    selected_ = 0;
    pi_ = pd_ = qi_ = qd_ = 0;
    if (result != SC_ERR_NOT_READY)
        share_.setControl(C_PATH_INVALID, 0);
    return result;
}

// Turns a caller's address into a scan-memory address by adding the node's buffer base or the
// start of the working area. It does not check the sum; the memory functions behind ScifCall test
// the range.
int ScInterface::resolve(const ScRequest& request, std::uint32_t address, std::uint32_t& resolved) {
    if (request.flags & SC_NODE_RELATIVE) {
        const std::uint32_t buffer = share_.isNode(request.node) ? NodeBufferBase(request.node) : 0;
        if (!buffer)
            return SC_ERR_BAD_NODE;
        resolved = address + buffer;
    } else {
        resolved = address + share_.control(C_WORKING);
    }
    return 0;
}

// Returns where a node's buffer lies, placing it on first use. Buffers are stacked downwards from
// C_LIMIT: with a limit of 20000 and a size of 1000 the buffer starts at 19000, which becomes the
// new limit. Returning 0 means failure, which cannot be confused with a placement because a new
// address is at least KEEP_FREE.
std::uint32_t ScInterface::NodeBufferBase(std::uint32_t node) {
    const std::uint32_t record = share_.node(node, N_BUFFER);
    if (record >= share_.bufferCount())
        return 0;
    if (const std::uint32_t placed = share_.buffer(record, B_ADDRESS))
        return placed;
    const std::uint32_t size = share_.buffer(record, B_SIZE);
    std::uint32_t limit = share_.control(C_LIMIT);
    std::uint32_t working = share_.control(C_WORKING);
    // Without this test the unsigned subtraction below would wrap to a huge address.
    if (size > limit)
        return 0;
    const std::uint32_t address = limit - size;
    const std::uint32_t start = base_ + LAYOUT_WORDS;
    if (address < working + KEEP_FREE && working != start) {
        // Buffers grow down into the working area: move the working data back to its start.
        std::memmove(memory_ + start, memory_ + working,
                     2 * std::size_t(std::min(KEEP_FREE, SC_SCAN_MEMORY_WORDS - working)));
        working = start;
        share_.setControl(C_WORKING, working);
    }
    // Tested again because the move above may have made enough room; if not, nothing is placed.
    if (address < working + KEEP_FREE)
        return 0;
    share_.setControl(C_LIMIT, address);
    share_.setBuffer(record, B_ADDRESS, address);
    share_.setBuffer(record, B_NODE, node);
    return address;
}

int ScInterface::scan(std::uint16_t flags, std::uint32_t length, std::uint32_t source,
                      std::uint32_t destination) {
    ScRequest request;
    request.flags = flags;
    request.length = length;
    request.source = source;
    request.destination = destination;
    return ScifCall(1, request);
}

// The pointers refer into entries, so the vector must not grow until the call returns. The range
// first to first + count has to lie within it.
int ScInterface::runList(std::vector<ScScanListEntry>& entries, std::size_t first, std::size_t count) {
    std::vector<ScScanListEntry*> list;
    for (std::size_t i = first; i < first + count; ++i)
        list.push_back(&entries[i]);
    ScRequest request;
    request.length = std::uint32_t(list.size());
    request.host = list.data();
    return ScifCall(17, request);
}

// Moves the scan path from the selected node to another, or to none for node 0. It closes the old
// node's linker port, opens the new one, then records the new padding and scans the instruction
// registers of the resulting path. On failure it returns early or with changed state, so callers
// mark the shared path invalid.
int ScInterface::SelectLinkerPath(std::uint32_t node) {
    if (node == selected_)
        return 0;
    // Two groups of three: padding before, the linker's own bits and padding after, first for the
    // instruction scan and then for the data scan. The middle entries are 8 bits long and take
    // their data from the linker tables.
    std::vector<ScScanListEntry> e = {{0x10F, 0, 0, 0}, {0x30F, 8, base_ + 17, 0}, {0x10A, 0, 0, 0},
                                      {0x106, 0, 0, 0}, {0x306, 8, 0, 0},          {0x102, 0, 0, 0}};
    // A leading pad of length 0 is skipped, and withLast false drops both trailing pads. With e[3]
    // empty and withLast true, the data scan runs entries 4 and 5.
    auto runBoth = [&](bool withLast) {
        const std::size_t irFirst = e[0].length ? 0 : 1;
        const std::size_t drFirst = e[3].length ? 3 : 4;
        const std::size_t end = withLast ? 3 : 2;
        if (const int r = runList(e, irFirst, end - irFirst))
            return r;
        return runList(e, drFirst, end + 3 - drFirst);
    };
    const std::uint32_t d = selected_;
    if (d && share_.node(d, N_PARENT)) {
        const std::uint32_t l = share_.node(d, N_PARENT);
        e[0].length = share_.node(l, N_IR_BEFORE);
        // The old node's branch is still in the chain during these scans, so its own registers
        // count as trailing padding along with what follows it.
        e[2].length = share_.node(d, N_IR_BEFORE) + share_.node(d, N_IR_LENGTH) + qi_;
        e[3].length = share_.node(l, N_DR_BEFORE);
        // This word holds the select code for mask 0, so the linker ends up with no port open.
        e[4].source = base_ + 1;
        e[5].length = share_.node(d, N_DR_BEFORE) + 1 + qd_;
        if (const int r = runBoth(true))
            return r;
    }
    // For node 0 the scan is laid out around the old node's parent, or the old node itself if it
    // has none. selected_ cannot be 0 in that case, as the test at the top has already returned.
    const std::uint32_t x = node ? node : (share_.node(d, N_PARENT) ? share_.node(d, N_PARENT) : d);
    if (x && share_.node(x, N_PARENT)) {
        const std::uint32_t l = share_.node(x, N_PARENT);
        // Port 2 gives mask 4, so the word at base_ + 5 is used, which holds 0x75.
        e[4].source = base_ + 1 + (1u << (share_.node(x, N_PORT) & 3));
        e[3].length = share_.node(l, N_DR_BEFORE);
        e[0].length = share_.node(l, N_IR_BEFORE);
        const bool withLast = share_.node(l, N_DR_AFTER) != 0;
        if (withLast) {
            e[2].length = share_.node(l, N_IR_AFTER);
            e[5].length = share_.node(l, N_DR_AFTER);
        } else {
            // With no trailing pad, the middle scan is the last one and takes over the low flag
            // digit the pad would have had: F becomes A here, and 6 becomes 2 below.
            e[1].flags = 0x30A;
            e[4].flags = 0x302;
        }
        if (const int r = runBoth(withLast))
            return r;
    }
    std::uint32_t length = 0;
    if (!node) {
        selected_ = 0;
        pi_ = pd_ = qi_ = qd_ = 0;
        length = share_.node(x, N_IR_AFTER) + share_.node(x, N_IR_BEFORE) + share_.node(x, N_IR_LENGTH);
    } else {
        selected_ = node;
        pi_ = share_.node(node, N_IR_BEFORE);
        pd_ = share_.node(node, N_DR_BEFORE);
        qi_ = share_.node(node, N_IR_AFTER);
        qd_ = share_.node(node, N_DR_AFTER);
        if (const std::uint32_t l = share_.node(node, N_PARENT)) {
            // The parent linker sits in the chain as well, adding 8 instruction bits and 1 data
            // bit. With 4 bits before the node and 6 before the linker, pi_ becomes 4 + 8 + 6 =
            // 18.
            pi_ += 8 + share_.node(l, N_IR_BEFORE);
            pd_ += 1 + share_.node(l, N_DR_BEFORE);
            qi_ += share_.node(l, N_IR_AFTER);
            qd_ += share_.node(l, N_DR_AFTER);
        }
        length = share_.node(node, N_IR_LENGTH) + pi_ + qi_;
    }
    return length ? scan(0x10A, length) : 0;
}

// Has to run before pi_, pd_, qi_ and qd_ are used, since selecting the node is what sets them.
// Node 0 is allowed and means that no node is selected.
int ScInterface::selectForDeviceScan(const ScRequest& request) {
    if (share_.control(C_PATH_INVALID))
        return SC_ERR_PATH_INVALID;
    if (request.node && !share_.isNode(request.node))
        return SC_ERR_BAD_NODE;
    if (SelectLinkerPath(request.node)) {
        share_.setControl(C_PATH_INVALID, 1);
        return SC_ERR_PATH_INVALID;
    }
    return 0;
}

// Builds the scan of one device as leading pad, data and trailing pad, leaving out pads of length
// 0. Each pad is the device's stored value plus the path's: 3 stored bits with pi_ at 12 give 15.
// pre and post are filled even when they are left out of the list, which devGetPad uses.
std::vector<ScScanListEntry> ScInterface::BuildDeviceScanList(const ScRequest& request, std::uint32_t base,
                                                              ScScanListEntry& pre, ScScanListEntry& post) {
    const bool ir = request.flags & SC_IR;
    const std::uint32_t entry = request.index;
    const std::uint16_t end = request.flags & SC_END_STATE;
    pre = ir ? ScScanListEntry{0x10F, share_.device(request.node, entry, 0) + pi_, 0, 0}
             : ScScanListEntry{0x106, share_.device(request.node, entry, 0) + pd_, 0, 0};
    post =
        ir ? ScScanListEntry{std::uint16_t(0x108 | end), share_.device(request.node, entry, 1) + qi_, 0, 0}
           : ScScanListEntry{std::uint16_t(0x100 | end), share_.device(request.node, entry, 1) + qd_, 0, 0};
    ScScanListEntry device{request.flags, request.length, request.source + base, request.destination + base};
    // The requested end state belongs on the last scan. When a trailing pad follows it goes there,
    // and the device scan gets fixed low bits instead.
    if (post.length)
        device.flags = ir ? std::uint16_t(request.flags | 7) : std::uint16_t((request.flags & ~1) | 6);
    std::vector<ScScanListEntry> list;
    if (pre.length)
        list.push_back(pre);
    list.push_back(device);
    if (post.length)
        list.push_back(post);
    return list;
}

int ScInterface::devScan(ScRequest& request) {
    if (const int r = selectForDeviceScan(request))
        return r;
    // Without a node the request goes through as it stands, so its addresses are absolute and no
    // padding is added.
    if (!request.node)
        return ScifCall(1, request);
    std::uint32_t base = share_.control(C_WORKING);
    if (request.flags & SC_NODE_RELATIVE) {
        base = NodeBufferBase(request.node);
        if (!base)
            return SC_ERR_BAD_NODE;
    }
    if (request.flags & 0x1000) {
        ScRequest device;
        device.port = request.port;
        device.flags = request.flags;
        device.length = request.length;
        // An address of 0 is passed on as 0 instead of becoming the base address. The scan in this
        // mode is sent without padding.
        device.source = request.source ? request.source + base : 0;
        device.destination = request.destination ? request.destination + base : 0;
        return ScifCall(1, device);
    }
    if (request.flags & 0x2000)
        return 0;
    ScScanListEntry pre, post;
    auto list = BuildDeviceScanList(request, base, pre, post);
    return runList(list, 0, list.size());
}

// Reads status through function 23 with the path's padding scanned separately around it. The steps
// depend on their order, and they all run even if one fails; the first non-zero result is
// returned.
int ScInterface::devIrStatus(ScRequest& request) {
    if (!share_.isNode(request.node))
        return SC_ERR_BAD_NODE;
    if (const int r = selectForDeviceScan(request))
        return r;
    int first = 0;
    auto keep = [&first](int result) {
        if (!first)
            first = result;
    };
    ScRequest state;
    state.flags = 7;
    keep(ScifCall(3, state));
    if (pi_)
        keep(scan(0x10F, pi_));
    ScRequest status;
    // As in BuildDeviceScanList, a trailing pad takes over the caller's end state; without one the
    // status call keeps it.
    status.flags = std::uint16_t(qi_ ? request.flags | 7 : request.flags);
    status.length = request.length;
    status.elementSize = request.elementSize;
    status.host = request.host;
    keep(ScifCall(23, status));
    if (qi_)
        keep(scan(std::uint16_t(0x108 | (request.flags & SC_END_STATE)), qi_));
    return first;
}

int ScInterface::devGetPad(ScRequest& request) {
    // Index 1 asks for the node's instruction register length, which comes straight from the share
    // without selecting a path.
    if (request.index == 1) {
        if (!share_.isNode(request.node))
            return SC_ERR_BAD_NODE;
        request.length = share_.node(request.node, N_IR_LENGTH);
        return 0;
    }
    if (const int r = selectForDeviceScan(request))
        return r;
    if (!request.node)
        return ScifCall(1, request);
    ScRequest data = request;
    // Clearing the instruction flag makes the builder work out data-scan padding. Its list is
    // thrown away; only the two pad lengths are wanted.
    data.flags &= std::uint16_t(~SC_IR);
    ScScanListEntry pre, post;
    BuildDeviceScanList(data, 0, pre, post);
    request.pre = pre.length;
    request.post = post.length;
    return 0;
}

int ScInterface::devSetPad(ScRequest& request) {
    if (!share_.isNode(request.node) || request.index >= DEVICE_ENTRIES)
        return SC_ERR_BAD_NODE;
    // Slots 0 and 1 are what BuildDeviceScanList later reads as pads. Slot 2 is the total: a
    // length of 16 with pads 3 and 2 stores 21.
    share_.setDevice(request.node, request.index, 0, request.pre);
    share_.setDevice(request.node, request.index, 1, request.post);
    share_.setDevice(request.node, request.index, 2, request.length + request.pre + request.post);
    return 0;
}

// Switches a node to the first buffer record, searching from its current one upwards, whose owner
// is request.index. It succeeds at once if the current record already has that owner, and is
// refused if the current record belongs to some other non-zero owner.
int ScInterface::bufAssign(ScRequest& request) {
    const std::uint32_t node = request.node;
    if (!share_.isNode(node))
        return SC_ERR_BAD_NODE;
    const std::uint32_t old = share_.node(node, N_BUFFER);
    if (old >= share_.bufferCount())
        return SC_ERR_BAD_NODE;
    const std::uint32_t owner = share_.buffer(old, B_OWNER);
    if (owner == request.index)
        return 0;
    if (owner != 0)
        return SC_ERR_NOT_HOLDER;
    std::uint32_t found = old;
    while (found < share_.bufferCount() && share_.buffer(found, B_OWNER) != request.index)
        ++found;
    if (found >= share_.bufferCount())
        return SC_ERR_BAD_NODE;
    if (share_.buffer(old, B_ADDRESS) && share_.buffer(old, B_NODE) == node) {
        if (share_.buffer(found, B_ADDRESS)) {
            // Give the old placement back: the buffers below it move up by its size.
            const std::uint32_t limit = share_.control(C_LIMIT);
            const std::uint32_t address = share_.buffer(old, B_ADDRESS);
            const std::uint32_t size = share_.buffer(old, B_SIZE);
            // With limit 10000, address 12000 and size 500, words 10000 to 11999 move up to 10500.
            // The recorded addresses below 12000 then grow by 500, and the limit becomes 10500, so
            // data and records stay in step.
            if (address >= limit && inMemory(limit, address - limit + size) && address - limit > 0)
                std::memmove(memory_ + limit + size, memory_ + limit, 2 * std::size_t(address - limit));
            for (std::uint32_t b = 0; b < share_.bufferCount(); ++b) {
                const std::uint32_t at = share_.buffer(b, B_ADDRESS);
                if (b != old && at && at < address)
                    share_.setBuffer(b, B_ADDRESS, at + size);
            }
            share_.setControl(C_LIMIT, limit + size);
            share_.setBuffer(old, B_ADDRESS, 0);
            share_.setBuffer(old, B_NODE, 0);
            share_.setBuffer(found, B_NODE, 0);
        } else {
            // The target record has no place yet, so it takes over the old record's address and no
            // data has to move.
            share_.setBuffer(found, B_ADDRESS, share_.buffer(old, B_ADDRESS));
            share_.setBuffer(found, B_NODE, node);
            share_.setBuffer(old, B_ADDRESS, 0);
            share_.setBuffer(old, B_NODE, 0);
        }
    }
    share_.setNode(node, N_BUFFER, found);
    return 0;
}

// Claims a set of resources for a node, all or none. A count of -1 means exclusive use, 0 free and
// a positive number the shared holders. A conflict also returns 0: the caller has to read the
// conflict mask through host to know whether it got the resources.
int ScInterface::resAcquire(ScRequest& request) {
    if (!share_.isNode(request.node))
        return SC_ERR_BAD_NODE;
    const std::uint16_t mask = request.index;
    const std::uint16_t held = share_.resourceMask(request.node);
    const bool shared = request.flags & SC_SHARED;
    std::uint16_t conflicts = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if (!(mask & 1u << bit))
            continue;
        const std::int32_t c = share_.resource(bit);
        if (shared && c > 0)
            continue;
        // The node is the sole holder here, shared or exclusive, so it may ask again or change
        // from shared to exclusive. With a count of 2 somebody else shares the resource, and an
        // exclusive request conflicts.
        if ((held & 1u << bit) && c < 2)
            continue;
        if (c != 0)
            conflicts |= std::uint16_t(1u << bit);
    }
    if (request.host)
        *static_cast<std::uint16_t*>(request.host) = conflicts;
    if (conflicts)
        return 0;
    for (int bit = 0; bit < 16; ++bit) {
        if (!(mask & 1u << bit))
            continue;
        if (!shared)
            share_.setResource(bit, -1);
        else if (!(held & 1u << bit))
            share_.setResource(bit, share_.resource(bit) + 1);
    }
    share_.setResourceMask(request.node, std::uint16_t(held | mask));
    return 0;
}

int ScInterface::resRelease(ScRequest& request) {
    if (!share_.isNode(request.node))
        return SC_ERR_BAD_NODE;
    const std::uint16_t mask = request.index;
    const std::uint16_t held = share_.resourceMask(request.node);
    for (int bit = 0; bit < 16; ++bit) {
        if ((mask & held) & 1u << bit) {
            // One subtraction serves both kinds of use: 3 sharers become 2, while an exclusive -1
            // becomes -2 and is raised to 0, which is free.
            const std::int32_t c = share_.resource(bit) - 1;
            share_.setResource(bit, c < 0 ? 0 : c);
        }
    }
    if (request.host)
        *static_cast<std::uint16_t*>(request.host) = std::uint16_t(mask & ~held);
    // Bits that were asked for but not held are reported through host above and change no count.
    share_.setResourceMask(request.node, std::uint16_t(held & ~mask));
    return 0;
}

int ScInterface::nodeWord(ScRequest& request) {
    if (!share_.isNode(request.node) || !request.host)
        return SC_ERR_BAD_NODE;
    auto* word = static_cast<std::uint16_t*>(request.host);
    switch (request.flags & SC_SUB_OPERATION) {
    case 0x1000:
        share_.setPath(request.node, P_VALUE, *word);
        return 0;
    case 0x2000:
        *word = std::uint16_t(share_.path(request.node, P_VALUE));
        return 0;
    case 0x4000:
        *word = share_.node(request.node, N_FLAGS) & NODE_PENDING ? 1 : 0;
        return 0;
    default:
        return SC_ERR_BAD_NODE;
    }
}

// Keeps the list of selected nodes in the share, with C_SELECTED as head, P_NEXT_SELECTED as links
// and 0 as end. Sub-operation 0x2000 marks a node as pending, 0x1000 takes that back and 0x4000
// applies the selection.
int ScInterface::path(ScRequest& request) {
    const std::uint32_t node = request.node;
    switch (request.flags & ~SC_NODE_RELATIVE) {
    case 0x2000: {
        if (!share_.isNode(node))
            return SC_ERR_BAD_NODE;
        bool listed = false;
        // The guard ends the walk after nodeCount + 1 steps, so links that form a loop in shared
        // memory cannot hang the caller.
        for (std::uint32_t n = share_.control(C_SELECTED), guard = 0; n && guard <= share_.nodeCount();
             n = share_.path(n, P_NEXT_SELECTED), ++guard)
            listed |= n == node;
        const std::uint32_t flags = share_.node(node, N_FLAGS);
        if (listed) {
            // NODE_NEW is left off for a node that was on the list before, so that taking the
            // request back does not remove it.
            if (!(flags & NODE_PENDING))
                share_.setNode(node, N_FLAGS, (flags | NODE_PENDING) & ~NODE_NEW);
        } else {
            share_.setPath(node, P_NEXT_SELECTED, share_.control(C_SELECTED));
            share_.setControl(C_SELECTED, node);
            share_.setNode(node, N_FLAGS, flags | NODE_PENDING | NODE_NEW);
        }
        std::uint16_t status = 0;
        ScRequest read;
        read.port = request.port;
        read.flags = request.flags & SC_NODE_RELATIVE;
        read.node = node;
        read.length = 1;
        read.elementSize = 2;
        read.host = &status;
        if (const int r = resolve(read, request.source, read.source))
            return r;
        const int result = ScifCall(8, read);
        share_.setPath(node, P_STATUS, status);
        return result;
    }
    case 0x1000: {
        if (!share_.isNode(node))
            return SC_ERR_BAD_NODE;
        const std::uint32_t flags = share_.node(node, N_FLAGS);
        // Both flags together mean that the pending request itself put the node on the list, so it
        // is unlinked. Otherwise only the flags are cleared and the node stays listed.
        if ((flags & (NODE_PENDING | NODE_NEW)) == (NODE_PENDING | NODE_NEW)) {
            std::uint32_t previous = 0;
            for (std::uint32_t n = share_.control(C_SELECTED), guard = 0; n && guard <= share_.nodeCount();
                 previous = n, n = share_.path(n, P_NEXT_SELECTED), ++guard) {
                if (n != node)
                    continue;
                const std::uint32_t next = share_.path(n, P_NEXT_SELECTED);
                if (previous)
                    share_.setPath(previous, P_NEXT_SELECTED, next);
                else
                    share_.setControl(C_SELECTED, next);
                share_.setPath(n, P_NEXT_SELECTED, 0);
                break;
            }
        }
        share_.setNode(node, N_FLAGS, flags & ~(NODE_PENDING | NODE_NEW));
        return 0;
    }
    case 0x4000:
        return ApplyNodeSelection();
    default:
        return SC_ERR_BAD_NODE;
    }
}
