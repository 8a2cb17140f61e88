/*
 * Keeps a window of decoded lines around a current address and decodes further lines at either end
 * when a move leaves it. Instruction lengths vary, so forward moves decode on from the last line,
 * while backward moves try starts below the first line and take the run that ends closest to it.
 * Two symbol walkers, one for each end, supply the points where lines and labels begin. Operations
 * that need the servers open a Session, which locks them and notes changes; refresh then rebuilds
 * the window around the current address. Most texts are made only when getText asks.
 */
#include "KivCode/KivCodeDisas.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/KivframeDebug.h"
#include "orvemu/BankManager.h"

namespace {

constexpr const char* undecodable = "????";
constexpr const char* padding = "; PADDING";
// The longest instruction the backward search can remember; longer ones count as undecodable.
constexpr std::uint32_t longestLength = 255;
// The backward search looks at most this far below the first line.
constexpr std::uint32_t searchReach = 700;
// A run that ends this far or farther past the first line is no run at all.
constexpr std::uint32_t noOvershoot = 7;

void setText(char* text, const char* value) {
    std::snprintf(text, KivAsm::textSize, "%s", value);
}

} // namespace

// The keys of one public operation, with the server pointers they make valid.
class KivCodeDisas::Session {
public:
    // Takes the keys first and then publishes plain pointers, null for a gate without a server, so
    // the helpers need no keys of their own. Sessions must not nest on one cache: the inner
    // destructor would null pointers the outer operation still uses. checkChange comes last
    // because it compares these pointers.
    explicit Session(KivCodeDisas& cache)
        : cache_(cache), symbols_(cache.servers_.symServer), cpu_(cache.servers_.cpuServer),
          data_(cache.servers_.dataSrc), assembler_(cache.servers_.asmServer),
          universe_(cache.servers_.addrUniv), target_(cache.servers_.target) {
        cache_.symServer_ = symbols_ ? &*symbols_ : nullptr;
        cache_.cpuServer_ = cpu_ ? &*cpu_ : nullptr;
        cache_.dataSource_ = data_ ? &*data_ : nullptr;
        cache_.assembler_ = assembler_ ? &*assembler_ : nullptr;
        cache_.addrUniverse_ = universe_ ? &*universe_ : nullptr;
        cache_.target_ = target_ ? &*target_ : nullptr;
        // Asked once per operation: each question is a module call under the module lock.
        cache_.unit_ = cache_.assembler_ != nullptr ? std::max(cache_.assembler_->getUnitSize(), 1u) : 1;
        cache_.longest_ =
            cache_.assembler_ != nullptr ? std::max(cache_.assembler_->getMaxInstrLength(), 1u) : 1;
        cache_.checkChange();
    }
    // The pointers are cleared in the body, before the key members are destroyed, so none outlives
    // its key.
    ~Session() {
        cache_.symServer_ = nullptr;
        cache_.cpuServer_ = nullptr;
        cache_.dataSource_ = nullptr;
        cache_.assembler_ = nullptr;
        cache_.addrUniverse_ = nullptr;
        cache_.target_ = nullptr;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    KivCodeDisas& cache_;
    KivKey<KivSymBase> symbols_;
    KivKey<KivLoCpu> cpu_;
    KivKey<KivDataSrc> data_;
    KivKey<KivAsm> assembler_;
    KivKey<CpuAddressUniverse> universe_;
    KivKey<KivTargetOrvEmu> target_;
};

KivCodeDisas::KivCodeDisas(KivCodeGates& servers) : servers_(servers) {}

// Only raises changed_. The flag stays up until refresh, so a change noticed by an operation that
// does not rebuild, such as decode, still reaches the next one that does.
void KivCodeDisas::checkChange() {
    // A gate that was connected to another server counts as a change, as new symbols or memory do.
    if (dataSource_ != lastDataSource_ || assembler_ != lastAssembler_) {
        lastDataSource_ = dataSource_;
        lastAssembler_ = assembler_;
        changed_ = true;
    }
    if (symServer_ != lastSymServer_) {
        lastSymServer_ = symServer_;
        changed_ = true;
    }
    std::uint32_t age = symServer_ != nullptr ? symServer_->getAge() : 0;
    if (dataSource_ != nullptr)
        age = std::max({age, dataSource_->getDataKivAsk(0, 0), dataSource_->getAttrKivAsk(0, 0)});
    if (age != lastAge_) {
        lastAge_ = age;
        changed_ = true;
    }
}

void KivCodeDisas::rebindWalkers() {
    bankManager_ = target_ != nullptr ? target_->bankManager() : nullptr;
    for (KivCodeSymWalker* walker : {&walkerAhead_, &walkerBehind_}) {
        walker->setBankManager(bankManager_);
        walker->rebind(symServer_, cpuServer_, &referenceCount_, references_);
    }
}

// Rebuilds the window around the same place: the current line's address becomes base_, the lines
// are dropped, a backward move fills in what lies above and a forward move goes on to the line at
// base_. With an empty window base_ is used as it stands.
void KivCodeDisas::refresh() {
    changed_ = false;
    rebindWalkers();
    if (!lines_.empty())
        base_ = lines_[current_].address;
    const std::uint32_t lin = linearOf(base_);
    // The walkers must bracket the address before lines are built, walkerBehind_ at or before it
    // and walkerAhead_ at or after it, because the moves look for points from there.
    walkerBehind_.seek(lin);
    while (walkerBehind_.kind != 0 && walkerBehind_.position > lin)
        walkerBehind_.prev();
    walkerAhead_.seek(lin);
    while (walkerAhead_.kind != 0 && walkerAhead_.position < lin)
        walkerAhead_.next();
    lines_.clear();
    current_ = 0;
    moveBackward(1);
    moveForward(1);
}

std::uint32_t KivCodeDisas::linearOf(const CpuAddress& address) const {
    if (addrUniverse_ != nullptr)
        if (auto linear = addrUniverse_->getLinearAddress(address))
            return *linear;
    return address.value;
}

CpuAddress KivCodeDisas::addressOf(std::uint32_t lin, const CpuAddress& reference) const {
    if (addrUniverse_ != nullptr)
        return addrUniverse_->formatIdsAddress(lin, reference);
    return {lin, CPU_ADDR_LINEAR, reference.space};
}

// Falls back to the whole 32-bit space without a source, an attribute mask or usable bounds, so
// callers can clamp against the result without a further test.
void KivCodeDisas::codeRange(std::uint32_t& low, std::uint32_t& high) const {
    low = 0;
    high = 0xFFFFFFFF;
    if (dataSource_ == nullptr)
        return;
    const std::uint16_t mask = dataSource_->getAttrMask(0);
    std::uint32_t first = 0, last = 0;
    if (mask != 0 && dataSource_->getAttrBounds(mask, mask, &first, &last) != 0 && first <= last) {
        low = first;
        high = last;
    }
}

// Returns the length of the line, or -1 for unreadable memory. The eight bytes come from code if
// it is given, else from memory; a no-code line leaves them zero. Without a text the call only
// measures: an undecodable instruction then counts 1 and no DB, DW or DD line is written.
std::int32_t KivCodeDisas::decodeLine(const std::uint8_t* code, const CpuAddress& address, char* text,
                                      std::uint8_t* out, std::uint32_t expected) {
    std::uint8_t local[8];
    std::uint8_t* bytes = out != nullptr ? out : local;
    std::memset(bytes, 0, 8);
    const std::uint32_t lin = linearOf(address);
    const std::uint32_t unit = unit_;
    const std::uint32_t longest = longest_;

    if (const char* noCode = noCodeAt(lin)) {
        if (text != nullptr)
            setText(text, noCode);
        // A no-code area advances by the longest instruction: longest 2 with unit 2 gives steps of
        // 4. The cap keeps the step within the byte that lengthBelow stores.
        return static_cast<std::int32_t>(std::min(longest * unit, longestLength));
    }

    const std::uint32_t element = dataSource_ != nullptr ? std::max(dataSource_->getElementSize(), 1u) : 1;
    if (code != nullptr) {
        std::memcpy(bytes, code, 8);
    } else if (!readCode(lin, element, bytes)) {
        if (text != nullptr)
            setText(text, "; CANNOT READ MEMORY");
        return -1;
    }

    if (assembler_ == nullptr) {
        if (text != nullptr)
            std::snprintf(text, KivAsm::textSize, "DB 0x%02X ; %s", bytes[0], "NO ASSEMBLER SPECIFIED");
        return 1;
    }
    std::int32_t length = assembler_->disassemble(bytes, text, address, expected);
    if (length > static_cast<std::int32_t>(longestLength))
        length = 0;
    if (text == nullptr)
        return length <= 0 ? 1 : length;
    if (length <= 0)
        length = invalidOpcode(bytes, text, std::min(element, unit));
    return length;
}

// Null lets the bytes be decoded: there is no source, no readable mask, no attribute for the
// address, or a readable one that is not marked as device.
const char* KivCodeDisas::noCodeAt(std::uint32_t lin) const {
    if (dataSource_ != nullptr) {
        std::uint16_t attribute = 0;
        const std::uint16_t readable = dataSource_->getAttrMask(1);
        if (readable != 0 && dataSource_->getAttr(lin, 1, &attribute) != 0) {
            const char* noCode = nullptr;
            std::uint32_t first = 0, last = 0;
            if ((attribute & readable) == 0)
                noCode = dataSource_->findAttrRange(lin, 0xFFFF, attribute, &first, &last) != 0
                             ? "; No code - MAPPED AS 'none'"
                             : "; No code - CPU is running";
            else if ((attribute & dataSource_->getAttrMask(6)) != 0)
                noCode = "; No code - MAPPED AS 'device'";
            return noCode;
        }
    }
    return nullptr;
}

// Asks for eight bytes and retries with smaller counts when that fails: with longest 4, unit 1 and
// element 1 it tries 8, 4 and 1. The buffer is zeroed before a retry, so nothing of a failed read
// stays behind.
bool KivCodeDisas::readCode(std::uint32_t lin, std::uint32_t element, std::uint8_t* bytes) {
    const std::uint32_t unit = unit_;
    const std::uint32_t longest = longest_;
    std::uint32_t count = std::max(8 / element, 1u);
    // Keeps the read inside the address space: at 0xFFFFFFFD with one-byte elements, three are
    // read instead of eight.
    if (lin > 0xFFFFFFFF - (count - 1))
        count = 0xFFFFFFFF - lin + 1;
    bool read = dataSource_ != nullptr && dataSource_->readData(lin, count, bytes, 0) >= 0;
    // Memory that ends inside the eight bytes may still hold a whole instruction: the longest one,
    // or one unit of it, whose first unit tells the module how long it is.
    for (const std::uint32_t fewer :
         {(longest * unit + element - 1) / element, (unit + element - 1) / element}) {
        if (read || dataSource_ == nullptr || fewer == 0 || fewer >= count)
            continue;
        std::memset(bytes, 0, 8);
        count = fewer;
        read = dataSource_->readData(lin, count, bytes, 0) >= 0;
    }
    if (!read)
        return false;
    // The swap goes by the instruction unit, not the element. With getAsmAuto on and elements not
    // 2 wide, the mode at this address decides: 4 bytes for mode 1, 2 for mode 2.
    if (count > 1 && dataSource_->isBigEndian(lin) != 0) {
        std::uint32_t swapUnit = unit;
        if (target_ != nullptr && target_->getAsmAuto() != 0 && element != 2) {
            const std::int32_t mode = target_->getAsmMode(lin);
            swapUnit = mode == 1 ? 4 : mode == 2 ? 2 : unit;
        }
        swapBytes(bytes, static_cast<std::int32_t>(swapUnit), static_cast<std::int32_t>(count * element));
    }
    return true;
}

// Shows the raw value with the low byte first: bytes 34 12 at width 2 give DW 0x1234 and length 2.
// A width other than 2 or 4 shows a single byte.
std::int32_t KivCodeDisas::invalidOpcode(const std::uint8_t* bytes, char* text, std::uint32_t width) {
    std::int32_t length = 0;
    if (width == 2) {
        std::snprintf(text, KivAsm::textSize, "DW 0x%04X ; %s", bytes[0] | bytes[1] << 8, "INVALID OPCODE");
        length = 2;
    } else if (width == 4) {
        std::snprintf(text, KivAsm::textSize, "DD 0x%08X ; %s",
                      static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
                          static_cast<std::uint32_t>(bytes[3]) << 24,
                      "INVALID OPCODE");
        length = 4;
    } else {
        std::snprintf(text, KivAsm::textSize, "DB 0x%02X ; %s", bytes[0], "INVALID OPCODE");
        length = 1;
    }
    return length;
}

// The result is at least 1 even for unreadable memory, so loops that step by it advance.
std::uint32_t KivCodeDisas::lengthAt(std::uint32_t lin, const CpuAddress& reference, std::uint8_t* bytes) {
    const std::int32_t length = decodeLine(nullptr, addressOf(lin, reference), nullptr, bytes, 0);
    return length <= 0 ? 1 : static_cast<std::uint32_t>(length);
}

// What a forward move carries from one line it appends to the next.
struct KivCodeDisas::ForwardPass {
    std::uint32_t low = 0, high = 0;
    bool reset = false;
    // Address of the next line, in 64 bits so that it can stand at 0x100000000, just past the last
    // address.
    std::uint64_t a = 0;
    std::int32_t moved = 0;
    CpuAddress reference;
    std::int64_t toAdd = 0;
    bool shifted = false;
};

// A target inside the window only moves current_. Otherwise lines are appended until n is met or
// the code range ends, and the last line becomes current; the result can then be lower than n. On
// an empty window the first appended line counts as a step, so n of 1 shows the line at base_.
std::int32_t KivCodeDisas::moveForward(std::int32_t n) {
    if (!lines_.empty() && std::uint64_t(current_) + std::uint64_t(n) < lines_.size()) {
        current_ += static_cast<std::uint32_t>(n);
        return n;
    }
    ForwardPass pass;
    if (!startForward(pass, n))
        return pass.moved;
    skipScrolledOut(pass);
    std::uint64_t& a = pass.a;
    CpuAddress& reference = pass.reference;
    // Catches up with the first new line. The last point passed becomes the reference from which
    // addressOf forms the new addresses. Kind 0 at 0xFFFFFFFF is the end of the points, where
    // stepping on would not finish.
    while (walkerAhead_.position < a && !(walkerAhead_.kind == 0 && walkerAhead_.position == 0xFFFFFFFF)) {
        if (walkerAhead_.kind != 0)
            reference = walkerAhead_.address;
        walkerAhead_.next();
    }
    for (std::int64_t i = 0; i < pass.toAdd && a <= 0xFFFFFFFF && a <= pass.high; ++i)
        if (appendLine(pass))
            break;
    if (lines_.empty())
        return 0;
    current_ = static_cast<std::uint32_t>(lines_.size() - 1);
    // Brings walkerBehind_ to the new first line or a point before it, where the next backward
    // move looks.
    if (pass.reset || pass.shifted) {
        const std::uint32_t first = linearOf(lines_.front().address);
        while (walkerBehind_.position < first &&
               !(walkerBehind_.kind == 0 && walkerBehind_.position == 0xFFFFFFFF))
            walkerBehind_.next();
        if (walkerBehind_.position > first)
            walkerBehind_.prev();
    }
    const std::uint64_t end = std::min<std::uint64_t>(endOf(lines_.back()), 0xFFFFFFFF);
    while (walkerAhead_.position < end && !(walkerAhead_.kind == 0 && walkerAhead_.position == 0xFFFFFFFF))
        walkerAhead_.next();
    return pass.moved;
}

// What the window still holds is used first: with 10 lines, current 7 and n 5, two lines are there
// and three are to be added. If the last line ends beyond the code range, the cursor stops on it
// and those two are the result.
bool KivCodeDisas::startForward(ForwardPass& pass, std::int32_t n) {
    codeRange(pass.low, pass.high);
    pass.reset = lines_.empty();
    pass.reference = base_;
    if (pass.reset) {
        pass.a = linearOf(base_);
    } else {
        pass.a = endOf(lines_.back());
        pass.moved = static_cast<std::int32_t>(lines_.size() - 1 - current_);
        pass.reference = lines_.back().address;
        if (pass.a > 0xFFFFFFFF || pass.a > std::uint64_t(pass.high) + 0) {
            current_ = static_cast<std::uint32_t>(lines_.size() - 1);
            return false;
        }
    }
    pass.toAdd = std::int64_t(n) - pass.moved;
    return true;
}

void KivCodeDisas::skipScrolledOut(ForwardPass& pass) {
    if (pass.toAdd > std::int64_t(capacity)) {
        // Lines that would scroll out of the window at once are only counted.
        lines_.clear();
        pass.reset = true;
        // Each skipped line is still decoded for its length, since the next address follows from
        // it. A toAdd of capacity plus 5 steps over five lines and then appends up to capacity
        // lines.
        for (std::int64_t skip = pass.toAdd - capacity; skip > 0 && pass.a <= pass.high; --skip, ++pass.moved)
            pass.a += lengthAt(static_cast<std::uint32_t>(pass.a), pass.reference, nullptr);
        pass.toAdd = capacity;
    }
}

// Appends the line at a and returns true when the code range cuts it short. The decoded length is
// limited by the top of the address space, by the range and by a symbol point inside the
// instruction. The text stays empty for getText unless the line is unreadable or becomes padding.
bool KivCodeDisas::appendLine(ForwardPass& pass) {
    std::uint64_t& a = pass.a;
    CpuAddress& reference = pass.reference;
    const std::uint32_t high = pass.high;
    const auto lin = static_cast<std::uint32_t>(a);
    KivCodeLine line;
    if (walkerAhead_.kind != 0 && walkerAhead_.position == lin) {
        reference = walkerAhead_.address;
        if ((walkerAhead_.kind & KivCodeSymWalker::Line) != 0)
            line.lineRecord = walkerAhead_.lineRecord;
        if ((walkerAhead_.kind & KivCodeSymWalker::Label) != 0)
            line.labelRecord = walkerAhead_.labelRecord;
        walkerAhead_.next();
    }
    const std::int32_t decoded = decodeLine(nullptr, addressOf(lin, reference), nullptr, line.bytes, 0);
    std::uint64_t length = decoded <= 0 ? 1 : static_cast<std::uint64_t>(decoded);
    if (decoded <= 0)
        setText(line.text, undecodable);
    bool last = false;
    // A four-byte instruction at 0xFFFFFFFE keeps two bytes.
    if (a + length > 0x100000000ull)
        length = 0x100000000ull - a;
    if (a + length - 1 > high) {
        length = high - a + 1;
        last = true;
    }
    const std::uint32_t point = walkerAhead_.kind;
    // A point inside the instruction starts a line of its own: four bytes at 0x100 with a label at
    // 0x102 become a line of two. Only a point that is purely a source line or purely a label can
    // be ignored, when its option is off; other kinds and combinations cut.
    if (point != 0 && walkerAhead_.position > lin && walkerAhead_.position < a + length) {
        const bool keep = (point == KivCodeSymWalker::Line && (options_ & CutAtLines) == 0) ||
                          (point == KivCodeSymWalker::Label && (options_ & CutAtLabels) == 0);
        if (!keep)
            length = walkerAhead_.position - lin;
    }
    line.address = addressOf(lin, reference);
    // A cut line shows its bytes as padding, as the backward fill shows it, unless the module reads
    // an instruction of the cut length there.
    if (decoded > 0 && length < static_cast<std::uint64_t>(decoded) &&
        decodeLine(line.bytes, line.address, nullptr, nullptr, static_cast<std::uint32_t>(length)) !=
            static_cast<std::int32_t>(length))
        setText(line.text, padding);
    line.length = static_cast<std::uint32_t>(length);
    if (lines_.size() == capacity) {
        lines_.pop_front();
        pass.shifted = true;
    }
    lines_.push_back(line);
    a += length;
    ++pass.moved;
    return last;
}

// Requests over 100 are split, so a pass looks for at most 100 lines, whose first start, 400 below
// the window, lies within searchReach. A step of 0 ends the move with the count so far.
std::int32_t KivCodeDisas::moveBackward(std::int32_t m) {
    std::int32_t total = 0;
    while (m > 100) {
        const std::int32_t step = moveBackward(100);
        if (step == 0)
            return total;
        total += step;
        m -= 100;
    }
    if (!lines_.empty() && static_cast<std::uint32_t>(m) <= current_) {
        current_ -= static_cast<std::uint32_t>(m);
        return total + m;
    }
    // A pass that starts on a synchronisation point takes only the lines up to it; the next pass goes on
    // from there until the count is reached or nothing lies above.
    for (bool continuation = false; m > 0; continuation = true) {
        const std::int32_t step = fillBackward(m, continuation);
        if (step <= 0)
            break;
        total += step;
        m -= step;
    }
    return total;
}

// One search pass of a backward move: where it looks, the lengths it has decoded on the way and the run
// of lines it settled on.
struct KivCodeDisas::BackwardPass {
    BackwardPass(std::int32_t wanted, const CpuAddress& above, std::uint32_t linear)
        : m(wanted), lin(linear), reference(above) {}

