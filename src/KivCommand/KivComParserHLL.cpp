/*
 * Runs the source-level commands of a shell: evaluating and assigning expressions, symbol
 * information and the symbol cache, source path and working folder, Virtual IO, and listing of
 * blocks and modules. executeCommand picks a method by the descriptor's tag, and some methods read
 * further details from the tag's letters. The methods reach evaluator, CPU, symbols and target
 * through gates that connectLinks fills, and they test each key because a target may lack the
 * part. Keys are held for the work that needs them and given back before a change is announced. A
 * negative result tells the caller that the command failed.
 */
#include "KivCommand/KivComParserHLL.h"

#include "KivLoad/ProcessSymCache.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "KivCommand/OrvTerminalOS.h"
#include "KivDb/KivDbTable.h"
#include "KivExpr/KivEval.h"
#include "KivExpr/KivExprItem.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/SymTypeRef.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"
#include "core/OrvAPILocator.h"
#include "core/PathFunctions.h"
#include "interfaces/IOrvSourceFile.h"
#include "platform/Paths.h"

namespace {

// The tags carry meaning beyond a name: the step commands take their kind from the tag's start and
// their dump level from its last digit, and symCache reads the ninth character. Renaming a tag
// here changes what its command does.
const char* const hllTable[] = {
    "!cond: if|while $expr(expr) ! evaluate a conditional expression and display 0 or 1",
    "pathd: PATH ! display current path",
    "path:  PATH $path(all) ! set path (+string is adding, !string is recursive)",
    "vio:   VIO ! Display Virtual IO status.",
    "vio:   VIO $cmd(all) ! Execute Virtual IO command.",
    "vio:   VIO HELP ! Display Virtual IO help.",
    "chdir: CD|CHDIR ! get current working directory",
    "chdir: CD|CHDIR $path(all) ! set current working directory",
    "radix: RADIX ! display current radix",
    "radix: RADIX $radix(expr) ! set radix",
    "disp: ?|DISP|EVAL $expr(expr) ! evaluate and display expression",
    "xdisp: ??|XDISP|XEVAL $expr(expr) ! evaluate and display expression while CPU is running",
    "check: CHECK $condition(expr) ! evaluate condition and display: ERROR, TRUE or FALSE",
    "set:   $var(value) = $value(value) ! set var to specified value",
    "seto:  $var(value) |= $value(value) ! bit OR var with specified value",
    "seta:  $var(value) &= $value(value) ! bit AND var with specified value",
    "setx:  $var(value) ^= $value(value) ! bit XOR var with specified value",
    // The command lists 5 frames when no count is given; the help says so.
    "where: WHERE|CALLSTACK $count[value*0-1] ! display callstack up to <count> levels (5 is default)",
    "cs:    CS $cmd[all*0-1] ! call-stack display (new module)",
    "locals: LOCALS $count[value*0-1] ! display locals up to <count> levels (1 is default)",
    "llines: LLINES|LL $addr(value) L $len(value) /FILE(string) /NONUM(string) /ATTR(string)",
    "llines: LLINES|LL $addr(value) $from(value) L $len(value) /FILE(string) /NONUM(string) /ATTR(string)",
    "llines: LLINES|LL $addr(value) $from(value) TO $to(value) /FILE(string) /NONUM(string) /ATTR(string)",
    "llines: LLINES|LL $addr(value) $from[value*0-1] $to[value*0-1] /FILE(string) /NONUM(string) "
    "/ATTR(string)! List source line[s]",
    "faststep:    FSTEP|FS     ! step over routines in assembly (Fast Step)",
    "!faststep1: FS D ! - as FS but with dump of steps",
    "!faststep2: FS I ! - as FS D but with dump of ASM INFO too",
    "lstep:  LSTEP|LS ! execute till next source level instruction (Line Step)",
    "!lstep1:  LS D ! - as LS but with dump of steps",
    "!lstep2:  LS I ! - as LS D but with dump of ASM INFO too",
    "fastlstep: FLSTEP|FLS ! step over routines in source code (Fast Line Step)",
    "!fastlstep1: FLS D ! - as FLS but with dump of steps",
    "!fastlstep2: FLS I ! - as FLS D but with dump of ASM INFO too",
    "stepout:   STEPOUT|SOUT ! step out from current C routine - stopping just after call",
    "fstepout:  FSTEPOUT|FSOUT ! step out from current C routine - stopping in next C statement",
    "!block:       BLOCK",
    "!blocka:      BLOCK ALL",
    "!module:      MODULE",
    "!module:      MODULE $cmd(all)",
    "clearsym: CLEAR SYMBOLS! clear loaded symbols (obsolete)",
    "clearsym: SYMBOLS|SYM CLEAR! clear loaded symbols",
    "syminfo: SYMBOLS|SYM INFO $symbol(expr) ! display info for symbol (type, address etc.)",
    "symcachel: SYMBOLS|SYM CACHE! display symbols cache",
    "symcachei: SYMBOLS|SYM CACHE INIT! re-load symbols cache",
    "symcached: SYMBOLS|SYM CACHE DIR! set default symbols cache directory",
    "symcached: SYMBOLS|SYM CACHE DIR $path(all)! set symbols cache directory",
    "symcachec: SYMBOLS|SYM CACHE CLEAR $when(all)! clear symbols cache (now or number of days, 0 to "
    "disable)",
    "loadreg: LOADREG $file(string) ! load definition of registers from file",
    nullptr,
};

// Category masks for changeState. Both have bit 31 set and differ in one lower bit, 0x200 against
// 0x80; the cast is needed because such values do not fit a positive 32-bit integer.
constexpr std::int32_t symbolsChanged = static_cast<std::int32_t>(0x80000200u);
constexpr std::int32_t vioChanged = static_cast<std::int32_t>(0x80000080u);
// Standard terminal sequences, 4 to switch underlining on and 24 to switch it off; a message that
// opens one has to close it, or the text after it stays underlined.
constexpr const char* underline = "\033[4m";
constexpr const char* underlineEnd = "\033[24m";
// Generous for any real program; a damaged database must not make the parent walk endless.
constexpr std::size_t maxBlockDepth = 4096;

// Made by the first MODULE command and kept for the life of the process, as the module expects.
IOrvSourceFile* sourceFileModule = nullptr;

// Used when SYM CACHE DIR is given without a path.
std::string defaultCacheFolder() {
    return joinPath(platform::writableProgramFolder().c_str(), "SymCache");
}

// Null, an absent parameter, equals no word.
bool equalsNoCase(const char* text, const char* word) {
    return text != nullptr && strcasecmp(text, word) == 0;
}

// The evaluator behind a set's gate, when it is the target's full evaluator.
KivEval* fullEvaluator(KivKey<KivCommandEval>& key) {
    // A gate may hold a simpler evaluator than KivEval; the cast then gives null, just as an empty
    // key does, and callers treat both as having no evaluator.
    return key ? dynamic_cast<KivEval*>(key.get()) : nullptr;
}

// The key comes in by reference because the pointer returned is good for as long as the caller
// holds that key.
KivEval* evaluatorOrReport(KivKey<KivCommandEval>& key, std::ostream& out) {
    KivEval* eval = fullEvaluator(key);
    if (eval == nullptr)
        out << "Cannot evaluate\n";
    return eval;
}

// The string has two meanings: the value when ok is true, the evaluator's error message when it is
// false. Callers must look at ok before they print it as a value.
std::string evaluatedText(KivEval& eval, const char* text, bool& ok) {
    KivExprItem item(&eval);
    item.expression = text != nullptr ? text : "";
    ok = item.evaluate() == 0;
    return ok ? item.valueText : item.message;
}

} // namespace

