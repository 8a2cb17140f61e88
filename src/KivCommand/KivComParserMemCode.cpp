// The commands of the memory set that work on code: the disassembly listing, the assembler with its
// small directive language, and the choice among the instruction sets of a CPU that has several.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "KivCommand/KivComParserMem.h"
#include "KivCommand/VarTable.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivframeDebug.h"

namespace {

// Instructions are at most this many memory units long; the window reads no further past the range.
constexpr std::uint32_t longestInstruction = 7;
constexpr std::uint32_t windowBytes = 512;
// A disassembler may look at a whole longest instruction beyond what was read.
constexpr std::uint32_t windowSlack = 64;
// What one line of the assembler reads.
constexpr std::int32_t lineSize = 200;

bool wordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void trimRight(std::string& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
}

std::size_t skipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

// Every whole-word occurrence of a defined name, in table order, becomes its number. The line may grow
// past what was read; it is kept whole.
std::string substituteNames(VarTable& names, std::string line, std::size_t from) {
    for (std::int32_t var = 0; var < names.getCount(); ++var) {
        const VarEntry* entry = names.getEntry(var);
        if (entry == nullptr || entry->name[0] == 0)
            continue;
        const std::string name = entry->name;
        char number[32];
        std::snprintf(number, sizeof number, "0x%lx", static_cast<unsigned long>(names.getNumber(var, 0)));
        for (std::size_t at = line.find(name, from); at != std::string::npos; at = line.find(name, at)) {
            const std::size_t end = at + name.size();
            if ((at > 0 && wordCharacter(line[at - 1])) || (end < line.size() && wordCharacter(line[end]))) {
                ++at;
                continue;
            }
            line.replace(at, name.size(), number);
            at += std::strlen(number);
        }
    }
    return line;
}

// Where the value of an ".equ" line starts after its name, and the name.
std::size_t equName(const std::string& line, std::string& name) {
    const std::size_t start = skipBlanks(line, 4);
    std::size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    name = line.substr(start, end - start);
    return end;
}

void appendHex(std::string& text, const char* format, unsigned long value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, format, value);
    text += digits;
}

// A listing under way: the window of code it reads through, refilled as the instructions use it up, and
// the lines it makes of each instruction.
struct CodeListing {
    KivDataSrc* source;
    KivAsm* assembler;
    KivTargetOrvEmu* target;
    CpuAddressUniverse* universe;
    std::ostream& stream;
    const CpuAddress& start;
    std::uint32_t count;
    std::uint32_t unit;
    std::uint64_t rangeLast;
    std::uint64_t readLimit;
    std::array<std::uint8_t, windowBytes + windowSlack> window{};
    std::uint32_t windowUnits = 0;
    std::uint32_t windowStart = 0;
    std::uint32_t filled = 0;
    std::uint32_t position = 0;
    std::uint32_t maxLength = 0;
    std::uint32_t codeUnit = 1;
    char text[4 * KivAsm::textSize]{};

    // 1 listed (up to the count, the end of the range or the user's break), -1 failed (reported).
    std::int32_t list(KivCommandInput* input) {
        maxLength = assembler->getMaxInstrLength();
        codeUnit = std::max<std::uint32_t>(1, assembler->getUnitSize());
        if (refill() < 0)
            return -1;
        std::uint32_t listed = 0;
        for (;;) {
            if (filled == position) {
                const std::int32_t read = refill();
                if (read < 0)
                    return -1;
                if (read == 0)
                    break;
            }
            const std::int32_t length = nextInstruction();
            if (length < 0)
                return -1;
            stream << lineOf(length) << "\n";

            position += std::uint32_t(length);
            ++listed;
            if (count != 0 ? listed >= count : std::uint64_t(windowStart) + position > rangeLast)
                break;
            if (input != nullptr && input->isBreak() != 0)
                break;
        }
        return 1;
    }