    std::int32_t m;
    // The address the new run should end at: the start of the window's first line, or base_ when
    // the window is empty.
    const std::uint32_t lin;
    std::int32_t moved = 0;
    std::uint32_t low = 0;
    std::uint64_t want = 0;
    std::uint32_t start = 0;
    std::uint64_t lim = 0;
    std::uint32_t floor = 0;
    // Lengths already decoded, by their distance below lin; 0 is not known yet.
    std::array<std::uint8_t, searchReach + 1> lengths{};
    CpuAddress reference;
    bool pointAtLin = false, pointAtStart = false;
    std::uint32_t notedStart = 0;
    // A bestCount of 0 means that no run has been accepted.
    std::uint32_t bestOvershoot = noOvershoot, bestCount = 0, bestStart = 0;
    bool fromPoint = false;
    std::uint32_t taken = 0;
    std::uint32_t first = 0;
    std::uint32_t newCurrent = 0;
    std::uint32_t at = 0;
};

// One pass uses up the window's own lines, bounds the search, chooses a run and puts it in front
// of the window. The order matters: meetWindow may shorten a length or drop lines, and countTaken,
// decodeRun and joinWindow work from what it leaves.
std::int32_t KivCodeDisas::fillBackward(std::int32_t m, bool continuation) {
    BackwardPass pass(m, lines_.empty() ? base_ : lines_.front().address,
                      linearOf(lines_.empty() ? base_ : lines_.front().address));
    if (!takeLinesAbove(pass) || !boundSearch(pass))
        return pass.moved;
    noteSyncPoints(pass);
    findBestRun(pass);
    if (pass.bestCount == 0 || pass.bestOvershoot >= noOvershoot) {
        // Lines an earlier pass of the same move found stay.
        if (!continuation) {
            lines_.clear();
            current_ = 0;
        }
        return 0;
    }
    meetWindow(pass);
    countTaken(pass);
    const std::vector<KivCodeLine> fresh = decodeRun(pass);
    joinWindow(pass, fresh);
    placeWalkers();
    return pass.moved;
}

// The index is the distance below lin, which the floor keeps within searchReach. As lengthAt
// returns at least 1, a stored 0 can only mean unknown. Runs from different starts share these
// lengths, so the search measures an address once.
std::uint32_t KivCodeDisas::lengthBelow(BackwardPass& pass, std::uint32_t at) {
    std::uint8_t& known = pass.lengths[pass.lin - at];
    if (known == 0)
        known = static_cast<std::uint8_t>(std::min(lengthAt(at, pass.reference, nullptr), longestLength));
    return known;
}

bool KivCodeDisas::takeLinesAbove(BackwardPass& pass) {
    if (!lines_.empty()) {
        pass.moved = static_cast<std::int32_t>(current_);
        pass.m -= pass.moved;
        current_ = 0;
        if (pass.m <= 0)
            return false;
    }
    return true;
}

// Guesses four addresses per line for the first start and sets how deep the search may go. For 10
// lines it starts 40 below lin with the floor at 140 below; for 100 lines it starts 400 below, and
// the floor, 1050 by the formula, is held at 700. A higher start of the code range raises both.
bool KivCodeDisas::boundSearch(BackwardPass& pass) {
    // Nothing lies above the code range's lowest address.
    std::uint32_t high = 0;
    codeRange(pass.low, high);
    const std::uint32_t lin = pass.lin;
    if (lin <= pass.low)
        return false;

    pass.want = static_cast<std::uint64_t>(pass.m);
    pass.start = lin >= 4 * pass.want ? static_cast<std::uint32_t>(lin - 4 * pass.want) : 0;
    pass.lim = std::max<std::uint64_t>(20, 3 * pass.want / 2);
    pass.floor = lin >= 7 * pass.lim ? static_cast<std::uint32_t>(lin - 7 * pass.lim) : 0;
    if (lin >= searchReach)
        pass.floor = std::max(pass.floor, lin - searchReach);
    pass.floor = std::max(pass.floor, pass.low);
    pass.start = std::max(pass.start, pass.floor);
    return true;
}

// A symbol point below lin fixes an instruction boundary, so start and floor collapse onto it and
// findBestRun tries just that start. A point exactly at lin is noted for meetWindow and stepped
// over, so that the one before it can be found.
void KivCodeDisas::noteSyncPoints(BackwardPass& pass) {
    const std::uint32_t lin = pass.lin;
    if (walkerBehind_.kind == 0 && walkerBehind_.position == 0) {
        walkerBehind_.next();
        if (walkerBehind_.position > lin)
            walkerBehind_.prev();
    }
    if (walkerBehind_.kind != 0 && walkerBehind_.position == lin) {
        pass.reference = walkerBehind_.address;
        pass.pointAtLin = true;
        walkerBehind_.prev();
    }
    if (walkerBehind_.kind != 0 && walkerBehind_.position >= pass.floor && walkerBehind_.position < lin) {
        pass.start = pass.floor = walkerBehind_.position;
        pass.pointAtStart = true;
    }
    pass.notedStart = pass.start;
}

// Decodes from a start until lin is reached or passed and rates the run by its overshoot; 0 is an
// exact fit. The least overshoot wins, and among equals a run with no more lines than the best so
// far. A run shorter than asked will do, as moveBackward searches again from its top.
void KivCodeDisas::findBestRun(BackwardPass& pass) {
    const std::uint32_t lin = pass.lin, floor = pass.floor;
    pass.bestStart = pass.start;
    bool reachedCount = false;
    for (std::uint32_t candidate = pass.start;;) {
        std::uint32_t at = candidate, count = 0;
        std::uint64_t end = candidate;
        while (end < lin) {
            end = std::uint64_t(at) + lengthBelow(pass, at);
            at = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFF));
            ++count;
        }
        // If the last instruction starts at lin - 1 and has three bytes, the overshoot is 2.
        const std::uint64_t overshoot = end - lin;
        if (overshoot < pass.bestOvershoot || (overshoot == pass.bestOvershoot && count <= pass.bestCount)) {
            pass.bestOvershoot = static_cast<std::uint32_t>(overshoot);
            pass.bestCount = count;
            pass.bestStart = candidate;
        }
        if (count >= pass.want)
            reachedCount = true;
        if ((pass.bestOvershoot == 0 && pass.bestCount >= pass.want) || candidate <= floor ||
            pass.bestCount >= pass.lim)
            break;
        if (pass.pointAtStart && walkerBehind_.kind != 0 && walkerBehind_.position >= floor) {
            walkerBehind_.prev();
            if (walkerBehind_.kind != 0 && walkerBehind_.position >= floor &&
                walkerBehind_.position < candidate) {
                candidate = walkerBehind_.position;
                continue;
            }
        }
        // Until some run holds enough lines the start drops by 80 or to the floor; after that it
        // goes down one address at a time to try other alignments.
        if (reachedCount)
            candidate -= 1;
        else
            candidate = candidate >= floor + 80 ? candidate - 80 : floor;
    }
}

