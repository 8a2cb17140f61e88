// WHERE, LOCALS, CS and LLINES of the high-level-language set: where the program stands, its frames with
// their locals, the DWARF call-stack object's own commands, and the source lines around an address.

#include <cctype>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "KivCommand/KivComParserHLL.h"
#include "KivCommand/OrvTerminalOS.h"
#include "KivDb/KivDbContent.h"
#include "KivDb/KivDbTable.h"
#include "KivExpr/KivEval.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvCallStack.h"

namespace {

constexpr std::uint32_t whereDefaultCount = 5;
constexpr std::uint32_t addressKindFrame = 2;
constexpr std::uint32_t addressKindRegister = 4;
// This is a number of lines, so the last line of a default listing is first + 4.
constexpr std::int32_t listedLines = 5;
// The string is indexed by syntax class and needs exactly ten characters, matching the "< 10" test
// in llines. Class 0 is the blank, which also stands for a missing or larger class.
constexpr const char* syntaxClasses = " 123456789";

std::string printed(const char* format, auto... values) {
    // Longer results are cut to 63 characters and stay terminated, so formats used here must stay
    // short.
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A signed frame offset as "[BASE+0x..]" or "[BASE-0x..]".
std::string frameOffset(const char* base, std::int32_t offset, bool wide) {
    const char sign = offset < 0 ? '-' : '+';
    // The offset is widened to 64 bits before it is negated, because -INT32_MIN does not fit in 32
    // bits. That offset then gives 0x80000000.
    const std::uint32_t magnitude =
        offset < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(offset)) : std::uint32_t(offset);
    return printed(wide ? "[%s%c0x%08X]" : "[%s%c0x%04X]", base, sign, magnitude);
}

bool sameNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Returns the spelling from the list below, so localLocation can compare exactly even if the
// attribute differs in case. An empty result means no symbols or no CPU attribute; a leading "?"
// matches none of the families there and so selects the generic notation.
std::string familyOf(KivSymBase* symbols) {
    if (symbols == nullptr)
        return {};
    char text[41] = {};
    if (symbols->getAttribute("CPU", text, sizeof text) < 0)
        return {};
    for (const char* known : {"CR32", "C50", "C54x", "C2xx", "C3x", "Tricore"})
        if (sameNoCase(text, known))
            return known;
    // A family of its own: the generic notation.
    return text[0] != 0 ? std::string("?") + text : std::string("?");
}

// Evaluates an optional number; false with the text when it does not evaluate.
bool optionalNumber(KivEval* eval, const char* text, std::uint32_t& value) {
    // A missing text counts as success and leaves the value untouched, so callers must test the
    // text itself to tell "not given" from 0.
    return text == nullptr || (eval != nullptr && eval->evaluate(text, &value) == 0);
}

} // namespace

// Turns a location kind and value into the family's notation. Families with 16-bit offsets use the
// sign-extended low half: with an empty family, kind 2 and value 0xFFF8 give "[BP-0x0008]". The
// address field is used just for an empty family whose kind is neither frame nor register.
std::string KivComParserHLL::localLocation(const std::string& family, std::uint32_t kind, std::uint32_t value,
                                           std::uint32_t addressField) {
    const std::int32_t wide = static_cast<std::int32_t>(value);
    const std::int32_t narrow = static_cast<std::int16_t>(value & 0xFFFF);
    const std::uint32_t low = value & 0xFFFF;
    const std::string genericOther = printed("0x%08lx", static_cast<unsigned long>(value));
    if (family.empty()) {
        if (kind == addressKindFrame)
            return frameOffset("BP", narrow, false);
        if (kind == addressKindRegister)
            return printed("REG #%d", static_cast<int>(low));
        return printed("0x%05X", addressField);
    }
    if (family == "CR32") {
        // The offset is printed unsigned here, unlike in the other families: 0xFFF8 gives
        // "[SP+0xFFF8]".
        if (kind == addressKindFrame)
            return printed("[SP+0x%04X]", low);
        if (kind == addressKindRegister)
            return printed("R%d", static_cast<int>(low));
        return genericOther;
    }
    if (family == "C50" || family == "C54x" || family == "C2xx") {
        if (kind == addressKindFrame)
            return frameOffset("AR0", narrow, false);
        if (kind == addressKindRegister)
            return printed("R%d", static_cast<int>(low));
        return printed("0x%04X", low);
    }
    // Just the frame kind has its own form for C3x; its registers and other kinds drop through to
    // the generic notation at the end.
    if (family == "C3x" && kind == addressKindFrame)
        return frameOffset("AR3", wide, true);
    if (family == "Tricore") {
        if (kind == addressKindFrame)
            return frameOffset("SP", wide, true);
        if (kind == addressKindRegister) {
            // Register numbers come in blocks of sixteen: 5 prints "D5", 20 prints "A4", and 35
            // prints "D3" because the third block uses the D names again.
            if (value < 16)
                return printed("D%d", static_cast<int>(value));
            if (value < 32)
                return printed("A%d", static_cast<int>(value - 16));
            if (value < 48)
                return printed("D%d", static_cast<int>(value - 32));
            return printed("REG 0x%08lx", static_cast<unsigned long>(value));
        }
        return genericOther;
    }
    // The sign is part of the format text, so the magnitude is passed without it: -16 prints
    // "STACK[-0x00000010]".
    if (kind == addressKindFrame) {
        const std::uint32_t magnitude =
            wide < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(wide)) : std::uint32_t(wide);
        return printed(wide < 0 ? "STACK[-0x%08X]" : "STACK[+0x%08X]", magnitude);
    }
    if (kind == addressKindRegister)
        return printed("REG 0x%08X", value);
    return genericOther;
}

