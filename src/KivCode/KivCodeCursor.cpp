/*
 * Keeps a reading position in a code listing and produces the rows as text with colour codes. In
 * ModeSource the position is a line of the source file; in ModeDisassembly and ModeMixed it is the
 * disassembler's address plus subLine, which picks the source, label or instruction row of that
 * address. setMode, move, gotoAddress and gotoLine change the position and begin with symbolCheck,
 * which the reading calls leave out. getLineText builds a row, with addressText and opcodeColumn
 * for the front part of an instruction.
 */
#include "KivCode/KivCodeCursor.h"

#include <cstdio>
#include <cstring>

#include "KivCode/KivCode.h"

namespace {

constexpr const char* noSource = "Cannot access source";
constexpr const char* noSymbols = "Cannot access source - load code/symbols";
constexpr const char* unknownLine = "     ----- UNKNOWN_LINE --------";
constexpr const char* unknownLabel = "UNKNOWN_LABEL:";
constexpr const char* noAddressUniverse = "????:????";

std::string format(const char* pattern, int a, int b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string fileLineText(std::uint32_t file, std::uint32_t number) {
    return format("         FILE %d LINE %d", static_cast<int>(file), static_cast<int>(number));
}

} // namespace

std::uint32_t lastChange(KivDataSrc& source) {
    // The greater of the data and attribute marks, so a newer change of either one shows in the
    // cursor's age.
    return std::max(source.getDataKivAsk(0, 0), source.getAttrKivAsk(0, 0));
}

// Answers 0 when the mode is set, -1 for ModeNone and 1, and -3 without an address universe or, on
// the way from the disassembler to ModeSource, without a source line for the current address; the
// old mode then stays.
int KivCodeCursor::setMode(int m) {
    symbolCheck();
    if (m == ModeNone || m == 1)
        return -1;
    if (m == mode)
        return 0;
    if (!KivKey<CpuAddressUniverse>{servers.addrUniv})
        return -3;
    if (mode == ModeNone || mode == ModeSource) {
        CpuAddress start = emptyAddress;
        // The address of the line is asked before the source is closed, since the disassembler is
        // moved to it afterwards.
        if (mode == ModeSource)
            sourceLineAddress(start);
        source.close();
        if (mode == ModeSource) {
            disas->rebind();
            disas->gotoAddress(start);
        }
        mode = m;
    } else if (m != ModeSource) {
        mode = m;
    } else {
        if (lineFind(disas->getAddress(), -1) != 0)
            return -3;
        disas->rebind();
        mode = m;
    }
    subLine = mode == ModeDisassembly ? LabelLine : SourceLine;
    return 0;
}

// The order of the tests lets a position fall through: a SourceLine without a line record becomes
// LabelLine and, with no label either, InstructionLine.
void KivCodeCursor::normalise() {
    if (subLine == SourceLine && (mode == ModeDisassembly || !disas->hasLine()))
        subLine = LabelLine;
    if (subLine == LabelLine && !disas->hasLabel())
        subLine = InstructionLine;
}

// remaining counts rows, and an address can have up to three of them, so the search may reach
// further than needed. move reports how far it got, and -back returns to the start: a back of -7
// is undone by move(7).
bool KivCodeCursor::stepCacheBack(bool& prefetched, int remaining) {
    // Loading the lines above in one search before the single steps saves a search per line.
    if (!prefetched && remaining > 1) {
        const int back = disas->move(-remaining);
        disas->move(-back);
    }
    prefetched = true;
    if (disas->move(-1) != -1)
        return false;
    subLine = InstructionLine;
    return true;
}

int KivCodeCursor::move(int n) {
    symbolCheck();
    if (mode == ModeSource) {
        const int count = source.getLineCount();
        if (count <= 0)
            return 0;
        const int target = std::clamp(line + n, 0, count - 1);
        const int moved = target - line;
        line = target;
        return moved;
    }
    if (mode == ModeNone || n == 0)
        return 0;
    normalise();
    int moved = 0;
    if (n > 0) {
        // The rows of one address run source, label, instruction, and moving on from the
        // instruction goes to the next address. The count stays short of n when the disassembler
        // cannot move on.
        while (moved < n) {
            if (subLine == LabelLine) {
                subLine = InstructionLine;
            } else {
                if (subLine == InstructionLine) {
                    if (disas->move(1) != 1)
                        break;
                }
                if (subLine == InstructionLine && mode == ModeMixed && disas->hasLine())
                    subLine = SourceLine;
                else
                    subLine = disas->hasLabel() ? LabelLine : InstructionLine;
            }
            ++moved;
        }
        return moved;
    }
    bool prefetched = n == -1;
    while (moved < -n) {
        // The way back passes the same lines as the way forward: an instruction without a label has
        // its source line directly above it.
        if (subLine == InstructionLine && disas->hasLabel())
            subLine = LabelLine;
        else if (subLine != SourceLine && mode == ModeMixed && disas->hasLine())
            subLine = SourceLine;
        else if (!stepCacheBack(prefetched, -n - moved))
            break;
        ++moved;
    }
    return -moved;
}

int KivCodeCursor::gotoAddress(const CpuAddress& address) {
    symbolCheck();
    if (mode == ModeNone)
        return -1;
    subLine = mode == ModeDisassembly ? LabelLine : SourceLine;
    if (mode == ModeSource) {
        if (lineFind(address, -1) == 0)
            return 0;
        // Without a source line for the address the cursor falls back to ModeMixed and still
        // answers 0, so a caller must look at mode afterwards.
        source.close();
        mode = ModeMixed;
    }
    disas->gotoAddress(address);
    file = -1;
    return 0;
}

int KivCodeCursor::gotoLine(std::uint32_t n) {
    symbolCheck();
    if (mode == ModeSource) {
        const int count = source.getLineCount();
        // n counts from 1 and line from 0: 120 in a file of 100 lines gives 99, and 0 gives 0. The
        // cap keeps a large n from turning negative in the cast, and max keeps the bounds of clamp
        // in order for an empty file.
        line = std::clamp(static_cast<int>(std::min<std::uint32_t>(n, 0x7FFFFFFF)) - 1, 0,
                          std::max(count - 1, 0));
    } else if (mode != ModeNone) {
        disas->gotoAddress({n, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT});
    }
    return 0;
}

int KivCodeCursor::getLineKind() {
    if (mode == ModeNone)
        return LineNone;
    if (mode == ModeSource)
        return LineSource;
    normalise();
    if (subLine == SourceLine)
        return LineSource;
    if (subLine == LabelLine)
        return LineLabel;
    const char* text = disas->getText();
    if (text == nullptr || *text == '\0' || *text == ';' || *text == '?')
        return LineNoCode;
    return LineInstruction;
}

// The result points into textBuffer or lineBuffer or at a constant, so it must be used or copied
// before the next call rebuilds the buffer. Colours travel in the text as pairs of colourCode and
// a colour.
const char* KivCodeCursor::getLineText() {
    if (mode == ModeNone)
        return "";
    KivKey<KivSymBase> symbols{servers.symServer};
    if (mode == ModeSource) {
        std::string text;
        std::vector<std::uint8_t> classes;
        if (source.getLineText(line, text, &classes)) {
            textBuffer = format("%4d: ", line + 1);
            std::uint8_t previous = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                std::uint8_t cls = i < classes.size() ? classes[i] : 0;
                // Only classes 1 to 6 have colours; the window must never see a code outside its table.
                if (cls > 6)
                    cls = 0;
                // A colour pair is written where the class changes, not for every character:
                // classes 0 0 2 2 put one pair before the third character. Characters beyond the
                // end of the class list have class 0.
                if (cls != previous) {
                    textBuffer += colourCode;
                    textBuffer += static_cast<char>(cls == 0 ? ColourDefault : ColourSyntaxBase + cls);
                    previous = cls;
                }
                textBuffer += text[i];
            }
            return textBuffer.c_str();
        }
        KivKey<KivSymSourceServer> sources{servers.srcServer};
        if (!sources)
            return noSource;
        if (sources->getFileCount() <= 0)
            return noSymbols;
        CpuAddress unused;
        if (!sourceLineAddress(unused))
            return noSource;
        textBuffer = fileLineText(static_cast<std::uint32_t>(file), static_cast<std::uint32_t>(line + 1));
        return textBuffer.c_str();
    }
    normalise();
    if (subLine == SourceLine) {
        std::uint32_t record[kivdb::line::COLUMNS] = {};
        if (disas->getLineRecord(record) < 0)
            return unknownLine;
        const std::uint32_t recordFile = record[kivdb::line::source];
        const std::uint32_t number = record[kivdb::line::number];
        // The plainest text is set first and replaced by the source line or, when that cannot be
        // read, by the recorded name, as in {"main.asm"}@12:. The record's number counts from 1,
        // the source server's lines from 0.
        lineBuffer = fileLineText(recordFile, number);
        std::string text;
        KivKey<KivSymSourceServer> sources{servers.srcServer};
        if (sources &&
            sources->getLineText(static_cast<int>(recordFile), static_cast<int>(number) - 1, text, nullptr)) {
            lineBuffer = format("%4d: ", static_cast<int>(number)) + text;
        } else if (sources) {
            if (auto name = recordedSourceName(symbols.get(), static_cast<int>(recordFile)))
                lineBuffer = "{\"" + *name + "\"}@" + std::to_string(number) + ":";
        }
        return lineBuffer.c_str();
    }
    if (subLine == LabelLine) {
        std::uint32_t record[kivdb::symb::COLUMNS] = {};
        const char* name = nullptr;
        if (symbols && disas->getLabelRecord(record) >= 0)
            name = symbols->getName(record[kivdb::symb::name]);
        if (name == nullptr)
            return unknownLabel;
        lineBuffer = std::string(name) + ":";
        return lineBuffer.c_str();
    }
    const CpuAddress address = disas->getAddress();
    const std::optional<std::uint32_t> linear = linearOf(address);
    lineBuffer.assign({colourCode, static_cast<char>(ColourAddress)});
    lineBuffer += (linear ? addressText(address, *linear) : std::string(noAddressUniverse)) + " ";
    lineBuffer += colourCode;
    lineBuffer += static_cast<char>(ColourOpcode);
    lineBuffer += opcodeColumn(linear.value_or(address.value));
    lineBuffer += colourCode;
    lineBuffer += static_cast<char>(ColourDefault);
    lineBuffer += ' ';
    // The disassembler marks labels in its text with the opcode code; in a listing line they are labels.
    for (const char* c = disas->getText(); c != nullptr && *c != '\0'; ++c)
        lineBuffer += static_cast<std::uint8_t>(*c) == ColourOpcode ? static_cast<char>(ColourLabel) : *c;
    return lineBuffer.c_str();
}

