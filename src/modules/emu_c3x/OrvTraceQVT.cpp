/*
 * Drives a trace board through its firmware interface: it checks the board's model and sample
 * format, reports the recording's state, and reads and searches the recorded samples. Init must
 * succeed before samples can be read. Status fetches the ring's pointer, count and overflow, and
 * on a stopped recorder also fixes how many samples are hidden at either end and rebuilds the
 * time-stamp index. GetSamples and find turn the caller's positions into ring addresses from that
 * stored state, so Status has to come first. Settings arrive as small byte commands through
 * TraceEscape.
 */
#include "modules/emu_c3x/OrvTraceQVT.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {
std::uint32_t get32(const std::uint8_t* at) {
    // The top byte is converted before its shift, because as an int a value of 0x80 or more would
    // be shifted into the sign bit.
    return std::uint32_t(at[0] | at[1] << 8 | at[2] << 16) | std::uint32_t(at[3]) << 24;
}
std::uint16_t get16(const std::uint8_t* at) {
    return std::uint16_t(at[0] | at[1] << 8);
}
void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}
// What a search's caller reads from the answer of SetQuery: the query was taken exactly, or only as a
// pre-selection whose finds must be checked.
constexpr std::uint16_t approximateAnswer = 3;
constexpr std::uint16_t exactAnswer = 4;
// Samples shorter than this have no time stamp to widen.
constexpr std::uint16_t SMALLEST_SAMPLE = 10;
} // namespace

std::uint32_t OrvTraceQVT::Init() {
    // Zeroed first and set again at the end, so after a failed Init GetSamples returns 0 instead
    // of using an old format.
    formatCount_ = 0;
    records_.clear();
    index_.Reset();
    if (!protocol_ || !firm_.Attach(protocol_))
        return 0;
    const ConfImage* image = firm_.ReadConfImage();
    int kind = 0, n = 0;
    // The configuration must name the model as text; a missing entry, another kind or an empty one
    // is taken as not being this board.
    if (!image || !image->getEntryInfo("TrModel", kind, n) || kind != ConfImage::TEXT || n <= 0)
        return 0;
    // The extra byte keeps the name terminated for the comparison.
    std::vector<char> model(std::size_t(n) + 1, '\0');
    if (!image->getString("TrModel", model.data(), model.size()) || strcasecmp(model.data(), "QVTTRC") != 0)
        return 0;
    int count = 0;
    std::uint16_t size = 0;
    std::uint32_t depth = 0;
    // Format 0 is the one used. Its samples must be long enough to carry a time stamp and no
    // longer than the firmware layer allows.
    if (!firm_.ReadFormats(1, count, &size, &depth) || count == 0 || size < SMALLEST_SAMPLE ||
        size > TraceFirm::LARGEST_SAMPLE)
        return 0;
    if (!firm_.SelectFormat(0))
        return 0;
    formatCount_ = count, sampleSize_ = size, depth_ = depth;
    StopDefine(2, 0);
    firm_.DefineStart(2, 0);
    return 1;
}

std::uint32_t OrvTraceQVT::Status(std::uint32_t* count) {
    std::uint32_t held = 0;
    if (!firm_.GetStatus(flags_, pointer_, count_, overflow_)) {
        if (count)
            *count = 0;
        return MERR;
    }
    std::uint32_t status = 0;
    // While recording, the hidden margins keep their old values; they are worked out anew once the
    // recorder has stopped and the count is final.
    if (flags_ & 1) {
        status |= MACTIVE;
    } else {
        refreshTimeStamps();
        // A margin is dropped if the recording is too short for it. With skips of 100 and 50, 1000
        // samples leave 850 visible, while 120 samples remain visible in full. Once the ring has
        // wrapped, the first samples are gone anyway, so no leading ones are hidden.
        trailing_ = std::uint64_t(skipFirst_) + skipLast_ < count_ ? skipLast_ : 0;
        leading_ = overflow_ == 0 && 2 * std::uint64_t(skipFirst_) < count_ ? skipFirst_ : 0;
    }
    if (overflow_)
        status |= MFULL;
    // Margins from an earlier recording can exceed the count of one just begun; the result is then
    // 0 rather than a wrapped-around number.
    if (count_ >= std::uint64_t(leading_) + trailing_)
        held = count_ - leading_ - trailing_;
    if (count)
        *count = held;
    return status;
}

