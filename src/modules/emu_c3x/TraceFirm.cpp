/*
 * Turns each trace operation into a request built in the protocol's data area, sends it, and
 * decodes the reply from that same area. Attach has to succeed first, since it supplies the
 * protocol, the data area and the firmware version. Most operations then call begin for room and
 * the two leading bytes, fill in the payload low byte first, and compare what exchange returns
 * with the reply length they need. A reply overwrites the request, so its values are copied out
 * before anything else is sent. Large sample transfers are split into chunks, and results are 1
 * for success and 0 for failure.
 */
#include "modules/emu_c3x/TraceFirm.h"

#include "interfaces/IOrvCom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The status line is written only when the board's status changed since any instance logged it.
std::mutex statusMutex;
// All ones stand for "nothing logged yet", so that an ordinary first status differs and gets its
// line. resetStatusLog puts the same values back.
std::uint16_t lastFlags = 0xFFFF;
std::uint32_t lastPointer = 0xFFFFFFFF, lastCount = 0xFFFFFFFF, lastOverflow = 0xFFFFFFFF;

// Stores the low 16 bits, low byte first, and drops the rest: 0x12345 becomes 45 23.
void put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v);
    at[1] = std::uint8_t(v >> 8);
}

// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void firmPut32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

std::uint16_t firmGet16(const std::uint8_t* at) {
    return std::uint16_t(at[0] | at[1] << 8);
}

// Each byte is widened before its shift, because shifting a promoted int by 24 could reach the
// sign bit.
std::uint32_t firmGet32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// Text beyond 511 characters is cut off by snprintf. The arguments pass through a C variable
// argument list, so each must match its conversion exactly; that is why callers cast to long and
// pass c_str() instead of a std::string.
template <typename... Args> std::string firmFormat(const char* pattern, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

} // namespace

// Takes the mutex that GetStatus holds while comparing, so no comparison sees a half-reset set of
// values.
void TraceFirm::resetStatusLog() {
    std::lock_guard lock(statusMutex);
    lastFlags = 0xFFFF;
    lastPointer = lastCount = lastOverflow = 0xFFFFFFFF;
}

void TraceFirm::log(const std::string& line) const {
    if (log_ && logLevel_ >= 2)
        log_(2, line);
}

// A null protocol detaches: begin then refuses every request. A failed version request leaves
// version_ as it was, and Find chooses its request layout by that number.
int TraceFirm::Attach(IOrvProtocol* protocol) {
    protocol_ = protocol;
    if (!protocol)
        return 0;
    dataSize_ = protocol->GetDataSize();
    data_ = protocol->GetData();
    if (!data_ || dataSize_ < 1)
        return 0;
    // The version request is this single byte, without the REQUEST marker and sub-code that begin
    // writes. The answer is two bytes, low byte first.
    data_[0] = 0xCC;
    if (exchange(1, 2) != 2)
        return 0;
    version_ = firmGet16(data_);
    return 1;
}

// The two bytes before the payload count against the data area: with dataSize_ at 64, a payload
// may have at most 62 bytes. The returned pointer lies inside the data area, so it is good only
// for filling in this one request.
std::uint8_t* TraceFirm::begin(std::uint8_t subCode, int payload) {
    if (!protocol_ || !data_ || payload < 0 || 2 + payload > dataSize_)
        return nullptr;
    data_[0] = REQUEST;
    data_[1] = subCode;
    return data_ + 2;
}

// Uses protocol_ without a test, so callers must have had a non-null result from begin. With
// onlyWhenRead set, the time-out is changed only if the old value could be read; without a link
// the request simply runs with whatever time-out is in force.
int TraceFirm::withTimeout(const char* seconds, bool onlyWhenRead, int length, int expected) {
    IOrvCom* link = protocol_->GetCom();
    char saved[ORV_TEXT_BUFFER_SIZE] = {};
    const bool read = link && link->ParamGetValue("timeout", saved);
    const bool change = link && (read || !onlyWhenRead);
    if (change)
        link->ParamSet("timeout", seconds);
    // The result is kept until the time-out has been put back, so a failed request restores it as
    // well.
    const int received = exchange(length, expected);
    if (change)
        link->ParamSet("timeout", saved);
    return received;
}