// Picks the address by which linear is to be shown: the given one when it is segmented, else that
// of a symbol or the reference, whichever fits better. With neither, or when the chosen one is
// linear, a segmented address is computed.
std::string KivCodeCursor::addressText(const CpuAddress& address, std::uint32_t linear) {
    KivKey<CpuAddressUniverse> universe{servers.addrUniv};
    if (!universe)
        return noAddressUniverse;
    std::optional<CpuAddress> chosen;
    if (address.type == CPU_ADDR_SEGMENTED) {
        chosen = address;
    } else {
        std::optional<std::uint32_t> symbolLinear;
        if (KivKey<KivSymBase> symbols{servers.symServer}) {
            KivDbTable* table = symbols->getTable(kivdb::SYMB);
            const int found = table->find(kivdb::symb::address, linear, 5);
            std::uint32_t record[kivdb::symb::COLUMNS] = {};
            if (found >= 0 && table->get(found, record) >= 0 && record[kivdb::symb::block] == 0xFFFFFFFFu) {
                const std::uint32_t typeSpace = record[kivdb::symb::cpuTypeSpace];
                // The type stands in the low 16 bits and the space in the high 16: 0x00020001
                // gives type 1 and space 2.
                chosen =
                    CpuAddress{record[kivdb::symb::cpuValue], static_cast<std::uint16_t>(typeSpace & 0xFFFF),
                               static_cast<std::uint16_t>(typeSpace >> 16)};
                symbolLinear = record[kivdb::symb::address];
            }
        }
        if (hasReference) {
            const std::uint32_t referenceLinear =
                universe->getLinearAddress(reference).value_or(reference.value);
            const auto near = [&](std::uint32_t a) {
                return (a > linear ? a - linear : linear - a) <= 0xFFFF;
            };
            // symbolLinear is set together with chosen, so it has a value here once chosen does. A
            // symbol more than 0xFFFF away loses to the reference, however far that one is. For
            // linear 0x12000 and a symbol at 0x11000, a reference at 0x11800 wins as the closer
            // one below, while one at 0x10800 does not.
            if (!chosen || !near(*symbolLinear))
                chosen = reference;
            else if (near(referenceLinear) && (*symbolLinear > linear || (referenceLinear <= linear &&
                                                                          referenceLinear > *symbolLinear)))
                chosen = reference;
        }
    }
    if (!chosen || chosen->type == CPU_ADDR_LINEAR) {
        const std::uint32_t v = chosen ? chosen->value : linear;
        // Bits 16-19 become the top digit of the segment and the low word the offset: 0x12345
        // gives 0x10002345, that is 1000:2345, which is 0x12345 again.
        chosen = CpuAddress{((v & 0xFFFF0000u) << 12) + (v & 0xFFFF), CPU_ADDR_SEGMENTED, 0};
    }
    std::string text;
    if (!universe->formatAddress(text, linear, *chosen))
        return noAddressUniverse;
    return text;
}

