/*
 * Registers running program instances in a block of shared memory and lets them exchange commands
 * and named numbers through it. The block starts with a counter, followed by a chain of records
 * that each begin with their size and kind; a size word of 0 ends the chain. SendCommand writes a
 * command into the records of the addressed instances and sets their events; a receiver reads it
 * with GetOwnCommand and confirms with AckOwnCommand, which sets the common reply event. The
 * record methods take no lock themselves, so their callers hold the block's lock around them.
 */
#include "core/OrvMultiApp.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/OrvMultiCfg.h"
#include "core/OsEvent.h"
#include "platform/NamedEvent.h"

OrvMultiApp* orvMultiApp = nullptr;

namespace {

// numbered() appends the instance number: instance 3 holds "OrvMultiApp-App3" and waits on
// "OrvMultiApp-Evt3".
constexpr const char* appMutexPrefix = "OrvMultiApp-App";
constexpr const char* eventPrefix = "OrvMultiApp-Evt";
constexpr const char* commandMutexName = "OrvMultiApp-Cmd";
// The limit of one wait for a reply, not of a whole SendCommand.
constexpr int replyWaitMs = 3000;
// The size word and the kind word, which every record has.
constexpr int recordHeader = 8;

// Instance record words.
constexpr int wordVersion = 2;
// These are word indexes; the byte offset is four times as much, so the command word 9 starts at
// byte 36.
constexpr int wordInstance = 3;
constexpr int wordAppKind = 5;
constexpr int wordSelector = 6;
constexpr int wordGroups = 8;
// 0 here means that no command is waiting.
constexpr int wordCommand = 9;
constexpr int recordVersion = 100;
// Bits 0 to 3: a new instance belongs to the first four groups.
constexpr int defaultGroups = 15;

// Shared-value records: the value at word 4, the name from byte 20.
constexpr int wordValue = 4;
constexpr int valueNameOffset = 20;
constexpr int valueRecordSize = 52;

// Read byte by byte, so the offset needs no alignment.
std::uint32_t getWord(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void putWord(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string numbered(const char* prefix, long number) {
    return prefix + std::to_string(number);
}

// Without regard to case; a "*" in the pattern matches any rest of the name.
bool nameMatches(const char* pattern, const char* name) {
    for (std::size_t i = 0;; ++i) {
        // Tested before the end of the name, so "ab*" also matches "ab".
        if (pattern[i] == '*')
            return true;
        // Equal only when both texts end here: "ab" does not match "abc".
        if (pattern[i] == '\0' || name[i] == '\0')
            return pattern[i] == name[i];
        if (std::tolower(static_cast<unsigned char>(pattern[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    }
}

// One step of the chain, checked against the block: a record that would reach past the data, or whose
// size could not hold its own header, ends the walk as if the chain ended there.
struct Chain {
    const unsigned char* data;
    int size;

    // The size of the record at `offset`, 0 at the end of the chain or at a damaged size word.
    int recordSize(int offset) const {
        // The size word itself must lie inside the block before it is read.
        if (offset < OrvMultiApp::firstRecord || offset > size - 4)
            return 0;
        std::uint32_t s = getWord(data + offset);
        // Compared unsigned, so a huge size word is refused before the conversion to int could
        // make it negative.
        if (s < static_cast<std::uint32_t>(recordHeader) || s > static_cast<std::uint32_t>(size - offset))
            return 0;
        return static_cast<int>(s);
    }
    // Only for an offset that recordSize accepted; that guarantees the eight header bytes.
    int kind(int offset) const { return static_cast<int>(getWord(data + offset + 4)); }
};

} // namespace

OrvMultiApp::OrvMultiApp(int appKind) {
    // The block may vanish between a failed create and the open (its last holder ended): try again.
    for (int attempt = 0; attempt < 5 && !block_; ++attempt) {
        // A size asks for a new block, while the size 0 below opens an existing one.
        if (OrvShMem* created = OrvShMem::Open(blockName, blockSize)) {
            block_ = created;
            std::memset(OrvShMem::Data(block_), 0, static_cast<std::size_t>(blockSize));
            break;
        }
        if (OrvShMem* opened = OrvShMem::Open(blockName, 0)) {
            // A block too small for the counter and one end word is not a registry.
            if (OrvShMem::Size(opened) < firstRecord + 4) {
                OrvShMem::Close(opened);
                return;
            }
            block_ = opened;
            // The opened block is locked before the counter is read, so that two starting
            // instances cannot take the same number.
            if (!lockBlock()) {
                OrvShMem::Close(block_);
                block_ = nullptr;
                return;
            }
        }
    }
    if (!block_)
        return;

    // Numbers start at 1, which leaves 0 free for the name of the common reply event.
    number_ = static_cast<long>(getWord(data())) + 1;
    putWord(data(), static_cast<std::uint32_t>(number_));

    unsigned char record[instanceRecordSize] = {};
    putWord(record, instanceRecordSize);
    putWord(record + 4, KindInstance);
    putWord(record + 4 * wordVersion, recordVersion);
    putWord(record + 4 * wordInstance, static_cast<std::uint32_t>(number_));
    putWord(record + 4 * wordAppKind, static_cast<std::uint32_t>(appKind));
    putWord(record + 4 * wordSelector, 0);
    putWord(record + 4 * wordGroups, defaultGroups);
    // Stays -1 when the block has no room; ownRecord then finds nothing and this instance receives
    // no commands.
    ownOffset_ = AddRecord(record, instanceRecordSize);

    bool existed = false;
    // This mutex is the instance's sign of life: isAlive only asks whether the name exists. A name
    // that existed before is not kept.
    if (appMutex_.create(numbered(appMutexPrefix, number_), true, &existed) && existed)
        appMutex_.close();
    ownEvent_ = osCreateEvent(0, numbered(eventPrefix, number_).c_str());
    // Number 0 gives the instances one shared event, on which a sender waits for any of its
    // receivers.
    replyEvent_ = osCreateEvent(0, numbered(eventPrefix, 0).c_str());
    OrvShMem::Unlock(block_);
}

OrvMultiApp::~OrvMultiApp() {
    // The configuration object was given a pointer to this object, so it goes first.
    cfg_.reset();
    appMutex_.close();
    osCloseHandle(ownEvent_);
    osCloseHandle(replyEvent_);
    // One word store without the lock: a crashed sender must not keep this instance from ending.
    if (block_ && ownOffset_ > 0)
        writeWord(ownOffset_ + 4, KindFree);
    OrvShMem::Close(block_);
}

// One configuration object is created on demand and handed out on every request. It stays owned
// here, and a single ReleaseInterface ends it for all who hold the pointer.
IOrvInterface* OrvMultiApp::AcquireInterface(const char* interfaceName) {
    if (!interfaceName || strcasecmp(interfaceName, IORV_CFG_NAME) != 0)
        return nullptr;
    if (!cfg_)
        cfg_ = std::make_unique<OrvMultiCfg>(this);
    return cfg_.get();
}

void OrvMultiApp::ReleaseInterface(IOrvInterface* object) {
    if (object && object == cfg_.get())
        cfg_.reset();
}

unsigned char* OrvMultiApp::data() const {
    return static_cast<unsigned char*>(OrvShMem::Data(block_));
}

int OrvMultiApp::dataSize() const {
    return OrvShMem::Size(block_);
}

std::int32_t OrvMultiApp::readWord(int offset) const {
    return static_cast<std::int32_t>(getWord(data() + offset));
}

void OrvMultiApp::writeWord(int offset, std::uint32_t value) {
    putWord(data() + offset, value);
}

bool OrvMultiApp::lockBlock() {
    // A lock whose owner died is reported once and handed back; the next attempt gets it.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (OrvShMem::Lock(block_, -1))
            return true;
    return false;
}

bool OrvMultiApp::Lock(std::int32_t timeoutMs) {
    if (!block_)
        return false;
    if (OrvShMem::Lock(block_, timeoutMs))
        return true;
    // The previous owner died holding it: that wait is over, the mutex is free again.
    return OrvShMem::Lock(block_, 0) != nullptr;
}

bool OrvMultiApp::Unlock() {
    OrvShMem::Unlock(block_);
    return true;
}

// Walks from the first record each time and returns the first match beyond `offset`, so `offset`
// need not be the start of a record: with used records at 200 and 300, both 200 and 250 give 300.
// KindFree as `kind` asks for any used record.
int OrvMultiApp::FindNext(int kind, int offset) {
    if (!block_ || offset < 0)
        return -1;
    Chain chain{data(), dataSize()};
    for (int at = firstRecord, size; (size = chain.recordSize(at)) != 0; at += size) {
        if (at <= offset)
            continue;
        int k = chain.kind(at);
        if (k != KindFree && (kind == KindFree || k == kind))
            return at;
    }
    return -1;
}

// The record's own size word must equal `size`, because the chain is walked by it.
int OrvMultiApp::AddRecord(const void* record, int size) {
    if (!block_ || !record || size < recordHeader ||
        getWord(static_cast<const unsigned char*>(record)) != static_cast<std::uint32_t>(size))
        return -1;
    Chain chain{data(), dataSize()};
    int at = firstRecord;
    for (int s; (s = chain.recordSize(at)) != 0; at += s) {
        // Only a free record of exactly this size is reused; any other size would break the step
        // to the next record.
        if (chain.kind(at) == KindFree && s == size) {
            std::memcpy(data() + at, record, static_cast<std::size_t>(size));
            return at;
        }
    }
    // `at` is the end of the chain, or a damaged size word, which must not be overwritten.
    if (at > dataSize() - 4 || getWord(data() + at) != 0)
        return -1;
    // The new end word needs 4 bytes more: in a block of 1000 bytes, a record of 96 still fits at
    // 900, one of 100 does not. The wider type keeps the sum from overflowing.
    if (static_cast<long long>(at) + size + 4 > dataSize())
        return -1;
    std::memcpy(data() + at, record, static_cast<std::size_t>(size));
    putWord(data() + at + size, 0);
    return at;
}

// The caller must pass the start of a record, since only the block's bounds are checked. The
// record keeps its length in the chain and waits for a new one of equal size.
bool OrvMultiApp::FreeRecord(int offset) {
    if (!block_ || offset < 1 || offset > dataSize() - recordHeader)
        return false;
    writeWord(offset + 4, KindFree);
    return true;
}

bool OrvMultiApp::ReadRecord(int offset, void* buffer, int length) {
    // Written as a subtraction, so a large `length` cannot overflow; an offset beyond the data
    // makes the right side negative and is refused.
    if (!block_ || offset < 1 || length < 0 || !buffer || length > dataSize() - offset)
        return false;
    std::memcpy(buffer, data() + offset, static_cast<std::size_t>(length));
    return true;
}

// Replaces a record only by one of the same size, so the records after it stay reachable.
bool OrvMultiApp::WriteRecord(int offset, const void* record) {
    if (!block_ || offset < 1 || !record || offset > dataSize() - recordHeader)
        return false;
    std::uint32_t size = getWord(static_cast<const unsigned char*>(record));
    if (size < static_cast<std::uint32_t>(recordHeader) ||
        size > static_cast<std::uint32_t>(dataSize() - offset) || getWord(data() + offset) != size)
        return false;
    std::memcpy(data() + offset, record, size);
    return true;
}

// An offset remembered from earlier may by now hold another record, so kind and number are
// compared again. The size is checked first, which keeps the later reads inside the block.
bool OrvMultiApp::isInstanceRecord(int offset, long number) const {
    Chain chain{data(), dataSize()};
    return offset >= firstRecord && chain.recordSize(offset) >= instanceRecordSize &&
           chain.kind(offset) == KindInstance && readWord(offset + 4 * wordInstance) == number;
}

int OrvMultiApp::ownRecord() const {
    return block_ && isInstanceRecord(ownOffset_, number_) ? ownOffset_ : -1;
}

// Looks only for the name and does not take the mutex, so asking does not disturb the instance.
bool OrvMultiApp::isAlive(long number) {
    return platform::NamedMutex::exists(numbered(appMutexPrefix, number));
}

bool OrvMultiApp::setEventOf(long number) {
    platform::NamedEvent event;
    if (!event.open(numbered(eventPrefix, number)))
        return false;
    event.set();
    return true;
}

// A time-out and a failed wait both give false.
bool OrvMultiApp::waitReply(std::int32_t timeoutMs) {
    return osWaitEvent(replyEvent_, timeoutMs) == 1;
}

void OrvMultiApp::setReply() {
    osSetEvent(replyEvent_);
}

bool OrvMultiApp::waitOwnEvent(std::int32_t timeoutMs) {
    return osWaitEvent(ownEvent_, timeoutMs) == 1;
}

// An instance is done with when it has ended, when its record is gone, or when its command word is
// 0 again. A command of 0 therefore counts as done at once.
bool OrvMultiApp::stillPending(const Listed& listed) const {
    if (!isAlive(listed.number) || !isInstanceRecord(listed.offset, listed.number))
        return false;
    return readWord(listed.offset + 4 * wordCommand) != 0;
}

// `groups` is a bit mask whose sign decides about the sender: 2 addresses group bit 2 and this
// instance, -2 the same group without it, and 0 every instance with the selector. `timeoutMs`
// limits only the wait for another sender. False does not take the command back: it stays in the
// records that have not confirmed it.
bool OrvMultiApp::SendCommand(int selector, int groups, int command, std::int32_t timeoutMs) {
    if (!block_)
        return false;
    platform::NamedMutex commandMutex;
    // One sender at a time, because all replies arrive on the same event.
    bool haveCommandMutex = commandMutex.create(commandMutexName, false);
    if (haveCommandMutex) {
        // A sender that died holding it has left nothing to repair: taking it over is enough.
        auto wait = commandMutex.lock(timeoutMs < 0 ? -1 : timeoutMs);
        if (wait != platform::NamedMutex::Wait::Acquired && wait != platform::NamedMutex::Wait::Abandoned)
            return false;
    }
    if (!lockBlock())
        return false;

    bool includeSelf = groups >= 0;
    // Negated as unsigned, which is defined for the smallest int too: -6 gives the mask 6.
    std::uint32_t mask =
        groups >= 0 ? static_cast<std::uint32_t>(groups) : 0u - static_cast<std::uint32_t>(groups);
    int own = ownRecord();
    bool selfAddressed = false;
    std::vector<Listed> listed; // every addressed instance, however many the registry holds
    for (int at = FindFirst(KindInstance); at > 0; at = FindNext(KindInstance, at)) {
        if (dataSize() - at < instanceRecordSize || readWord(at + 4 * wordSelector) != selector)
            continue;
        bool self = at == own;
        std::uint32_t recordGroups = static_cast<std::uint32_t>(readWord(at + 4 * wordGroups));
        // This instance skips the mask test; others need a common bit. The default groups 15 meet
        // the mask 2 but not 16.
        bool addressed = self ? includeSelf : (mask == 0 || (recordGroups & mask) != 0);
        if (!addressed)
            continue;
        // The commands are written under the block's lock, so a receiver that wakes early waits in
        // GetOwnCommand until the lock is released.
        writeWord(at + 4 * wordCommand, static_cast<std::uint32_t>(command));
        if (self)
            selfAddressed = true;
        else
            listed.push_back({at, readWord(at + 4 * wordInstance)});
    }
    // Waking this instance for a command that its record did not take would only wait for a reply
    // that never comes.
    includeSelf = selfAddressed;
    // The test also does the waking: each live instance gets its event set, and those that are
    // gone or have no event are not waited for.
    std::erase_if(listed, [](const Listed& l) { return !isAlive(l.number) || !setEventOf(l.number); });
    OrvShMem::Unlock(block_);

    bool delivered = true;
    for (;;) {
        // With no other instance listed there is nothing to wait for yet, and the pass goes
        // straight on to this instance.
        if (!listed.empty() && (replyEvent_ < 0 || osWaitEvent(replyEvent_, replyWaitMs) != 1)) {
            delivered = false;
            break;
        }
        if (!lockBlock()) {
            delivered = false;
            break;
        }
        // The event says only that someone replied, so the whole list is checked again; this also
        // covers several replies behind one wake-up.
        std::erase_if(listed, [this](const Listed& l) { return !stillPending(l); });
        if (listed.empty() && includeSelf) {
            // This instance executes the command last, after every other.
            listed.push_back({own, number_});
            includeSelf = false;
            // The command is not run here. Its AckOwnCommand has to arrive while this call waits
            // in the next pass.
            osSetEvent(ownEvent_);
        }
        OrvShMem::Unlock(block_);
        if (listed.empty())
            break;
    }
    if (haveCommandMutex)
        commandMutex.unlock();
    return delivered;
}

// Reading does not clear the command; that is left to AckOwnCommand after the work is done. 0 also
// stands for a missing record or a failed lock.
int OrvMultiApp::GetOwnCommand() {
    if (!block_ || !lockBlock())
        return 0;
    int own = ownRecord();
    int command = own > 0 ? readWord(own + 4 * wordCommand) : 0;
    OrvShMem::Unlock(block_);
    return command;
}

bool OrvMultiApp::AckOwnCommand() {
    if (!block_ || !lockBlock())
        return false;
    int own = ownRecord();
    if (own > 0)
        writeWord(own + 4 * wordCommand, 0);
    OrvShMem::Unlock(block_);
    if (own > 0)
        osSetEvent(replyEvent_);
    return own > 0;
}

// `index` selects among the matches in chain order: with "posX", "speed" and "posY", the pattern
// "pos*" and index 1 give the value of "posY". Too few matches or a negative index give the
// default.
std::int32_t OrvMultiApp::GetValue(const char* pattern, std::int32_t defaultValue, int index) {
    if (!block_ || !pattern || !lockBlock())
        return defaultValue;
    std::int32_t result = defaultValue;
    Chain chain{data(), dataSize()};
    for (int at = FindFirst(KindSharedValue); at > 0; at = FindNext(KindSharedValue, at)) {
        int size = chain.recordSize(at);
        // Too short to hold any name.
        if (size <= valueNameOffset)
            continue;
        // The record is copied whole, so the name is read from what this process holds.
        std::vector<char> record(static_cast<std::size_t>(size) + 1, '\0');
        std::memcpy(record.data(), data() + at, static_cast<std::size_t>(size));
        if (!nameMatches(pattern, record.data() + valueNameOffset))
            continue;
        if (index-- == 0) {
            result = static_cast<std::int32_t>(
                getWord(reinterpret_cast<unsigned char*>(record.data()) + 4 * wordValue));
            break;
        }
    }
    OrvShMem::Unlock(block_);
    return result;
}

// Changes the match number `index`; a new record is made only when nothing matches and `index` is
// 0. With one match and index 1 nothing is stored and the result is false.
bool OrvMultiApp::SetValue(const char* name, std::int32_t value, int index) {
    if (!block_ || !name || index < 0 || !lockBlock())
        return false;
    Chain chain{data(), dataSize()};
    bool stored = false;
    int matches = 0;
    for (int at = FindFirst(KindSharedValue); at > 0; at = FindNext(KindSharedValue, at)) {
        int size = chain.recordSize(at);
        if (size <= valueNameOffset)
            continue;
        // The length is bounded by the record, since a name in the shared block may lack its
        // terminator.
        std::string recordName(reinterpret_cast<const char*>(data() + at + valueNameOffset),
                               ::strnlen(reinterpret_cast<const char*>(data() + at + valueNameOffset),
                                         static_cast<std::size_t>(size - valueNameOffset)));
        if (!nameMatches(name, recordName.c_str()))
            continue;
        if (matches++ == index) {
            writeWord(at + 4 * wordValue, static_cast<std::uint32_t>(value));
            stored = true;
            break;
        }
    }
    if (matches == 0 && index == 0) {
        std::size_t length = std::strlen(name);
        // Names of up to 31 characters share one record size, so a freed record suits any of them.
        // Longer ones are rounded up to whole words with room for the terminator: 32 to 35
        // characters give 56 bytes, 36 give 60.
        std::size_t size =
            length + 1 <= 32 ? valueRecordSize : valueNameOffset + ((length + 4) & ~std::size_t(3));
        // Limits the allocation and keeps the later conversion to int in range; whether the record
        // really fits is decided by AddRecord.
        if (size <= static_cast<std::size_t>(blockSize)) {
            std::vector<unsigned char> record(size, 0);
            putWord(record.data(), static_cast<std::uint32_t>(size));
            putWord(record.data() + 4, KindSharedValue);
            putWord(record.data() + 4 * wordVersion, recordVersion);
            putWord(record.data() + 4 * wordValue, static_cast<std::uint32_t>(value));
            std::memcpy(record.data() + valueNameOffset, name, length);
            stored = AddRecord(record.data(), static_cast<int>(size)) > 0;
        }
    }
    OrvShMem::Unlock(block_);
    return stored;
}