// Writes one line from whatever the lookup found: the address, then the function with the distance
// into it, then the source file and line. The result of findByAddress is a set of bits, so
// function and source are tested separately and either may be absent.
void KivComParserHLL::writeFrame(KivSymBase* symbols, std::uint32_t pc, std::ostream& out) {
    std::uint32_t record[kivdb::symb::COLUMNS] = {};
    char source[260] = {};
    std::uint32_t line = 0;
    const int found = symbols != nullptr
                          ? symbols->findByAddress(pc, record, source, sizeof source, &line,
                                                   KivSymBase::WANT_SYMBOL | KivSymBase::WANT_SOURCE)
                          : 0;
    if (found == 0) {
        out << printed("0x%08lX", static_cast<unsigned long>(pc)) << "\n";
        return;
    }
    std::string text;
    // The address universe supplies the usual notation for a linear code address; if it is
    // unavailable or cannot format the address, plain hex takes its place.
    KivKey<CpuAddressUniverse> universe(hllAddrUnivGate);
    if (!universe || !universe->formatAddress(text, pc, CpuAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_CODE}))
        text = printed("0x%08X", pc);
    out << text;
    if ((found & KivSymBase::FOUND_FUNCTION) != 0) {
        if (const char* name = symbols->getName(record[kivdb::symb::name])) {
            out << " = " << name;
            // The distance is left out at the function's first address. With the symbol at 0x1000
            // and the PC at 0x1010, the text is "+0x10".
            if (record[kivdb::symb::address] != pc)
                out << "+" << printed("0x%X", pc - record[kivdb::symb::address]);
        }
    }
    if ((found & KivSymBase::FOUND_SOURCE) != 0 && source[0] != 0)
        out << " = {\"" << source << "\"}@" << line;
    out << "\n";
}

// Works on the frame currently selected in the stack object, so the caller must have selected it
// with getStackFrame first. Each local starts with the location in its own symbol record, which a
// range record covering the frame's PC may replace.
void KivComParserHLL::writeLocals(KivStackFrame& stack, KivSymBase* symbols, const std::string& family,
                                  std::ostream& out) {
    if (symbols == nullptr) {
        KIV_LOG(2, "No access to KivSym");
        return;
    }
    KivDbTable* ranges = symbols->getTable(kivdb::RANG);
    for (const std::uint32_t* local = stack.readLocals(); local != nullptr;
         local = stack.getNextLocal(local)) {
        const std::uint32_t pc = stack.getFramePC();
        const char* name = symbols->getName(local[kivdb::symb::name]);
        // The placeholder name is treated like a missing one, so such a local is skipped below.
        if (name != nullptr && std::string_view(name) == KivSymBase::UNDEFINED_NAME)
            name = nullptr;
        std::uint32_t kind = local[kivdb::symb::cpuTypeSpace] & 0xFFFF;
        std::uint32_t value = local[kivdb::symb::cpuValue];
        const std::uint32_t first = local[kivdb::symb::location];
        const std::uint32_t count = local[kivdb::symb::locationCount];
        // A first index of 0xFFFFFFFF means the local has no range records. Otherwise they are the
        // count consecutive records from that index; without the range table the symbol's own
        // location stands.
        for (std::uint32_t i = 0; first != 0xFFFFFFFFu && ranges != nullptr && i < count; ++i) {
            std::uint32_t range[kivdb::rang::COLUMNS] = {};
            if (ranges->get(static_cast<int>(first + i), range) < 0)
                continue;
            // Both ends belong to the range: 0x100 to 0x10F still covers a PC of 0x10F.
            if (pc < range[kivdb::rang::blkbegin] || pc > range[kivdb::rang::blkend])
                continue;
            KIV_LOG(2,
                    std::string("Sym ") + (name != nullptr ? name : "") + " - location change to: info=" +
                        printed("0x%lx", static_cast<unsigned long>(range[kivdb::rang::info])) +
                        ", value=" + printed("0x%lx", static_cast<unsigned long>(range[kivdb::rang::value])));
            // Range records number their kinds differently from symbol records: 1 becomes the
            // frame kind (2) and 2 the register kind (4). The first usable match wins; an unknown
            // kind is logged and the search goes on with the next range.
            if (range[kivdb::rang::info] == 1 || range[kivdb::rang::info] == 2) {
                kind = range[kivdb::rang::info] == 1 ? addressKindFrame : addressKindRegister;
                value = range[kivdb::rang::value];
                break;
            }
            KIV_LOG(2, "UNKNOWN location\n");
        }
        if (name == nullptr) {
            KIV_LOG(2, "Cannot get name of local");
            continue;
        }
        out << "  " << localLocation(family, kind, value, local[kivdb::symb::address]) << " " << name << "\n";
    }
}