std::string KivCodeCursor::opcodeColumn(std::uint32_t linear) {
    // The bytes are copied at once: each question to the disassembler may find the memory changed and
    // read its lines again, which frees the line the bytes stood in.
    constexpr std::uint32_t kept = sizeof(KivCodeLine{}.bytes);
    std::uint8_t lineBytes[kept] = {};
    const std::uint8_t* bytes = disas->getBytes();
    // memcpy returns its target, so bytes now points at the local copy. A null stays null, and the
    // line then counts as one element shown in question marks.
    if (bytes != nullptr)
        bytes = static_cast<const std::uint8_t*>(std::memcpy(lineBytes, bytes, kept));
    const std::uint32_t length = bytes != nullptr ? disas->getLength() : 1;
    std::uint32_t element = 1;
    if (KivKey<KivDataSrc> data{servers.dataSrc})
        element = std::max<std::uint32_t>(data->getElementSize(), 1);
    std::uint32_t unit = 1, slots = 2;
    if (KivKey<KivAsm> assembler{servers.asmServer}) {
        slots = std::max<std::uint32_t>(assembler->getMaxInstrLength(), 1);
        unit = std::max<std::uint32_t>(assembler->getUnitSize(), 1);
        if (KivKey<KivTargetOrvEmu> target{servers.target}; target && target->getAsmAuto() != 0) {
            const auto set = static_cast<std::uint32_t>(target->getAsmMode(linear));
            if (set != 0) {
                // For 0x80 the unit follows alignment and length: 4 bytes at 0x1002 are shown in
                // units of 2, at 0x1004 as one unit of 4.
                if (set == 1)
                    unit = element == 2 ? unit : 4;
                else if (set == 2)
                    unit = 2;
                else if (set == 0x80)
                    unit = (linear & 1) != 0 || length == 1 ? 1 : (linear & 3) != 0 || length == 2 ? 2 : 4;
                else if (set == 0xC0)
                    unit = 1;
                slots = 4 / unit;
            }
        }
    }
    if (unit != 1 && unit != 2 && unit != 4)
        unit = 1;
    const std::uint32_t total = element * length;
    // Rounded up, so that a part unit still gets a group: 3 bytes in units of 2 make 2 groups.
    const std::uint32_t groups = total / unit + (total % unit != 0 ? 1 : 0);
    // The cache keeps at most eight code bytes of a line.
    std::string column;
    for (std::uint32_t i = 0; i < slots; ++i) {
        if (i > 0)
            column += ' ';
        // Slots without a group are filled with blanks, so the text after the column stays aligned
        // for short instructions.
        if (i >= groups) {
            column.append(2 * unit, ' ');
        } else if (bytes == nullptr || (i + 1) * unit > kept) {
            column.append(2 * unit, '?');
        } else {
            std::uint32_t value = 0;
            // The byte at the lowest address is the lowest of the value: 34 12 in a unit of 2 is
            // shown as 1234.
            for (std::uint32_t b = 0; b < unit; ++b)
                value |= static_cast<std::uint32_t>(bytes[i * unit + b]) << (8 * b);
            char hex[12];
            std::snprintf(hex, sizeof hex, "%0*X", static_cast<int>(2 * unit), value);
            column += hex;
        }
    }
    // Larger units need fewer separators, and the padding makes up for it: four bytes take 11
    // characters as 4 units of 1 (8 + 3), 2 units of 2 (8 + 1 + 2) or 1 unit of 4 (8 + 3).
    if (unit == 2)
        column.append(slots, ' ');
    else if (unit == 4)
        column.append(3 * slots, ' ');
    return column;
}

