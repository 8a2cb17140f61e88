#include "KivTrace/TraceDisas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <strings.h>

#include "interfaces/IOrvAsm.h"

namespace {

struct Parameter {
    const char* name;
    std::int32_t bound;
};
constexpr Parameter parameters[] = {{"MaxFetch", 10}, {"MaxBackFetch", 20}, {"StopPCDetect", 10}};

// Where a fetch's bytes are held: wide enough for every bus the analysers serve.
constexpr std::uint32_t maxFetchBytes = 8;

bool isBranch(std::uint32_t kind) {
    return kind >= 2 && kind <= 4;
}

} // namespace

int TraceDisas::ParamGetName(int index, char* buffer) {
    if (index < 0 || index >= 3 || buffer == nullptr)
        return 0;
    std::strcpy(buffer, parameters[index].name);
    return 1;
}

int TraceDisas::ParamGetValue(const char* name, char* buffer) {
    const std::int32_t values[] = {maxFetch_, maxBackFetch_, stopPCDetect_};
    for (int i = 0; i < 3; ++i)
        if (name != nullptr && buffer != nullptr && strcasecmp(name, parameters[i].name) == 0) {
            std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%d", values[i]);
            return 1;
        }
    return 0;
}

int TraceDisas::ParamSet(const char* name, const char* value) {
    std::int32_t* targets[] = {&maxFetch_, &maxBackFetch_, &stopPCDetect_};
    for (int i = 0; i < 3; ++i)
        if (name != nullptr && value != nullptr && strcasecmp(name, parameters[i].name) == 0) {
            const long read = std::strtol(value, nullptr, 10);
            *targets[i] = static_cast<std::int32_t>(std::clamp<long>(read, 0, parameters[i].bound));
            return 1;
        }
    return 0;
}

void TraceDisas::attach(TraceDisasAccess* access) {
    access_ = access;
    capacity_ = access != nullptr ? access->capacity() : 0;
    fetchBytes_ = access != nullptr ? std::clamp<std::uint32_t>(access->fetchBytes(), 1, maxFetchBytes) : 1;
    step_ = access != nullptr ? std::max<std::uint32_t>(access->step(), 1) : 1;
    asm_ = access != nullptr ? access->asmObject() : nullptr;
    release();
}

void TraceDisas::release() {
    count_ = 0;
    state_.clear();
    seen_.clear();
    address_.clear();
    data_.clear();
}

void TraceDisas::reset() {
    count_ = 0;
    pcKnown_ = false;
    pc_ = 0;
    if (access_ == nullptr)
        return;
    asm_ = access_->asmObject();
    const KivTraceIndex count = access_->count();
    // The arrays are indexed by sample number, so they hold the whole trace; a trace too large for them
    // is not analysed at all.
    try {
        state_.assign(count, notAnalysed);
        seen_.assign(count, seenUnknown);
        address_.assign(count, 0);
        data_.assign(std::size_t{count} * fetchBytes_, 0);
        count_ = count;
    } catch (const std::bad_alloc&) {
        release();
    } catch (const std::length_error&) {
        release();
    }
}

void TraceDisas::record(KivTraceIndex index, std::uint32_t address, const std::uint8_t* data) {
    seen_[index] = seenFetch;
    address_[index] = address;
    std::memcpy(&data_[std::size_t{index} * fetchBytes_], data, fetchBytes_);
}

void TraceDisas::markNoStart(KivTraceIndex from, KivTraceIndex to) {
    for (std::uint64_t i = from; i <= to && i < count_; ++i)
        if (state_[i] == notAnalysed)
            state_[i] = noStart;
}

bool TraceDisas::decode(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t& kind,
                        std::uint32_t& length) {
    if (asm_ == nullptr)
        return false;
    auto* module = static_cast<IOrvAsm*>(asm_);
    std::uint32_t info[6] = {};
    if (module->GetInfo(bytes, address, info, nullptr) == 0)
        return false;
    kind = info[0];
    length = static_cast<std::uint32_t>(std::max(module->GetUnitSize(), 1)) * info[1];
    return length > 0;
}

void TraceDisas::demand(KivTraceIndex index) {
    if (index >= count_)
        return;
    if (state_[index] == notAnalysed) {
        analyse(index);
        markNoStart(index, index);
    }
    if (stopPCDetect_ > 0 && std::uint64_t{index} + stopPCDetect_ >= count_ && index + 1 < count_)
        for (KivTraceIndex later = index + 1; later < count_; ++later)
            if (state_[later] == notAnalysed) {
                analyse(later);
                markNoStart(later, later);
            }
}