    // Moves the unconsumed units to the front and reads on: up to the end of the range, past it up to
    // the longest instruction in all. 1 read, 0 nothing more to read, -1 failed.
    std::int32_t refill() {
        std::memmove(window.data(), window.data() + std::size_t(position) * unit,
                     std::size_t(filled - position) * unit);
        windowStart += position;
        filled -= position;
        position = 0;
        std::fill(window.begin() + std::size_t(filled) * unit, window.end(), 0);
        const std::uint64_t from = std::uint64_t(windowStart) + filled;
        const std::uint64_t limit = from <= rangeLast ? rangeLast : readLimit;
        if (from > limit || filled >= windowUnits)
            return 0;
        const std::uint32_t units =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(windowUnits - filled, limit - from + 1));
        std::uint8_t* fresh = window.data() + std::size_t(filled) * unit;
        if (source->readData(static_cast<std::uint32_t>(from), units, fresh, 0) < 0) {
            stream << "ERROR: Cannot read memory\n";
            return -1;
        }
        maxLength = assembler->getMaxInstrLength();
        codeUnit = std::max<std::uint32_t>(1, assembler->getUnitSize());
        if (target != nullptr && target->getAsmAuto() != 0 && unit != 2) {
            const std::int32_t mode = target->getAsmMode(windowStart);
            if (mode == 1) {
                maxLength = 1;
                codeUnit = 4;
            } else if (mode == 2) {
                maxLength = 2;
                codeUnit = 2;
            }
        }
        if (units > 1 && source->isBigEndian(windowStart) == 1)
            swapBytes(fresh, static_cast<std::int32_t>(codeUnit), static_cast<std::int32_t>(units * unit));
        filled += units;
        return 1;
    }

    std::int32_t decode() {
        text[0] = 0;
        const CpuAddress at{windowStart + position, CPU_ADDR_LINEAR, start.space};
        return assembler->disassemble(window.data() + std::size_t(position) * unit, text, at, 0);
    }

    // The length of the instruction at the position, its text decoded, reading on where the window holds
    // too little of it; -1 when the read failed.
    std::int32_t nextInstruction() {
        std::int32_t length = decode();
        std::uint32_t left = filled - position;
        if (length < 0 || std::uint32_t(length) > left || (length == 0 && left < longestInstruction)) {
            const std::int32_t read = refill();
            if (read < 0)
                return -1;
            if (read > 0) {
                length = decode();
                left = filled - position;
            }
        }
        // An instruction cut by the end of what may be read is no instruction either.
        if (length <= 0 || std::uint32_t(length) > left) {
            std::strcpy(text, "???");
            length = 1;
        }
        text[sizeof text - 1] = 0;
        return length;
    }

    // The address, the code in the assembler's units, padded to the longest instruction, and the text.
    std::string lineOf(std::int32_t length) const {
        std::string line = "\033[7m";
        std::string address;
        if (!universe->formatAddress(address, windowStart + position, start))
            address = cpuAddressText("0x%08lX", static_cast<unsigned long>(windowStart + position));
        line += address;
        line += "\033[27m  ";
        const std::uint8_t* code = window.data() + std::size_t(position) * unit;
        const std::uint32_t units = std::uint32_t(length) * unit / codeUnit;
        for (std::uint32_t i = 0; i < units; ++i) {
            std::uint32_t value = 0;
            for (std::uint32_t b = std::min<std::uint32_t>(codeUnit, 4); b-- > 0;)
                value = value << 8 | code[std::size_t(i) * codeUnit + b];
            if (codeUnit == 2)
                appendHex(line, "%04lx ", value);
            else if (codeUnit == 4)
                appendHex(line, "%08lx ", value);
            else
                for (std::uint32_t b = 0; b < codeUnit; ++b)
                    appendHex(line, "%02lx ", code[std::size_t(i) * codeUnit + b]);
        }
        const char* pad = codeUnit == 2 ? "     " : codeUnit == 4 ? "         " : "   ";
        for (std::uint32_t i = units; i < maxLength; ++i)
            line += pad;
        line += "  ";
        for (const char* c = text; *c != 0; ++c)
            if (static_cast<unsigned char>(*c) < 0x80)
                line += *c;
        return line;
    }
};

} // namespace