int KivCodeCursor::getAddress(CpuAddress& out) {
    out = emptyAddress;
    if (mode == ModeNone)
        return 0;
    if (mode == ModeSource)
        return sourceLineAddress(out) ? 1 : 0;
    out = disas->getAddress();
    return 1;
}

// The meaning follows the mode: the line counted from 0 in ModeSource, the linear address with the
// disassembler, where 0 also stands for an address that has no linear form.
std::uint32_t KivCodeCursor::getPosition(int& fileOut) {
    fileOut = file;
    if (mode == ModeNone) {
        fileOut = -1;
        return 0;
    }
    if (mode == ModeSource)
        return static_cast<std::uint32_t>(line);
    return linearOf(disas->getAddress()).value_or(0);
}

void KivCodeCursor::getRange(std::uint32_t& min, std::uint32_t& max) {
    if (mode == ModeNone) {
        max = 1;
    } else if (mode == ModeSource) {
        min = 1;
        max = static_cast<std::uint32_t>(source.getLineCount());
    } else {
        min = 0;
        // The full range stands unless the data source answers with bounds for its attribute mask.
        max = 0xFFFFFFFFu;
        if (KivKey<KivDataSrc> data{servers.dataSrc}) {
            const std::uint16_t mask = data->getAttrMask(0);
            std::uint32_t first = 0, last = 0;
            if (data->getAttrBounds(mask, mask, &first, &last) >= 0) {
                min = first;
                max = last;
            }
        }
    }
}