KivComParserHLL::KivComParserHLL(std::string_view name)
    : KivComParser(name), stackGate(std::string(name) + ".stack"), sourceGate(std::string(name) + ".source"),
      asmInfoGate(std::string(name) + ".asmInfo"), cpuGate(std::string(name) + ".cpu"),
      drmGate(std::string(name) + ".kivLoDrm"), symGate(std::string(name) + ".sym"),
      hllAddrUnivGate(std::string(name) + ".addrUniv"), symAccGate(std::string(name) + ".symAcc") {
    addCommands(hllTable);
    setTitle("High Level Language access");
}

KivComParserHLL::~KivComParserHLL() {
    shutdown();
}

// The target's parts are held by general server types, so each cast checks that a part is of the
// kind this set needs; one of another kind leaves its gate unconnected. The address universe does
// not come from the target and is connected before the target is tested.
void KivComParserHLL::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    if (links.addrUniv != nullptr)
        hllAddrUnivGate.connect(links.addrUniv);
    if (links.target == nullptr)
        return;
    KivTargetParts& parts = links.target->parts();
    if (parts.loCpu != nullptr)
        cpuGate.connect(parts.loCpu);
    if (parts.loDrm != nullptr)
        drmGate.connect(parts.loDrm);
    if (auto* symbols = dynamic_cast<KivSymBase*>(parts.symServer))
        symGate.connect(symbols);
    if (auto* sources = dynamic_cast<KivSymSourceServer*>(parts.sourceServer))
        sourceGate.connect(sources);
    // The joined accessor is preferred, and the one for globals serves when there is none. The
    // choice is made before the cast, so a joined accessor of the wrong kind is not replaced by
    // the other.
    KivServer* accessor = parts.symAccJoin != nullptr ? parts.symAccJoin : parts.symAccGlobals;
    if (auto* symAcc = dynamic_cast<KivSymAcc*>(accessor))
        symAccGate.connect(symAcc);
    if (auto* info = dynamic_cast<KivAsmInfo*>(parts.asmInfo))
        asmInfoGate.connect(info);
    if (auto* stack = dynamic_cast<KivStackFrame*>(parts.callStack))
        stackGate.connect(stack);
}

// One cache for the whole program: what LOAD or the load window converted is found here too.
SymCache* KivComParserHLL::getSymCache() {
    // The leading colons select the free function; without them the method would call itself
    // without end.
    return ::getSymCache();
}