void TraceDisas::analyse(KivTraceIndex index) {
    std::uint32_t address = 0;
    std::uint8_t data[maxFetchBytes] = {};
    if (access_->classify(index, &address, data) == 0) {
        seen_[index] = seenOther;
        state_[index] = noStart;
        stopCheck();
        return;
    }
    record(index, address, data);

    std::int64_t known = static_cast<std::int64_t>(index) - 1;
    while (known >= 0 && state_[static_cast<std::size_t>(known)] == notAnalysed)
        --known;
    std::int64_t before = known;
    while (before >= 0 && (state_[static_cast<std::size_t>(before)] == noStart ||
                           state_[static_cast<std::size_t>(before)] == stopped))
        --before;
    KivTraceIndex start = index;
    // After analysed instructions the sample itself is the next one; elsewhere the run of fetches that
    // leads to it tells where the instruction stream began.
    if (before < 0 || state_[static_cast<std::size_t>(before)] == notAnalysed) {
        if (!backFetch(index, start)) {
            markNoStart(static_cast<KivTraceIndex>(known + 1), index);
            stopCheck();
            return;
        }
    }
    analyseFrom(start, index);
    stopCheck();
}

bool TraceDisas::backFetch(KivTraceIndex index, KivTraceIndex& start) {
    if (maxBackFetch_ <= 0)
        return false;
    std::int64_t known = static_cast<std::int64_t>(index) - 1;
    while (known >= 0 && state_[static_cast<std::size_t>(known)] == notAnalysed)
        --known;
    start = index;
    std::uint32_t address = address_[index];
    for (std::int32_t n = 0; n < maxBackFetch_; ++n) {
        if (static_cast<std::int64_t>(start) - 1 <= known)
            break;
        const KivTraceIndex from = start - 1;
        std::uint32_t previous = 0;
        std::uint8_t data[maxFetchBytes] = {};
        KivTraceIndex found = 0;
        const auto window = static_cast<std::uint32_t>(static_cast<std::int64_t>(from) - known);
        if (access_->findFetch(from, window, false, &previous, data, &found) != 1 ||
            static_cast<std::int64_t>(found) <= known || found >= start)
            break;
        const bool follows =
            previous + step_ == address || (step_ == 2 && (previous & 1) != 0 && previous + 1 == address);
        if (!follows)
            break;
        record(found, previous, data);
        start = found;
        address = previous;
    }
    return true;
}

// The fetches queued ahead of the instruction at the front, and how far the walk has come.
struct TraceDisas::Walk {
    std::deque<Fetch> queue;
    std::int64_t lastConsumed;
    std::uint64_t scan;
    bool exhausted = false;
    // The front fetch also holds the end of the previous instruction; the next starts in its upper byte.
    bool carried = false;
};

// The instruction at the queue's front: the bytes of the run of fetches that hold it, what it decodes to,
// and the fetches it uses and consumes.
struct TraceDisas::Instruction {
    Fetch first;
    bool upper = false;
    std::uint32_t startOffset = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t run = 0;
    std::size_t collected = 0;
    std::uint32_t address = 0;
    std::uint32_t kind = 0;
    std::uint32_t length = 0;
    bool decoded = false;
    bool fits = false;
    std::size_t used = 1;
    bool shared = false;
    std::size_t consumed = 0;
    bool ended = false;
};

void TraceDisas::analyseFrom(KivTraceIndex start, KivTraceIndex index) {
    Walk walk{{{start, address_[start]}}, static_cast<std::int64_t>(start) - 1, std::uint64_t{start} + 1};
    for (std::uint64_t rounds = 0; rounds < 2 * std::uint64_t{count_} + 8; ++rounds) {
        if (!walk.queue.empty() ? (walk.queue.front().index > index && !walk.carried)
                                : walk.lastConsumed > std::int64_t{index})
            break;
        queueFetches(walk);
        if (walk.queue.empty())
            break;

        Instruction in;
        collectRun(walk, in);
        decodeFront(in);
        markUsed(walk, in);
        in.consumed = in.used;
        if (in.fits && isBranch(in.kind) && in.run < walk.queue.size())
            leaveAtBranch(walk, in, index);
        if (consume(walk, in))
            break;
    }
}

// Queues the fetches after the last one queued, finding those not read yet, up to MaxFetch.
void TraceDisas::queueFetches(Walk& walk) {
    std::deque<Fetch>& queue = walk.queue;
    std::uint64_t& scan = walk.scan;
    while (!walk.exhausted && queue.size() < static_cast<std::size_t>(std::max(maxFetch_, 1)) &&
           scan < count_) {
        const std::uint8_t code = state_[scan];
        if (code == noStart) {
            ++scan;
            continue;
        }
        if (code != notAnalysed || seen_[scan] == seenFetch) {
            queue.push_back({static_cast<KivTraceIndex>(scan), address_[scan]});
            ++scan;
            continue;
        }
        if (seen_[scan] == seenOther) {
            ++scan;
            continue;
        }
        std::uint32_t address = 0;
        std::uint8_t data[maxFetchBytes] = {};
        KivTraceIndex found = 0;
        const auto from = static_cast<KivTraceIndex>(scan);
        if (access_->findFetch(from, count_ - from, true, &address, data, &found) != 1 || found < from ||
            found >= count_) {
            walk.exhausted = true;
            break;
        }
        std::fill(seen_.begin() + from, seen_.begin() + found, seenOther);
        record(found, address, data);
        queue.push_back({found, address});
        scan = std::uint64_t{found} + 1;
    }
}

