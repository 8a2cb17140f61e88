/*
 * Shows and changes the attribute word that each address of a memory carries. A command line
 * arrives as a tag with parameters, and executeCommand turns these into a Line, walks the memory
 * indexes, and describes each usable memory to its helpers as a Memory: attribute masks, address
 * bounds and data source. Changes run through map, which settles the range, gathers bits from the
 * words and completes them before a single changeAttr call. Listings walk runs of equal attributes
 * instead. The mask table is filled from the data source for each memory, so a zero mask marks an
 * attribute that memory does not offer.
 */
#include "KivCommand/KivComParserMapper.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <strings.h>
#include <vector>

#include "KivDataSrc/CpuAddressSpace.h"
#include "core/KivframeDebug.h"

namespace {

// The text before the colon is the tag executeCommand compares, and the $ names are the keys it
// reads from the parameters. Several forms share one tag. A new tag without a branch of its own
// would fall through to the display code. The null pointer ends the table.
const char* const mapperCommands[] = {
    "mapa: MAP                 ALL $dest[string*1-20]",
    "mapa: MAP $memory(string) ALL $dest[string*1-20] !map all memory (default or specified)",
    "map:  MAP                 $from(value) L  $len(value) $dest[string*1-20]",
    "map:  MAP $memory(string) $from(value) L  $len(value) $dest[string*1-20]",
    "map:  MAP                 $from(value) TO $to(value) $dest[string*1-20]",
    "map:  MAP $memory(string) $from(value) TO $to(value) $dest[string*1-20]",
    "map:  MAP                 $from(value) $to(value) $dest[string*1-20]",
    "map:  MAP $memory(string) $from(value) $to(value) $dest[string*1-20] !map memory range (default or "
    "specified)",
    "mapc: MAP                 CLEAR",
    "mapc: MAP $memory(string) CLEAR ! clear memory mapping",
    "mapd: MAP $memory(string) /ALL(string) !display memory mapping (/ALL - all ranges)",
    "mapd: MAP                 /ALL(string) !display for all memories (/ALL - all ranges)",
    "!memattr: MEMATTR !display all memory attributes",
    nullptr,
};

constexpr std::int32_t memoryCount = 25;
// These two bits form a number from 0 to 3 once shifted right by 8, so 0x200 gives 2, the 16
// entry. They lie outside the ten attribute masks and must be added to a change or run mask
// separately.
constexpr std::uint16_t widthBits = 0x300;

// Attribute indexes.
enum : std::size_t {
    exists = 0,
    // rdOnly and wrOnly act as access bits: both set means read-write, one alone means restricted
    // to that access, and neither is listed as None.
    rdOnly = 1,
    wrOnly = 2,
    user = 3,
    kiv = 4,
    volatileBit = 5,
    device = 6,
    oneElem = 7,
    bigEndian = 8,
    littleEndian = 9,
};

// Both tables are indexed by the attribute indexes above, so their order must follow the enum.
// These words are typed and listed by MAP; the second table serves the raw attribute listing.
const char* const keywords[] = {"",         "RdOnly", "WrOnly",  "User",      "Kiv",
                                "Volatile", "Device", "OneElem", "BigEndian", "LittleEndian"};
const char* const attributeNames[] = {"EXISTS", "READ", "WRITE",   "USER",      "ICE",
                                      "DIRTY",  "IO",   "ONEELEM", "BIGENDIAN", "LITTLEENDIAN"};

// A word names the keyword whole, or by its first letter alone.
bool names(const std::string& word, const char* keyword) {
    if (strcasecmp(word.c_str(), keyword) == 0)
        return true;
    // The single letter is raised to upper case, so a keyword must start with a capital to be
    // reachable this way. The keywords, None and Clear all differ in their first letter, so one
    // letter fits one word.
    return word.size() == 1 && std::toupper(static_cast<unsigned char>(word[0])) == keyword[0];
}

// The format must hold exactly one conversion for an unsigned 32-bit value; text beyond 31
// characters is cut.
std::string hexAddress(const char* format, std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The words that describe a run's attributes in a map listing, each after a blank.
std::string runWords(const std::array<std::uint16_t, 10>& bit, std::uint16_t attr) {
    const auto has = [&](std::size_t k) { return bit[k] != 0 && (attr & bit[k]) != 0; };
    std::string words;
    if (has(kiv))
        words += " Kiv";
    if (has(user))
        words += " User";
    // A run without access ends here, so neither its width nor its other attributes are shown.
    if (!has(rdOnly) && !has(wrOnly))
        return words + " None";
    static const char* const widths[] = {"", "  8", " 16", " 32"};
    words += widths[(attr & widthBits) >> 8];
    if (has(rdOnly) && !has(wrOnly))
        words += " RdOnly";
    if (has(wrOnly) && !has(rdOnly))
        words += " WrOnly";
    for (std::size_t k : {volatileBit, device, oneElem, bigEndian, littleEndian})
        if (has(k))
            words += std::string(" ") + keywords[k];
    return words;
}

// Calls visit(attribute, first, last) for each run of addresses whose attributes agree under the mask,
// from lowest to highest. A failed read only shortens the walk; a run that reaches the last address
// ends it.
template <class Visit>
void forEachRun(KivDataSrc& source, std::uint32_t lowest, std::uint32_t highest, std::uint16_t mask,
                Visit visit) {
    std::uint32_t address = lowest;
    while (address <= highest) {
        std::uint16_t attr = 0;
        if (source.getAttr(address, 1, &attr) == 0) {
            KIV_LOG(2, "readAttr failed");
            return;
        }
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // Only bits under the mask decide where the run ends, while visit receives the full word
        // read at its first queried address. Bits outside the mask may therefore differ within the
        // run.
        if (source.findAttrRange(address, mask, attr & mask, &first, &last) == 0) {
            KIV_LOG(2, "getAttrRun failed");
            return;
        }
        visit(attr, first, last);
        // Adding one to the highest 32-bit address would wrap to 0 and start the walk again. The
        // step below also relies on last not lying before address.
        if (last == 0xFFFFFFFFu)
            return;
        address = last + 1;
    }
}

} // namespace

KivComParserMapper::KivComParserMapper(std::string_view name) : KivComParser(name) {
    addCommands(mapperCommands);
    setTitle("Mapper control");
}

KivComParserMapper::~KivComParserMapper() {
    // Virtual calls made at this point still reach this class's overrides; from the base
    // destructor they no longer would.
    shutdown();
}

std::int32_t KivComParserMapper::executeCommand(const char* tag, KivCommandParams& params, KivCommandInput*,
                                                std::ostream* out) {
    // A stream without a buffer discards what is written, so the code below can print without
    // testing for a missing output.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    // An empty evaluator key is not an error here, since listings need no expressions; the address
    // universe below is required by every command.
    KivKey<KivCommandEval> eval(evalGate);
    const char* memoryName = params.getString("memory", 0);
    KivKey<CpuAddressUniverse> universe(addrUnivGate);
    if (!universe) {
        stream << "ERROR: No access to address universe\n";
        return -1;
    }
    const std::string command = tag != nullptr ? tag : "";
    // The three texts are borrowed from params, and null marks a part the line did not give. The
    // words are copied because the first may have to be removed.
    Line line{params.getString("from", 0), params.getString("to", 0), params.getString("len", 0), {}};
    for (std::int32_t i = 0; i < params.getCount("dest"); ++i)
        line.words.emplace_back(params.getString("dest", i));

    // MAP Data 0 100 RdOnly matches the form without a memory; its first word still names the memory,
    // the start and end move one place on, and the attribute words begin at the second word.
    if (memoryName == nullptr && line.from != nullptr) {
        for (std::int32_t i = 0; i < memoryCount && memoryName == nullptr; ++i) {
            const CpuAddressSpace* space = universe->getSpace(i);
            if (space != nullptr && strcasecmp(space->getDescription().c_str(), line.from) == 0)
                memoryName = line.from;
        }
        if (memoryName != nullptr && !line.words.empty()) {
            // For MAP Data 0 100 RdOnly the parser gives from "Data", to "0" and the words "100"
            // and "RdOnly"; this makes it from "0", to "100" and the word "RdOnly". The new end is
            // taken from params, not from line.words, because that element is erased next.
            if (line.words.size() >= 2) {
                line.from = line.to;
                line.to = params.getString("dest", 0);
            }
            line.words.erase(line.words.begin());
        }
    }

    bool found = false;
    bool emptyNameShown = false;
    for (std::int32_t i = 0; i < memoryCount; ++i) {
        const CpuAddressSpace* space = universe->getSpace(i);
        if (space == nullptr)
            continue;
        const std::string& name = space->getDescription();
        // Without a memory name, map and mapa touch only indexes 0 and 5, while mapc and the
        // listings consider every index.
        if (memoryName != nullptr) {
            if (strcasecmp(name.c_str(), memoryName) != 0)
                continue;
        } else if ((command == "map" || command == "mapa") && i != 0 && i != 5) {
            continue;
        }
        KivGate<KivDataSrc>* gate = universe->getDataSrc(CpuAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT},
                                                         static_cast<std::uint32_t>(i));
        if (gate == nullptr)
            continue;
        KivKey<KivDataSrc> source(*gate);
        if (!source) {
            stream << "No access to memory\n";
            return -1;
        }
        // Memory refers to the data source held by the key above, so it must not be kept beyond
        // this pass of the loop.
        Memory memory{i, name, *source, {}, 0, 0};
        for (std::size_t bit = 0; bit < memory.bits.size(); ++bit)
            memory.bits[bit] = source->getAttrMask(static_cast<std::int32_t>(bit));
        // The bounds are the lowest and highest addresses that carry the exists bit. A memory
        // without such addresses is skipped and does not count as found.
        if (source->getAttrBounds(memory.bits[exists], memory.bits[exists], &memory.lowest,
                                  &memory.highest) == 0)
            continue;
        found = true;
        if (command == "memattr") {
            listAttributes(memory, stream);
            return 1;
        }
        // The loop goes on after a change, so another memory with the same name is mapped too,
        // whereas a named display stops at its first match. A refusal ends the command, and
        // memories changed before it keep their new attributes.
        if (command == "map" || command == "mapa" || command == "mapc") {
            if (map(memory, command, line, eval.get(), *universe, stream) < 0)
                return -1;
            continue;
        }
        if (!name.empty()) {
            // Memories whose name starts with an underscore are listed only when asked for by
            // name.
            if (memoryName == nullptr && name[0] == '_')
                continue;
            stream << name << " memory\n";
        } else {
            // Only the first nameless memory is displayed; it has no heading to tell it from
            // another.
            if (emptyNameShown)
                continue;
            emptyNameShown = true;
        }
        display(memory, params.getOption("ALL") != nullptr, stream, *universe);
        if (memoryName != nullptr)
            return 1;
    }
    if (!found)
        stream << "ERROR: Wrong memory '" << (memoryName != nullptr ? memoryName : "") << "' specified\n";
    return 1;
}

