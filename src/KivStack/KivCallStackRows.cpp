/*
 * Turns the unwinder's frames into the text rows of a call-stack list. refreshCheck compares the
 * frame and state ages with lastAge_ and calls updateList when either has grown; updateList walks
 * the frames, and rowAt looks up each program counter in the symbol base. showLocation goes the
 * other way, reading a row's address text back into a number to send it to other windows. Column
 * widths and shortened source texts are computed from their arguments alone.
 */
#include "KivStack/KivCallStackRows.h"

#include "KivLo/KivGuiRequests.h"
#include "KivSym/KivSymBase.h"
#include "core/KivframeDebug.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
    return text;
}

} // namespace

KivCallStackRows::KivCallStackRows()
    : stackGate("KivCallStackView-kivStack"), addrUnivGate("KivCallStackView-addrUniv") {}

bool KivCallStackRows::refreshCheck() {
    bool changed = false;
    {
        KivKey<KivStackFrame> stack(stackGate);
        if (!stack)
            return false;
        if (const std::uint32_t frameAge = stack->refresh(); frameAge > lastAge_) {
            lastAge_ = frameAge;
            changed = true;
        }
        if (const std::uint32_t stateAge = stack->getStateAge(); stateAge > lastAge_) {
            lastAge_ = stateAge;
            changed = true;
        }
    }
    if (changed)
        updateList();
    return changed;
}

KivCallStackRow KivCallStackRows::rowAt(KivStackFrame& stack, std::uint32_t pc) {
    KivCallStackRow row;
    std::uint32_t symbol[kivdb::symb::COLUMNS] = {};
    char source[260] = {};
    std::uint32_t line = 0;
    int found = 0;
    KivKey<KivSymBase> symbols(stack.symGate());
    if (symbols)
        found = symbols->findByAddress(pc, symbol, source, sizeof source, &line,
                                       KivSymBase::WANT_SYMBOL | KivSymBase::WANT_SOURCE);
    // Also taken when the symbol gate stays closed, so symbols is valid below. The empty location
    // tells updateList that no function was found.
    if (found == 0) {
        row.address = hex(pc);
        return row;
    }
    if ((found & KivSymBase::FOUND_FUNCTION) != 0)
        if (const char* name = symbols->getName(symbol[kivdb::symb::name]); name != nullptr && name[0] != 0) {
            row.location = name;
            // With a function at 0x1200, a pc of 0x1234 reads as the name and +0x34; at the
            // function's first address no offset is added.
            if (pc != symbol[kivdb::symb::address])
                row.location += "+" + hex(pc - symbol[kivdb::symb::address]);
        }
    if ((found & KivSymBase::FOUND_SOURCE) != 0 && source[0] != 0)
        row.source = "{\"" + std::string(source) + "\"}@" + std::to_string(line);
    const CpuAddress reference{0, std::uint16_t(symbol[kivdb::symb::cpuTypeSpace] & 0xFFFF),
                               std::uint16_t(symbol[kivdb::symb::cpuTypeSpace] >> 16)};
    KivKey<CpuAddressUniverse> universe(addrUnivGate);
    // The reference comes from the symbol record, so without a function there is nothing to format
    // against and the plain hexadecimal address is shown.
    if ((found & KivSymBase::FOUND_FUNCTION) == 0 || !universe ||
        !universe->formatAddress(row.address, pc, reference))
        row.address = hex(pc);
    return row;
}

void KivCallStackRows::updateList() {
    KIV_LOG(2, "updateList");
    rows_.clear();
    KivKey<KivStackFrame> stack(stackGate);
    if (!stack)
        return;
    // The larger age is recorded, so the next refreshCheck fills the list again only when an age
    // passes both.
    lastAge_ = std::max(stack->refresh(), stack->getStateAge());
    // Held through the walk, so that a frame value read on another thread meanwhile is the innermost
    // frame's, as the walk leaves it.
    const auto selection = stack->holdSelection();
    // At most so many levels, and no further than a frame that repeats its caller's PC and stack value:
    // a frame chain that loops in target memory ends the list instead of holding the window.
    std::uint32_t previousPc = 0, previousSp = 0;
    for (std::int32_t level = 0; level < KivStackFrame::listedLevels && stack->getStackFrame(level, true);
         ++level) {
        const std::uint32_t pc = stack->getFramePC();
        const std::uint32_t sp = stack->getFrameSP();
        if (level > 0 && pc == previousPc && sp == previousSp)
            break;
        previousPc = pc;
        previousSp = sp;
        KivCallStackRow row = rowAt(*stack, pc);
        // A frame without a function is listed by its address, except that a zero pc ends the
        // walk.
        if (row.location.empty()) {
            if (pc == 0)
                break;
            row.location = row.address;
        }
        rows_.push_back(std::move(row));
    }
    // getStackFrame moves the selection at each level, so every end of the loop has to pass here.
    stack->getStackFrame(0, true);
}