// The newest mark among what the mode draws on: data for ModeDisassembly, symbols and sources for
// ModeSource, all three for ModeMixed.
std::uint32_t KivCodeCursor::getAge() {
    std::uint32_t age = 0;
    if (mode == ModeNone)
        return 0;
    if (mode != ModeDisassembly)
        if (KivKey<KivSymBase> symbols{servers.symServer})
            age = std::max(age, symbols->getAge());
    if (mode != ModeSource)
        if (KivKey<KivDataSrc> data{servers.dataSrc})
            age = std::max(age, lastChange(*data));
    if (mode != ModeDisassembly)
        if (KivKey<KivSymSourceServer> sources{servers.srcServer})
            age = std::max(age, sources->getAge());
    return age;
}

const char* KivCodeCursor::getFileName() {
    std::optional<std::string> name;
    if (mode == ModeSource) {
        name = source.getFileName();
    } else if (mode == ModeMixed) {
        std::uint32_t record[kivdb::line::COLUMNS] = {};
        if (disas->getLineRecord(record) >= 0) {
            KivKey<KivSymBase> symbols{servers.symServer};
            name = recordedSourceName(symbols.get(), static_cast<int>(record[kivdb::line::source]));
        }
    }
    if (!name)
        return nullptr;
    // The name is copied to a member so that the pointer outlives the local string; the next call
    // that finds a name replaces it.
    fileName_ = *name;
    return fileName_.c_str();
}

void KivCodeCursor::setReferenceAddresses(const CpuAddress* list, int count) {
    disas->clearReferences();
    // A null list or a count of 0 or less leaves the references cleared. The first address is also
    // kept for addressText, which weighs it against a symbol.
    hasReference = list != nullptr && count > 0;
    reference = hasReference ? list[0] : emptyAddress;
    for (int i = 0; hasReference && i < count; ++i)
        disas->addReference(list[i]);
}

std::uint32_t KivCodeCursor::disasOption(std::int32_t request, std::uint32_t value) {
    return disas->option(request, value);
}
