/*
 * Carries out the commands that show and change target memory, as reads and writes on the data
 * source of an address. executeCommand picks a handler by tag; the handler resolves a start and a
 * range, finds the data source and checks the range against its bounds before it reads or writes.
 * Displays go on to dump, which prints row by row, while sets build a byte pattern in memory order
 * and fill or repeat it over the range. Lengths count addressable units, whose size in bytes comes
 * from the source. findSource must run before lowest_ and highest_ are used, and DispAddr carries
 * the position between commands.
 */
#include "KivCommand/KivComParserMem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivframeDebug.h"

namespace {

// The tag before each colon is what executeCommand dispatches on, and its second and third letters
// choose the item size and the operation. The names after $ are the keys that the handlers ask
// KivCommandParams for, so a name changed here must change there too. Several forms share a tag
// and differ only in how the range is given. The list ends with nullptr.
const char* const memoryCommands[] = {
    "db: DB|DUMPB|D8|DUMP8 $from[value*0-1] $to[value*0-1]",
    "db: DB|DUMPB|D8|DUMP8 $from(value) TO $to(value)",
    "db: DB|DUMPB|D8|DUMP8 $from(value) L  $len(value) ! display bytes (8 bits) from memory",
    "dw: DW|DUMPW|D16|DUMP16 $from[value*0-1] $to[value*0-1]",
    "dw: DW|DUMPW|D16|DUMP16 $from(value) TO $to(value)",
    "dw: DW|DUMPW|D16|DUMP16 $from(value) L  $len(value) ! display words (16 bits) from memory",
    "dd: DD|DUMPD|D32|DUMP32 $from[value*0-1] $to[value*0-1]",
    "dd: DD|DUMPD|D32|DUMP32 $from(value) TO $to(value)",
    "dd: DD|DUMPD|D32|DUMP32 $from(value) L  $len(value) ! display dwords (32 bits) from memory",
    "df: DF|DUMPF $from[value*0-1] $to[value*0-1]",
    "df: DF|DUMPF $from(value) TO $to(value)",
    "df: DF|DUMPF $from(value) L  $len(value) ! display float numbers from memory",
    "du: DU|DUMPU $from[value*0-1] $to[value*0-1]",
    "du: DU|DUMPU $from(value) TO $to(value)",
    "du: DU|DUMPU $from(value) L  $len(value) ! display double numbers from memory",
    "da: DA|DUMPA $from[value*0-1] $to[value*0-1]",
    "da: DA|DUMPA $from(value) TO $to(value)",
    "da: DA|DUMPA $from(value) L  $len(value) ! display ascii characters from memory",
    "sb: SB|SETB|S8|SET8 $from(value) $to[value*0-1] = $values[value*1-20]",
    "sb: SB|SETB|S8|SET8 $from(value) TO $to(value)  = $values[value*1-20]",
    "sb: SB|SETB|S8|SET8 $from(value) L  $len(value) = $values[value*1-20] ! set bytes (8 bits) in memory",
    "sw: SW|SETW|S16|SET16 $from(value) $to[value*0-1] = $values[value*1-20]",
    "sw: SW|SETW|S16|SET16 $from(value) TO $to(value)  = $values[value*1-20]",
    "sw: SW|SETW|S16|SET16 $from(value) L  $len(value) = $values[value*1-20] ! set words (16 bits) in memory",
    "sd: SD|SETD|S32|SET32 $from(value) $to[value*0-1] = $values[value*1-20]",
    "sd: SD|SETD|S32|SET32 $from(value) TO $to(value)  = $values[value*1-20]",
    "sd: SD|SETD|S32|SET32 $from(value) L  $len(value) = $values[value*1-20] ! set dwords (32 bits) in "
    "memory",
    "sbo: SB|SETB|S8|SET8 $addr(value) |= $value(value) ! OR value with 8-bit memory location",
    "sba: SB|SETB|S8|SET8 $addr(value) &= $value(value) ! AND value with 8-bit memory location",
    "sbx: SB|SETB|S8|SET8 $addr(value) ^= $value(value) ! XOR value with 8-bit memory location",
    "swo: SW|SETW|S16|SET16 $addr(value) |= $value(value) ! OR value with 16-bit memory location",
    "swa: SW|SETW|S16|SET16 $addr(value) &= $value(value) ! AND value with 16-bit memory location",
    "swx: SW|SETW|S16|SET16 $addr(value) ^= $value(value) ! XOR value with 16-bit memory location",
    "sdo: SD|SETD|S32|SET32 $addr(value) |= $value(value) ! OR value with 32-bit memory location",
    "sda: SD|SETD|S32|SET32 $addr(value) &= $value(value) ! AND value with 32-bit memory location",
    "sdx: SD|SETD|S32|SET32 $addr(value) ^= $value(value) ! XOR value with 32-bit memory location",
    "sa: SA|SETA $from(value) $to[value*0-1] = $values[string*1-20] /NULL(string)",
    "sa: SA|SETA $from(value) TO $to(value)  = $values[string*1-20] /NULL(string)",
    "sa: SA|SETA $from(value) L  $len(value) = $values[string*1-20] /NULL(string) ! set ascii string in "
    "memory",
    "l: LDIS|L $from[value*0-1] $to[value*0-1]",
    "l: LDIS|L $from(value) TO $to(value)",
    "l: LDIS|L $from(value) L  $len(value) ! disassembly memory",
    "asel: ASM|A  SELECT $name[string*0-1] ! select assembler (or display selected)",
    "a:    ASM|A  $addr[value*0-1] $statement[string*0-1] ! assemble to memory",
    nullptr,
};

// Sets write their pattern repeated in blocks of at least this many bytes.
constexpr std::size_t blockBytes = 10240;

// The default length of a display whose command word ends in a bit count (D8, D16, DUMP32): one item.
std::uint32_t typedItemLength(const std::string& line) {
    // The digits that follow the letters of the command word are taken as bits: D8 gives 1, D16
    // gives 2 and DUMP32 gives 4, while DB has no digits and gives 16. A count below 8 gives 0,
    // which displayCommand raises to 1.
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    while (at < line.size() && std::isalpha(static_cast<unsigned char>(line[at])))
        ++at;
    if (at >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at])))
        return 16;
    std::uint32_t bits = 0;
    // The limit stops the loop long before 32 bits could overflow: the largest result is 655359,
    // which is 81919 after the shift.
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && bits < 0x10000)
        bits = bits * 10 + static_cast<std::uint32_t>(line[at++] - '0');
    return bits >> 3;
}