// Settles an overshoot of 1 to 6, where the run's last instruction reaches past lin. A point at
// lin wins over that instruction; failing that, a run that starts on a point wins over the
// window's first line, which is dropped; with neither, the whole window goes.
void KivCodeDisas::meetWindow(BackwardPass& pass) {
    const std::uint32_t lin = pass.lin;
    pass.fromPoint = pass.pointAtStart && pass.bestStart == pass.notedStart;
    if (pass.bestOvershoot != 0) {
        if (pass.pointAtLin) {
            // The line at lin starts where a point says: the instruction before it ends there.
            std::uint32_t at = pass.bestStart;
            while (at + lengthBelow(pass, at) < lin)
                at += lengthBelow(pass, at);
            // An instruction at lin - 2 that decodes to 4 gets length 2; decodeRun then shows it
            // as padding unless it decodes at that length.
            pass.lengths[lin - at] = static_cast<std::uint8_t>(lin - at);
        } else if (pass.fromPoint) {
            if (!lines_.empty())
                lines_.pop_front();
        } else {
            lines_.clear();
        }
    }
}

// A run that starts on a point is taken whole as far as capacity allows; another loses its top
// lines beyond the wanted count. With 12 lines taken from a point and 10 wanted, the move counts
// 10 and index 2 becomes current.
void KivCodeDisas::countTaken(BackwardPass& pass) {
    const std::uint64_t want = pass.want;
    pass.taken = pass.fromPoint ? pass.bestCount
                                : std::min<std::uint32_t>(pass.bestCount, static_cast<std::uint32_t>(want));
    pass.first = pass.bestStart;
    for (std::uint32_t skip = pass.bestCount - pass.taken; skip > 0; --skip)
        pass.first += lengthBelow(pass, pass.first);
    if (pass.taken > capacity) {
        for (std::uint32_t skip = pass.taken - capacity; skip > 0; --skip)
            pass.first += lengthBelow(pass, pass.first);
        pass.taken = capacity;
    }
    pass.newCurrent = 0;
    if (pass.taken > want) {
        pass.moved += pass.m;
        pass.newCurrent = pass.taken - static_cast<std::uint32_t>(want);
    } else {
        pass.moved += static_cast<std::int32_t>(pass.taken);
    }
}