// The bytes of the run of consecutive fetches at the front; samples skipped before it start nothing.
void TraceDisas::collectRun(const Walk& walk, Instruction& in) {
    const std::deque<Fetch>& queue = walk.queue;
    in.first = queue.front();
    in.upper = walk.carried || (step_ >= 2 && (in.first.address & 1) != 0);
    in.startOffset = in.upper ? 1 : 0;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i > 0 && queue[i].address != queue[i - 1].address + step_ && !(i == 1 && in.upper))
            break;
        const std::uint8_t* data = dataOf(queue[i].index);
        in.bytes.insert(in.bytes.end(), data + (i == 0 ? std::min(in.startOffset, fetchBytes_) : 0),
                        data + fetchBytes_);
        in.run = i + 1;
    }
    in.collected = in.bytes.size();
    // The module may look as far as its longest instruction past what the trace holds.
    in.bytes.resize(in.collected + 32, 0);
    if (walk.lastConsumed + 1 < std::int64_t{in.first.index})
        markNoStart(static_cast<KivTraceIndex>(walk.lastConsumed + 1), in.first.index - 1);
}

// A one-byte instruction at an even address of a 16-bit bus takes the one in the upper byte with it.
void TraceDisas::decodeFront(Instruction& in) {
    in.address = in.first.address + ((in.upper && (in.first.address & 1) == 0) ? 1 : 0);
    in.decoded = decode(in.bytes.data(), in.address, in.kind, in.length);
    if (in.decoded && step_ >= 2 && fetchBytes_ >= 2 && in.length == 1 && (in.address & 1) == 0 &&
        in.collected > 1) {
        std::uint32_t secondKind = 0, secondLength = 0;
        if (decode(in.bytes.data() + 1, in.address + 1, secondKind, secondLength) &&
            1 + secondLength <= in.collected) {
            in.length = 1 + secondLength;
            if (in.kind == 1)
                in.kind = secondKind;
        }
    }
    in.fits = in.decoded && in.length <= in.collected;
}

// The states of the fetches the instruction uses.
void TraceDisas::markUsed(const Walk& walk, Instruction& in) {
    const std::deque<Fetch>& queue = walk.queue;
    // Without a module nothing is known of any fetch; a module that knows the instruction set but not
    // these bytes still ran them. A fetch that ends the instruction before stays its end.
    const bool moduleRefused = !in.decoded && asm_ != nullptr;
    if (moduleRefused) {
        state_[in.first.index] = walk.carried ? undecodedUpper : undecoded;
    } else if (!in.decoded) {
        state_[in.first.index] = prefetch;
    } else if (in.fits) {
        in.used = (in.startOffset + in.length + fetchBytes_ - 1) / fetchBytes_;
        in.shared = (in.startOffset + in.length) % fetchBytes_ != 0;
        state_[in.first.index] = static_cast<std::uint8_t>((in.length & 0x0F) | (in.upper ? upperByte : 0));
    } else {
        in.used = in.run;
        if (!walk.carried)
            state_[in.first.index] = prefetch;
    }
    in.used = std::clamp<std::size_t>(in.used, 1, in.run);
    for (std::size_t i = 1; i < in.used; ++i) {
        markNoStart(queue[i - 1].index + 1, queue[i].index - 1);
        if (i + 1 < in.used)
            state_[queue[i].index] = continuation;
        else
            state_[queue[i].index] = !in.fits ? prefetch : in.shared ? upperByte : continuation;
    }
}