// Tags are compared one after another; the tests by substring and prefix cover whole families
// whose members the called method or the lines below tell apart.
std::int32_t KivComParserHLL::executeCommand(const char* tag, KivCommandParams& params,
                                             KivCommandInput* input, std::ostream* out) {
    // Without a buffer this stream drops its text, so the methods can write whether or not the
    // caller gave an output.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    const std::string command = tag != nullptr ? tag : "";
    if (command == "cond")
        return condition(params, stream, true);
    if (command == "disp")
        return condition(params, stream, false);
    if (command == "xdisp")
        return xdisp(params, stream);
    if (command == "check")
        return check(params, stream);
    if (command == "set")
        return assign("", params, stream);
    // The four assignment tags differ in the operator placed before the equals sign; plain
    // assignment passes an empty one.
    if (command == "seto")
        return assign("|", params, stream);
    if (command == "seta")
        return assign("&", params, stream);
    if (command == "setx")
        return assign("^", params, stream);
    if (command == "radix")
        return radix(params, stream);
    if (command == "syminfo")
        return symInfo(params, stream);
    if (command == "clearsym")
        return clearSymbols();
    if (command.find("symcache") != std::string::npos)
        return symCache(command, params, input, stream);
    if (command == "loadreg")
        return loadReg(params, input, stream);
    if (command == "path" || command == "pathd")
        return path(command, params, input, stream);
    if (command == "chdir")
        return chdir(params, input, stream);
    if (command == "vio")
        return vio(params, stream);
    if (command == "where" || command == "locals")
        return where(command == "locals", params, stream);
    if (command == "cs")
        return callStack(params, stream);
    if (command == "llines")
        return llines(params, stream);
    if (command.starts_with("lstep") || command.starts_with("fastlstep") || command.starts_with("faststep")) {
        // "fastlstep2" gives mode 2 and dump 2: it does not start with "lstep", but it does with
        // "fastl", and its last character is the digit. "faststep" gives mode 3 and, without a
        // digit, dump 0.
        const std::int32_t mode = command.starts_with("lstep") ? 1 : command.starts_with("fastl") ? 2 : 3;
        const std::int32_t dump = command.ends_with("1") ? 1 : command.ends_with("2") ? 2 : 0;
        // The trace module stays quiet over the intermediate stops of one step.
        notifyTrace("notify disable");
        // The result is kept in a variable so that the trace is enabled again before returning,
        // also after a step that failed.
        const std::int32_t result = sourceStep(mode, input, stream, dump);
        notifyTrace("notify enable");
        return result;
    }
    if (command == "stepout" || command == "fstepout")
        return stepOut(command == "fstepout", input, stream);
    if (command == "module")
        return module(params, stream);
    if (command == "block" || command == "blocka")
        return block(command == "blocka", input, stream);
    // Reached by a tag that the table lists but no test above takes.
    stream << "Command defined, but not implemented\n";
    return 1;
}

// IF prints 0 or 1 for a numeric value and 0 for anything else; DISP prints the value's text.
std::int32_t KivComParserHLL::condition(KivCommandParams& params, std::ostream& out, bool numeric) {
    // The key stays held through the evaluation because the item works on the evaluator behind it.
    KivKey<KivCommandEval> key(evalGate);
    KivEval* eval = evaluatorOrReport(key, out);
    if (eval == nullptr)
        return -1;
    KivExprItem item(eval);
    const char* text = params.getString("expr", 0);
    item.expression = text != nullptr ? text : "";
    if (item.evaluate() != 0) {
        out << item.message << "\n";
        return -1;
    }
    // A value of 5 prints 1 and a value of 0 prints 0; text without a valid number also prints 0,
    // though DISP would show it.
    if (numeric)
        out << (item.numberValid && item.number != 0 ? "1" : "0") << "\n";
    else
        out << item.valueText << "\n";
    return 1;
}

// Halts a running CPU just long enough to evaluate. Both keys are taken before the halt, so a
// missing evaluator or CPU ends the command while the target is still untouched.
std::int32_t KivComParserHLL::xdisp(KivCommandParams& params, std::ostream& out) {
    KivKey<KivCommandEval> key(evalGate);
    KivEval* eval = evaluatorOrReport(key, out);
    if (eval == nullptr)
        return -1;
    KivKey<KivLoCpu> cpu(cpuGate);
    if (!cpu)
        return noCpu(out);
    // Despite its name, this is true when the CPU was found running, so that it has to be stopped
    // now and restarted afterwards. A standing CPU is neither stopped nor started.
    const bool stopped = cpu->isRunning();
    if (stopped) {
        // Status reports are held before the stop and released after the restart; in another order
        // the short halt would be announced as a real one.
        cpu->holdStatus(KivLoCpu::Hold);
        cpu->stop();
    }
    bool ok = false;
    const std::string text = evaluatedText(*eval, params.getString("expr", 0), ok);
    if (stopped) {
        cpu->go(0);
        cpu->holdStatus(KivLoCpu::ReleaseSilently);
    }
    // Printed after the restart, so that a slow output does not lengthen the halt.
    out << text << "\n";
    return ok ? 1 : -1;
}

// Leaves its answer in two places, the printed word and a target property: 0 for false, 1 for
// true, 2 when the condition could not be evaluated. The return value is 1 in all three cases, so
// a caller has to read the property to tell them apart.
std::int32_t KivComParserHLL::check(KivCommandParams& params, std::ostream& out) {
    std::uint32_t status = 2;
    {
        // The evaluator's key ends with this block, before the target's gate is entered for the
        // property.
        KivKey<KivCommandEval> key(evalGate);
        KivEval* eval = fullEvaluator(key);
        if (eval == nullptr) {
            out << "ERROR: cannot evaluate\n";
        } else {
            KivExprItem item(eval);
            const char* text = params.getString("condition", 0);
            item.expression = text != nullptr ? text : "";
            if (item.evaluate() != 0) {
                out << "ERROR: " << item.message << "\n";
            } else {
                status = item.numberValid && item.number != 0 ? 1 : 0;
                out << (status == 1 ? "TRUE\n" : "FALSE\n");
            }
        }
    }
    if (KivKey<KivTarget> target{targetGate})
        target->setPropertyUInt("__CHECK_STATUS__", status);
    return 1;
}