// Decodes the chosen lines from the top, giving each the length the search settled on, so that the
// run ends where it was measured to end. walkerBehind_ runs along to supply records and reference
// addresses.
std::vector<KivCodeLine> KivCodeDisas::decodeRun(BackwardPass& pass) {
    std::vector<KivCodeLine> fresh(pass.taken);
    // Bound to the pass because joinWindow reads the end of the run from it.
    std::uint32_t& at = pass.at;
    CpuAddress& reference = pass.reference;
    at = pass.first;
    for (KivCodeLine& line : fresh) {
        while (walkerBehind_.position < at &&
               !(walkerBehind_.kind == 0 && walkerBehind_.position == 0xFFFFFFFF)) {
            if (walkerBehind_.kind != 0)
                reference = walkerBehind_.address;
            walkerBehind_.next();
        }
        if (walkerBehind_.kind != 0 && walkerBehind_.position == at)
            reference = walkerBehind_.address;
        line.address = addressOf(at, reference);
        const std::uint32_t known = lengthBelow(pass, at);
        std::int32_t decoded = decodeLine(nullptr, line.address, nullptr, line.bytes, 0);
        if (decoded <= 0) {
            setText(line.text, undecodable);
            decoded = 1;
        } else if (static_cast<std::uint32_t>(decoded) != known) {
            decoded = decodeLine(line.bytes, line.address, nullptr, nullptr, known);
            if (static_cast<std::uint32_t>(decoded) != known)
                setText(line.text, padding);
        }
        line.length = known;
        if (walkerBehind_.kind != 0 && walkerBehind_.position == at) {
            if ((walkerBehind_.kind & KivCodeSymWalker::Line) != 0)
                line.lineRecord = walkerBehind_.lineRecord;
            if ((walkerBehind_.kind & KivCodeSymWalker::Label) != 0)
                line.labelRecord = walkerBehind_.labelRecord;
            walkerBehind_.next();
        }
        at += known;
    }
    return fresh;
}