std::int32_t KivComParserMapper::map(const Memory& memory, const std::string& tag, const Line& line,
                                     KivCommandEval* eval, CpuAddressUniverse& universe, std::ostream& out) {
    // The whole memory is the default range, which is what the ALL and CLEAR forms use, as they
    // carry no addresses.
    std::uint32_t first = memory.lowest;
    std::uint32_t last = memory.highest;
    if (!mapRange(memory, line, eval, universe, out, first, last))
        return -1;
    MapChange change;
    // These bits are written by every change, so an attribute left unnamed is switched off:
    // mapping a Volatile range as User alone removes Volatile.
    change.mask = memory.bits[exists] | memory.bits[volatileBit] | memory.bits[device] | memory.bits[oneElem];
    std::vector<std::string> words = line.words;
    // MAP CLEAR brings no words, so Clear is supplied. It goes into a copy, and completeMapChange
    // still sees the line's own words.
    if (words.empty())
        words.emplace_back("Clear");
    // The order matters: completeMapChange works on the bits and width that readMapWords has
    // gathered. Nothing is written to the memory until both have succeeded.
    if (!readMapWords(memory, words, out, change) || !completeMapChange(memory, tag, line, out, change))
        return -1;
    if (memory.source.changeAttr(first, last, change.mask, change.value) == 0) {
        out << "Cannot map memory\n";
        return -1;
    }
    return 1;
}