// The write happens as a side effect of evaluating an assignment expression, so the evaluator
// decides what can be assigned and how.
std::int32_t KivComParserHLL::assign(const char* op, KivCommandParams& params, std::ostream& out) {
    KivKey<KivCommandEval> key(evalGate);
    KivEval* eval = evaluatorOrReport(key, out);
    if (eval == nullptr)
        return -1;
    const char* var = params.getString("var", 0);
    const char* value = params.getString("value", 0);
    // For the variable "a", the operator "|" and the value "3" this gives "a |= 3"; with the empty
    // operator it gives "a = 3".
    const std::string text =
        std::string(var != nullptr ? var : "") + " " + op + "= " + (value != nullptr ? value : "");
    bool ok = false;
    const std::string result = evaluatedText(*eval, text.c_str(), ok);
    if (!ok) {
        out << "ERROR: " << result << "\n";
        return -1;
    }
    return 1;
}

std::int32_t KivComParserHLL::radix(KivCommandParams& params, std::ostream& out) {
    KivKey<KivCommandEval> key(evalGate);
    KivEval* eval = evaluatorOrReport(key, out);
    if (eval == nullptr)
        return -1;
    if (const char* text = params.getString("radix", 0)) {
        // The four words are compared before anything is evaluated, since "dec" could otherwise be
        // read as a hexadecimal number. Zero serves as the mark of a failed evaluation, and a
        // typed 0 is refused along with it.
        std::uint32_t value = 0;
        if (equalsNoCase(text, "hex"))
            value = 16;
        else if (equalsNoCase(text, "dec"))
            value = 10;
        else if (equalsNoCase(text, "oct"))
            value = 8;
        else if (equalsNoCase(text, "bin"))
            value = 2;
        else if (eval->evaluate(text, &value, 0, 10) != 0)
            value = 0;
        if (value > 16) {
            out << "radix cannot be greater than 16\n";
            return -1;
        }
        if (value == 0) {
            out << "Invalid radix specified\n";
            return -1;
        }
        eval->setRadix(value);
    }
    // Read back from the evaluator, so the display form and the setting form report the same way.
    // A stored 0 means that no radix was set and shows as 10.
    const std::uint32_t current = eval->getRadix();
    out << "Radix is " << (current == 0 ? 10u : current) << "\n";
    return 1;
}

namespace {

constexpr std::int32_t functionTypeCode = 57;

// A function's type holds no size; its code does: the block the function opens starts at its address and
// ends at its last unit. The converter keeps ARM code addresses on halfwords (the Thumb bit cleared), so
// there the last unit is two bytes long. 0 when no block starts at the address.
std::uint32_t functionLength(KivSymBase& symbols, std::uint32_t address) {
    // The lookup may return a block that merely contains the address, so its start must match
    // exactly. An end before the start is refused too, because the unsigned subtraction below
    // would wrap to a huge length.
    std::uint32_t block[kivdb::bloc::COLUMNS] = {};
    if (symbols.getBlockAt(address, block) < 0 || block[kivdb::bloc::blkbegin] != address ||
        block[kivdb::bloc::blkend] < address)
        return 0;
    const bool halfwords = symbols.getAttributeString("CPU") == "ARM";
    // The end is the address of the last unit, not one past it. A block from 0x100 to 0x10E is 14
    // + 2 = 16 bytes long on ARM and 14 + 1 = 15 elsewhere.
    return block[kivdb::bloc::blkend] - address + (halfwords ? 2 : 1);
}

} // namespace

std::int32_t KivComParserHLL::symInfo(KivCommandParams& params, std::ostream& out) {
    const char* text = params.getString("symbol", 0);
    KivKey<KivSymAcc> acc(symAccGate);
    if (text == nullptr || !acc)
        return -1;
    // Leading stars are counted and cut off, because the lookup knows plain symbols: "**p" looks
    // up "p" with two levels to follow.
    std::size_t levels = 0;
    while (text[levels] == '*')
        ++levels;
    CpuAddress address{};
    SymTypeRef type;
    if (acc->findSymbolType(0, text + levels, &address, &type) < 0) {
        out << underline << "ERROR: Not found." << underlineEnd << "\n";
        return 1;
    }
    // Each star replaces the type by the one it points to. When the chain ends too early, the
    // command stops before printing a type that belongs to a different level.
    for (std::size_t i = 0; i < levels; ++i) {
        SymTypeRef target;
        if (symTypeTarget(&type, &target) < 0) {
            out << underline << "ERROR: To deep sub-reference." << underlineEnd << "\n";
            return 1;
        }
        // Copied from a separate variable, so that the lookup does not write into the type it is
        // still reading.
        type = target;
    }
    std::string name;
    const char* typeName = symTypeName(&type, &name);
    out << "type = " << (typeName != nullptr ? typeName : "??") << "\n";
    std::int32_t bits = symTypeBits(&type);
    // The code length replaces the type's size for a function named without stars, as only then is
    // the address the start of its code. A length of 0 keeps the type's own size.
    if (levels == 0 && type.code == functionTypeCode && type.server != nullptr)
        if (const std::uint32_t bytes = functionLength(*type.server, address.value); bytes != 0)
            bits = static_cast<std::int32_t>(bytes * 8);
    out << "size = " << bits << " bits ";
    // Bytes are added for whole ones: 32 bits also show as 4 bytes, while a 3-bit field shows its
    // bits alone.
    if (bits != 0 && bits % 8 == 0)
        out << bits / 8 << " bytes\n";
    else
        out << "\n";
    std::string where;
    KivKey<CpuAddressUniverse> universe(hllAddrUnivGate);
    // Without an address universe, or when it cannot name the address, the plain number is shown
    // with eight hex digits, such as 0x00001234.
    if (!universe || !universe->formatCpuAddress(where, address, address)) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%08X", address.value);
        where = number;
    }
    out << "addr = " << where << "\n";
    return 1;
}