// Lines in the window must follow each other without gaps. If the fresh run does not end where the
// first kept line begins, as can happen after meetWindow dropped a line, the old lines go.
void KivCodeDisas::joinWindow(const BackwardPass& pass, const std::vector<KivCodeLine>& fresh) {
    const std::uint64_t freshEnd = fresh.empty() ? pass.lin : std::uint64_t(pass.at);
    if (!lines_.empty() && freshEnd != linearOf(lines_.front().address)) {
        lines_.clear();
        KIV_LOG(2, "  CACHE CUT");
    }
    lines_.insert(lines_.begin(), fresh.begin(), fresh.end());
    while (lines_.size() > capacity)
        lines_.pop_back();
    current_ = std::min<std::uint32_t>(pass.newCurrent, static_cast<std::uint32_t>(lines_.size() - 1));
}

// Undoes the walkers' displacement: decodeRun ran walkerBehind_ forward, and joinWindow may have
// dropped lines at the bottom, which moves the end that walkerAhead_ has to stand at.
void KivCodeDisas::placeWalkers() {
    const std::uint32_t top = linearOf(lines_.front().address);
    while (walkerBehind_.position > top && !(walkerBehind_.kind == 0 && walkerBehind_.position == 0))
        walkerBehind_.prev();
    const std::uint64_t end = std::min<std::uint64_t>(endOf(lines_.back()), 0xFFFFFFFF);
    walkerAhead_.seek(static_cast<std::uint32_t>(end));
    if (walkerAhead_.kind != 0 && walkerAhead_.position < end)
        walkerAhead_.next();
    else if (walkerAhead_.kind == 0)
        walkerAhead_.next();
}