// 0x1234:0x0010 gives 0x12340 + 0x10 = 0x12350. Both parts must carry 0x, and text after the
// numbers is ignored.
std::optional<std::uint32_t> KivCallStackRows::addressOf(const std::string& text) {
    unsigned long segment = 0, offset = 0;
    if (text.find(':') != std::string::npos) {
        if (std::sscanf(text.c_str(), "0x%lx:0x%lx", &segment, &offset) != 2)
            return std::nullopt;
        return std::uint32_t(segment * 16 + offset);
    }
    if (std::sscanf(text.c_str(), "0x%lx", &offset) != 1)
        return std::nullopt;
    return std::uint32_t(offset);
}

std::string KivCallStackRows::focusPattern(const std::string& title) {
    const std::size_t colon = title.find(':');
    if (colon != std::string::npos && colon != 0)
        return title.substr(0, colon) + ":*";
    return "*";
}

// Example for width 800, digit width 8 and needs of 300 and 260: the shares are 160, 472 and 160,
// and the source column may fall to 236. The address takes its 100 and leaves 372; the location
// lacks 140 but gets 136, so the result is 296, 236 and 260. needed[1] is not read.
std::array<int, 3> KivCallStackRows::columnWidths(int width, int charWidth,
                                                  const std::array<int, 3>& needed) {
    const int w = std::max(width, 0) / 10;
    std::array<int, 3> widths{2 * w, std::max(6 * w - charWidth, 0), 2 * w};
    const int sourceLeast = widths[1] / 2;
    for (const std::size_t column : {std::size_t(2), std::size_t(0)}) {
        const int lacking = std::max(needed[column] - widths[column], 0);
        const int taken = std::min(lacking, widths[1] - sourceLeast);
        widths[column] += taken;
        widths[1] -= taken;
    }
    return widths;
}

bool KivCallStackRows::showLocation(std::size_t row, const std::string& title) {
    if (row >= rows_.size())
        return false;
    KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
    if (!gui)
        return false;
    const std::optional<std::uint32_t> address = addressOf(rows_[row].address);
    if (!address)
        return false;
    gui->sendGuiRequest16(focusPattern(title), 1, *address);
    return true;
}

std::string KivCallStackRows::shortenSource(const std::string& text, int width,
                                            const std::function<int(const std::string&)>& measure) {
    if (measure(text) <= width)
        return text;
    const std::size_t close = text.rfind("\"}@");
    // A close below 2 means that the opening quote was found again as the closing one, as in
    // {"}@5, so there is no path to cut.
    if (!text.starts_with("{\"") || close == std::string::npos || close < 2)
        return text;
    const std::string path = text.substr(2, close - 2);
    const std::string line = text.substr(close + 2);
    const std::string dots = "...";
    const auto shown = [&](const std::string& rest) { return "{\"" + dots + rest + "\"}" + line; };
    // Whole folders first: each candidate keeps the path from a separator on.
    const std::size_t name = path.find_last_of("/\\");
    // The search starts at 1 because cutting at a leading separator would drop nothing. From
    // /src/a/b.c the candidates are .../a/b.c and then .../b.c.
    if (name != std::string::npos)
        for (std::size_t at = path.find_first_of("/\\", 1); at != std::string::npos && at <= name;
             at = path.find_first_of("/\\", at + 1))
            if (const std::string candidate = shown(path.substr(at)); measure(candidate) <= width)
                return candidate;
    // Then the file name's start.
    const std::string file = name == std::string::npos ? path : path.substr(name + 1);
    // main.c is tried as ...ain.c, ...in.c and so on, ending with the dots alone.
    for (std::size_t from = 1; from <= file.size(); ++from)
        if (const std::string candidate = shown(file.substr(from)); measure(candidate) <= width)
            return candidate;
    // Too narrow even for that: the line alone, as much of it as the cell shows.
    return dots + line;
}