std::int32_t KivComParserHLL::clearSymbols() {
    {
        // The write lock keeps readers away while the symbols are replaced. It ends with this
        // block, before the change is announced, because a listener that reads the symbols in
        // answer would otherwise meet the lock.
        KivGateWriteLock<KivSymBase> symbols(symGate);
        if (symbols)
            symbols->open("");
    }
    changeState(symbolsChanged);
    return 1;
}

// Logs and prints the same text and returns -1, so a caller can end with the result of this call.
std::int32_t KivComParserHLL::noCpu(std::ostream& out) {
    KIV_LOG(2, "No access to CPU");
    out << "No access to CPU\n";
    return -1;
}

// Without a target or a state object there is nobody to tell, and the call does nothing.
void KivComParserHLL::changeState(std::int32_t categories) {
    KivKey<KivTarget> target(targetGate);
    if (target && target->parts().state != nullptr)
        target->parts().state->change(categories);
}

namespace {

// Says why the cache's index could not be locked or written, if it could not: 1, or -1 then.
std::int32_t reportCacheError(SymCache& cache, std::ostream& out) {
    // Has to be asked after the cache operation whose failure it reports; an empty text means that
    // it worked.
    const std::string error = cache.takeError();
    if (error.empty())
        return 1;
    out << "ERROR: " << error << "\n";
    return -1;
}

} // namespace

// Serves the four SYM CACHE forms. Listing and clearing return early; INIT and DIR share the rest,
// which empties the cache and sets its folder.
std::int32_t KivComParserHLL::symCache(const std::string& tag, KivCommandParams& params,
                                       KivCommandInput* input, std::ostream& out) {
    SymCache& cache = *getSymCache();
    // "symcache" has eight characters, so index 8 holds the letter of the form: l, i, d or c. A
    // shorter tag gives 0 and matches none of them.
    const char kind = tag.size() > 8 ? tag[8] : 0;
    if (kind == 'l') {
        // The cache dumps to a C file, so the text is gathered in a memory file and then copied to
        // the stream.
        char* text = nullptr;
        std::size_t size = 0;
        if (std::FILE* memory = open_memstream(&text, &size)) {
            cache.dump("SymCache", memory);
            // Closing comes before the text is used, because the buffer address and size are
            // certain to be up to date only after a flush or a close.
            std::fclose(memory);
            out.write(text, static_cast<std::streamsize>(size));
        }
        // The buffer belongs to the caller and has to be freed with free. If the memory file could
        // not be opened, the pointer is still null and this does nothing.
        std::free(text);
        return 1;
    }
    if (kind == 'c') {
        const char* when = params.getString("when", 0);
        // Tested before the evaluation, so that the word is not looked up as a symbol. It purges
        // with -1, the same value that empties the cache below, while a number is passed on as
        // days.
        if (equalsNoCase(when, "now")) {
            cache.purge(-1);
            return reportCacheError(cache, out);
        }
        KivKey<KivCommandEval> eval(evalGate);
        std::uint32_t days = 0;
        if (!eval || when == nullptr || eval->evaluate(when, &days) != 0) {
            out << "ERROR: Number expected.\n";
            return -1;
        }
        cache.purge(static_cast<int>(days));
        return reportCacheError(cache, out);
    }
    std::string folder;
    const char* given = params.getString("path", 0);
    // The cache serves the whole program: a relative folder is taken from the typing shell's folder
    // now, and kept whole, rather than left to mean whatever the process's folder is.
    if (kind == 'd')
        folder = given == nullptr   ? defaultCacheFolder()
                 : input != nullptr ? input->resolvePath(given)
                                    : given;
    if (kind == 'd') {
        // A mistyped folder must not cost the cached databases: the folder is tried on a cache of its
        // own before the current one is emptied.
        SymCache probe;
        if (const char* error = probe.setDirectory(folder.c_str())) {
            out << "ERROR: " << error << "\n";
            return 1;
        }
    }
    // The cache is emptied while it still points at the old folder; after the switch the purge
    // would work on the new one and leave the old databases behind.
    cache.purge(-1);
    // INIT passes null instead of a folder. If either form is refused, the cache goes back to the
    // configured folder, when there is one, so that it is not left without a place.
    if (const char* error = cache.setDirectory(kind == 'd' ? folder.c_str() : nullptr)) {
        out << "ERROR: " << error << "\n";
        std::string configured;
        KivKey<KivConfig> config{kivConfigGate};
        if (config && config->readString(0, "Global", "SymCache", configured) && !configured.empty())
            cache.setDirectory(configured.c_str());
        return 1;
    }
    // Stored after the cache has accepted the folder, so a refused one does not replace the
    // configured setting that the failure path above reads.
    if (kind == 'd')
        if (KivKey<KivConfig> config{kivConfigGate})
            config->writeString(0, "Global", "SymCache", folder);
    return 1;
}