std::int32_t KivComParserMem::listCommand(Run& run, KivCommandParams& params, KivCommandInput* input) {
    CpuAddress start;
    Range range;
    if (!startAddress(run, params, start) || !rangeOf(run, params, start, range))
        return -1;
    CpuAddress end = start;
    std::uint32_t count = 10;
    if (const char* to = params.getString("to", 0)) {
        evaluateAddress(run, to, end);
        count = 0;
    } else if (range.given) {
        count = range.length;
    }
    remember(start);
    Source source;
    if (!findSource(run, start, defaultSpace(true), SourceUse::display, source))
        return -1;
    std::uint32_t first = 0;
    if (!linear(run, start, first) || first < lowest_ || first > highest_) {
        char text[96];
        std::snprintf(text, sizeof text, "ERROR: Address out of range, expected range: 0x%lx - 0x%lx\n",
                      static_cast<unsigned long>(lowest_), static_cast<unsigned long>(highest_));
        run.out << text;
        return -1;
    }
    source.key.reset();
    return listCode(start, end, count, input, &run.out);
}

std::int32_t KivComParserMem::listCode(const CpuAddress& start, const CpuAddress& end, std::uint32_t count,
                                       KivCommandInput* input, std::ostream* out) {
    Call call(*this, out);
    if (!call.universe)
        return -1;
    std::ostream& stream = call.stream;
    CpuAddressUniverse* universe = call.universe.get();
    Run run{nullptr, *universe, stream};
    Source source;
    if (!findSource(run, start, defaultSpace(true), SourceUse::listing, source))
        return -1;
    KivKey<KivAsm> assembler(asmGate);
    if (!assembler) {
        KIV_LOG(2, "No asmServer available");
        stream << "ERROR: Cannot do disassembly in this configuration\n";
        return -1;
    }
    KivKey<KivTarget> targetKey(targetGate);
    KivTargetOrvEmu* target = targetKey ? targetKey->getOrvEmuTarget() : nullptr;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (!linear(run, start, first))
        return -1;
    const std::uint32_t unit = std::max<std::uint32_t>(1, source->getElementSize());
    // Counted instructions are estimated at their longest; the range never passes what the source holds.
    std::uint64_t rangeLast = count != 0
                                  ? std::uint64_t(first) + std::uint64_t(longestInstruction) * count - 1
                                  : (linear(run, end, last) ? last : first);
    const std::uint64_t readLimit = std::min<std::uint64_t>(rangeLast + longestInstruction, highest_);
    rangeLast = std::min<std::uint64_t>(rangeLast, highest_);

    CodeListing listing{source.operator->(), assembler.get(), target, universe, stream, start, count, unit,
                        rangeLast,           readLimit};
    listing.windowUnits = windowBytes / unit;
    listing.windowStart = first;
    if (listing.list(input) < 0)
        return -1;
    remember(CpuAddress{listing.windowStart + listing.position, CPU_ADDR_LINEAR, start.space});
    return 1;
}

std::int32_t KivComParserMem::assembleCommand(Run& run, KivCommandParams& params, KivCommandInput* input) {
    KivKey<KivAsm> assembler(asmGate);
    if (!assembler) {
        KIV_LOG(2, "No asmServer available");
        run.out << "ERROR: Cannot do assembly in this configuration\n";
        return -1;
    }
    assembler.unlock();
    CpuAddress start;
    if (const char* text = params.getString("addr", 0)) {
        if (!evaluateAddress(run, text, start, "ERROR: unknown address "))
            return -1;
    } else if (getAddressVariable("DispAddr", &start) == 0) {
        run.out << "ERROR: No previous address defined\n";
        return -1;
    }
    Source source;
    std::uint32_t cursor = 0;
    if (!findSourceAt(run, start, defaultSpace(true), SourceUse::assembly, source, cursor))
        return -1;

    if (const char* statement = params.getString("statement", 0)) {
        // A directive acts on the lines after it, and this form has none.
        if (statement[0] == '.') {
            run.out << "ERROR: - directive " << statement << " needs the line by line form\n";
            return -1;
        }
        if (assembleStatement(run, source, statement, start, cursor) <= 0)
            return -1;
        remember(CpuAddress{cursor, CPU_ADDR_LINEAR, start.space});
        return 1;
    }
    if (assembleLines(run, source, start, cursor, input) < 0)
        return -1;
    remember(CpuAddress{cursor, CPU_ADDR_LINEAR, start.space});
    return 1;
}

