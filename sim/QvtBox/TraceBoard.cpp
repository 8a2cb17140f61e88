/*
 * Plays the trace board by turning each request into the bytes it would send back. answer records
 * the request, dispatches on its second byte and builds a little-endian reply with put. Samples
 * come from sample, which prefers what was written and otherwise computes them from the index, so
 * an untouched ring still has predictable contents. A search depends on an earlier query request,
 * whose bytes stay in query_ until the next one. Armed faults are applied last, to the finished
 * reply.
 */
#include "TraceBoard.h"

#include <algorithm>

namespace sim {

namespace {

// Reads little-endian and stops at the end of the buffer, so a field cut off by a short request
// reads as if its missing bytes were zero.
std::uint32_t get(const TraceBoard::Bytes& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width && at + std::size_t(i) < b.size(); ++i)
        v |= std::uint32_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
}

void put(TraceBoard::Bytes& b, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

} // namespace

TraceBoard::TraceBoard(std::uint16_t sampleSize, std::uint32_t depth) : size_(sampleSize), depth_(depth) {}

// The old query is dropped before the length check, so a malformed request leaves none and later
// searches find nothing. The 17 bytes follow the four-byte head, so the request needs at least 21.
std::uint8_t TraceBoard::takeQuery(const Bytes& r) {
    query_.reset();
    const std::uint32_t length = get(r, 2, 2);
    if (length != 17 || r.size() < 4 + std::size_t(length))
        return 1;
    Query q;
    std::copy(r.begin() + 4, r.begin() + 21, q.begin());
    query_ = q;
    // Each 2-bit group of the first byte says how its two bytes compare: 1 exactly, 2 only as a
    // pre-selection.
    bool approximate = false;
    // A group byte of 0x55 has four groups of 1 and answers 2; 0x59 has a 2 in its second group
    // and answers 1.
    for (int pair = 0; pair < 4; ++pair)
        approximate = approximate || ((q[0] >> (2 * pair)) & 3) == 2;
    return approximate ? 1 : 2;
}

// Needs a stored query, which search checks first. Bytes 1-8 of the query are the masks and 9-16
// the values; the mask is applied to both sides, so value bits outside it do not count. A sample
// shorter than eight bytes compares as zero there.
bool TraceBoard::matches(std::uint32_t index) const {
    const Bytes s = sample(index);
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint8_t mask = (*query_)[1 + i];
        if ((i < s.size() ? s[i] & mask : 0) != ((*query_)[9 + i] & mask))
            return false;
    }
    return true;
}

// nth drops only on a match and is left at the remainder, which the caller replies with. The walk
// covers at most one lap of the ring.
bool TraceBoard::search(std::uint32_t start, std::uint32_t span, bool forward, std::uint32_t& nth,
                        std::uint32_t& found) const {
    if (!query_ || depth_ == 0 || nth == 0)
        return false;
    for (std::uint32_t i = 0; i < span && i < depth_; ++i) {
        // Going back, the depth is added before subtracting so the unsigned value does not wrap:
        // with depth 1000, start 2 and i 5 this gives 997.
        const std::uint32_t at = forward ? (start + i) % depth_ : (start + depth_ - i % depth_) % depth_;
        if (matches(at) && --nth == 0) {
            found = at;
            return true;
        }
    }
    return false;
}

std::vector<int> TraceBoard::codes() const {
    std::vector<int> out;
    for (const Bytes& r : requests_)
        out.push_back(r.size() > 1 ? r[1] : -1);
    return out;
}

TraceBoard::Bytes TraceBoard::sample(std::uint32_t index) const {
    const std::uint32_t at = depth_ ? index % depth_ : index;
    // Writes are appended and not replaced, so the search runs from the back to let the latest
    // write of an index win.
    for (auto it = written_.rbegin(); it != written_.rend(); ++it)
        if (it->first == at)
            return it->second;
    Bytes s(size_, 0);
    if (size_ > 0)
        s[0] = std::uint8_t(at);
    // Index 300 gives 300 ^ 150 = 442 (0x1BA), so byte 8 is 0xBA and byte 9 is 1.
    const std::uint32_t gray = at ^ (at >> 1);
    if (size_ >= 10)
        s[8] = std::uint8_t(gray), s[9] = std::uint8_t(gray >> 8);
    return s;
}