// A stale window is rebuilt before the lines are counted. The result carries the sign of n and can
// be smaller in size when the code ends.
std::int32_t KivCodeDisas::move(std::int32_t n) {
    Session session(*this);
    used_ = true;
    if (changed_)
        refresh();
    if (n > 0)
        return moveForward(n);
    if (n < 0)
        return -moveBackward(
            n == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -n);
    return 0;
}

// Brings base_ into the code range and builds a new window. The backward move comes first, to
// align on the instructions above the address; the forward move then goes on to the address
// itself.
void KivCodeDisas::gotoAddress(const CpuAddress& address) {
    Session session(*this);
    used_ = true;
    base_ = address;
    // Clamped before a rebuild too, which builds around base_.
    std::uint32_t lin = linearOf(address);
    if (dataSource_ != nullptr) {
        std::uint32_t low = 0, high = 0;
        codeRange(low, high);
        if (lin < low || lin > high) {
            lin = lin < low ? low : high;
            base_ = addressOf(lin, address);
        }
    }
    if (changed_) {
        // The old lines must go first: refresh would otherwise set base_ back to the old current
        // line.
        lines_.clear();
        refresh();
        return;
    }
    walkerAhead_.seek(lin);
    while (walkerAhead_.kind != 0 && walkerAhead_.position < lin)
        walkerAhead_.next();
    if (walkerAhead_.kind == 0 && walkerAhead_.position == 0)
        walkerAhead_.next();
    walkerBehind_.seek(lin);
    lines_.clear();
    current_ = 0;
    if (lin != 0)
        moveBackward(1);
    // No forward step is needed when the first line already covers the address: with a point at
    // 0x100 and a four-byte instruction there, going to 0x102 leaves the line at 0x100 current.
    if (lines_.empty() || endOf(lines_.front()) <= lin)
        moveForward(1);
}