// The line by line form: statements, comments and the .org and .equ directives up to an empty line, a
// lone "." or the end of the input; -1 when a write failed.
std::int32_t KivComParserMem::assembleLines(Run& run, Source& source, const CpuAddress& start,
                                            std::uint32_t& cursor, KivCommandInput* input) {
    VarTable names;
    std::array<char, lineSize + 1> buffer{};
    while (input != nullptr && input->atEnd() == 0) {
        std::string prompt;
        if (!run.universe.formatAddress(prompt, cursor, start))
            prompt = cpuAddressText("0x%08lX", static_cast<unsigned long>(cursor));
        run.out << "\033[7m[" << prompt << "]: \033[27m  ";
        run.out.flush();
        buffer[0] = 0;
        if (input->getLine(buffer.data(), static_cast<std::int32_t>(buffer.size())) == 0)
            break;
        buffer.back() = 0;
        std::string line = buffer.data();
        trimRight(line);
        const std::size_t body = skipBlanks(line, 0);
        if (body == line.size() || line.compare(body, std::string::npos, ".") == 0)
            break;
        if (line[body] == ';')
            continue;
        if (const std::size_t comment = line.find(';'); comment != std::string::npos)
            line.erase(comment);
        // The name an .equ defines is its own, never the value of an earlier definition.
        std::string name;
        const bool equ = line.compare(0, 4, ".equ") == 0;
        line = substituteNames(names, line, equ ? equName(line, name) : 0);

        if (line[0] != '.') {
            const std::int32_t result = assembleStatement(run, source, line, start, cursor);
            if (result < 0)
                return -1;
            if (result == 2)
                break;
            continue;
        }
        assemblyDirective(run, names, line, equ, cursor);
    }
    return 1;
}

// .org moves the cursor; .equ defines a name as *, *+offset, *-offset or a number. A bad directive is
// said and the assembly goes on.
void KivComParserMem::assemblyDirective(Run& run, VarTable& names, const std::string& line, bool equ,
                                        std::uint32_t& cursor) {
    std::string name;
    std::uint32_t value = 0;
    if (line.compare(0, 4, ".org") == 0) {
        if (evaluateNumber(run, line.c_str() + 4, value) == 0)
            cursor = value;
        else
            run.out << "ERROR: bad address in " << line << " directive\n";
        return;
    }
    if (!equ) {
        run.out << "ERROR: - wrong directive " << line << "\n";
        return;
    }
    const std::size_t at = skipBlanks(line, equName(line, name));
    const std::string text = line.substr(at);
    if (name.empty()) {
        run.out << "ERROR: bad " << line << " directive\n";
        return;
    }
    if (text.empty() || text == "*") {
        value = cursor;
    } else if (text[0] == '*' && (text[1] == '+' || text[1] == '-')) {
        std::uint32_t offset = 0;
        if (evaluateNumber(run, text.c_str() + 2, offset) != 0) {
            run.out << "ERROR: bad offset in " << line << " directive\n";
            return;
        }
        value = text[1] == '+' ? cursor + offset : cursor - offset;
    } else if (text[0] == '*') {
        run.out << "ERROR: only * *+ or *- are allowed in .equ directive\n";
        return;
    } else if (evaluateNumber(run, text.c_str(), value) != 0) {
        run.out << "ERROR: bad address in " << line << " directive\n";
        return;
    }
    const std::int32_t var = names.define(name.c_str());
    if (var < 0) {
        run.out << "ERROR: bad " << line << " directive\n";
        return;
    }
    names.addNumber(var, value);
    names.releaseAll();
}