// The bytes that make up one printed item and the number of items in a full row.
struct Layout {
    std::uint32_t itemBytes;
    std::uint32_t perRow;
};

// Items are never narrower than a unit for the b and w displays of units up to 4 bytes, since an
// address cannot point inside a unit. Bytes of a 2-byte memory are therefore shown as words, 16 /
// 2 = 8 to a row, and those of a 4-byte memory as double words, 8 / 4 = 2 to a row.
Layout displayLayout(char letter, std::uint32_t unit) {
    switch (letter) {
    case 'b':
        if (unit == 1)
            return {1, 16};
        // A byte display of wider units takes the word layout, which widens further to 4 bytes
        // when needed.
        [[fallthrough]];
    case 'w':
        return unit < 4 ? Layout{2, 16 / unit} : Layout{4, std::max<std::uint32_t>(1, 8 / unit)};
    case 'd':
        return {4, std::max<std::uint32_t>(1, 8 / unit)};
    case 'f':
        return {4, 4};
    case 'u':
        return {8, 4};
    default:
        // Characters take one whole unit each, so the item grows with the memory and a row has 64
        // of them.
        return {unit, 64};
    }
}

std::uint64_t littleEndianValue(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint64_t value = 0;
    // Goes from the highest byte down, so that bytes 34 12 give 0x1234 on any host. At most 8
    // bytes are taken, as many as the result can hold.
    for (std::uint32_t i = std::min<std::uint32_t>(count, 8); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

void printItem(std::ostream& out, char letter, std::uint32_t itemBytes, const std::uint8_t* bytes) {
    const std::uint64_t value = littleEndianValue(bytes, itemBytes);
    char text[64];
    if (letter == 'a') {
        // The value is that of the whole unit: in a 2-byte memory 0x0041 prints as A, but 0x4142
        // is above the range and prints as a dot.
        text[0] = value >= 0x20 && value <= 0x7F ? static_cast<char>(value) : '.';
        text[1] = 0;
    } else if (letter == 'f') {
        float number;
        const std::uint32_t word = static_cast<std::uint32_t>(value);
        // The bits are copied, not converted, because the memory holds the float's representation;
        // a cast would print the integer's value instead.
        std::memcpy(&number, &word, sizeof number);
        std::snprintf(text, sizeof text, "%14g ", static_cast<double>(number));
    } else if (letter == 'u') {
        double number;
        std::memcpy(&number, &value, sizeof number);
        std::snprintf(text, sizeof text, "%14lg ", number);
    } else if (itemBytes == 1) {
        std::snprintf(text, sizeof text, "%02X ", static_cast<unsigned>(value));
    } else if (itemBytes == 2) {
        std::snprintf(text, sizeof text, "%04X ", static_cast<unsigned>(value));
    } else {
        std::snprintf(text, sizeof text, " %08lX ", static_cast<unsigned long>(value));
    }
    out << text;
}

void reverseItems(std::uint8_t* bytes, std::size_t length, std::uint32_t itemBytes) {
    if (itemBytes < 2)
        return;
    // Only complete items are reversed; bytes left over at the end stay as they are.
    for (std::size_t at = 0; at + itemBytes <= length; at += itemBytes)
        std::reverse(bytes + at, bytes + at + itemBytes);
}

// The end of a range of units from start; empty when it wraps past the last address.
std::optional<std::uint32_t> rangeEnd(std::uint32_t start, std::uint64_t units) {
    // Computed in 64 bits so that a wrap can be seen: 16 units from 0xFFFFFFF0 end at 0xFFFFFFFF
    // and are accepted, 17 are not. The result is the last address itself, not the one after it.
    // Zero units need their own test, because start - 1 would otherwise pass as an end.
    const std::uint64_t end = std::uint64_t(start) + units - 1;
    if (units == 0 || end > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(end);
}

} // namespace

KivComParserMem::KivComParserMem(std::string_view name)
    : KivComParser(name), asmGate(std::string(name) + ".asm") {
    addCommands(memoryCommands);
    setTitle("Memory access");
}

KivComParserMem::~KivComParserMem() {
    // Called here because asmGate and the other members still exist in this body; they are gone by
    // the time the base class destructor runs.
    shutdown();
}

std::int32_t KivComParserMem::getAddressVariable(const char* name, CpuAddress* address) {
    if (name == nullptr || std::strcmp(name, "DispAddr") != 0)
        return 0;
    // One lock covers the flag and the address, so a caller cannot see the flag set with an
    // address that is only half stored. A null address pointer merely asks whether there is one.
    std::lock_guard lock(dispMutex_);
    if (!dispAddrSet_)
        return 0;
    if (address != nullptr)
        *address = DispAddr;
    return 1;
}

void KivComParserMem::remember(const CpuAddress& address) {
    std::lock_guard lock(dispMutex_);
    DispAddr = address;
    dispAddrSet_ = true;
}

KivComParserMem::Call::Call(KivComParserMem& set, std::ostream* out)
    : stream(out != nullptr ? *out : null), universe(set.addrUnivGate) {
    if (!universe) {
        KIV_LOG(2, "No CpuAddressUniverse available");
        stream << "Address handling not available\n";
    }
}

std::int32_t KivComParserMem::executeCommand(const char* tag, KivCommandParams& params,
                                             KivCommandInput* input, std::ostream* out) {
    // The key lives as long as this call, which keeps the raw pointer in Run usable. A missing
    // evaluator is only logged here, since a plain DB that goes on from the remembered address
    // evaluates nothing; evaluateAddress and evaluateNumber report it when it is needed.
    KivKey<KivCommandEval> eval(evalGate);
    if (!eval)
        KIV_LOG(2, "No KivEval available");
    Call call(*this, out);
    if (!call.universe)
        return -1;
    Run run{eval.get(), *call.universe, call.stream};
    const std::string_view command = tag != nullptr ? tag : "";
    if (command == "l")
        return listCommand(run, params, input);
    if (command == "a")
        return assembleCommand(run, params, input);
    if (command == "asel")
        return selectCommand(run, params);
    // The exact tags must be tested before the first letters below: "sa" also starts with s and
    // would otherwise end up in setCommand as a set of numbers.
    if (command == "sa")
        return setStringCommand(run, params);
    if (command.size() >= 2 && command[0] == 'd')
        return displayCommand(run, command[1], params, input);
    if (command.size() >= 2 && command[0] == 's')
        return setCommand(run, tag, params);
    return -1;
}

std::uint32_t KivComParserMem::defaultSpace(bool code) {
    // The key is held until the return, so the target stays held while its emulation object is
    // asked. Without a target, or with one of another kind, the class constants decide.
    KivKey<KivTarget> target(targetGate);
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    if (orvEmu == nullptr)
        return code ? KivTargetOrvEmu::defaultCodeSpace : KivTargetOrvEmu::defaultDataSpace;
    return static_cast<std::uint32_t>(code ? orvEmu->getDefaultCodeSpace() : orvEmu->getDefaultDataSpace());
}

bool KivComParserMem::evaluateAddress(Run& run, const char* text, CpuAddress& address,
                                      const char* unknownHead) {
    // This is reported even when unknownHead is null, the case in which other failures stay
    // silent.
    if (run.eval == nullptr) {
        KIV_LOG(2, "No access to KivEval");
        run.out << "No access to KivEval\n";
        return false;
    }
    const std::int32_t result = run.eval->evaluateAddr(text, &address);
    if (result == 0)
        return true;
    // The low 32 bits of a wider value would be some other address.
    if (result == KivCommandEval::tooWide && unknownHead != nullptr)
        run.out << "ERROR: Address " << text << " out of range\n";
    else if (unknownHead != nullptr)
        run.out << unknownHead << text << "\n";
    return false;
}

std::int32_t KivComParserMem::evaluateNumber(Run& run, const char* text, std::uint32_t& value) {
    if (run.eval == nullptr) {
        KIV_LOG(2, "No access to KivEval");
        run.out << "No access to KivEval\n";
        return -2;
    }
    const std::int32_t result = run.eval->evaluate(text, &value);
    // Other error codes are folded into -1, which leaves -2 to mean that a message has already
    // been printed.
    return result == 0 || result == KivCommandEval::tooWide ? result : -1;
}

bool KivComParserMem::linear(Run& run, const CpuAddress& address, std::uint32_t& value) {
    const std::optional<std::uint32_t> converted = run.universe.getLinearAddress(address);
    if (!converted)
        return false;
    value = *converted;
    return true;
}

bool KivComParserMem::startAddress(Run& run, const KivCommandParams& params, CpuAddress& start) {
    const char* text = params.getString("from", 0);
    if (text == nullptr)
        text = params.getString("addr", 0);
    if (text != nullptr)
        return evaluateAddress(run, text, start, "ERROR: Unknown address ");
    // A remembered address is used without evaluation. The last resort, address 0, passes no
    // unknownHead, so a failure there prints no message of its own.
    if (getAddressVariable("DispAddr", &start) != 0)
        return true;
    return evaluateAddress(run, "0", start);
}

bool KivComParserMem::rangeOf(Run& run, const KivCommandParams& params, const CpuAddress& start,
                              Range& range) {
    range = {};
    if (const char* to = params.getString("to", 0)) {
        CpuAddress end;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (!evaluateAddress(run, to, end, "ERROR: Unknown address "))
            return false;
        // Both ends are compared as linear addresses. The end belongs to the range: 0x2000 TO
        // 0x200F gives 0x200F - 0x2000 + 1 = 16 units.
        if (!linear(run, end, last) || !linear(run, start, first)) {
            run.out << "ERROR: Unknown address " << to << "\n";
            return false;
        }
        if (last < first) {
            run.out << "ERROR: Incorrect range\n";
            return false;
        }
        // The whole 4 GB cannot be counted in 32 bits; it ends one unit short.
        range.length = last - first == 0xFFFFFFFFu ? 0xFFFFFFFFu : last - first + 1;
        range.given = true;
        return true;
    }
    if (const char* len = params.getString("len", 0)) {
        std::uint32_t value = 0;
        const std::int32_t result = evaluateNumber(run, len, value);
        if (result == -2)
            return false;
        // The signed test refuses zero and also lengths from 0x80000000 up, so L takes at most
        // 0x7FFFFFFF units. A number too wide for 32 bits has a nonzero result and ends here as
        // well.
        if (result != 0 || static_cast<std::int32_t>(value) <= 0) {
            run.out << "ERROR: Incorrect length " << len << "\n";
            return false;
        }
        range.length = value;
        range.given = true;
    }
    return true;
}

bool KivComParserMem::findSource(Run& run, const CpuAddress& address, std::uint32_t space, SourceUse use,
                                 Source& source) {
    KivGate<KivDataSrc>* gate = run.universe.getDataSrc(address, space);
    if (gate == nullptr) {
        KIV_LOG(2, "No address universe available");
        run.out << (use == SourceUse::assembly ? "ERROR: Cannot access memory\n"
                                               : "ERROR: Cannot access memory to display\n");
        return false;
    }
    source.key.emplace(*gate);
    if (!*source.key) {
        // A key that did not open is dropped, so that a Source with a key always has a data source
        // behind it.
        source.key.reset();
        KIV_LOG(2, "No dataSrc available");
        run.out << (use == SourceUse::listing ? "ERROR: Cannot access memory to disassembly\n"
                                              : "ERROR: Cannot access memory\n");
        return false;
    }
    const std::uint16_t mask = source->getAttrMask(0);
    std::uint32_t lowest = 0;
    std::uint32_t highest = 0xFFFFFFFFu;
    // A source that keeps no attributes serves every address.
    if (source->getAttrBounds(mask, mask, &lowest, &highest) == 0 && mask != 0) {
        // No bounds for a nonzero mask means that no address is served. The reversed pair 1 and 0
        // makes every test of first against the bounds fail.
        lowest = 1;
        highest = 0;
    }
    // The bounds belong to the command set, not to the Source: another findSource replaces them,
    // so a range must be checked against them before a different source is looked up.
    lowest_ = lowest;
    highest_ = highest;
    return true;
}

bool KivComParserMem::findSourceAt(Run& run, const CpuAddress& start, std::uint32_t space, SourceUse use,
                                   Source& source, std::uint32_t& first) {
    if (!findSource(run, start, space, use, source))
        return false;
    // The bounds are those that findSource has just stored, hence the order. Once this passes,
    // first <= highest_ holds, and callers can subtract the two without going below zero.
    if (!linear(run, start, first) || first < lowest_ || first > highest_) {
        run.out << "ERROR: Address out of range\n";
        return false;
    }
    return true;
}

std::int32_t KivComParserMem::displayCommand(Run& run, char layout, KivCommandParams& params,
                                             KivCommandInput* input) {
    CpuAddress start;
    Range range;
    if (!startAddress(run, params, start) || !rangeOf(run, params, start, range))
        return -1;
    const std::uint32_t space = defaultSpace(false);
    // A default space is made concrete here, so that the address that dump remembers names the
    // space that was displayed.
    if (start.space == CPU_SPACE_DEFAULT)
        start.space = static_cast<std::uint16_t>(space);
    Source source;
    std::uint32_t first = 0;
    if (!findSourceAt(run, start, space, SourceUse::display, source, first))
        return -1;
    std::uint32_t length = range.length;
    if (range.given) {
        // A range that the user typed is refused when it leaves the memory, whereas the default
        // length below is shortened to fit.
        const std::optional<std::uint32_t> end = rangeEnd(first, length);
        if (!end || *end > highest_) {
            run.out << "ERROR: Incorrect range\n";
            return -1;
        }
    } else {
        length = std::max<std::uint32_t>(1, typedItemLength(params.commandLine));
        const std::optional<std::uint32_t> end = rangeEnd(first, length);
        if (!end || *end > highest_)
            length = highest_ - first + 1;
    }
    // dump finds the data source again and takes its own key, so this one is given back first.
    source.key.reset();
    return dump(layout, start, length, input, &run.out);
}

std::int32_t KivComParserMem::dump(char layout, const CpuAddress& start, std::uint32_t length,
                                   KivCommandInput* input, std::ostream* out) {
    Call call(*this, out);
    if (!call.universe)
        return -1;
    std::ostream& stream = call.stream;
    CpuAddressUniverse* universe = call.universe.get();
    // No evaluator is needed, as the start and length arrive already resolved. dump does not
    // compare the range with the bounds; displayCommand has done that, and any other caller has
    // to.
    Run run{nullptr, *universe, stream};
    Source source;
    if (!findSource(run, start, defaultSpace(false), SourceUse::display, source))
        return -1;
    std::uint32_t first = 0;
    if (!linear(run, start, first)) {
        stream << "ERROR: Address out of range\n";
        return -1;
    }
    const std::uint32_t unit = std::max<std::uint32_t>(1, source->getElementSize());
    const Layout shape = displayLayout(layout, unit);
    // Rounded up, so that a tail shorter than an item is still shown: 3 units of 1 byte displayed
    // as words make (3 + 1) / 2 = 2 items.
    const std::uint64_t items = (std::uint64_t(length) * unit + shape.itemBytes - 1) / shape.itemBytes;
    // Stored before the first read, so the next display starts after the whole range even if this
    // one is broken off or fails. DB 0x2000 L 0x40 leaves 0x2040.
    remember(CpuAddress{first + length, CPU_ADDR_LINEAR, start.space});

    if (CpuAddressSpace* space = universe->getSpace(start.space); space && !space->getDescription().empty())
        stream << space->getDescription() << " memory\n";
    // The byte order is asked once, at the first address, and holds for the whole display.
    const bool bigEndian = shape.itemBytes > 1 && source->isBigEndian(first) == 1;
    // A row of characters of 4-byte units takes 256 bytes; the row is sized for what it holds.
    std::vector<std::uint8_t> row(std::size_t(shape.perRow) * std::max(shape.itemBytes, unit) + 8);
    std::uint32_t address = first;
    for (std::uint64_t shown = 0; shown < items;) {
        const std::uint32_t rowItems =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(shape.perRow, items - shown));
        const std::uint32_t rowUnits =
            std::max<std::uint32_t>(1, (rowItems * shape.itemBytes + unit - 1) / unit);
        // Clears what the previous row left, so that no old bytes can show up in this one.
        std::fill(row.begin(), row.end(), 0);
        if (source->readData(address, rowUnits, row.data(), shape.itemBytes) < 0) {
            stream << "ERROR: Cannot read memory\n";
            return -1;
        }
        // printItem expects the low byte first, so items of a big-endian memory are turned round
        // before they are printed.
        if (bigEndian)
            reverseItems(row.data(), std::size_t(rowItems) * shape.itemBytes, shape.itemBytes);
        std::string text;
        if (!universe->formatAddress(text, address, start))
            text = cpuAddressText("0x%08lX", static_cast<unsigned long>(address));
        // The escape sequences switch reverse video on and off around the address.
        stream << "\033[7m" << text << "\033[27m  ";
        for (std::uint32_t i = 0; i < rowItems; ++i)
            printItem(stream, layout, shape.itemBytes, row.data() + std::size_t(i) * shape.itemBytes);
        stream << "\n";
        shown += rowItems;
        address += rowUnits;
        // Tested after the row, so at least one row appears. A display that is broken off still
        // returns 1.
        if (input != nullptr && input->isBreak() != 0)
            break;
    }
    return 1;
}

// What one SET command writes: its values as one pattern of items and the memory it covers.
struct KivComParserMem::MemorySet {
    // The third letter of the tag: o, a or x for OR, AND and XOR, and the terminating zero for a
    // plain set.
    char operation = 0;
    const char* name = nullptr;
    std::int32_t count = 0;
    Source source;
    std::uint32_t first = 0;
    // Bytes per address. bytes, itemBytes and the pattern count bytes, while first and units count
    // addresses.
    std::uint32_t unit = 1;
    std::uint32_t itemBytes = 4;
    std::uint64_t bytes = 0;
    // The items one after another in the byte order of the memory, ready to be written.
    std::vector<std::uint8_t> pattern;
    std::uint32_t units = 0;
    std::uint32_t width = 0;
};

std::int32_t KivComParserMem::setCommand(Run& run, const char* tag, KivCommandParams& params) {
    MemorySet set;
    // For a two-letter tag such as "sb" this reads the terminating zero. executeCommand has made
    // sure that there are at least two letters.
    set.operation = tag[2];
    CpuAddress start;
    Range range;
    if (!startAddress(run, params, start) || !rangeOf(run, params, start, range))
        return -1;
    // Plain sets name their list values, the OR, AND and XOR forms have a single value.
    set.name = params.getCount("values") > 0 ? "values" : "value";
    set.count = params.getCount(set.name);
    if (set.count == 0) {
        run.out << "INTERNAL ERROR: List cannot be empty\n";
        return -1;
    }
    // A set remembers its start, not its end, and does so even if a later check fails; a DB
    // without an address then shows what was just written.
    remember(start);
    if (!findSourceAt(run, start, defaultSpace(false), SourceUse::display, set.source, set.first))
        return -1;
    set.unit = std::max<std::uint32_t>(1, set.source->getElementSize());
    // As in the display, an item must not be smaller than a unit: SB on a 2-byte memory writes
    // 2-byte items, and SB or SW on a 4-byte memory writes 4-byte items. SD keeps the default of
    // 4.
    if (tag[1] == 'b' && set.unit == 1)
        set.itemBytes = 1;
    else if (tag[1] == 'b' || tag[1] == 'w')
        set.itemBytes = set.unit > 2 ? 4 : 2;
    // setRange needs itemBytes, and setWithMemory needs the byte count and the finished pattern.
    // Nothing is written until both checks have passed, so a bad value leaves memory unchanged.
    if (!setRange(run, range, set) || !setPattern(run, params, set))
        return -1;
    if (const std::int32_t done = setWithMemory(run, set); done != 0)
        return done;
    return setRepeated(run, set);
}

bool KivComParserMem::setRange(Run& run, const Range& range, MemorySet& set) {
    set.bytes = std::uint64_t(set.unit) * range.length;
    if (range.given) {
        if (set.bytes % set.itemBytes != 0) {
            run.out << "ERROR: Incorrect range for data type (like odd for words)\n";
            return false;
        }
        // Fewer values than the range holds are repeated, but more are refused rather than cut
        // off.
        if (std::uint64_t(set.itemBytes) * set.count > set.bytes) {
            run.out << "ERROR: Too many values for this range\n";
            return false;
        }
        const std::optional<std::uint32_t> end = rangeEnd(set.first, set.bytes / set.unit);
        if (!end || *end > highest_) {
            run.out << "ERROR: Incorrect range\n";
            return false;
        }
    } else {
        // Without a range the values decide the size: three words make 6 bytes, which are 6
        // addresses in a byte memory and 3 in a 2-byte memory.
        set.bytes = std::uint64_t(set.itemBytes) * static_cast<std::uint32_t>(set.count);
        const std::optional<std::uint32_t> end =
            rangeEnd(set.first, std::max<std::uint64_t>(1, set.bytes / set.unit));
        if (!end || *end > highest_) {
            run.out << "ERROR: Incorrect range to set\n";
            return false;
        }
    }
    return true;
}

bool KivComParserMem::setPattern(Run& run, KivCommandParams& params, MemorySet& set) {
    const bool bigEndian = set.itemBytes > 1 && set.source->isBigEndian(set.first) == 1;
    for (std::int32_t i = 0; i < set.count; ++i) {
        const char* text = params.getString(set.name, i);
        std::uint32_t value = 0;
        const std::int32_t result = evaluateNumber(run, text, value);
        if (result == -2)
            return false;
        if (result != 0 && result != KivCommandEval::tooWide) {
            run.out << "unknown value " << text << "\n";
            return false;
        }
        // A value that does not fit its item is refused, not truncated: 0x100 fails for bytes but
        // is fine for words.
        if (result == KivCommandEval::tooWide || (set.itemBytes == 1 && value > 0xFF) ||
            (set.itemBytes == 2 && value > 0xFFFF)) {
            run.out << "value " << text << " out of range\n";
            return false;
        }
        std::uint8_t item[4];
        // Splits the value low byte first, whatever the host; a big-endian memory gets the item
        // reversed below.
        for (std::uint32_t b = 0; b < set.itemBytes; ++b)
            item[b] = static_cast<std::uint8_t>(value >> (8 * b));
        if (bigEndian)
            std::reverse(item, item + set.itemBytes);
        set.pattern.insert(set.pattern.end(), item, item + set.itemBytes);
    }
    return true;
}

// OR, AND and XOR take the memory's item into the pattern; a pattern of one repeated unit is filled in
// one call. 1 done, -1 failed (reported), 0 when the pattern is still to be written.
std::int32_t KivComParserMem::setWithMemory(Run& run, MemorySet& set) {
    set.units = static_cast<std::uint32_t>(set.bytes / set.unit);
    set.width = set.units > 4 && set.itemBytes < 4 ? 0 : set.itemBytes;
    const char operation = set.operation;
    std::vector<std::uint8_t>& pattern = set.pattern;
    if (operation == 'o' || operation == 'a' || operation == 'x') {
        // Four bytes are enough, because these forms accept neither a range nor a second value and
        // so cover a single item.
        std::uint8_t old[4] = {};
        if (set.source->readData(set.first, set.units, old, set.width) < 0) {
            run.out << "ERROR: Cannot read memory\n";
            return -1;
        }
        // Both sides are in memory order, so the bytes can be combined pairwise without regard to
        // endianness. The result is left in the pattern for setRepeated to write.
        for (std::uint32_t b = 0; b < set.itemBytes; ++b)
            pattern[b] = operation == 'o'   ? pattern[b] | old[b]
                         : operation == 'a' ? pattern[b] & old[b]
                                            : pattern[b] ^ old[b];
    } else {
        bool oneUnit = true;
        // Compares each later unit with the first. In a byte memory the word 0x1111 is two equal
        // bytes and can be filled, while 0x1234 has to be written as a pattern. A pattern of a
        // single unit passes at once.
        for (std::size_t at = set.unit; at < pattern.size() && oneUnit; at += set.unit)
            oneUnit = std::equal(pattern.begin(), pattern.begin() + set.unit, pattern.begin() + at);
        if (oneUnit) {
            if (set.source->fillData(set.first, set.units, pattern.data(), 1, set.width, 0) < 0) {
                run.out << "ERROR: Cannot write memory\n";
                return -1;
            }
            return 1;
        }
    }
    return 0;
}

// The pattern repeated into a block, written block by block over the range.
std::int32_t KivComParserMem::setRepeated(Run& run, const MemorySet& set) {
    const std::vector<std::uint8_t>& pattern = set.pattern;
    // The block holds whole patterns, so each new block starts in step with the last: a 6-byte
    // pattern fits 10240 / 6 = 1706 times. setCommand has refused an empty list, so the divisor is
    // not zero.
    std::size_t patterns = std::max(blockBytes, pattern.size()) / pattern.size();
    std::vector<std::uint8_t> block;
    try {
        try {
            block.reserve(patterns * pattern.size());
        } catch (const std::bad_alloc&) {
            // When the large block cannot be had, one pattern per write gives the same result with
            // more calls. Only if that fails too does the command give up.
            patterns = 1;
            block.reserve(pattern.size());
        }
    } catch (const std::bad_alloc&) {
        KIV_LOG(2, "No memory for values");
        run.out << "ERROR: No memory\n";
        return -1;
    }
    for (std::size_t i = 0; i < patterns; ++i)
        block.insert(block.end(), pattern.begin(), pattern.end());
    for (std::uint64_t done = 0; done < set.bytes;) {
        // The last write may stop inside a pattern. SW 0x2000 TO 0x200F = 0x1234 0 has 16 bytes
        // and a 4-byte pattern, and goes out as one chunk of 16.
        const std::uint64_t chunk = std::min<std::uint64_t>(block.size(), set.bytes - done);
        const std::uint32_t address = set.first + static_cast<std::uint32_t>(done / set.unit);
        if (set.source->writeData(address, static_cast<std::uint32_t>(chunk / set.unit), block.data(),
                                  set.width, 0, 0) < 0) {
            run.out << "ERROR: Cannot write memory\n";
            return -1;
        }
        done += chunk;
    }
    return 1;
}

std::int32_t KivComParserMem::setStringCommand(Run& run, KivCommandParams& params) {
    CpuAddress start;
    Range range;
    if (!startAddress(run, params, start) || !rangeOf(run, params, start, range))
        return -1;
    remember(start);
    Source source;
    std::uint32_t first = 0;
    if (!findSourceAt(run, start, defaultSpace(false), SourceUse::display, source, first))
        return -1;
    // With one byte per address, the string's length, the range and the addresses can be used
    // below without conversion.
    if (source->getElementSize() != 1) {
        run.out << "ERROR: Command is available for byte memories only.\n";
        return -1;
    }
    std::string pattern;
    // Several strings are joined without a separator, so "AB" "CD" is written as ABCD.
    for (std::int32_t i = 0; i < params.getCount("values"); ++i)
        pattern += params.getString("values", i);
    // Besides telling the user, this keeps the division by the pattern's size below from dividing
    // by zero.
    if (pattern.empty()) {
        run.out << "ERROR: String is expected after '='\n";
        return -1;
    }
    const bool terminated = params.getOption("NULL") != nullptr;
    std::uint64_t bytes = pattern.size() + (terminated ? 1 : 0);
    if (range.given) {
        // The range replaces the string's own length: a shorter string is repeated and a longer
        // one is cut, without the error that setRange gives for too many values.
        bytes = range.length;
        const std::optional<std::uint32_t> end = rangeEnd(first, bytes);
        if (!end || *end > highest_) {
            run.out << "ERROR: Incorrect range\n";
            return -1;
        }
    } else {
        const std::optional<std::uint32_t> end = rangeEnd(first, bytes);
        if (!end || *end > highest_) {
            run.out << "ERROR: Incorrect range to set\n";
            return -1;
        }
    }
    const std::size_t patterns = std::max(blockBytes, pattern.size()) / pattern.size();
    std::string block;
    for (std::size_t i = 0; i < patterns; ++i)
        block += pattern;
    const std::uint32_t width = bytes <= 4 ? 1 : 0;
    for (std::uint64_t done = 0; done < bytes;) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done));
        // A copy is taken so that the closing zero does not get into the block that is repeated.
        std::string bytesOut = block.substr(0, chunk);
        // The zero replaces the last byte of the whole area. "AB" with /NULL and no range covers 3
        // bytes, A B A from the block, and becomes A B 0; with L 8 it is ABABABA and a zero.
        if (terminated && done + chunk == bytes)
            bytesOut.back() = 0;
        if (source->writeData(first + static_cast<std::uint32_t>(done), static_cast<std::uint32_t>(chunk),
                              bytesOut.data(), width, 0, 0) < 0) {
            run.out << "ERROR: Cannot write memory\n";
            return -1;
        }
        done += chunk;
    }
    return 1;
}