void OrvTraceQVT::refreshTimeStamps() {
    // The old index is dropped before the board is asked, so a failed read leaves no time stamps
    // from an earlier recording.
    records_.clear();
    index_.Reset();
    std::uint32_t v[7] = {};
    if (!firm_.TimeStampDescr(v))
        return;
    stamps_.length = std::uint16_t(v[0]), stamps_.start = v[1], stamps_.wrapped = std::uint16_t(v[2]);
    stamps_.total = v[3], stamps_.lastSample = v[4], stamps_.lastTime = v[5],
    stamps_.records = std::uint16_t(v[6]);
    records_.resize(stamps_.length);
    // `length` sizes the buffer and is the number of records requested; on failure the half-filled
    // records are thrown away and the index stays empty.
    if (!firm_.TimeStampData(int(records_.size()), records_.data())) {
        records_.clear();
        return;
    }
    index_.Init(stamps_, records_.data(), records_.size());
    index_.Build();
}

std::uint16_t OrvTraceQVT::GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) {
    if (!buffer || !formatCount_ || depth_ == 0)
        return 0;
    const std::uint32_t v = count_ >= std::uint64_t(leading_) + trailing_ ? count_ - leading_ - trailing_ : 0;
    // Nothing lies beyond the visible samples; asking there is not an underflow into a huge read.
    if (from >= v)
        return 0;
    // From here on the position counts from the oldest recorded sample, hidden ones included,
    // which is also what widenSamples needs to find the time stamp.
    const std::uint32_t a = from + leading_;
    // A read past the newest visible sample is refused while the ring has not wrapped. The visible
    // position is the one to compare: the absolute one would also refuse the newest `leading` samples.
    if (overflow_ == 0 && std::uint64_t(count) + from > v)
        return 0;
    // After a wrap a read past the end is shortened instead of refused: with 950 visible samples,
    // 60 from position 900 become 50. The return value tells the caller how many were read.
    int n = int(std::min<std::uint32_t>({count, 65535u, v - from}));
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (!firm_.MemRead((pointer_ + a) % depth_, n, sampleSize_, bytes))
        return 0;
    widenSamples(bytes, std::size_t(n), sampleSize_, a, index_, binaryTimeStamp_);
    return std::uint16_t(n);
}

std::uint32_t OrvTraceQVT::StartDefine(std::uint16_t kind, std::uint32_t data) {
    // Kind 1 uses the low byte of the data and kind 2 the low 16 bits; for another kind the data
    // is ignored and 0 is sent.
    const int mode = kind == 1 ? int(data & 0xFF) : kind == 2 ? int(data & 0xFFFF) : 0;
    return std::uint32_t(firm_.DefineStart(mode, 0));
}

std::uint32_t OrvTraceQVT::StopDefine(std::uint16_t kind, std::uint32_t data) {
    const int event = kind == 1 ? int(data & 0xFF) : kind == 2 ? int(data & 0xFFFF) : 0;
    return std::uint32_t(firm_.DefineStop(2, event));
}

// Returns 0 when the query cannot be compiled or the board does not take it; otherwise the answer
// tells the caller whether finds must still be checked.
std::uint16_t OrvTraceQVT::SetQuery(std::uint32_t length, const std::uint8_t* query) {
    HardwareQuery compiled{};
    const int kind = compileTraceQuery(query, length, compiled);
    if (kind == 0)
        return 0;
    std::uint8_t answer = 0;
    if (!firm_.SetQuery(int(compiled.size()), compiled.data(), answer))
        return 0;
    // The board only saw the conditions that compiled: a sample it finds is a candidate that the caller
    // must still check against the rest, whatever the board says of its own filtering.
    if (kind == 1 && answer == exactAnswer)
        return approximateAnswer;
    return answer;
}

// In a wrapped ring the oldest sample lies at `pointer_`: with a depth of 1000 and a pointer of
// 300, position 800 is at address 100. Before a wrap, position and address are the same.
std::uint32_t OrvTraceQVT::physical(std::uint32_t position) const {
    return overflow_ && depth_ ? std::uint32_t((std::uint64_t(pointer_) + position) % depth_) : position;
}

// The inverse of physical: in the same ring, address 100 gives (1000 - 300 + 100) % 1000 = 800.
// Adding the depth before subtracting the pointer keeps the sum from going negative.
std::uint32_t OrvTraceQVT::visible(std::uint32_t at) const {
    return overflow_ && depth_ ? std::uint32_t((std::uint64_t(depth_) - pointer_ + at) % depth_) : at;
}