bool KivComParserMapper::mapRange(const Memory& memory, const Line& line, KivCommandEval* eval,
                                  CpuAddressUniverse& universe, std::ostream& out, std::uint32_t& first,
                                  std::uint32_t& last) {
    if (eval != nullptr) {
        const auto address = [&](const char* text, std::uint32_t& value) {
            CpuAddress parsed;
            if (eval->evaluateAddr(text, &parsed) != 0)
                return false;
            // The memory chosen by the command replaces whatever space the expression produced, so
            // the linear address belongs to the memory being mapped.
            parsed.space = static_cast<std::uint16_t>(memory.index);
            const std::optional<std::uint32_t> linear = universe.getLinearAddress(parsed);
            if (!linear)
                return false;
            value = *linear;
            return true;
        };
        if (line.from != nullptr && !address(line.from, first)) {
            out << "ERROR: Unknown address " << line.from << "\n";
            return false;
        }
        if (line.to != nullptr && !address(line.to, last)) {
            out << "ERROR: Unknown address " << line.to << "\n";
            return false;
        }
        // The length counts from the start, so it is read after the start has been evaluated.
        if (line.len != nullptr) {
            std::uint32_t length = 0;
            if (eval->evaluate(line.len, &length) != 0) {
                out << "ERROR: wrong length " << line.len << "\n";
                return false;
            }
            // No units, or more than the space holds after the start, is no range (it would wrap).
            if (length == 0 || std::uint64_t{first} + length - 1 > 0xFFFFFFFFu) {
                out << "ERROR: wrong address range specified\n";
                return false;
            }
            // A start of 0x100 with length 0x10 ends at 0x10F. A start of 0xFFFFFFF0 with the same
            // length ends exactly at 0xFFFFFFFF and passes, while 0x11 units are refused by the
            // 64-bit test above.
            last = first + length - 1;
        }
    }
    // Only the two ends are compared with the bounds; addresses in between that do not exist are
    // not looked for here.
    if (first < memory.lowest || last > memory.highest || first > last) {
        out << "ERROR: wrong address range specified\n";
        return false;
    }
    return true;
}