// 1 assembled and written, 0 refused with a message, 2 the end of memory ends the assembly, -1 the write
// failed.
std::int32_t KivComParserMem::assembleStatement(Run& run, Source& source, const std::string& statement,
                                                const CpuAddress& start, std::uint32_t& cursor) {
    KivKey<KivAsm> assembler(asmGate);
    if (!assembler) {
        KIV_LOG(2, "No asmServer available");
        run.out << "ERROR: Cannot do assembly in this configuration\n";
        return -1;
    }
    const std::uint32_t unit = std::max<std::uint32_t>(1, source->getElementSize());
    // Room beyond the promised 16 bytes, so that a module that writes more is caught, not copied.
    std::array<std::uint8_t, 4 * KivAsm::codeSize> code{};
    std::string why;
    const std::int32_t length = assembler->assemble(statement.c_str(), code.data(),
                                                    CpuAddress{cursor, CPU_ADDR_LINEAR, start.space}, &why);
    if (length > 0 && std::uint64_t(length) * unit > KivAsm::codeSize)
        why = "the assembler's code is longer than " + std::to_string(KivAsm::codeSize) + " bytes";
    if (length <= 0 || std::uint64_t(length) * unit > KivAsm::codeSize) {
        // The reason on a line of its own, under the line every refusal starts with.
        run.out << "ERROR: - cannot assembly!\n  " << (why.empty() ? "no reason given" : why) << "\n";
        return 0;
    }
    const std::uint64_t lastUnit = std::uint64_t(cursor) + std::uint32_t(length) - 1;
    if (lastUnit > highest_) {
        run.out << "ERROR: - end of memory reached!\n";
        return 0;
    }
    if (source->isBigEndian(cursor) == 1)
        swapBytes(code.data(),
                  static_cast<std::int32_t>(std::max<std::uint32_t>(1, assembler->getUnitSize())),
                  static_cast<std::int32_t>(std::uint32_t(length) * unit));
    if (source->writeData(cursor, std::uint32_t(length), code.data(), 0, 0, 0) < 0) {
        run.out << "ERROR: Cannot write memory\n";
        return -1;
    }
    cursor += std::uint32_t(length);
    if (lastUnit + 1 > highest_) {
        run.out << "End of memory reached - end of assembly\n";
        return 2;
    }
    return 1;
}

std::int32_t KivComParserMem::selectCommand(Run& run, KivCommandParams& params) {
    KivKey<KivTarget> key(targetGate);
    KivTargetOrvEmu* target = key ? key->getOrvEmuTarget() : nullptr;
    if (target == nullptr) {
        run.out << "ERROR: Cannot access memory\n";
        return -1;
    }
    const std::int32_t count = target->getAsmCount();
    if (count < 2) {
        run.out << "ERROR: Only one assembler allowed.\n";
        return -1;
    }
    auto same = [](const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; };
    if (const char* text = params.getString("name", 0)) {
        const std::string name = text;
        if (same(name, "auto")) {
            if (target->getAsmAuto() == 0)
                target->selectAsm(-1, -1);
        } else if (same(name, "noauto")) {
            if (target->getAsmAuto() != 0)
                target->selectAsm(-1, -1);
        } else {
            std::int32_t found = -1;
            for (std::int32_t i = 0; i < count && found < 0; ++i)
                if (same(name, target->getAsmIdent(i).c_str()))
                    found = i;
            if (found < 0) {
                run.out << "ERROR: "
                        << "Wrong assembler name " << name << " - allowed are:\n"
                        << "Auto   - turn on automatic assembler selection\n"
                        << "Noauto - turn off automatic assembler selection\n";
                for (std::int32_t i = 0; i < count; ++i)
                    run.out << target->getAsmIdent(i) << " - " << target->getAsmHelp(i) << "\n";
                return -1;
            }
            target->selectAsm(found, -1);
        }
    }
    const std::int32_t selected = target->getAsmSelected();
    if (target->getAsmAuto() != 0)
        run.out << "Auto ";
    run.out << target->getAsmIdent(selected) << " - " << target->getAsmHelp(selected) << "\n";
    return 1;
}