std::int32_t KivComParserHLL::loadReg(KivCommandParams& params, KivCommandInput* input, std::ostream& out) {
    KivKey<KivTarget> target(targetGate);
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    const char* given = params.getString("file", 0);
    // Without a shell there is no folder to resolve against; the string stays empty, and the name
    // is then passed on as it was typed.
    const std::string file = given != nullptr && input != nullptr ? input->resolvePath(given) : "";
    if (orvEmu == nullptr || !orvEmu->loadreg(file.empty() ? given : file.c_str(), &out)) {
        out << underline << "ERROR: Cannot load the register file." << underlineEnd << "\n";
        // The file was not read: a macro must be able to tell.
        return -1;
    }
    return 1;
}

namespace {

// The source path with its relative folders taken from the typing shell's folder: CD moves that folder
// only, so a relative element kept as typed would be looked for in the process's folder instead. A
// recursive element keeps its "!"; an "@" element is not a folder and stays as it is.
std::string resolveSourcePath(const char* text, KivCommandInput* input) {
    // With no shell there is no folder to apply, so the text goes through unchanged.
    if (input == nullptr)
        return text;
    std::string resolved;
    std::string_view rest = text;
    // Takes one element per turn. From the folder /w, "a;!b;@c" becomes "/w/a;!/w/b;@c".
    for (;;) {
        const std::size_t end = rest.find(';');
        std::string element(rest.substr(0, end));
        // The mark is taken off before resolving, since it would otherwise become part of the
        // folder's name, and is put back when the element is appended.
        const bool recursive = !element.empty() && element[0] == '!';
        if (recursive)
            element.erase(0, 1);
        // An empty element stays empty; resolving it would turn a stray semicolon into the shell's
        // own folder.
        if (!element.empty() && element[0] != '@')
            element = input->resolvePath(element);
        resolved += (recursive ? "!" : "") + element;
        if (end == std::string_view::npos)
            break;
        resolved += ';';
        rest.remove_prefix(end + 1);
    }
    return resolved;
}

} // namespace