KivCodeLine* KivCodeDisas::currentLine() {
    return lines_.empty() ? nullptr : &lines_[current_];
}

CpuAddress KivCodeDisas::getAddress() {
    Session session(*this);
    // used_ is set by the first move or gotoAddress; before that there is no window to rebuild and
    // base_ is the answer.
    if (changed_ && used_)
        refresh();
    const KivCodeLine* line = currentLine();
    return line != nullptr ? line->address : base_;
}

std::uint32_t KivCodeDisas::getLength() {
    Session session(*this);
    if (changed_ && used_)
        refresh();
    const KivCodeLine* line = currentLine();
    if (line == nullptr)
        return 1;
    // The text doubles as a flag: a leading question mark is the undecodable mark, which gives
    // length 1 here and no bytes in getBytes.
    return line->text[0] == '?' ? 1 : line->length;
}

const std::uint8_t* KivCodeDisas::getBytes() {
    Session session(*this);
    if (changed_ && used_)
        refresh();
    const KivCodeLine* line = currentLine();
    return line == nullptr || line->text[0] == '?' ? nullptr : line->bytes;
}

// Makes the text on first demand from the bytes kept with the line and stores it there, so
// repeated calls need no decoding. The pointer leads into the window and must not be kept across a
// move or rebuild.
const char* KivCodeDisas::getText() {
    Session session(*this);
    if (changed_ && used_)
        refresh();
    KivCodeLine* line = currentLine();
    if (line == nullptr)
        return "";
    if (line->text[0] == 0) {
        const std::int32_t length = decodeLine(line->bytes, line->address, line->text, nullptr, line->length);
        // A line that decodes to another length than it was given keeps showing that it does not decode.
        if (length == 0 || static_cast<std::uint32_t>(length) != line->length)
            setText(line->text, undecodable);
    }
    return line->text;
}