// Returns 1 even when the listing is empty or the count is wrong; -1 is kept for a missing stack.
std::int32_t KivComParserHLL::where(bool locals, KivCommandParams& params, std::ostream& out) {
    std::uint32_t count = 0;
    {
        KivKey<KivCommandEval> eval(evalGate);
        const char* text = params.getString("count", 0);
        if (text != nullptr && eval && eval->evaluate(text, &count) != 0) {
            out << "Wrong count " << text << "\n";
            return 1;
        }
    }
    // Zero stands for "not given", so an explicit count of 0 also gets the default: one frame with
    // locals, five without.
    if (count == 0)
        count = locals ? 1 : whereDefaultCount;
    KivKey<KivStackFrame> stack(stackGate);
    if (!stack) {
        out << "No access to stack\n";
        return -1;
    }
    KivKey<KivSymBase> symbols(symGate);
    const std::string family = familyOf(symbols.get());
    // The result needs a name: an unnamed temporary would be destroyed at once, while this one
    // lasts until the function returns.
    const auto selection = stack->holdSelection();
    // No further than the listing bound or a frame that repeats its caller's PC and stack value: a frame
    // chain that loops in target memory ends the listing.
    std::uint32_t previousPc = 0, previousSp = 0;
    // The count is unsigned, so a negative expression becomes a huge number and is cut to
    // listedLevels like other large counts.
    for (std::uint32_t level = 0; level < count && level < std::uint32_t(KivStackFrame::listedLevels);
         ++level) {
        if (!stack->getStackFrame(static_cast<std::int32_t>(level), true))
            break;
        const std::uint32_t pc = stack->getFramePC(), sp = stack->getFrameSP();
        // Both values must repeat. Plain recursion can show the same PC again, but with another
        // stack value, and is still listed. Level 0 is exempt because there is no previous frame
        // yet.
        if (level > 0 && pc == previousPc && sp == previousSp)
            break;
        // A frame found without a function is not selected and keeps PC 0: the listing ends there, as
        // the call-stack window's does.
        std::uint32_t function[kivdb::symb::COLUMNS] = {};
        if (pc == 0 && (!symbols || symbols->findByAddress(0, function, nullptr, 0, nullptr,
                                                           KivSymBase::WANT_SYMBOL) == 0))
            break;
        previousPc = pc;
        previousSp = sp;
        writeFrame(symbols.get(), pc, out);
        if (locals)
            writeLocals(*stack, symbols.get(), family, out);
    }
    // The loop leaves its last requested frame selected, so the innermost one is selected again
    // before returning.
    stack->getStackFrame(0, true);
    return 1;
}

// Passes the command text to the call-stack object, which writes its output to the same stream
// through the terminal wrapper. A null or empty error text means success.
std::int32_t KivComParserHLL::callStack(KivCommandParams& params, std::ostream& out) {
    KivKey<KivStackFrame> stack(stackGate);
    if (!stack) {
        out << "No access to stack\n";
        return -1;
    }
    IOrvCallStack* object = stack->getCallStack(true);
    if (object == nullptr) {
        out << "Cannot create new callstack\n";
        return -1;
    }
    const char* command = params.getString("cmd", 0);
    OrvTerminalOS terminal(&out);
    if (const char* error = object->Execute(command, &terminal); error != nullptr && error[0] != 0) {
        // The escape sequences switch underlining on before the message and off after it.
        out << "\033[4mERROR: " << error << "\033[24m\n";
        return -1;
    }
    // Reached just when the command succeeded, so a failed "term" keeps the object. After the
    // release the local pointer must not be used again.
    if (command != nullptr && strcasecmp(command, "term") == 0)
        stack->releaseCallStack();
    return 1;
}