std::int32_t KivComParserHLL::path(const std::string& tag, KivCommandParams& params, KivCommandInput* input,
                                   std::ostream& out) {
    KivKey<KivSymSourceServer> sources(sourceGate);
    if (!sources) {
        out << "Cannot access I186state server\n";
        return -1;
    }
    // The tag "pathd" skips this part and displays the path below.
    if (tag == "path") {
        const char* text = params.getString("path", 0);
        if (text == nullptr) {
            out << "Path is not given\n";
            return -1;
        }
        // A plus adds to the present path, and the blanks after it are skipped so that they do not
        // become part of the first folder's name.
        if (text[0] == '+') {
            ++text;
            while (*text == ' ' || *text == '\t')
                ++text;
            sources->addSourcePath(resolveSourcePath(text, input).c_str());
        } else if (std::string_view(text) == "\"\"") {
            sources->setSourcePath("");
        } else {
            // Without a plus the new path replaces the old one; a typed pair of quotes, tested
            // above, is the way to clear it, since an empty argument could not be told from the
            // display form.
            sources->setSourcePath(resolveSourcePath(text, input).c_str());
        }
        return 1;
    }
    const std::string current = sources->getSourcePath();
    if (current.empty()) {
        out << "Path is not set.\n";
    } else if (current.find(';') == std::string::npos) {
        out << "Path is: " << current << "\n";
    } else {
        out << "Path is:\n";
        std::size_t start = 0;
        // "a;b" prints two lines. The last element has no semicolon after it, so the loop ends
        // after printing and not before.
        for (;;) {
            const std::size_t end = current.find(';', start);
            out << "  " << current.substr(start, end == std::string::npos ? end : end - start) << "\n";
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return 1;
}

// The process's working folder is shared by every shell thread, so CD moves only the folder of the
// shell that typed it; a command without a shell has no folder to move.
std::int32_t KivComParserHLL::chdir(KivCommandParams& params, KivCommandInput* input, std::ostream& out) {
    // Keeps a failure to read the process's folder apart from a failure of the wanted one: an
    // absolute folder can still be entered when the current one is unknown.
    std::error_code error;
    const std::string own = input != nullptr ? input->currentFolder() : std::string();
    std::filesystem::path current = own;
    if (own.empty())
        current = std::filesystem::current_path(error);
    if (const char* folder = params.getString("path", 0)) {
        // Joining with an absolute path yields that path alone, so one expression serves both
        // kinds: /w joined with "sub" is /w/sub, joined with "/tmp" it is /tmp.
        const std::filesystem::path wanted =
            error ? std::filesystem::path(folder) : current / std::filesystem::path(folder);
        std::error_code failed;
        // Resolves ".." and links and fails for a path that does not exist, so the shell keeps a
        // full folder that stays valid whatever the process's folder is.
        const std::filesystem::path found = std::filesystem::canonical(wanted, failed);
        // The order matters: the shell's folder is set last, once the path is known to be an
        // existing directory, so a refusal leaves the old folder in place.
        if (failed || !std::filesystem::is_directory(found, failed) || input == nullptr ||
            !input->setCurrentFolder(found.string())) {
            out << "Cannot change directory to " << folder << "\n";
            return -1;
        }
        current = found;
        // The new folder is known, so an earlier failure to read the old one no longer counts.
        error.clear();
    }
    if (error) {
        out << "Cannot get working directory\n";
        return -1;
    }
    out << current.string() << "\n";
    return 1;
}

std::int32_t KivComParserHLL::vio(KivCommandParams& params, std::ostream& out) {
    const char* command = params.getString("cmd", 0);
    {
        // The target's key lasts for this block. It keeps the service alive while it executes and
        // is given back before changeState, which enters the same gate again.
        KivKey<KivTarget> target(targetGate);
        KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
        // Each link of this chain may be missing, from the target to the service; all of these
        // cases end in the one message below.
        const KivTargetActivation* graph = orvEmu != nullptr ? orvEmu->activation() : nullptr;
        KivVioService* service = graph != nullptr ? graph->vio.get() : nullptr;
        if (service == nullptr) {
            out << underline << "VIO command not allowed for this type of target." << underlineEnd << "\n";
            return -1;
        }
        OrvTerminalOS terminal(&out);
        // Without words the plug-in shows its status. A refusal is told in the plug-in's own words.
        if (service->execute(command, &terminal) != 0) {
            // The channel may be absent or have no text, so a general message stands in and the
            // user is not shown an empty error.
            OrvVioChannel* channel = orvEmu->vioChannel();
            std::string why = channel != nullptr ? channel->errorText() : std::string();
            if (why.empty())
                why = "VIO command failed";
            out << underline << "ERROR: " << why << underlineEnd << "\n";
            return -1;
        }
    }
    // A bare VIO merely shows the status, so there is nothing to announce.
    if (command != nullptr)
        changeState(vioChanged);
    return 1;
}

// Turns the parent indexes into linked lists: a parent's child field names its first child and the
// sibling fields chain the rest. A block without a valid parent stays a root. The links are
// indexes into the vector, so blocks must not be reordered afterwards.
void KivComParserHLL::linkBlocks(std::vector<Block>& blocks) {
    const std::int32_t count = static_cast<std::int32_t>(blocks.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t parent = blocks[i].parent;
        if (parent < 0 || parent >= count)
            continue;
        // A block that is its own ancestor would print itself without end.
        bool loops = false;
        // Climbs from the parent until it leaves the table, meets the block itself or exceeds the
        // depth limit; the limit also ends a walk caught in a loop that the block is not part of.
        // If A and B name each other as parent, A is cut loose first and becomes a root, and B
        // then hangs under it normally.
        std::int32_t up = parent;
        for (std::size_t steps = 0; up >= 0 && up < count && !loops; ++steps, up = blocks[up].parent)
            loops = up == i || steps >= maxBlockDepth;
        if (loops) {
            blocks[i].parent = -1;
            continue;
        }
        // The pointer addresses the slot to be changed, either the parent's child field or a
        // sibling field, so inserting at the front needs no special case. It points into the
        // vector, which must not grow meanwhile.
        std::int32_t* link = &blocks[parent].child;
        while (*link >= 0) {
            const Block& other = blocks[*link];
            // Children are kept by rising start and, for equal starts, by rising end. Inserting a
            // start of 0x20 between 0x10 and 0x30 stops at 0x30, which becomes the new block's
            // sibling.
            if (other.begin > blocks[i].begin ||
                (other.begin == blocks[i].begin && other.end > blocks[i].end))
                break;
            link = &blocks[*link].sibling;
        }
        blocks[i].sibling = *link;
        *link = i;
    }
}

// Prints a block and then its children one level deeper. It relies on linkBlocks having broken the
// parent loops, as the recursion has no limit of its own.
void KivComParserHLL::printBlock(std::int32_t level, std::ostream& out, const std::vector<Block>& blocks,
                                 std::int32_t block) {
    const std::string indent(static_cast<std::size_t>(level) * 2, ' ');
    const Block& b = blocks[static_cast<std::size_t>(block)];
    // Large enough for the longest text: an eleven-character number, two addresses of sixteen hex
    // digits and the fixed characters make 56, plus the final zero.
    char text[64];
    std::snprintf(text, sizeof text, "blk(%d, 0x%lX, 0x%lX)", block, static_cast<unsigned long>(b.begin),
                  static_cast<unsigned long>(b.end));
    out << indent << text;
    // A block without children ends in a semicolon on its own line, while one with children opens
    // braces around them.
    if (b.child < 0) {
        out << ";\n";
        return;
    }
    out << "\n" << indent << "{\n";
    for (std::int32_t child = b.child; child >= 0; child = blocks[static_cast<std::size_t>(child)].sibling)
        printBlock(level + 1, out, blocks, child);
    out << indent << "}\n\n";
}

// Reads the block table into memory, links it into trees and prints them. The symbols' key is held
// throughout, because the table belongs to the symbol server.
std::int32_t KivComParserHLL::block(bool all, KivCommandInput* input, std::ostream& out) {
    KivKey<KivSymBase> symbols(symGate);
    if (!symbols) {
        KIV_LOG(2, "No access to symbols");
        out << "ERROR: No access to symbols\n";
        return -1;
    }
    KivDbTable* table = symbols->getTable(kivdb::BLOC);
    const std::uint32_t count = table != nullptr ? table->header.nofRecords : 0;
    if (count == 0) {
        out << "No blocks\n";
        return 1;
    }
    std::vector<Block> blocks(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t record[kivdb::bloc::COLUMNS] = {};
        // An unreadable record keeps its place with default values; leaving it out would shift the
        // numbers by which the other records name their parents.
        if (table->get(static_cast<int>(i), record) < 0)
            continue;
        blocks[i].begin = record[kivdb::bloc::blkbegin];
        blocks[i].end = record[kivdb::bloc::blkend];
        // The unsigned comparison catches any number past the table, such as 0xFFFFFFFF, and makes
        // that block a root.
        blocks[i].parent =
            record[kivdb::bloc::parent] < count ? static_cast<std::int32_t>(record[kivdb::bloc::parent]) : -1;
    }
    linkBlocks(blocks);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Without ALL just the roots are started, and their descendants appear inside them. With
        // ALL every block also gets a printout of its own, so nested blocks show up repeatedly.
        if (!all && blocks[i].parent >= 0)
            continue;
        printBlock(0, out, blocks, static_cast<std::int32_t>(i));
        // The break is checked after each printed tree, so a long tree is finished before the
        // listing stops.
        if (input != nullptr && input->isBreak() != 0)
            break;
    }
    return 1;
}

// Hands one name table (modules or sources) to the source-file module, which must give each name the
// position of its record.
bool KivComParserHLL::addNames(KivSymBase& symbols, kivdb::Content content, bool modules, std::ostream& out) {
    // Needs the source-file module to exist already; module creates it before calling here. A
    // missing table counts as empty and succeeds with nothing added.
    KivDbTable* table = symbols.getTable(content);
    const std::uint32_t count = table != nullptr ? table->header.nofRecords : 0;
    out << "Adding " << count << (modules ? " modules ...\n" : " sources ...\n");
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t nameIndex = 0;
        table->get(static_cast<int>(i), 0, &nameIndex);
        const char* name = symbols.getName(nameIndex);
        const int position = modules ? sourceFileModule->AddModule(name) : sourceFileModule->AddSource(name);
        // The line records name their source by record number, and module passes that number on
        // unchanged. A name stored at another position would attach lines to the wrong file, so
        // the first mismatch ends the transfer.
        if (position == static_cast<int>(i))
            continue;
        // Fetches the name that occupies the returned position, so the message shows both sides of
        // the mismatch.
        const char* there =
            modules ? sourceFileModule->GetModuleName(position) : sourceFileModule->GetSourceName(position);
        out << (modules ? "ERROR Module #" : "ERROR Source #") << i << " " << (name != nullptr ? name : "")
            << " added into pos #" << position << "\n#" << position << " " << (there != nullptr ? there : "")
            << "\n";
        return false;
    }
    return true;
}