std::uint32_t OrvTraceQVT::find(std::uint32_t from, std::uint32_t nth, int direction) {
    const std::uint32_t p = physical(from + leading_);
    int remaining = int(nth);
    std::uint32_t found = 0;
    // An empty or negative span fails without asking the board. `remaining` and `found` are shared
    // by both searches, so the second one continues the first one's count.
    const auto search = [&](std::uint32_t start, std::int64_t span) {
        return span > 0 && firm_.Find(start, std::uint32_t(span), remaining, direction, found);
    };
    // The board answers how many matches it still lacks; a second search looks for those.
    bool ok;
    // Direction 0 looks towards older samples, and the spans include the starting one. Without a
    // wrap, 100 hidden samples and a start at address 120 give 21 samples, so the hidden ones are
    // not searched.
    if (direction == 0) {
        if (!overflow_)
            ok = search(p, std::int64_t(p) - leading_ + 1);
        else if (p >= pointer_)
            ok = search(p, std::int64_t(p) - pointer_ + 1);
        else {
            // The older samples lie in two pieces. With 1000 samples, a pointer of 300 and a start
            // at 100, the first search covers the 101 samples down to address 0, the second the
            // 700 from 999 down to 300.
            ok = search(p, std::int64_t(p) + 1);
            if (!ok || remaining > 0)
                ok = count_ > 0 && search(count_ - 1, std::int64_t(count_) - pointer_);
        }
    } else {
        if (!overflow_)
            ok = search(p, std::int64_t(count_) - trailing_ - leading_);
        else if (p < pointer_)
            ok = search(p, std::int64_t(pointer_) - trailing_ - p);
        else {
            const std::int64_t c = std::int64_t(count_) - pointer_ - trailing_ + p;
            if (c <= std::int64_t(count_) - p)
                ok = search(p, c);
            else {
                ok = search(p, std::int64_t(count_) - p);
                if (!ok || remaining > 0)
                    ok = search(0, std::int64_t(pointer_) - trailing_);
            }
        }
    }
    if (!ok)
        return NOT_FOUND;
    // Undoes the conversion at the top: the address becomes a position from the oldest sample, and
    // the hidden ones are taken off to give the caller's numbering.
    return visible(found) - leading_;
}

std::uint32_t OrvTraceQVT::TraceEscape(std::uint32_t length, std::uint16_t, void* buffer) {
    if (!buffer)
        return 0;
    auto* b = static_cast<std::uint8_t*>(buffer);
    // The first byte is the command, and `length` counts just the bytes after it. Answers are
    // written over the buffer from its first byte and can be longer than the request: the clock
    // command takes 4 bytes and returns 8, so the caller's buffer must have room. A return of 0
    // means an unknown command or a bad length.
    const std::uint8_t* p = b + 1;
    switch (b[0]) {
    case 1: {
        if (length < 8)
            return 0;
        const std::uint32_t first = get32(p);
        int count = get16(p + 4);
        const int size = get16(p + 6);
        // The length must match the announced data exactly: 4 samples of 10 bytes need 8 + 40 =
        // 48.
        if (length != 8 + std::uint32_t(count) * std::uint32_t(size))
            return 0;
        std::vector<std::uint8_t> data(p + 8, p + 8 + std::size_t(count) * std::size_t(size));
        const int result = firm_.MemWrite(first, count, size, data.data());
        b[0] = std::uint8_t(count), b[1] = std::uint8_t(count >> 8);
        put32(b + 2, std::uint32_t(result));
        return 1;
    }
    case 2: {
        // The first two bytes announce how many filter bytes follow, so a filter of one byte needs
        // a length of at least 3.
        if (length < 2 || length < std::uint32_t(get16(p)) + 2)
            return 0;
        std::vector<std::uint8_t> bytes(p + 2, p + 2 + get16(p));
        put32(b, std::uint32_t(firm_.SetFilter(int(bytes.size()), bytes.data())));
        return 1;
    }
    case 3: {
        if (length < 4)
            return 0;
        std::uint32_t inEffect = 0;
        // The answer holds the clock in effect, then the firmware's result code. The command
        // returns 1 even if that code reports a problem.
        const int result = firm_.SetClock(get32(p), inEffect);
        put32(b, inEffect);
        put32(b + 4, std::uint32_t(result));
        return 1;
    }
    case 4:
        if (length < 8)
            return 0;
        // Only stored here: the margins change when Status next finds the recorder stopped.
        skipFirst_ = get32(p), skipLast_ = get32(p + 4);
        return 1;
    case 5: {
        if (length < 2)
            return 0;
        int test = 0;
        const int result = firm_.RunTest(get16(p), test, 0, nullptr);
        // The stored pointer, count and overflow are read again after the test, so later reads do
        // not rely on the values from before it.
        firm_.GetStatus(flags_, pointer_, count_, overflow_);
        put32(b, std::uint32_t(test));
        put32(b + 4, std::uint32_t(result));
        return 1;
    }
    case 6:
        if (length < 2)
            return 0;
        // The choice reaches the samples through widenSamples, so it applies from the next
        // GetSamples on.
        binaryTimeStamp_ = get16(p) != 0;
        return 1;
    }
    return 0;
}