// Requests with an unknown sub-code are still recorded; those under two bytes are not.
std::optional<TraceBoard::Bytes> TraceBoard::answer(const Bytes& r) {
    if (r.size() < 2)
        return std::nullopt;
    requests_.push_back(r);
    Bytes reply;
    switch (r[1]) {
    case 0: // formats: one
        reply = {1};
        put(reply, size_, 2), put(reply, depth_, 4);
        break;
    case 1:
    case 5:
    case 6:
    case 7:
    case 8:
    case 16:
        break;
    case 2: { // samples from the ring
        const std::uint32_t first = get(r, 2, 4);
        std::uint32_t n = get(r, 6, 2);
        // The counter is touched only while a short chunk is armed: with 2 whole chunks set, the
        // third is cut. The reply's count is the reduced one, and the reset makes the fault happen
        // once.
        if (shortChunk_ && wholeChunks_-- <= 0)
            n = std::min<std::uint32_t>(n, *shortChunk_), shortChunk_.reset();
        put(reply, n, 2);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Bytes s = sample(first + i);
            reply.insert(reply.end(), s.begin(), s.end());
        }
        break;
    }
    case 3: { // samples into the ring
        const std::uint32_t first = get(r, 2, 4), n = get(r, 6, 2);
        // Stops at the first sample the request does not hold in full, whatever count it claims.
        for (std::uint32_t i = 0; i < n && 8 + std::size_t(i + 1) * size_ <= r.size(); ++i) {
            const auto from = r.begin() + std::ptrdiff_t(8 + std::size_t(i) * size_);
            written_.emplace_back(depth_ ? (first + i) % depth_ : first + i, Bytes(from, from + size_));
        }
        break;
    }
    case 4:
        put(reply, status.flags, 2), put(reply, status.pointer, 4), put(reply, status.count, 4);
        put(reply, status.overflow, 4);
        break;
    case 10: // query: kept, answered with its kind
        reply = {takeQuery(r), 0};
        break;
    case 11: { // search: {start, count, nth, direction} from firmware 0x1F on, {start, nth, direction} before
        // With the count the request is 13 bytes long, without it 9. nth and direction are the
        // last three bytes in both, so they are read from the end.
        const bool counted = r.size() >= 13;
        const std::uint32_t start = get(r, 2, 4);
        const std::uint32_t span = counted ? get(r, 6, 4) : depth_;
        std::uint32_t nth = get(r, r.size() - 3, 2);
        const bool forward = r.back() != 0;
        std::uint32_t found = 0;
        const bool hit = search(start, span, forward, nth, found);
        put(reply, hit ? 0 : 1, 2), put(reply, hit ? found : 0, 4), put(reply, nth, 2);
        break;
    }
    case 13:
        put(reply, std::uint32_t(records.size()), 2), put(reply, stamps.start, 4),
            put(reply, stamps.wrapped, 2);
        put(reply, stamps.total, 4), put(reply, stamps.lastSample, 4), put(reply, stamps.lastTime, 4);
        put(reply, stamps.records, 2);
        break;
    case 14: {
        const std::size_t offset = get(r, 2, 2), n = get(r, 4, 2);
        // This return skips the fault step below, so an armed cut or pad waits for a later reply.
        if (offset + n > records.size())
            return Bytes{};
        reply.assign(records.begin() + std::ptrdiff_t(offset), records.begin() + std::ptrdiff_t(offset + n));
        break;
    }
    case 15: // self test: passed
        put(reply, 1, 2);
        break;
    case 17: // clock
        put(reply, clock ? clock : get(r, 2, 4), 4);
        break;
    default:
        return std::nullopt;
    }
    // A fault disarms itself once it matches.
    const auto hits = [&](int& fault) {
        const bool hit = fault == -1 || fault == r[1];
        if (hit)
            fault = NONE;
        return hit;
    };
    // An empty reply does not use up a cut. When both faults match a reply that has bytes, only
    // the cut is applied and the pad stays armed.
    if (!reply.empty() && hits(cutReply_))
        reply.pop_back();
    else if (hits(padReply_))
        reply.push_back(0);
    return reply;
}

} // namespace sim