// Copies modules, sources and lines from the symbol database into the source-file module, in that
// order, because lines refer to the names by position. Any argument starts the transfer; its text
// is not examined.
std::int32_t KivComParserHLL::module(KivCommandParams& params, std::ostream& out) {
    if (params.getString("cmd", 0) == nullptr) {
        out << "Module sub-commands\n";
        return 1;
    }
    KivKey<KivSymBase> symbols(symGate);
    if (!symbols) {
        out << "ERROR: No access to symbols\n";
        return -1;
    }
    // Created on first use. A failed attempt leaves the pointer null, so the next command tries
    // again.
    if (sourceFileModule == nullptr) {
        IOrvAPI* broker = getOrvAPI();
        IOrvInterface* object =
            broker != nullptr ? broker->ObjectCreate(IORV_SOURCE_FILE_NAME, "OrvSourceFile", "") : nullptr;
        if (object == nullptr) {
            out << "ERROR: Cannot load OrvSourceFile.dll\n";
            return -1;
        }
        sourceFileModule = static_cast<IOrvSourceFile*>(object);
    }
    sourceFileModule->Begin(0);
    // The modules go first, and when one of them is refused the sources are not tried.
    if (!addNames(*symbols, kivdb::MODU, true, out) || !addNames(*symbols, kivdb::SORC, false, out))
        return -1;
    KivDbTable* lines = symbols->getTable(kivdb::LINE);
    const std::uint32_t count = lines != nullptr ? lines->header.nofRecords : 0;
    out << "Adding " << count << " lines ...\n";
    bool first = true;
    // These start at 0, which is also a valid record number, so they cannot show by themselves
    // that no line has been seen; the first flag does that.
    std::uint32_t group = 0, source = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t record[kivdb::line::COLUMNS] = {};
        if (lines->get(static_cast<int>(i), record) < 0)
            continue;
        sourceFileModule->AddLine(static_cast<int>(record[kivdb::line::source]),
                                  static_cast<int>(record[kivdb::line::number]), record[kivdb::line::address],
                                  -1);
        // A new group starts whenever module or source changes from one line to the next. Lines of
        // the sources 0, 0, 1, 0 in one module give three groups, since a return to an earlier
        // source counts as a change. The group is added after its first line, not before it.
        if (first || record[kivdb::line::module] != group || record[kivdb::line::source] != source) {
            group = record[kivdb::line::module];
            source = record[kivdb::line::source];
            sourceFileModule->AddLineGroup(group, static_cast<int>(source));
        }
        // Cleared after a record was read; an unreadable first record is skipped above and leaves
        // the flag set for the next one.
        first = false;
    }
    out << "Done\n";
    sourceFileModule->End();
    return 1;
}