bool KivComParserMapper::readMapWords(const Memory& memory, const std::vector<std::string>& words,
                                      std::ostream& out, MapChange& change) {
    // The access widths and the bits of the attribute word that hold them.
    static const struct {
        const char* word;
        std::uint16_t bits;
    } widths[] = {{"0", 0}, {"8", 0x100}, {"16", 0x200}, {"32", 0x300}};
    const auto& bit = memory.bits;
    // Clear needs an owner bit to start from: Kiv where the memory offers it, otherwise User.
    const std::uint16_t userOrKiv = bit[kiv] != 0 ? bit[kiv] : bit[user];
    for (const std::string& word : words) {
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            // A width of 0 also counts as given, because the optional is tested rather than its
            // value; "0 16" is refused.
            if (change.width) {
                out << "ERROR: Access size was already specified.\n";
                return false;
            }
            // The text must match exactly, so "16" gives 0x200, while "016" or "64" leaves the
            // width unset and is refused below.
            for (const auto& width : widths)
                if (word == width.word)
                    change.width = width.bits;
            if (!change.width) {
                out << "ERROR: Wrong access size specified.\n";
                return false;
            }
            continue;
        }
        std::uint16_t bits = 0;
        // None puts the access bits in the mask but not in the value, which clears them. The User
        // bit is cleared as well only where the memory has no Kiv bit.
        if (names(word, "None")) {
            bits = bit[exists];
            change.mask |= bit[rdOnly] | bit[wrOnly];
            if (bit[kiv] == 0)
                change.mask |= bit[user];
        } else if (names(word, "Clear")) {
            // This is only the starting point of Clear: completeMapChange adds both access bits,
            // then takes away the serviced bits for mapc and for mapa ending in "clear".
            bits = bit[exists] | userOrKiv;
        } else {
            // The search starts after exists, so that attribute cannot be requested by a word. A
            // known keyword the memory does not offer yields 0 and is refused below just like an
            // unknown word.
            for (std::size_t k = rdOnly; k <= littleEndian; ++k)
                if (names(word, keywords[k])) {
                    bits = bit[k];
                    break;
                }
        }
        if (bits == 0) {
            out << "Invalid parameter [allowed values: None,Clear";
            if (bit[user] != 0)
                out << ",User";
            if (bit[kiv] != 0)
                out << ",Kiv";
            out << ",[8|16|32]";
            for (std::size_t k : {rdOnly, wrOnly, volatileBit, device, oneElem, bigEndian, littleEndian})
                if (bit[k] != 0)
                    out << "," << keywords[k];
            out << "]\n";
            return false;
        }
        change.value |= bits;
    }
    return true;
}