// For requests that are answered without data. The payload must lie outside the data area, because
// it is copied there with memcpy, which does not allow overlap.
int TraceFirm::simple(std::uint8_t subCode, const char* name, const std::uint8_t* payload, int length,
                      bool logSuccess) {
    std::uint8_t* at = begin(subCode, length);
    if (!at)
        return 0;
    if (length)
        std::memcpy(at, payload, std::size_t(length));
    // No reply bytes are expected, so only a return of exactly 0 is success; a positive count is a
    // failure just like a negative one.
    const bool ok = exchange(2 + length, 0) == 0;
    if (!ok || logSuccess)
        log(firmFormat(ok ? "TraceFirm::%s()=TRUE OK" : "TraceFirm::%s()=FALSE **ERROR**", name));
    return ok ? 1 : 0;
}

// Asks for the image's size, then for the image, and sends the 0xE3 request ahead of each. The
// result points to a member, so it stays the caller's view only until the next call replaces the
// contents.
const ConfImage* TraceFirm::ReadConfImage() {
    // The longest request here takes three bytes, a command and a 16-bit value.
    if (!protocol_ || !data_ || dataSize_ < 3)
        return nullptr;
    const auto unlock = [this] {
        data_[0] = 0xE3;
        put16(data_ + 1, 1);
        return exchange(3, 1) == 1 && data_[0] != 0;
    };
    if (!unlock())
        return nullptr;
    data_[0] = 0xE2;
    if (exchange(1, 4) != 4)
        return nullptr;
    // The size has to be taken out now, because the next unlock overwrites the data area.
    const std::uint16_t size = firmGet16(data_);
    if (!unlock())
        return nullptr;
    // Up to here a failure leaves the image of an earlier call in place; from here on that image
    // is gone, whatever the outcome.
    imageBuffer_.clear();
    image_ = ConfImage();
    // The image arrives in the data area, which bounds what can be read.
    if (size > dataSize_)
        return nullptr;
    data_[0] = 0xE0;
    put16(data_ + 1, size);
    if (exchange(3, size) != size)
        return nullptr;
    try {
        imageBuffer_.assign(data_, data_ + size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The image is given the buffer's address, so imageBuffer_ must not be resized or cleared
    // without resetting image_ too, as the failure path below does.
    image_.attach(imageBuffer_.data(), imageBuffer_.size());
    if (image_.valid() && image_.isValid())
        return &image_;
    imageBuffer_.clear();
    image_ = ConfImage();
    return nullptr;
}

// The reply is a count byte followed by six bytes per entry, a 16-bit size and a 32-bit depth.
// Entry 1 thus has its size at offset 7 and its depth at 9, and two entries need 13 bytes. A reply
// shorter than its own count demands fails with count at 0.
int TraceFirm::ReadFormats(int largest, int& count, std::uint16_t* sizes, std::uint32_t* depths) {
    count = 0;
    std::uint8_t* at = begin(0, 1);
    if (!at)
        return 0;
    at[0] = std::uint8_t(largest);
    // The reply's length depends on its first byte, so it is checked below and not against a fixed
    // number.
    const int received = withTimeout("15", false, 3, -1);
    if (received < 1)
        return 0;
    const int n = data_[0];
    if (received < 1 + 6 * n)
        return 0;
    // No more entries than the caller's arrays were sized for.
    count = std::min(n, std::max(largest, 0));
    for (int i = 0; i < count; ++i) {
        sizes[i] = firmGet16(data_ + 1 + 6 * i);
        depths[i] = firmGet32(data_ + 3 + 6 * i);
    }
    return 1;
}

// Inside this body the parameter hides the template firmFormat, so a log line cannot be formatted
// here without renaming one of them. Only the low 8 bits of the number are sent.
int TraceFirm::SelectFormat(int firmFormat) {
    const std::uint8_t payload = std::uint8_t(firmFormat);
    std::uint8_t* at = begin(1, 1);
    if (!at)
        return 0;
    at[0] = payload;
    return exchange(3, 0) == 0 ? 1 : 0;
}

// On entry count is the number of samples wanted, on return the number delivered, and 0 after a
// failure. Fewer samples than wanted still count as success here; chunked is what treats a short
// chunk as an error.
int TraceFirm::MemReadChunk(std::uint32_t first, int& count, int size, std::uint8_t* buffer) {
    const int wanted = count;
    count = 0;
    log(firmFormat("TraceFirm::MemReadChunk(first=%ld, count=%d, size=%d, ...)", long(first), wanted, size));
    std::uint8_t* at = begin(2, 6);
    bool ok = at != nullptr && size > 0 && wanted >= 0;
    if (ok) {
        firmPut32(at, first);
        put16(at + 4, std::uint32_t(wanted));
        const int received = exchange(8, -2);
        ok = received >= 2;
        if (ok) {
            // The product is formed in 64 bits because a 16-bit count times a large sample size
            // can exceed an int. For 100 samples of 20 bytes the reply must have at least 2002
            // bytes, its own count included.
            const int n = firmGet16(data_);
            // Never more than asked for, and never more than the response holds.
            ok = n <= wanted && 2 + std::int64_t(n) * size <= received;
            if (ok) {
                std::memcpy(buffer, data_ + 2, std::size_t(n) * std::size_t(size));
                count = n;
            }
        }
    }
    log(ok ? firmFormat("TraceFirm::MemReadChunk(count=%d)=TRUE OK", count)
           : "TraceFirm::MemReadChunk()=FALSE **ERROR**");
    return ok ? 1 : 0;
}

// Sends all samples in one request or none: count stays as given on success and becomes 0 on
// failure.
int TraceFirm::MemWriteChunk(std::uint32_t first, int& count, int size, const std::uint8_t* buffer) {
    log(firmFormat("TraceFirm::MemWriteChunk(first=%ld, count=%d, size=%d, ...)", long(first), count, size));
    const std::int64_t bytes = std::int64_t(count) * size;
    // The 64-bit size is compared first so that the conversion to int cannot cut it. begin then
    // makes the exact test with the 8 bytes of header: a data area of 2048 bytes takes up to 2040
    // bytes of samples.
    std::uint8_t* at = bytes >= 0 && bytes <= dataSize_ ? begin(3, int(6 + bytes)) : nullptr;
    bool ok = at != nullptr;
    if (ok) {
        firmPut32(at, first);
        put16(at + 4, std::uint32_t(count));
        std::memcpy(at + 6, buffer, std::size_t(bytes));
        ok = exchange(int(8 + bytes), 0) == 0;
    }
    if (!ok)
        count = 0;
    log(ok ? firmFormat("TraceFirm::MemWriteChunk(count=%d)=TRUE OK", count)
           : "TraceFirm::MemWriteChunk()=FALSE **ERROR**");
    return ok ? 1 : 0;
}

// Moves any number of samples in chunks and leaves in count how many were moved, also when it
// fails part way. A count of 0 succeeds without sending anything.
int TraceFirm::chunked(bool write, std::uint32_t first, int& count, int size, std::uint8_t* buffer) {
    const char* name = write ? "MemWrite" : "MemRead";
    log(firmFormat("TraceFirm::%s(first=%ld, count=%d, size=%d, ...)", name, long(first), count, size));
    const auto fail = [&](int moved) {
        count = moved;
        log(firmFormat("TraceFirm::%s()=FALSE **ERROR**", name));
        return 0;
    };
    if (!protocol_ || size <= 0 || size > LARGEST_SAMPLE || count < 0)
        return fail(0);
    // Rounded down to a multiple of four samples: size 20 gives 100, size 24 gives 83 and so 80,
    // size 500 gives 4. Size 501 would give 0 and the loop would never advance, hence the limit
    // tested above.
    const int perChunk = 2000 / size / 4 * 4;
    int moved = 0;
    for (int remaining = count; remaining > 0;) {
        int chunk = std::min(perChunk, remaining);
        const int asked = chunk;
        std::uint8_t* at = buffer + std::size_t(moved) * std::size_t(size);
        const int ok = write ? MemWriteChunk(first, chunk, size, at) : MemReadChunk(first, chunk, size, at);
        // A short chunk ends the transfer, but its samples are counted. If 250 samples of 20 bytes
        // are asked for and the second chunk brings 60 of 100, the call fails with count at 160.
        if (!ok || chunk < asked)
            return fail(moved + (ok ? chunk : 0));
        moved += chunk;
        // The position counts samples, not bytes; only the buffer offset is multiplied by the
        // size.
        first += std::uint32_t(chunk);
        remaining -= chunk;
    }
    count = moved;
    log(firmFormat("TraceFirm::%s(count=%d)=TRUE OK", name, count));
    return 1;
}

int TraceFirm::MemRead(std::uint32_t first, int& count, int size, std::uint8_t* buffer) {
    return chunked(false, first, count, size, buffer);
}

int TraceFirm::MemWrite(std::uint32_t first, int& count, int size, const std::uint8_t* buffer) {
    // Casting const away is harmless here: with write set, chunked passes the buffer only to
    // MemWriteChunk, which takes it as const.
    return chunked(true, first, count, size, const_cast<std::uint8_t*>(buffer));
}

// The outputs are zeroed first, so a failed call never leaves old values in them. The 14-byte
// reply holds the 16-bit flags and then three 32-bit values at offsets 2, 6 and 10.
int TraceFirm::GetStatus(std::uint16_t& flags, std::uint32_t& pointer, std::uint32_t& count,
                         std::uint32_t& overflow) {
    flags = 0, pointer = count = overflow = 0;
    if (!begin(4, 0))
        return 0;
    if (exchange(2, 14) != 14) {
        log("TraceFirm::GetStatus()=FALSE **ERROR**");
        return 0;
    }
    flags = firmGet16(data_);
    pointer = firmGet32(data_ + 2);
    count = firmGet32(data_ + 6);
    overflow = firmGet32(data_ + 10);
    bool changed = false;
    {
        // The lock covers only the comparison and the update. The sink is called after it is
        // released, so a sink that asks for the status itself does not deadlock.
        std::lock_guard lock(statusMutex);
        changed =
            flags != lastFlags || pointer != lastPointer || count != lastCount || overflow != lastOverflow;
        if (changed)
            lastFlags = flags, lastPointer = pointer, lastCount = count, lastOverflow = overflow;
    }
    if (changed)
        log(firmFormat("TraceFirm::GetStatus(flags=%x, pointer=%ld, count=%ld, overflow=%ld)=TRUE OK",
                       unsigned(flags), long(pointer), long(count), long(overflow)));
    return 1;
}

// Mode and event go out as 16 bits each: mode 1 with event 0x0203 is sent as 01 00 03 02. The
// protocol is tested first so that no start line appears for a request that cannot be sent.
int TraceFirm::DefineStart(int mode, int event) {
    if (!protocol_)
        return 0;
    log(firmFormat("TraceFirm::DefineStart(modet=%d, event=%d)", mode, event));
    std::uint8_t payload[4];
    put16(payload, std::uint32_t(mode));
    put16(payload + 2, std::uint32_t(event));
    return simple(5, "DefineStart", payload, 4);
}

int TraceFirm::DefineStop(int mode, int event) {
    if (!protocol_)
        return 0;
    log(firmFormat("TraceFirm::DefineStop(modet=%d, event=%d)", mode, event));
    std::uint8_t payload[4];
    put16(payload, std::uint32_t(mode));
    put16(payload + 2, std::uint32_t(event));
    return simple(6, "DefineStop", payload, 4);
}

int TraceFirm::Start() {
    if (!protocol_)
        return 0;
    log("TraceFirm::Start()");
    // A null payload is allowed because simple copies only when the length is not zero.
    return simple(7, "Start", nullptr, 0);
}

int TraceFirm::Stop() {
    if (!protocol_)
        return 0;
    log("TraceFirm::Stop()");
    return simple(8, "Stop", nullptr, 0);
}

// The length is clamped for begin and rejected afterwards if negative. result is written only when
// the two-byte answer arrived, and takes its first byte.
int TraceFirm::SetQuery(int length, const std::uint8_t* query, std::uint8_t& result) {
    std::uint8_t* at = begin(10, 2 + std::max(length, 0));
    if (!at || length < 0 || (length && !query))
        return 0;
    std::string text;
    for (int i = 0; i < length; ++i)
        text += firmFormat("%02x", query[i]);
    // Each query byte takes two hex digits, so a long query is cut in the log by firmFormat but
    // still sent whole.
    log(firmFormat("TraceFirm::SetQuery(len=%d, query=%s)", length, text.c_str()));
    put16(at, std::uint32_t(length));
    if (length)
        std::memcpy(at + 2, query, std::size_t(length));
    const bool ok = exchange(4 + length, 2) == 2;
    if (ok)
        result = data_[0];
    log(ok ? "TraceFirm::SetQuery()=TRUE OK" : "TraceFirm::SetQuery()=FALSE **ERROR**");
    return ok ? 1 : 0;
}

// nth is both the request's number and the one the board reports back. A reply with a non-zero
// result code fails, yet has already replaced nth and foundIndex; a failed exchange leaves both
// alone.
int TraceFirm::Find(std::uint32_t start, std::uint32_t count, int& nth, int direction,
                    std::uint32_t& foundIndex) {
    // Room is reserved for the longer layout, 4 + 4 + 2 + 1 bytes. Version 30 and below send only
    // 7 of these, which makes a request of 9 bytes instead of 13.
    std::uint8_t* at = begin(11, 11);
    if (!at)
        return 0;
    log(firmFormat("TraceFirm::Find(start=%ld, count=%ld, nth=%d, direction=%x)", long(start), long(count),
                   nth, unsigned(direction)));
    int length = 0;
    firmPut32(at, start), length += 4;
    // Older firmware takes no count.
    if (version_ > 30)
        firmPut32(at + length, count), length += 4;
    put16(at + length, std::uint32_t(nth)), length += 2;
    at[length++] = std::uint8_t(direction);
    if (exchange(2 + length, 8) != 8) {
        log("TraceFirm::Find()=FALSE **ERROR**");
        return 0;
    }
    const std::uint16_t result = firmGet16(data_);
    foundIndex = firmGet32(data_ + 2);
    nth = firmGet16(data_ + 6);
    if (result != 0) {
        log(firmFormat("TraceFirm::Find(nth=%d, found_index=%ld, result=%x)=FALSE **ERROR**", nth,
                       long(foundIndex), unsigned(result)));
        return 0;
    }
    log(firmFormat("TraceFirm::Find(nth=%d, found_index=%ld)=TRUE OK", nth, long(foundIndex)));
    return 1;
}

// The reply mixes 16-bit and 32-bit fields, so the offsets are 0, 2, 6, 8, 12, 16 and 20, adding
// up to 22 bytes. The values are untouched on failure.
int TraceFirm::TimeStampDescr(std::uint32_t (&values)[7]) {
    if (!begin(13, 0))
        return 0;
    log("TraceFirm::TimeStampDescr()");
    if (exchange(2, 22) != 22) {
        log("TraceFirm::TimeStampDescr()=FALSE **ERROR**");
        return 0;
    }
    values[0] = firmGet16(data_);
    values[1] = firmGet32(data_ + 2);
    values[2] = firmGet16(data_ + 6);
    values[3] = firmGet32(data_ + 8);
    values[4] = firmGet32(data_ + 12);
    values[5] = firmGet32(data_ + 16);
    values[6] = firmGet16(data_ + 20);
    log("TraceFirm::TimeStampDescr()=TRUE OK");
    return 1;
}

// The reply is bare data starting at the first byte of the data area, so n may not exceed that
// area. Anything but exactly n bytes is a failure and leaves the buffer alone.
int TraceFirm::TimeStampReadChunk(int offset, int n, std::uint8_t* buffer) {
    std::uint8_t* at = begin(14, 4);
    if (!at || n < 0 || n > dataSize_)
        return 0;
    log("TraceFirm::TimeStampReadChunk()");
    put16(at, std::uint32_t(offset));
    put16(at + 2, std::uint32_t(n));
    const bool ok = exchange(6, n) == n;
    if (ok)
        std::memcpy(buffer, data_, std::size_t(n));
    log(ok ? "TraceFirm::TimeStampReadChunk()=TRUE OK" : "TraceFirm::TimeStampReadChunk()=FALSE **ERROR**");
    return ok ? 1 : 0;
}

int TraceFirm::TimeStampData(int length, std::uint8_t* buffer) {
    if (!protocol_)
        return 0;
    log("TraceFirm::TimeStampData()");
    if (!buffer) {
        log("TraceFirm::TimeStampData()=FALSE **No buffer for time stamp data**");
        return 0;
    }
    // 2500 bytes are read as 1024, 1024 and 452. A failure leaves the earlier pieces in the
    // buffer, and a length of 0 sends nothing and succeeds.
    for (int offset = 0; offset < length; offset += 1024) {
        const int n = std::min(1024, length - offset);
        if (!TimeStampReadChunk(offset, n, buffer + offset)) {
            log("TraceFirm::TimeStampData()=FALSE **ERROR**");
            return 0;
        }
    }
    log("TraceFirm::TimeStampData()=TRUE OK");
    return 1;
}

// The request is 6 bytes plus two per word, so three words make 12. Arguments refused up front
// leave result unchanged, while a missing answer sets it to 0.
int TraceFirm::RunTest(int test, int& result, int words, const std::uint16_t* data) {
    std::uint8_t* at = begin(15, 4 + 2 * std::max(words, 0));
    if (!at || words < 0 || (words && !data))
        return 0;
    put16(at, std::uint32_t(test));
    put16(at + 2, std::uint32_t(words));
    for (int i = 0; i < words; ++i)
        put16(at + 4 + 2 * i, data[i]);
    // A reply that does not come leaves no result to read: the data area still holds the request, whose
    // bytes would pass for a test that ran.
    const bool answered = withTimeout("60", true, 6 + 2 * words, 2) == 2;
    result = answered ? firmGet16(data_) : 0;
    return answered ? 1 : 0;
}

int TraceFirm::SetFilter(int length, const std::uint8_t* bytes) {
    // Called only to test for a protocol and enough room before the start line is logged; simple
    // calls begin again for the real request.
    std::uint8_t* at = begin(16, 2 + std::max(length, 0));
    if (!at || length < 0 || (length && !bytes))
        return 0;
    log("TraceFirm::SetFilter()");
    // Built in a local buffer because simple copies its payload into the data area. The filter is
    // therefore also limited to two bytes less than this buffer.
    std::uint8_t payload[ORV_TEXT_BUFFER_SIZE];
    if (length + 2 > int(sizeof payload))
        return 0;
    put16(payload, std::uint32_t(length));
    if (length)
        std::memcpy(payload + 2, bytes, std::size_t(length));
    // A filter the board took adds nothing to its start line; only a failure gets one.
    return simple(16, "SetFilter", payload, 2 + length, false);
}

// inEffect comes from the board's reply, not from the value sent, and is unchanged on failure.
int TraceFirm::SetClock(std::uint32_t value, std::uint32_t& inEffect) {
    std::uint8_t* at = begin(17, 4);
    if (!at)
        return 0;
    firmPut32(at, value);
    if (exchange(6, 4) != 4)
        return 0;
    inEffect = firmGet32(data_);
    return 1;
}
