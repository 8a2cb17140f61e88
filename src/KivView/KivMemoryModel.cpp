/*
 * Keeps one screen of target memory as bytes, attributes and coloured text lines, and carries the
 * edits typed into those lines back to the target. Timer ticks and requests reach refreshView,
 * which compares ages and, on a new data source, takes over its bounds before recalcLayout sizes
 * the buffer; fillDataBuf then reads the screen at topAddr_ and buildLines turns it into text
 * through getElement. Typed cells live in lines_ alone until flushUpdates writes them, so code
 * that rebuilds the lines has to flush first if the edits are to survive. In stack mode
 * stackUpdate moves the screen after a register's value.
 */
#include "KivView/KivMemoryModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/KivAssert.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvEmu.h"
#include "platform/MessageSink.h"

const std::uint32_t KivMemoryModel::colours[9] = {0x7F7F7F, 0xFF0000, 0x000000, 0xFF00FF, 0x7F7F7F,
                                                  0x7F7F7F, 0x0000FF, 0x008000, 0x7F7F7F};

namespace {

// An element of device memory or outside the buffer shows these bytes.
const std::uint8_t noBytes[16] = {};

// The later of the data's and the attributes' ages, so a change of either one makes the source
// newer than lastAge_.
std::uint32_t sourceAge(KivDataSrc& source) {
    return std::max(source.getDataKivAsk(0, 0), source.getAttrKivAsk(0, 0));
}

// Saturates instead of wrapping: 0x100000000 becomes 0xFFFFFFFF, where a plain cast would give
// address 0.
std::uint32_t clampToUint32(std::uint64_t value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

} // namespace

void KivMemoryModel::Host::message(const std::string& text, const std::string& caption) {
    platform::showMessage({text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

// The universe and the data source of the window's address, held for one operation.
struct KivMemoryModel::SourceKeys {
    // Declared before the source so that it is taken first and released last; the source's gate
    // comes from this universe.
    KivKey<CpuAddressUniverse> universe;
    std::optional<KivKey<KivDataSrc>> source;
    explicit SourceKeys(KivMemoryModel& model) : universe(model.addrUnivGate) {
        if (!universe)
            return;
        if (KivGate<KivDataSrc>* gate = universe->getDataSrc(model.address_, CPU_SPACE_DATA))
            source.emplace(*gate);
    }
    explicit operator bool() const { return universe && source && *source; }
    KivDataSrc* data() const { return source->get(); }
};

// Without a host the model talks to its own default one, so host_ can be used without a null test.
KivMemoryModel::KivMemoryModel(Host* host) : host_(host != nullptr ? host : &defaultHost_) {}

KivMemoryModel::~KivMemoryModel() = default;

void KivMemoryModel::message(const std::string& text, const std::string& caption) {
    host_->message(text, caption);
}

// Stores the description unparsed. Mode 2 makes the next buildSpaceMenu call setupStack, which
// parses it and moves on to mode 1.
void KivMemoryModel::setStackSpec(const std::string& stackRule) {
    stackSpec_ = stackRule;
    stackMode_ = 2;
}

// Takes the new size only; elements per line and the buffer follow at the next recalcLayout.
void KivMemoryModel::setClientCells(int columns, int rows) {
    columns_ = std::max(columns, 0);
    visibleLines_ = std::max(rows, 0);
}

// Elements one character wide stand side by side, wider ones get a blank between them: a width of
// 4 takes 5 columns.
int KivMemoryModel::columnWidth() const {
    const int w = dataFormat_.getWidth();
    return w <= 1 ? 1 : w + 1;
}

// The address step from one element to the next. A 4-byte element on 1-byte units steps by 4; an
// element smaller than its unit would give 0, so 1 is the least.
std::uint32_t KivMemoryModel::unitsPerElement() const {
    return std::max<std::uint32_t>(1, elementBytes() / unitBytes_);
}

// Counted in lines, not addresses: bounds 0 to 0xFF with 16 units a line give 255 / 16 = 15, the
// position of the last line.
std::uint32_t KivMemoryModel::scrollRange() const {
    return (maxAddr_ - minAddr_) / unitsPerLine_;
}

std::uint32_t KivMemoryModel::scrollPosition() const {
    return topAddr_ >= minAddr_ ? (topAddr_ - minAddr_) / unitsPerLine_ : 0;
}

// The title up to its colon with a wildcard behind it: "MEMORY2:1" gives "MEMORY2:*". A title
// without a colon, or with one at the very start, matches everything.
std::string KivMemoryModel::focusPattern() const {
    const std::size_t colon = title_.find(':');
    if (colon != std::string::npos && colon != 0)
        return title_.substr(0, colon) + ":*";
    return "*";
}

// --- Settings ------------------------------------------------------------------------------------------

void KivMemoryModel::readSettings() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const KivMemorySettings settings = readMemorySettings(*config, title_);
    followDataFocus_ = settings.followDataFocus != 0;
    splitView_ = settings.splitView != 0;
    tipFormat_ = settings.tipFormat;
    keepMemorySpace_ = settings.keepMemorySpace != 0;
    // The window's place is kept in two parts: topAddr_ holds the linear address, while address_
    // supplies just the type and space, its value being 0. writeSettings joins them again.
    if (settings.address) {
        address_ = *settings.address;
        topAddr_ = address_.value;
        address_.value = 0;
    }
    if (settings.format)
        dataFormat_ = *settings.format;
}

void KivMemoryModel::writeSettings() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    KivMemorySettings settings;
    settings.followDataFocus = followDataFocus_;
    settings.splitView = splitView_;
    settings.tipFormat = tipFormat_;
    settings.keepMemorySpace = keepMemorySpace_;
    CpuAddress stored{topAddr_, address_.type, address_.space};
    // Spaces whose name starts with '_' are left out of the space menu, and a window on one is
    // stored as address 0 of the default space.
    if (!spaceName_.empty() && spaceName_.front() == '_')
        stored = {0, 0, CPU_SPACE_DEFAULT};
    if (stackMode())
        stored.space = CPU_SPACE_DEFAULT;
    settings.address = stored;
    settings.format = dataFormat_;
    writeMemorySettings(*config, title_, settings);
}

// --- Layout and reading --------------------------------------------------------------------------------

void KivMemoryModel::widenToSource(std::uint32_t elementSize) {
    // Formats already as wide as the unit stay as they are, and units above 8 bytes are not
    // followed.
    if (elementBytes() >= elementSize || elementSize > 8)
        return;
    // Only the width changes; kind, prefix or sign and the zero fill choice are carried over. An
    // 8-bit hexadecimal format on 4-byte units becomes 32-bit hexadecimal.
    dataFormat_.set(int(elementSize * 8), dataFormat_.kind,
                    (dataFormat_.options & KivFormat::PrefixOrSign) ? 1 : 0, 0,
                    (dataFormat_.options & KivFormat::NoZeroFill) ? 1 : 0);
}

// Recomputes everything that depends on window size, address, space or format, then empties the
// buffers, reads and rebuilds the lines. The order matters: the unit size and the address width
// must be known before the elements are counted, and the count before the buffer is sized.
void KivMemoryModel::recalcLayout(bool forceRead) {
    // Comes first because a stack description still waiting is parsed here, and prepareStack below
    // needs the result.
    buildSpaceMenu();
    KivKey<CpuAddressUniverse> universe{addrUnivGate};
    if (stackMode())
        prepareStack();
    unitBytes_ = 1;
    spaceName_.clear();
    addressWidth_ = addressFormat_.getWidth();
    if (universe) {
        if (!stackMode()) {
            // The title is cut at its first blank before the space's name is appended, so repeated
            // layouts don't pile up suffixes: "MEMORY2:1 Data memory" goes back to "MEMORY2:1"
            // first.
            const std::size_t blank = title_.find(' ', 1);
            std::string title = blank == std::string::npos ? title_ : title_.substr(0, blank);
            if (const CpuAddressSpace* space = universe->getSpace(address_.space);
                space != nullptr && !space->getDescription().empty()) {
                title += " " + space->getDescription() + " memory";
                spaceName_ = space->getDescription();
            }
            if (title != title_) {
                title_ = title;
                host_->titleChanged();
            }
        }
        CpuAddressFormat format;
        if (universe->getAddressFormat(address_, format) && format.width != 0)
            addressFormat_.set(format.width,
                               format.radix == 33 ? KivFormat::SegmentPacked : KivFormat::Hexadecimal,
                               format.prefix ? 1 : 0, 0, 0);
        addressWidth_ = addressFormat_.getWidth();
        // The universe may write more than its address format says (a "0x" prefix): the columns follow
        // the text the lines really start with.
        if (std::string probe; universe->formatAddress(probe, topAddr_, address_))
            addressWidth_ = std::max(addressWidth_, int(probe.size()));
        if (KivGate<KivDataSrc>* gate = universe->getDataSrc(address_, CPU_SPACE_DATA))
            if (KivKey<KivDataSrc> source{*gate}) {
                unitBytes_ = source->getElementSize();
                // A format narrower than the source's unit would step nowhere.
                widenToSource(unitBytes_);
            }
    }
    // unitBytes_ is a divisor from here on, so a source that reports 0 counts as byte memory.
    if (unitBytes_ == 0)
        unitBytes_ = 1;

    const int W = addressWidth();
    const int w = dataFormat_.getWidth();
    const int F = columnWidth();
    const int B = int(elementBytes());
    const int C = std::max(1, charFormat_.getByteSize());
    // With split view each element also needs its characters. For 80 columns, an 8-wide address
    // and 1-byte elements 2 wide (F 3), split view fits (80 - 8 - 1) / (1 + 3) = 17 elements,
    // plain view 72 / 3 = 24.
    int elements = splitView_ ? (columns_ - W - 1) / (B / C + F) : (columns_ - W) / F;
    // A wider element at the line's end gives up its trailing blank, which pays for the blank
    // after the address. One-character elements have none to give, so one element goes instead.
    if (w == 1)
        --elements;
    // A stack shows one element per line; otherwise even a window too narrow for it gets one.
    elemsPerLine_ = stackMode() ? 1 : std::max(elements, 1);
    // Address units, not bytes: four 4-byte elements span 16 units on byte memory and 4 units on
    // 32-bit words.
    unitsPerLine_ = std::max<std::uint32_t>(1, std::uint32_t(B) * std::uint32_t(elemsPerLine_) / unitBytes_);
    charColumn_ = W + elemsPerLine_ * F + 1;

    // Multiplied in 64 bits, and a screen of more than 4 GB gets an empty buffer, for which
    // fillDataBuf reads nothing.
    const std::uint64_t units =
        std::uint64_t(B) * std::uint64_t(visibleLines_) * std::uint64_t(elemsPerLine_) / unitBytes_;
    bufLen_ = units * unitBytes_ > 0xFFFFFFFFu ? 0 : std::uint32_t(units);
    dataBuf_.assign(std::size_t(bufLen_) * unitBytes_, 0);
    attrBuf_.assign(bufLen_, 0);
    // The previous screen has the old geometry, so comparing with it would mark false changes.
    prevBuf_.clear();
    prevSize_ = 0;
    prevStart_ = 0;
    bufValid_ = false;
    // Makes the next fillDataBuf read even though neither the source's age nor the top address may
    // have changed.
    bufFresh_ = true;
    host_->scrollChanged();
    lastAge_ = 0;
    fillDataBuf(0, forceRead);
    buildLines(true);
}

// Finds out whether anything changed since the last read: another data source (1), newer data or
// attributes (2), or newer registers (3). The first lays the window out again from the source's
// bounds; the other two read and redraw in place. keepPosition stops a new source from replacing
// the current address and format with the stored ones.
void KivMemoryModel::refreshView(bool keepPosition) {
    SourceKeys keys(*this);
    if (!keys)
        return;
    KivDataSrc* source = keys.data();
    int reason = 0;
    std::uint32_t age = 0;
    if (source != lastDataSrc_) {
        reason = 1;
        age = sourceAge(*source);
    } else if (sourceAge(*source) > lastAge_) {
        reason = 2;
        age = sourceAge(*source);
    } else if (KivKey<KivLoCpu> cpu{cpuGate}; cpu && cpu->getRegisterAge() > lastAge_) {
        reason = 3;
        age = cpu->getRegisterAge();
    }
    // Recorded before the layout below, whose first fill can call this method again; the source
    // must then no longer look new.
    lastDataSrc_ = source;
    if (reason == 1) {
        // Bounds to use when the source reports none, or reports a first address above its last.
        minAddr_ = 0;
        maxAddr_ = 0x0FFFFFFF;
        const std::uint16_t mask = source->getAttrMask(0);
        std::uint32_t first = 0, last = 0;
        if (source->getAttrBounds(mask, mask, &first, &last) > 0 && first <= last) {
            minAddr_ = first;
            maxAddr_ = last;
        }
        // The attribute bits differ between sources, so getElement tests against masks fetched
        // here. A present mask of 0 means that the source keeps no attributes.
        maskReadable_ = source->getAttrMask(1);
        maskPresent_ = source->getAttrMask(0);
        maskDevice_ = source->getAttrMask(6);
        widenToSource(source->getElementSize());
        // Settings are looked up by title, so a window that meets its source for the first time
        // returns to where it was left.
        if (!keepPosition) {
            if (KivKey<KivConfig> config{kivConfigGate}) {
                if (std::optional<CpuAddress> stored = readMemoryAddress(*config, title_)) {
                    if (stackMode())
                        stored->space = CPU_SPACE_DATA;
                    address_.space = stored->space;
                    address_.type = stored->type;
                    topAddr_ = stored->value;
                    address_.value = 0;
                }
                if (std::optional<KivFormat> format = readMemoryFormat(*config, title_);
                    format && !stackMode())
                    dataFormat_ = *format;
            }
            // The stored format may be narrower than this source's unit.
            widenToSource(source->getElementSize());
        }
        // The address may come from settings or from another space, and need not exist in this
        // source.
        if (topAddr_ < minAddr_ || topAddr_ > maxAddr_)
            topAddr_ = minAddr_;
        lastAge_ = 0;
        // One character stands for one address unit, up to 32 bits: 2-byte units give 16-bit
        // characters.
        const int charBits = int(std::max<std::uint32_t>(1, source->getElementSize()) * 8);
        charFormat_.set(std::min(charBits, 32), KivFormat::Character, 0, 0, 0);
        recalcLayout(false);
        caretCol_ = addressWidth() + 1;
        caretRow_ = 0;
        host_->caretChanged();
    } else if (reason != 0 && filled_) {
        fillDataBuf(age, false);
        buildLines(true);
    }
}

// Reads the screen at topAddr_ into dataBuf_ and attrBuf_. Without force it returns early when the
// buffer already starts there and the source is no newer. A non-zero age is recorded in place of
// the source's own.
void KivMemoryModel::fillDataBuf(std::uint32_t age, bool force) {
    SourceKeys keys(*this);
    if (!keys)
        return;
    KivDataSrc* source = keys.data();
    // The first fill goes through refreshView to learn the source's bounds. The flag is set
    // beforehand because the layout made there calls this method again.
    if (!filled_) {
        filled_ = true;
        refreshView(false);
    } else {
        // From here on refreshView takes the source for known. Code that changes the space
        // therefore clears lastDataSrc_ and calls refreshView directly, or the old bounds would
        // stay.
        lastDataSrc_ = source;
    }
    if (!force && !bufFresh_ && sourceAge(*source) <= lastAge_ && bufStart_ == topAddr_)
        return;
    // Past the test, at least one unit lies between the top and maxAddr_, so readLen below can't
    // become 0.
    if (bufLen_ == 0 || topAddr_ > maxAddr_)
        return;
    const CpuAddress at = keys.universe->formatIdsAddress(topAddr_, address_);
    // Cut at the end of memory: top 0xFFF0, end 0xFFFF and a buffer of 0x40 units read 0x10. The
    // sum is made in 64 bits so that it can't wrap near 0xFFFFFFFF.
    std::uint32_t readLen = bufLen_;
    if (std::uint64_t(topAddr_) + readLen - 1 > maxAddr_)
        readLen = maxAddr_ - topAddr_ + 1;
    KIV_ASSERT((std::uint64_t(topAddr_) + (readLen - 1)) <= maxAddr_);
    // A write of length 0 changes no memory; it makes the universe drop its cache, so the read
    // below sees the target's present contents. Failure is logged and the read goes ahead.
    if (force) {
        const std::uint8_t none = 0;
        if (keys.universe->writeData(at, 0, &none, 0) < 0)
            KIV_LOG(2, "KivMemory2View::fillDataBuf - dataSrcKey->writeData(len=0) to flush cache failed");
    }
    // The outgoing bytes become the reference for change marks, so a mark compares two successive
    // reads of the same screen.
    if (bufValid_ && bufStart_ == topAddr_) {
        prevBuf_ = dataBuf_;
        prevSize_ = std::int32_t(dataBuf_.size());
        prevStart_ = bufStart_;
    } else {
        // Another screen: a copy of an earlier visit to this one would mark changes the user never saw.
        prevSize_ = 0;
    }
    // Units that the read doesn't reach, past readLen or after an error, must not keep attributes
    // of an earlier read.
    std::fill(attrBuf_.begin(), attrBuf_.end(), 0);
    // Through the space's cache where it has one.
    KivGate<KivDataSrc>* cache = keys.universe->getCacheDataSrc(address_, CPU_SPACE_DATA);
    const std::uint32_t cacheMode = cache != nullptr && cache->connectedServer() != nullptr ? 1 : 0;
    const std::int32_t result =
        keys.universe->readDataAttr(at, readLen, attrBuf_.data(), dataBuf_.data(), 0, cacheMode);
    bufStart_ = topAddr_;
    bufValid_ = result >= 0;
    bufFresh_ = false;
    lastAge_ = age != 0 ? age : sourceAge(*source);
}

// Finds an element's bytes and decides its colour. The pointer leads into a buffer of the model
// and holds only until the next call or read, so callers use or copy the bytes at once.
const std::uint8_t* KivMemoryModel::getElement(KivDataSrc* source, std::uint32_t address,
                                               std::uint32_t byteCount, std::uint8_t& colour) {
    // Both the address and the whole element must fit: with a start of 0x100 and 0x40 byte units,
    // a 4-byte element at 0x13E is refused, since 0x3E + 4 exceeds 0x40.
    auto inside = [&] {
        const std::uint64_t end = std::uint64_t(bufStart_) + bufLen_ - 1;
        const std::uint32_t last = std::min(clampToUint32(end), maxAddr_);
        if (bufLen_ == 0 || address < bufStart_ || address > last)
            return false;
        return (std::uint64_t(address - bufStart_) * unitBytes_ + byteCount) <= dataBuf_.size();
    };
    // One forced read from topAddr_ is tried for an address outside the buffer. If that doesn't
    // bring it in, the caller gets zero bytes coloured as padding.
    if (!inside()) {
        fillDataBuf(0, true);
        if (!inside()) {
            colour = CodePadding;
            return noBytes;
        }
    }
    const std::size_t i = address - bufStart_;
    const std::uint8_t* bytes = dataBuf_.data() + i * unitBytes_;
    const std::uint16_t a = attrBuf_[i];
    // Start and size must both match, otherwise the index i would point at another address in the
    // old bytes.
    const bool previous = prevSize_ > 0 && prevStart_ == bufStart_ && prevBuf_.size() == dataBuf_.size();
    if (maskPresent_ == 0) {
        // A source that keeps no attributes: what it read is all there is.
        colour = bufValid_ ? CodeValue : CodePadding;
    } else if ((a & maskPresent_) == 0) {
        // An element that is not present shows its bytes from the previous read, if there was one,
        // in the unreadable colour; without one it becomes padding.
        colour = CodePadding;
        if (previous) {
            colour = CodeUnreadable;
            bytes = prevBuf_.data() + i * unitBytes_;
        }
    } else if ((a & maskDevice_) != 0) {
        colour = CodeDevice;
    } else if ((a & (KIV_ATTR_USER | KIV_ATTR_KIV)) == 0) {
        colour = CodeOutside;
    } else if ((a & maskReadable_) == 0) {
        colour = CodeUnreadable;
    } else {
        colour = CodeValue;
        // Compares the element's raw bytes, before any swapping, so both sides are in target
        // order.
        if (previous && std::memcmp(bytes, prevBuf_.data() + i * unitBytes_, byteCount) != 0)
            colour = CodeChanged;
    }
    // Callers expect the lowest byte first. Big-endian bytes 12 34 come back as 34 12 in a scratch
    // buffer shared by all calls, which leaves dataBuf_ untouched for later comparisons.
    if (source != nullptr && byteCount >= 2 && byteCount <= sizeof swapScratch_ &&
        source->isBigEndian(address)) {
        std::reverse_copy(bytes, bytes + byteCount, swapScratch_);
        return swapScratch_;
    }
    return bytes;
}

// Replaces lines_ with fresh text and one colour code per character. Typed cells not yet flushed
// are lost here, and so are the lines' edit flags.
void KivMemoryModel::buildLines(bool erase) {
    lines_.clear();
    buildSpaceMenu();
    SourceKeys keys(*this);
    if (!keys) {
        host_->linesChanged(erase);
        return;
    }
    KivDataSrc* source = keys.data();
    const int F = columnWidth();
    const std::uint32_t B = elementBytes();
    const std::uint32_t C = std::max(1, charFormat_.getByteSize());
    const std::uint32_t step = unitsPerElement();
    auto append = [](KivMemoryLine& line, std::string_view text, std::uint8_t code) {
        line.text.append(text);
        line.codes.insert(line.codes.end(), text.size(), code);
    };
    // Held in 64 bits so that stepping past a maxAddr_ of 0xFFFFFFFF ends the loop instead of
    // starting over at 0.
    std::uint64_t a = topAddr_;
    while (a <= maxAddr_ && int(lines_.size()) < visibleLines_) {
        KivMemoryLine line;
        line.address = std::uint32_t(a);
        std::string at;
        if (!keys.universe->formatAddress(at, line.address, address_)) {
            char text[64];
            const std::uint32_t value = line.address;
            addressFormat_.format(text, &value);
            at = text;
        }
        // Padding to the common width keeps the first element at addressWidth_ + 1, the column on
        // which caret, scanning and hit tests are based.
        if (int(at.size()) < addressWidth_)
            at.append(std::size_t(addressWidth_) - at.size(), ' ');
        const std::uint8_t addressCode =
            stackMode() && stack_.isStackData(line.address, stackPointerValue_) ? CodeStack : CodeAddress;
        append(line, at, addressCode);
        append(line, " ", addressCode);
        for (int column = 0; column < elemsPerLine_; ++column) {
            const bool last = column == elemsPerLine_ - 1;
            // Columns beyond the end of memory are filled with blanks, so the characters of a
            // last, shorter line still start at charColumn_.
            if (a > maxAddr_) {
                append(line, std::string(std::size_t(last ? F - 1 : F), ' '), CodePadding);
                continue;
            }
            std::uint8_t colour = 0;
            const std::uint8_t* bytes = getElement(source, std::uint32_t(a), B, colour);
            char text[160] = {};
            std::uint8_t value[16] = {};
            std::memcpy(value, bytes, std::min<std::size_t>(B, sizeof value));
            int length = std::max(0, dataFormat_.format(text, value));
            const char mark = colour == CodePadding   ? '?'
                              : colour == CodeDevice  ? '*'
                              : colour == CodeOutside ? '-'
                                                      : 0;
            // The mark replaces each character of the formatted text but keeps its length, so the
            // columns stay in place.
            if (mark != 0)
                std::fill(text, text + length, mark);
            // The text is centred with the odd blank behind it: length 3 in 6 columns gets 1
            // before and 2 after, or 1 and 1 at the line's end, where one blank is dropped.
            int pad = F - length;
            if (last && F >= 2 && pad >= 1)
                --pad;
            pad = std::max(pad, 0);
            append(line, std::string(std::size_t(pad / 2), ' '), colour);
            append(line, std::string_view(text, std::size_t(length)), colour);
            append(line, std::string(std::size_t(pad - pad / 2), ' '), colour);
            a += step;
        }
        if (splitView_) {
            append(line, " ", CodeValue);
            for (std::uint32_t unit = 0; unit < unitsPerLine_; ++unit) {
                const std::uint64_t ua = std::uint64_t(line.address) + unit;
                if (ua > maxAddr_)
                    break;
                std::uint8_t colour = 0;
                const std::uint8_t* bytes = getElement(source, std::uint32_t(ua), C, colour);
                // The dot stays if the formatter is skipped, as it is for a single byte 0x60.
                char text[8] = {'.', 0};
                std::uint8_t value[16] = {};
                std::memcpy(value, bytes, std::min<std::size_t>(C, sizeof value));
                if (!(C == 1 && value[0] == 0x60))
                    charFormat_.format(text, value);
                if (colour == CodePadding)
                    text[0] = '?';
                // Exactly one character per unit is kept, because addressAt and flushUpdates
                // compute a unit's address from its distance to charColumn_.
                append(line, std::string_view(text, 1), colour);
            }
        }
        if (stackMode() && line.address == stackPointerValue_)
            append(line, " <- " + stackRegister_ + stack_.markerText(), CodeStack);
        lines_.push_back(std::move(line));
    }
    host_->linesChanged(erase);
}

// The memory is brought up to date first; the stack pointer then moves over bounds and layout that
// fit the present source.
void KivMemoryModel::timerTick() {
    refreshView(false);
    stackUpdate();
}

void KivMemoryModel::refreshRequest() {
    std::uint32_t age = 0;
    {
        // The keys live in this block alone and are released before timerTick, which takes its
        // own.
        SourceKeys keys(*this);
        if (!keys)
            return;
        age = sourceAge(*keys.data());
    }
    if (age <= lastAge_)
        return;
    timerTick();
    // Does nothing if the tick has already read the screen and the source has not moved on since.
    fillDataBuf(age, false);
    buildLines(false);
}

void KivMemoryModel::reRead() {
    if (stackMode()) {
        // Places the stack pointer afresh, a quarter of the screen from the top, even if it is
        // still visible.
        firstPlacement_ = true;
        followStack(stackPointerValue_);
        host_->scrollChanged();
    }
    fillDataBuf(0, true);
    buildLines(true);
}

// --- Navigation ----------------------------------------------------------------------------------------

void KivMemoryModel::scrolled(std::uint32_t newTop) {
    // The common end of the scrolling commands. Its callers flush typed cells beforehand, since
    // buildLines throws them away.
    if (newTop == topAddr_)
        return;
    topAddr_ = newTop;
    host_->scrollChanged();
    fillDataBuf(0, false);
    buildLines(false);
}

void KivMemoryModel::lineUp() {
    flushUpdates(false);
    // Less than a full line above the top moves to minAddr_: with 16 units a line and a minimum of
    // 0x1000, 0x1008 goes to 0x1000.
    scrolled(topAddr_ >= minAddr_ + unitsPerLine_ ? topAddr_ - unitsPerLine_ : minAddr_);
}

void KivMemoryModel::lineDown() {
    flushUpdates(false);
    const std::uint64_t screen = std::uint64_t(visibleLines_) * unitsPerLine_;
    // Moves only while memory follows the last visible line: a screen of 0x100 units at 0 with an
    // end of 0xFF stays put.
    if (topAddr_ + screen <= maxAddr_)
        scrolled(topAddr_ + unitsPerLine_);
}

void KivMemoryModel::pageUp() {
    flushUpdates(false);
    const std::uint64_t screen = std::uint64_t(visibleLines_) * unitsPerLine_;
    scrolled(topAddr_ >= minAddr_ + screen ? std::uint32_t(topAddr_ - screen) : minAddr_);
}

void KivMemoryModel::pageDown() {
    flushUpdates(false);
    const std::uint64_t screen = std::uint64_t(visibleLines_) * unitsPerLine_;
    if (topAddr_ + screen <= maxAddr_)
        scrolled(std::uint32_t(topAddr_ + screen));
}

void KivMemoryModel::scrollToTop() {
    flushUpdates(false);
    scrolled(minAddr_);
}

void KivMemoryModel::scrollToBottom() {
    flushUpdates(false);
    const std::int64_t lines = (std::int64_t(maxAddr_) - minAddr_ + 1) / unitsPerLine_ - visibleLines_;
    scrolled(lines <= 0 ? minAddr_ : clampToUint32(std::uint64_t(lines) * unitsPerLine_ + minAddr_));
}

// The reverse of scrollPosition: a position counts lines from minAddr_. The product is taken in 64
// bits and held at maxAddr_.
void KivMemoryModel::thumbTo(std::uint32_t position) {
    flushUpdates(false);
    scrolled(
        clampToUint32(std::min<std::uint64_t>(std::uint64_t(unitsPerLine_) * position + minAddr_, maxAddr_)));
}

void KivMemoryModel::wheel(int delta, bool paging) {
    if (delta == 0)
        return;
    if (paging) {
        delta > 0 ? pageUp() : pageDown();
        return;
    }
    const int turn = delta > 0 ? delta : -delta;
    // Each started 120 counts as a line, so a small turn of 30 still scrolls by one and 150
    // scrolls by two.
    const int count = turn / 120 + (turn % 120 != 0 ? 1 : 0);
    for (int i = 0; i < count; ++i)
        delta > 0 ? lineUp() : lineDown();
}

void KivMemoryModel::key(Key key) {
    const int W = addressWidth();
    // The caret may stand on a row that has no line, near the end of memory; its length is then 0.
    const int length = caretRow_ >= 0 && caretRow_ < int(lines_.size())
                           ? int(lines_[std::size_t(caretRow_)].text.size())
                           : 0;
    switch (key) {
    case KeyPageUp:
        pageUp();
        return;
    case KeyPageDown:
        pageDown();
        return;
    case KeyEnd:
        // One past the last character, a place where typeChar accepts nothing.
        caretCol_ = length;
        break;
    case KeyHome:
        // The first element column, right after the address and its blank; the caret keys don't go
        // further left.
        caretCol_ = W + 1;
        break;
    case KeyLeft:
        caretCol_ = std::max(W + 1, caretCol_ - 1);
        break;
    case KeyRight:
        caretCol_ = std::min(caretCol_ + 1, length);
        break;
    // The caret moves inside the window first; at the top row the memory scrolls under it instead.
    // KeyDown does the same at the bottom.
    case KeyUp:
        if (caretRow_ > 0)
            --caretRow_;
        else
            lineUp();
        break;
    case KeyDown:
        if (caretRow_ < visibleLines_ - 1)
            ++caretRow_;
        else
            lineDown();
        break;
    }
    host_->caretChanged();
}

void KivMemoryModel::goFirst() {
    topAddr_ = minAddr_;
    recalcLayout(false);
}

void KivMemoryModel::goLast() {
    // The last full screen: an end of 0xFFFF and a buffer of 0x100 units give 0xFF00. If the
    // buffer is larger than the memory the unsigned result wraps to a huge value, fails the test
    // against maxAddr_ and leaves minAddr_.
    const std::uint64_t top = std::uint64_t(maxAddr_) - bufLen_ + 1;
    topAddr_ = bufLen_ > 0 && top >= minAddr_ && top <= maxAddr_ ? std::uint32_t(top) : minAddr_;
    recalcLayout(false);
}

// Moves the window to an address, possibly in another space. Returns false, after a message, if
// the address has no linear form or lies outside the current bounds.
bool KivMemoryModel::setTopAddress(const CpuAddress& cpuAddress) {
    buildSpaceMenu();
    CpuAddress wanted = cpuAddress;
    if (wanted.space == CPU_SPACE_DEFAULT || keepMemorySpace_)
        wanted.space = address_.space;
    const bool samePlace = wanted.space == address_.space && wanted.type == address_.type;
    std::optional<std::uint32_t> linear;
    if (KivKey<CpuAddressUniverse> universe{addrUnivGate})
        linear = universe->getLinearAddress(wanted);
    // The bounds belong to the current source, so they are tested only when space and type stay
    // the same. For another place refreshView fetches new bounds and corrects the top.
    if (!linear || (samePlace && (*linear < minAddr_ || *linear > maxAddr_))) {
        message("Address out of range!", "Error!");
        return false;
    }
    std::uint32_t top = *linear;
    // Stack lines start at whole elements: with an alignment of 4, 0x1006 gives a top of 0x1004,
    // while stackPointerValue_ below keeps 0x1006.
    if (stackMode())
        top -= top % stackAlignment();
    if (samePlace && top == topAddr_)
        return true;
    topAddr_ = top;
    if (stackMode())
        stackPointerValue_ = *linear;
    address_ = wanted;
    if (samePlace) {
        recalcLayout(false);
    } else {
        // Forgetting the source makes refreshView treat the place as new; passing true protects
        // the address just set from the stored one.
        lastDataSrc_ = nullptr;
        refreshView(true);
    }
    return true;
}

// Unlike setTopAddress it refuses an address out of bounds without a message, returning -1, and it
// stays in the current space.
int KivMemoryModel::scrollToAddress(std::uint32_t address) {
    if (address < minAddr_ || address > maxAddr_)
        return -1;
    topAddr_ = address;
    host_->scrollChanged();
    fillDataBuf(0, false);
    buildLines(false);
    return 0;
}

void KivMemoryModel::viewAtAddress(const std::string& text) {
    CpuAddress at = address_;
    bool evaluated = false;
    if (KivKey<KivEval> eval{evalGate})
        evaluated = eval->evaluateAddr(text.c_str(), &at) == 0;
    if (!evaluated) {
        message("Could not evaluate expression!", "Error!");
        return;
    }
    if (!setTopAddress(at))
        return;
    // The window marks what it cannot read with "?"; the user who asked for this address is told why.
    if (!topReadable())
        message("Cannot read memory at " + text + "!", "Error!");
}

// Asks getElement for the colour of the element at the top. Device memory counts as readable here,
// as its mark is not a failed read.
bool KivMemoryModel::topReadable() {
    SourceKeys keys(*this);
    if (!keys)
        return false;
    std::uint8_t colour = CodePadding;
    getElement(keys.data(), topAddr_, elementBytes(), colour);
    return colour != CodePadding && colour != CodeUnreadable;
}

// --- Spaces --------------------------------------------------------------------------------------------

std::vector<std::pair<std::int32_t, std::string>> KivMemoryModel::listedSpaces() const {
    std::vector<std::pair<std::int32_t, std::string>> spaces;
    // Taking a key needs a gate that isn't const, though the list changes nothing in the model.
    KivKey<CpuAddressUniverse> universe{const_cast<KivGate<CpuAddressUniverse>&>(addrUnivGate)};
    if (!universe)
        return spaces;
    // Several nameless spaces would look alike in the menu, so the first one stands for them.
    // Names starting with '_' are left out.
    bool emptySeen = false;
    for (std::int32_t index = 0; index < CpuAddressUniverse::maxSpaces; ++index) {
        const CpuAddressSpace* space = universe->getSpace(index);
        if (space == nullptr)
            continue;
        const std::string& name = space->getDescription();
        if (name.empty()) {
            if (emptySeen)
                continue;
            emptySeen = true;
        } else if (name.front() == '_') {
            continue;
        }
        // The position in this list is the menu's command number less 3000, so menuCommand must
        // build the list by the same rules; the pair keeps the real space index.
        spaces.emplace_back(index, name);
    }
    return spaces;
}

void KivMemoryModel::buildSpaceMenu() {
    if (stackMode_ == 2) {
        setupStack();
        return;
    }
    if (stackMode() || !spaceMenuPending_)
        return;
    // The request stays pending without a universe, and a later call tries again.
    if (KivKey<CpuAddressUniverse> universe{addrUnivGate}; !universe)
        return;
    spaceMenuPending_ = false;
    const auto spaces = listedSpaces();
    // With a single space there is nothing to choose, and the menu gets no entries.
    if (spaces.size() < 2)
        return;
    menuEntries_.clear();
    for (const auto& [index, name] : spaces)
        menuEntries_.push_back("Show " + (name.empty() ? std::string("Default") : name) + " memory");
    keepEntry_ = true;
    host_->menuChanged();
}

void KivMemoryModel::menuCommand(int command) {
    if (command == 3100) {
        if (!stackMode())
            keepMemorySpace_ = !keepMemorySpace_;
        return;
    }
    // Entries are numbered from 3000 in the order of menuEntries_: 3002 picks the third stack
    // register or listed space.
    const int n = command - 3000;
    if (n < 0 || n >= 100)
        return;
    if (stackMode()) {
        if (std::size_t(n) >= stack_.registers.size() || !stack_.listed)
            return;
        const std::string& name = stack_.registers[std::size_t(n)];
        CpuAddress at = address_;
        KivKey<KivEval> eval{evalGate};
        if (!eval || eval->evaluateAddr(name.c_str(), &at) != 0)
            return;
        stackRegister_ = name;
        // stackUpdate evaluates the copy, so both names have to change together or the window
        // would go on following the old register.
        stackRegisterCopy_ = name;
        setTopAddress(at);
        return;
    }
    const auto spaces = listedSpaces();
    if (std::size_t(n) >= spaces.size())
        return;
    spaceName_ = spaces[std::size_t(n)].second;
    address_.space = std::uint16_t(spaces[std::size_t(n)].first);
    // topAddr_ is kept, so the same address appears in the new space unless that space's bounds
    // exclude it.
    lastDataSrc_ = nullptr;
    refreshView(true);
}

// --- Stack mode ----------------------------------------------------------------------------------------

void KivMemoryModel::setupStack() {
    stack_ = KivStackSpec{};
    // Shown as the register's name as long as no description names one. If parsing fails the mode
    // is unchanged, so a mode of 2 leads to another attempt later.
    stackRegister_ = "??";
    const std::optional<KivStackSpec> stackRule = parseStackSpec(stackSpec_);
    if (!stackRule)
        return;
    stack_ = *stackRule;
    stackMode_ = 1;
    menuEntries_.clear();
    if (stack_.listed && stack_.registers.size() > 1)
        for (const std::string& name : stack_.registers)
            menuEntries_.push_back("Show " + name + " stack");
    if (!stack_.registers.empty())
        stackRegister_ = stack_.registers.front();
    host_->menuChanged();
}

// Runs at each layout of a stack window and sets its format again: plain hexadecimal in the
// stack's element size, 8 bytes at most, without split view. Another format applied to the window
// therefore doesn't last.
void KivMemoryModel::prepareStack() {
    splitView_ = false;
    dataFormat_.set(int(std::min<std::uint32_t>(stack_.elemSize, 8) * 8), KivFormat::Hexadecimal, 0, 0, 0);
    std::uint32_t value = 0;
    // Stays 0 if the register can't be evaluated.
    stackPointerValue_ = 0;
    if (KivKey<KivEval> eval{evalGate}; eval && eval->evaluate(stackRegister_.c_str(), &value) == 0)
        stackPointerValue_ = value;
    // Also the signal for stackUpdate, which does nothing until a layout has set the register up.
    if (!registerCopied_) {
        registerCopied_ = true;
        stackRegisterCopy_ = stackRegister_;
    }
}

// Chooses topAddr_ so that the stack pointer is visible, moving the screen only when needed. With
// 20 lines of 4 bytes on byte memory a screen S is 80 units: the first placement of 0x1000 gives
// 0x1000 - 20 = 0xFEC. It neither reads nor redraws.
void KivMemoryModel::followStack(std::uint32_t sp) {
    const std::uint64_t S = std::uint64_t(visibleLines_) * elementBytes() / unitBytes_;
    // A pointer outside memory is treated as its nearest end, so the sums below work with a valid
    // address.
    const std::uint64_t s = std::clamp(sp, minAddr_, maxAddr_);
    std::uint64_t top = topAddr_;
    if (firstPlacement_) {
        firstPlacement_ = false;
        top = s >= minAddr_ + S / 4 ? s - S / 4 : minAddr_;
    } else if (s < minAddr_ + S / 2) {
        top = minAddr_;
    } else if (s < topAddr_) {
        // A pointer that left upwards becomes the top line.
        top = s;
    } else if (s >= topAddr_ + S) {
        // A pointer that left downwards goes to the last line: 0x2000 with 19 lines of 4 bytes
        // above it gives a top of 0x1FB4. Less than half a screen from the end of memory, the end
        // itself takes that line.
        const std::uint64_t e = s + S / 2 <= maxAddr_ ? s : maxAddr_;
        const std::uint64_t above =
            std::uint64_t(std::max(visibleLines_ - 1, 0)) * elementBytes() / unitBytes_;
        top = e >= above ? e - above : 0;
    }
    top -= top % stackAlignment();
    topAddr_ = std::uint32_t(top);
}

// The element size is in bytes and the top address in address units: on a memory of 32-bit words (the C3x)
// an element of 4 bytes is one unit, and aligning to 4 units would put the stack pointer below the screen.
std::uint32_t KivMemoryModel::stackAlignment() const {
    return std::max<std::uint32_t>(1, stack_.elemSize / std::max<std::uint32_t>(1, unitBytes_));
}

// Follows the stack register once the CPU has stopped. It first lets the emulator name another
// register, then evaluates the register, moves the screen and redraws.
void KivMemoryModel::stackUpdate() {
    if (!registerCopied_ || stackRegisterCopy_.empty())
        return;
    KivKey<KivLoCpu> cpu{cpuGate};
    if (!cpu || cpu->isRunning())
        return;
    KivKey<KivEval> eval{evalGate};
    if (!eval)
        return;
    // Either a newer evaluator or newer registers can change the result; with neither, the ticks
    // in between cost no evaluation.
    const std::uint32_t age = std::max(eval->getAge(), cpu->getRegisterAge());
    if (age <= stackAge_)
        return;
    stackAge_ = age;
    if (KivKey<KivTargetOrvEmu> target{targetGate}) {
        char value[1024] = {};
        IOrvEmu* emu = target->getOrvEmu();
        if (emu != nullptr && emu->GetVar("StackMode", value) == 0) {
            // Ends the text even if the emulator filled the whole buffer.
            value[sizeof value - 1] = 0;
            if (std::optional<KivStackSpec> stackRule = parseStackModeVariable(value)) {
                const std::string& name = stackRule->registers.front();
                CpuAddress at = address_;
                // The emulator's register replaces the current one only if it can be evaluated, so
                // a bad name leaves the window where it is.
                if (name != stackRegister_ && eval->evaluateAddr(name.c_str(), &at) == 0) {
                    stackRegister_ = name;
                    stackRegisterCopy_ = name;
                    setTopAddress(at);
                }
                stack_.growsUp = stackRule->growsUp;
                stack_.elemSize = stackRule->elemSize;
            }
        }
    }
    CpuAddress at = address_;
    if (eval->evaluateAddr(stackRegisterCopy_.c_str(), &at) != 0)
        return;
    if (at.space == CPU_SPACE_DEFAULT)
        at.space = address_.space;
    const bool placeChanged = at.space != address_.space || at.type != address_.type;
    bool reachable = false;
    if (KivKey<CpuAddressUniverse> universe{addrUnivGate}) {
        reachable = true;
        if (std::optional<std::uint32_t> linear = universe->getLinearAddress(at)) {
            // A moved top needs no read here: buildLines asks getElement for addresses outside the
            // buffer, and that reads the new screen.
            followStack(*linear);
            stackPointerValue_ = *linear;
            host_->scrollChanged();
        }
    }
    if (reachable || placeChanged) {
        address_ = at;
        buildLines(true);
    }
}

// --- Editing -------------------------------------------------------------------------------------------

void KivMemoryModel::setCaret(int column, int row) {
    caretCol_ = column;
    caretRow_ = row;
    host_->caretChanged();
}

// Moves the caret on after a typed character. The caller must have checked that caretRow_ has a
// line. Digits skip the blanks between elements: after the 2 of "12 34" the caret lands on the 3.
void KivMemoryModel::caretAdvance(bool numeric, int lineLength, int visible) {
    const int W = addressWidth();
    const KivMemoryLine& line = lines_[std::size_t(caretRow_)];
    const bool inElements = caretCol_ < charColumn_;
    int next = caretCol_ + 1;
    if (numeric) {
        const int limit = inElements ? std::min(charColumn_, lineLength) : lineLength;
        while (next < limit && line.text[std::size_t(next)] == ' ')
            ++next;
    }
    // From the last visible row the caret returns to row 0; typing doesn't scroll.
    const int nextRow = caretRow_ >= visible - 1 ? 0 : caretRow_ + 1;
    if (splitView_) {
        // Each half of a split line continues in itself: leaving the elements leads to the next
        // row's first element, leaving the characters to the next row's charColumn_.
        if (inElements && next >= charColumn_)
            setCaret(W + 1, nextRow);
        else if (next >= lineLength)
            setCaret(charColumn_, nextRow);
        else
            setCaret(next, caretRow_);
    } else if (caretCol_ >= lineLength - 1 || next >= lineLength) {
        setCaret(W + 1, nextRow);
    } else {
        setCaret(next, caretRow_);
    }
}

// Handles one typed character. True means the key is used up, which includes characters refused
// for their cell or format; false leaves it to the caller.
bool KivMemoryModel::typeChar(char character) {
    const int visible = std::min(int(lines_.size()), visibleLines_);
    if (caretRow_ < 0 || caretRow_ >= visibleLines_ || caretRow_ >= int(lines_.size()))
        return false;
    KivMemoryLine& line = lines_[std::size_t(caretRow_)];
    const int length = int(line.text.size());
    if (caretCol_ < 0 || caretCol_ >= length)
        return false;
    switch (character) {
    case '\r':
        flushUpdates(true);
        return true;
    case 27:
        // Rebuilding the lines from the buffer discards what was typed; the target is read again
        // only if it has changed.
        fillDataBuf(0, false);
        buildLines(true);
        return true;
    case '\b':
        setCaret(std::max(addressWidth() + 1, caretCol_ - 1), caretRow_);
        return true;
    default:
        break;
    }
    if (!std::isprint(static_cast<unsigned char>(character)))
        return false;
    const std::uint8_t code = line.codes[std::size_t(caretCol_)];
    // These cells show marks or old bytes rather than current contents, so the key is swallowed
    // without an edit.
    if (code == CodePadding || code == CodeOutside || code == CodeUnreadable || code == CodeDevice)
        return true;
    bool numeric = false;
    if (caretCol_ < charColumn_) {
        const unsigned char c = static_cast<unsigned char>(character);
        bool fits = true;
        // Characters that can't belong to a number of this kind are refused now. Kinds without a
        // case, the floating ones for example, take any printable character and leave the check to
        // scan.
        switch (dataFormat_.kind) {
        case KivFormat::Binary:
            fits = c == '0' || c == '1';
            numeric = true;
            break;
        case KivFormat::Octal:
            fits = c >= '0' && c <= '7';
            numeric = true;
            break;
        case KivFormat::Decimal:
            fits = std::isdigit(c) ||
                   ((dataFormat_.options & KivFormat::PrefixOrSign) && (c == '+' || c == '-'));
            numeric = true;
            break;
        case KivFormat::Hexadecimal:
        case KivFormat::SegmentLinear:
            fits = std::isxdigit(c) != 0;
            numeric = true;
            break;
        default:
            break;
        }
        if (!fits)
            return true;
    }
    // Only the displayed line changes. The code marks the cell and the flag its line, which is how
    // flushUpdates finds what to write.
    line.text[std::size_t(caretCol_)] = character;
    line.codes[std::size_t(caretCol_)] = CodeTyped;
    line.flags |= 1;
    host_->linesChanged(false);
    caretAdvance(numeric, length, visible);
    return true;
}

void KivMemoryModel::paste(const std::string& text) {
    const int W = addressWidth();
    for (char c : text) {
        if (c == 0)
            break;
        if (c == '\r')
            continue;
        // A line break becomes a blank, which keeps the numbers of two pasted rows apart.
        if (c == '\n')
            c = ' ';
        if (caretRow_ < 0 || caretRow_ >= int(lines_.size()))
            break;
        // The reference is dead once buildLines below has cleared lines_, so nothing after that
        // point may use it.
        KivMemoryLine& line = lines_[std::size_t(caretRow_)];
        const int length = int(line.text.size());
        if (caretCol_ >= 0 && caretCol_ < length) {
            line.text[std::size_t(caretCol_)] = c;
            line.codes[std::size_t(caretCol_)] = CodeTyped;
            line.flags |= 1;
        }
        if (caretCol_ >= length - 1) {
            if (caretRow_ >= visibleLines_ - 1) {
                // The full screen is written before it scrolls on by a line, because building the
                // new lines drops the typed cells.
                flushUpdates(false);
                const std::uint64_t screen = std::uint64_t(visibleLines_) * unitsPerLine_;
                if (topAddr_ + screen <= maxAddr_) {
                    topAddr_ += unitsPerLine_;
                    host_->scrollChanged();
                    fillDataBuf(0, false);
                    buildLines(false);
                }
                caretCol_ = W + 1;
            } else {
                caretCol_ = W + 1;
                ++caretRow_;
            }
        } else {
            ++caretCol_;
        }
    }
    host_->linesChanged(false);
    host_->caretChanged();
}

// Writes the typed cells to the data source. Each edited line is scanned from its first element,
// and only elements holding a typed cell are written, whole. redraw asks for fresh lines after
// success; callers about to scroll pass false.
void KivMemoryModel::flushUpdates(bool redraw) {
    SourceKeys keys(*this);
    if (!keys)
        return;
    KivDataSrc* source = keys.data();
    const int W = addressWidth();
    const std::uint32_t B = elementBytes();
    const std::uint32_t step = unitsPerElement();
    bool wrote = false;
    bool failed = false;
    auto write = [&](std::uint32_t address, std::uint32_t units, const std::uint8_t* bytes) {
        wrote = true;
        if (source->writeData(address, units, bytes, 0, 0, B) < 0) {
            KIV_LOG(2, "KivMemory2View::flushUpdates(): dataSrcKey->writeData() failed");
            failed = true;
        }
    };
    for (KivMemoryLine& line : lines_) {
        // The flag stays set until the lines are rebuilt. Resetting the cell codes below is what
        // prevents a second write.
        if ((line.flags & 1) == 0)
            continue;
        std::uint64_t a = line.address;
        std::size_t column = std::size_t(W) + 1;
        while (column < line.text.size() && a <= maxAddr_) {
            std::uint8_t value[16] = {};
            const int used = dataFormat_.scan(line.text.c_str() + column, value);
            // Text that is no number ends the scan of this line, since the addresses of the
            // elements behind it could no longer be matched to columns.
            if (used <= 0)
                break;
            const std::size_t end = std::min(column + std::size_t(used), line.text.size());
            // A number that runs into the character half is not an element, so the scan stops
            // there.
            if (splitView_ && end >= std::size_t(charColumn_))
                break;
            bool typed = false;
            for (std::size_t i = column; i < end; ++i)
                if (line.codes[i] == CodeTyped) {
                    line.codes[i] = CodeValue;
                    typed = true;
                }
            if (typed) {
                // Written in the byte order the display reads it in, so the value typed reads back.
                if (B >= 2 && source->isBigEndian(std::uint32_t(a)))
                    std::reverse(value, value + std::min<std::size_t>(B, sizeof value));
                write(std::uint32_t(a), step, value);
            }
            a += step;
            column = end;
        }
        if (splitView_) {
            // In the character half a column is a unit, as buildLines laid it out, so each typed
            // character is written on its own at line.address + unit.
            for (std::uint32_t unit = 0; unit < unitsPerLine_; ++unit) {
                const std::size_t at = std::size_t(charColumn_) + unit;
                if (at >= line.text.size() || std::uint64_t(line.address) + unit > maxAddr_)
                    break;
                if (line.codes[at] != CodeTyped)
                    continue;
                line.codes[at] = CodeValue;
                std::uint8_t value[16] = {static_cast<std::uint8_t>(line.text[at])};
                write(line.address + unit, 1, value);
            }
        }
    }
    if (failed) {
        // What the memory really holds replaces the values that could not be written.
        fillDataBuf(0, true);
        buildLines(false);
    } else if (wrote && redraw) {
        fillDataBuf(0, false);
        buildLines(false);
    }
}

// Returns the text between two cells, the end column excluded, with rows joined by line breaks.
// origin is added to the columns of each row, so a view can leave out a left part such as the
// address.
std::string KivMemoryModel::selectionText(int origin, int startColumn, int startRow, int endColumn,
                                          int endRow) const {
    // A selection dragged backwards is turned round first.
    if (endRow < startRow || (endRow == startRow && endColumn < startColumn)) {
        std::swap(startColumn, endColumn);
        std::swap(startRow, endRow);
    }
    endRow = std::min(endRow, int(lines_.size()) - 1);
    if (startRow < 0 || startRow > endRow)
        return {};
    auto piece = [&](int row, int from, int count) -> std::string {
        const std::string& text = lines_[std::size_t(row)].text;
        const int start = origin + from;
        if (start < 0 || start >= int(text.size()) || count <= 0)
            return {};
        return text.substr(std::size_t(start), std::size_t(count));
    };
    if (startRow == endRow)
        return piece(startRow, startColumn, endColumn - startColumn);
    // The large count means up to the end of the row, as substr stops there by itself.
    std::string text = piece(startRow, startColumn, 1 << 20);
    for (int row = startRow + 1; row < endRow; ++row)
        text += "\n" + piece(row, 0, 1 << 20);
    text += "\n" + piece(endRow, 0, endColumn);
    return text;
}

// Gives the address under a cell, or nothing for the address column and rows without a line. It
// doesn't test the line's right end, so a column beyond it yields an address past the line, which
// tipText filters out.
std::optional<std::uint32_t> KivMemoryModel::addressAt(int column, int row) const {
    if (row < 0 || row >= int(lines_.size()) || column <= addressWidth())
        return std::nullopt;
    const std::uint32_t base = lines_[std::size_t(row)].address;
    if (splitView_ && column >= charColumn_)
        return base + std::uint32_t(column - charColumn_);
    // With W 8 and F 3, column 15 is element (15 - 9) / 3 = 2; for 4-byte elements on byte memory
    // that is base + 8.
    const int index = (column - (addressWidth() + 1)) / columnWidth();
    return base + std::uint32_t(index) * elementBytes() / unitBytes_;
}

void KivMemoryModel::dataFocus(std::uintptr_t kind, std::uint32_t address) {
    if (followDataFocus_ && kind == 4)
        scrollToAddress(address);
}

bool KivMemoryModel::drop(const std::string& text) {
    CpuAddress at = address_;
    bool evaluated = false;
    if (KivKey<KivEval> eval{evalGate}) {
        // The text is first tried as something with an address, so dropping a variable shows where
        // it lives. Registers have no place in memory, so they are refused here and the second try
        // uses their value as the address.
        evaluated = eval->evaluateAddr(("&(" + text + ")").c_str(), &at) == 0 && at.space != CPU_SPACE_REG &&
                    at.type != CPU_ADDR_REGISTER;
        if (!evaluated) {
            // The failed attempt may have changed the address, so the second one starts from the
            // window's own again.
            at = address_;
            evaluated = eval->evaluateAddr(text.c_str(), &at) == 0;
        }
    }
    if (evaluated) {
        if (at.space == CPU_SPACE_DEFAULT || keepMemorySpace_)
            at.space = address_.space;
        std::optional<std::uint32_t> linear;
        if (KivKey<CpuAddressUniverse> universe{addrUnivGate})
            linear = universe->getLinearAddress(at);
        if (linear && *linear >= minAddr_ && *linear <= maxAddr_) {
            topAddr_ = *linear;
            address_ = at;
            // The window reads through the data space, so an address in the stack space is shown
            // there.
            if (address_.space == CPU_SPACE_STACK)
                address_.space = CPU_SPACE_DATA;
            recalcLayout(false);
            return true;
        }
    }
    message("Cannot jump to address " + text, "Address drop error");
    return false;
}

std::string KivMemoryModel::tipText(int column, int row) {
    if (column <= addressWidth() && row >= 0)
        return "Click to change address";
    const std::optional<std::uint32_t> address = addressAt(column, row);
    if (!address)
        return {};
    const std::uint32_t base = lines_[std::size_t(row)].address;
    // Drops cells right of the line's last unit and addresses outside memory.
    if (*address < base || *address - base >= unitsPerLine_ || *address < minAddr_ || *address > maxAddr_)
        return {};
    std::string text;
    if (tipFormat_ == 0) {
        SourceKeys keys(*this);
        if (!keys.universe || !keys.universe->formatAddress(text, *address, address_)) {
            char made[64];
            const std::uint32_t value = *address;
            addressFormat_.format(made, &value);
            text = made;
        }
    } else {
        SourceKeys keys(*this);
        if (!keys)
            return {};
        const std::uint32_t B = elementBytes();
        std::uint8_t colour = 0;
        const std::uint8_t* bytes = getElement(keys.data(), *address, B, colour);
        if (colour == CodePadding || colour == CodeDevice)
            return {};
        std::uint32_t value = 0;
        // The number takes the lowest 1, 2 or 4 bytes, while the binary digits below cover up to
        // 64 bits. A byte 0xA5 reads "0x A5=165=0b10100101" without the blank.
        const std::uint32_t taken = B == 1 ? 1 : B == 2 ? 2 : 4;
        for (std::uint32_t i = 0; i < taken; ++i)
            value |= std::uint32_t(bytes[i]) << (8 * i);
        char made[48];
        std::snprintf(made, sizeof made, "0x%X=%u=0b", value, value);
        text = made;
        const std::uint32_t bits = std::min<std::uint32_t>(B * 8, 64);
        for (std::uint32_t bit = bits; bit-- > 0;)
            text += (bit < 8 * B && (bytes[bit / 8] >> (bit % 8)) & 1) ? '1' : '0';
    }
    // Long binary texts are cut: 64 digits behind a 32-bit number can exceed the 80 characters.
    if (text.size() > 80)
        text.resize(80);
    return text;
}

// --- Format --------------------------------------------------------------------------------------------

void KivMemoryModel::applyFormat(int width, int kind, int modifier, bool splitView) {
    splitView_ = splitView;
    dataFormat_.set(width, kind, modifier, 0, 0);
    // Reads afresh from the target, past the cache, since the new width changes the screen's
    // extent.
    recalcLayout(true);
}

// False also when there is no target or it doesn't report the property, which leads to the IEEE
// kinds for floating formats.
bool KivMemoryModel::isC3xTarget() {
    KivKey<KivTargetOrvEmu> target{targetGate};
    std::string type;
    return target && target->getProperty("SelectedTarget", type) && type == "C3x";
}