bool KivComParserMapper::completeMapChange(const Memory& memory, const std::string& tag, const Line& line,
                                           std::ostream& out, MapChange& change) {
    const auto& bit = memory.bits;
    std::uint16_t& value = change.value;
    std::uint16_t& mask = change.mask;
    const auto holds = [&](std::size_t k) { return bit[k] != 0 && (value & bit[k]) != 0; };
    if (holds(user) || holds(kiv)) {
        if (holds(user) && holds(kiv)) {
            out << "ERROR: Wrong combination of attributes\n";
            return false;
        }
        // Writing both owner bits makes the change exclusive: naming User clears Kiv, and the
        // reverse.
        mask |= bit[user] | bit[kiv];
        // A user or emulator range is read-write unless restricted.
        if (!holds(rdOnly) && !holds(wrOnly))
            value |= bit[rdOnly] | bit[wrOnly];
        if (holds(bigEndian) && holds(littleEndian)) {
            out << "ERROR: Either BigEndian or LittleEndian can be specified.\n";
            return false;
        }
        // When no byte order is named, both bits are written as zero, so a new mapping does not
        // inherit the old range's order.
        if (!holds(bigEndian) && !holds(littleEndian))
            mask |= bit[bigEndian] | bit[littleEndian];
        // A User or Kiv mapping without a width writes width 0; otherwise the range would keep the
        // width it had before.
        if (!change.width)
            change.width = 0;
    }
    // Writing both access bits lets RdOnly alone also remove write access. For "User 16", the
    // block above has set both bits, so the result is exists, User, read and write plus 0x200.
    if (holds(rdOnly) || holds(wrOnly))
        mask |= bit[rdOnly] | bit[wrOnly];
    if (holds(bigEndian) || holds(littleEndian))
        mask |= bit[bigEndian] | bit[littleEndian];
    value |= bit[exists];
    if (tag == "mapc" ||
        (tag == "mapa" && !line.words.empty() && strcasecmp(line.words.back().c_str(), "clear") == 0))
        value &= static_cast<std::uint16_t>(~memory.source.getServicedMapping());
    // This test must come before the width joins the value, or a word with a width could never
    // equal the bare exists bit. "None 16" therefore ends in the error below, while "None 0"
    // passes.
    if (value == bit[exists]) {
        // Unmapping leaves no width: only the standard one may be named.
        mask |= widthBits;
        if (change.width.value_or(0) != 0) {
            out << "ERROR: Wrong combination of attributes\n";
            return false;
        }
    } else if (change.width) {
        // When no width was given and none was filled in above, its bits stay out of the mask and
        // the range keeps its width.
        value |= *change.width;
        mask |= widthBits;
    }
    return true;
}

void KivComParserMapper::display(const Memory& memory, bool all, std::ostream& out,
                                 CpuAddressUniverse& universe) {
    const auto& bit = memory.bits;
    // The mask covers exactly what a listing line can show, so runs do not split on bits the
    // reader would not see.
    std::uint16_t runMask = widthBits;
    for (const std::uint16_t b : bit)
        runMask |= b;
    int digits = 1;
    // For a highest address of 0xFFFF the shifts leave 0xFFF, 0xFF, 0xF and 0, giving 4 digits and
    // the format "0x%04X". Stopping at 8 avoids a shift by 32, which is undefined for a 32-bit
    // value.
    while (digits < 8 && (memory.highest >> (4 * digits)) != 0)
        ++digits;
    char format[16];
    std::snprintf(format, sizeof format, "0x%%0%dX", digits);
    const auto text = [&](std::uint32_t address) {
        std::string formatted;
        // Code addresses use the universe's own notation when it can format them; otherwise, and
        // for other memories, the padded hexadecimal form is used.
        if (memory.index == CPU_SPACE_CODE &&
            universe.formatAddress(formatted, address, CpuAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_CODE}))
            return formatted;
        return hexAddress(format, address);
    };
    forEachRun(memory.source, memory.lowest, memory.highest, runMask,
               [&](std::uint16_t attr, std::uint32_t start, std::uint32_t end) {
                   // Ranges that do not exist are never shown, unmapped ones only with /ALL.
                   if ((attr & bit[exists]) != 0 && (all || attr != bit[exists]))
                       out << "  " << text(start) << " to " << text(end) << runWords(bit, attr) << "\n";
               });
}

void KivComParserMapper::listAttributes(const Memory& memory, std::ostream& out) {
    // The full mask splits runs on every bit, including those without a name in the table, and
    // unlike display nothing is filtered out.
    forEachRun(memory.source, memory.lowest, memory.highest, 0xFFFF,
               [&](std::uint16_t attr, std::uint32_t first, std::uint32_t last) {
                   char head[64];
                   std::snprintf(head, sizeof head, "\t0x%08X-0x%08X ATTR = 0x%04x", first, last, attr);
                   out << head;
                   // An attribute that is not set leaves seven blanks, the width of the first name
                   // with its leading blank, instead of being dropped.
                   for (std::size_t k = 0; k < memory.bits.size(); ++k)
                       out << ((attr & memory.bits[k]) != 0 && memory.bits[k] != 0
                                   ? std::string(" ") + attributeNames[k]
                                   : std::string(7, ' '));
                   out << "\n";
               });
}