bool KivCodeDisas::hasLine() {
    return getLineRecord() >= 0;
}

bool KivCodeDisas::hasLabel() {
    return getLabelRecord() >= 0;
}

// Returns the record's index, or -1 without one. The columns are copied only when record is given
// and the symbol server and its table are there.
std::int32_t KivCodeDisas::getLineRecord(std::uint32_t* record) {
    Session session(*this);
    if (changed_ && used_)
        refresh();
    const KivCodeLine* line = currentLine();
    const std::int32_t index = line != nullptr ? line->lineRecord : -1;
    if (index >= 0 && record != nullptr && symServer_ != nullptr)
        if (KivDbTable* table = symServer_->getTable(kivdb::LINE))
            table->get(index, record);
    return index;
}

std::int32_t KivCodeDisas::getLabelRecord(std::uint32_t* record) {
    Session session(*this);
    if (changed_ && used_)
        refresh();
    const KivCodeLine* line = currentLine();
    const std::int32_t index = line != nullptr ? line->labelRecord : -1;
    if (index >= 0 && record != nullptr && symServer_ != nullptr)
        if (KivDbTable* table = symServer_->getTable(kivdb::SYMB))
            table->get(index, record);
    return index;
}

// Request 0 sets the eight lowest option bits, -1 reads the options, and 1 replaces them and
// returns the old ones; other requests hand value back.
std::uint32_t KivCodeDisas::option(std::int32_t request, std::uint32_t value) {
    switch (request) {
    case 0:
        options_ = 255;
        return value;
    case -1:
        return options_;
    case 1: {
        const std::uint32_t old = options_;
        options_ = value;
        if (old != value && used_) {
            // The options decide where lines are cut, so lines built under the old ones no longer
            // hold.
            Session session(*this);
            refresh();
        }
        return old;
    }
    default:
        return value;
    }
}

void KivCodeDisas::clearReferences() {
    referenceCount_ = 0;
}

// When the list is full the oldest reference is dropped and the rest move down one, which keeps
// the order of arrival. Lines already built are not touched.
void KivCodeDisas::addReference(const CpuAddress& address) {
    if (referenceCount_ == maxReferences) {
        std::copy(references_ + 1, references_ + maxReferences, references_);
        --referenceCount_;
    }
    references_[referenceCount_++] = address;
}

void KivCodeDisas::rebind() {
    Session session(*this);
    rebindWalkers();
}

// Decodes one line apart from the window, whose lines stay as they are, though the Session may
// mark them as changed.
std::int32_t KivCodeDisas::decode(const std::uint8_t* code, const CpuAddress& address, char* text,
                                  std::uint8_t* out, std::uint32_t expected) {
    Session session(*this);
    return decodeLine(code, address, text, out, expected);
}