// Finds the source line for an address, works out a range of lines around or apart from it, and
// prints that range. Lines are counted from 0 inside and from 1 in what the user types and reads.
std::int32_t KivComParserHLL::llines(KivCommandParams& params, std::ostream& out) {
    KivKey<KivCommandEval> key(evalGate);
    KivEval* eval = key ? dynamic_cast<KivEval*>(key.get()) : nullptr;
    if (eval == nullptr) {
        out << "Cannot evaluate.\n";
        return -1;
    }
    KivKey<KivSymSourceServer> sources(sourceGate);
    if (!sources) {
        out << "ERROR: Cannot access KivSymSourceServer\n";
        return -1;
    }
    std::uint32_t address = 0;
    // Without an address text the lookup is made for address 0.
    if (const char* text = params.getString("addr", 0);
        text != nullptr && eval->evaluate(text, &address) != 0) {
        out << "ERROR: Unknown address " << text << "\n";
        return -1;
    }
    std::uint32_t file = 0, line = 0, lineAddress = 0;
    if (sources->findSource(address, &file, &line, &lineAddress) == 0) {
        out << "ERROR: No source at specified address.\n";
        return 1;
    }
    std::string text;
    // The line is read once before anything is listed, so an unreadable source file gets its own
    // message instead of looking like the end of the file. The loop below overwrites the text.
    if (!sources->getLineText(static_cast<int>(file), static_cast<int>(line), text, nullptr)) {
        out << "ERROR: Cannot find " << sources->getFilePath(static_cast<int>(file)).value_or("")
            << " source file (use path command).\n";
        return 1;
    }
    const bool withName = params.getOption("FILE") != nullptr;
    const bool numbers = params.getOption("NONUM") == nullptr;
    const bool classes = params.getOption("ATTR") != nullptr;
    // The bounds are 64 bits wide so that adding a length or subtracting 1 cannot overflow.
    std::int64_t first = line;
    std::uint32_t from = 0, to = 0, length = 0;
    const char* fromText = params.getString("from", 0);
    if (!optionalNumber(eval, fromText, from)) {
        out << "ERROR: Wrong <from> " << fromText << "\n";
        return -1;
    }
    // A typed 10 becomes 9 and is printed as "10: " again. A typed 0 becomes -1, which the loop
    // answers with "(NO MORE LINES)".
    if (fromText != nullptr)
        first = static_cast<std::int64_t>(static_cast<std::int32_t>(from)) - 1;
    std::int64_t last = first + listedLines - 1;
    const char* toText = params.getString("to", 0);
    const char* lenText = params.getString("len", 0);
    if (!optionalNumber(eval, toText, to)) {
        out << "ERROR: Wrong <to> " << toText << "\n";
        return -1;
    }
    // An end line takes precedence over a length, which is then not even evaluated. The end is
    // inclusive: from 10 to 12 gives 9 to 11 and prints three lines.
    if (toText != nullptr) {
        last = static_cast<std::int64_t>(static_cast<std::int32_t>(to)) - 1;
    } else if (lenText != nullptr) {
        if (!optionalNumber(eval, lenText, length)) {
            out << "ERROR: Wrong <len> " << lenText << "\n";
            return -1;
        }
        // With first at 9, a length of 3 gives last = 11. A length of 0 or less puts last before
        // first and prints no lines.
        last = first + static_cast<std::int32_t>(length) - 1;
    }
    const std::optional<std::string> name = sources->getFilePath(static_cast<int>(file));
    if (!name) {
        out << "(NO FILE)\n";
        return 1;
    }
    if (withName)
        out << *name << "\n";
    for (std::int64_t n = first; n <= last; ++n) {
        std::vector<std::uint8_t> attributes;
        // The range test must come first, since the line number is narrowed to int in the call.
        // Attributes are requested just when the class row will be printed.
        if (n < 0 || n > INT32_MAX ||
            !sources->getLineText(static_cast<int>(file), static_cast<int>(n), text,
                                  classes ? &attributes : nullptr)) {
            out << "(NO MORE LINES)\n";
            break;
        }
        if (numbers)
            out << n + 1 << ": ";
        out << text << "\n";
        if (!classes)
            continue;
        if (numbers)
            out << n + 1 << ": ";
        // One character is written per byte of text, after the same number prefix, so the classes
        // stand directly under the characters they describe.
        for (std::size_t i = 0; i < text.size(); ++i)
            out << syntaxClasses[i < attributes.size() && attributes[i] < 10 ? attributes[i] : 0];
        out << "\n";
    }
    return 1;
}