// The program left the straight line after this branch, unless what follows it is itself a control
// transfer (a branch in the shadow of another): the rest of the run was prefetched.
void TraceDisas::leaveAtBranch(const Walk& walk, Instruction& in, KivTraceIndex index) {
    const std::deque<Fetch>& queue = walk.queue;
    bool goesOn = false;
    const std::uint32_t unit = std::max<std::uint32_t>(
        asm_ != nullptr ? static_cast<std::uint32_t>(static_cast<IOrvAsm*>(asm_)->GetUnitSize()) : 1, 1);
    std::uint32_t nextKind = 0, nextLength = 0;
    if (in.length < in.collected &&
        decode(in.bytes.data() + in.length, in.address + in.length / unit, nextKind, nextLength) &&
        in.length + nextLength <= in.collected && isBranch(nextKind))
        goesOn = true;
    if (!goesOn) {
        for (std::size_t i = in.used; i < in.run; ++i) {
            markNoStart(queue[i - 1].index + 1, queue[i].index - 1);
            state_[queue[i].index] = prefetch;
        }
        if (in.shared)
            state_[queue[in.used - 1].index] = continuation;
        in.shared = false;
        in.consumed = in.run;
        in.ended = in.first.index >= index;
    }
}

// Drops the consumed fetches, keeping the last in front when the next instruction starts in it; true
// when the walk has passed the sample it was asked for.
bool TraceDisas::consume(Walk& walk, const Instruction& in) {
    const Fetch lastUsed = walk.queue[in.consumed - 1];
    walk.lastConsumed = lastUsed.index;
    walk.queue.erase(walk.queue.begin(), walk.queue.begin() + static_cast<std::ptrdiff_t>(in.consumed));
    walk.carried = in.fits && in.shared;
    if (walk.carried)
        walk.queue.push_front(lastUsed);
    return in.ended;
}

void TraceDisas::stopCheck() {
    if (stopPCDetect_ <= 0 || count_ == 0)
        return;
    KivTraceIndex i = count_ - 1;
    for (std::int32_t n = 0; n < stopPCDetect_; ++n) {
        const std::uint8_t code = state_[i];
        // Nothing is known there yet, or the stop was found before: walking on past the mark would find
        // the fetch of an earlier turn of a loop at the same address and move the mark back at each check.
        if (code == notAnalysed || code == stopped)
            return;
        if (isStart(code) || code == prefetch || isUndecoded(code)) {
            if (!pcKnown_) {
                if (access_->getPC(&pc_) == 0)
                    return;
                pcKnown_ = true;
            }
            const std::uint32_t address = address_[i] + ((code & upperByte) != 0 && code != prefetch &&
                                                         step_ >= 2 && (address_[i] & 1) == 0);
            if (address == pc_) {
                state_[i] = stopped;
                for (KivTraceIndex later = i + 1; later < count_; ++later)
                    state_[later] = noStart;
                return;
            }
        }
        if (i == 0)
            return;
        --i;
    }
}

std::uint32_t TraceDisas::getInstruction(KivTraceIndex index, std::uint32_t* addr) {
    demand(index);
    const std::uint8_t code = state(index);
    if (!isStart(code))
        return 0;
    if (addr != nullptr)
        *addr =
            address_[index] + ((code & upperByte) != 0 && step_ >= 2 && (address_[index] & 1) == 0 ? 1 : 0);
    return code & 0x0F;
}

std::uint32_t TraceDisas::getInstructionBytes(KivTraceIndex index, std::uint8_t* out) {
    demand(index);
    const std::uint8_t code = state(index);
    if (!isStart(code) || out == nullptr)
        return 0;
    const std::uint32_t length = code & 0x0F;
    std::uint32_t taken = 0;
    auto take = [&](const std::uint8_t* from, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n && taken < length; ++i)
            out[taken++] = from[i];
    };
    const std::uint32_t offset = (code & upperByte) != 0 ? std::min<std::uint32_t>(1, fetchBytes_) : 0;
    take(dataOf(index) + offset, fetchBytes_ - offset);
    std::uint32_t previous = address_[index];
    for (KivTraceIndex i = index + 1; i < count_ && taken < length; ++i) {
        const std::uint8_t next = state_[i];
        if (next == noStart)
            continue;
        if (address_[i] != previous + step_ && !(step_ != 1 && address_[i] == previous + 1))
            break;
        if (next == continuation) {
            take(dataOf(i), fetchBytes_);
        } else if ((next < 0x80 && (next & upperByte) != 0) || next == undecodedUpper ||
                   (next == stopped && fetchBytes_ > 1)) {
            // The next instruction starts in the upper byte; where the CPU stopped at it, the stop mark
            // stands in place of that start, and the lower byte is still this instruction's end.
            take(dataOf(i), 1);
            break;
        } else {
            break;
        }
        previous = address_[i];
    }
    return taken;
}

std::int32_t TraceDisas::getSampleKind(KivTraceIndex index) {
    demand(index);
    const std::uint8_t code = state(index);
    if (isStart(code))
        return KindStart;
    switch (code) {
    case continuation:
    case upperByte:
        return KindContinuation;
    case prefetch:
        return KindPrefetch;
    case stopped:
        return KindStopped;
    case undecoded:
    case undecodedUpper:
        return KindUndecoded;
    default:
        return KindNoCode;
    }
}
