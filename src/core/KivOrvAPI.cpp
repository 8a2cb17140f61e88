/*
 * Carries out a plug-in's calls against the target it is attached to. KivOrvAPI owns the gate and
 * hands out the interfaces; their methods take a key on that gate for the length of a call and
 * give up, or fall back, when the key is empty. Commands run directly in a shell when there is one
 * and are otherwise queued for the terminal through passToTerminal(). Settings go through the
 * configuration gate, while target lists and system variables come from the plug-in environment.
 * Results are error codes, with optional outputs written only through non-null pointers.
 */
#include "core/KivOrvAPI.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <thread>

#include "core/KivConfig.h"
#include "core/KivOrvEmu.h"
#include "core/KivPlugInServ.h"
#include "core/KivProcessGates.h"

namespace {

constexpr const char* hostName = "Krestovan";

// The pattern must hold exactly one %s. A null text is logged as an empty string, and a line
// longer than 1023 characters is cut, which affects only the log and not the command that runs.
std::string quoted(const char* pattern, const char* text) {
    char line[1024];
    std::snprintf(line, sizeof line, pattern, text != nullptr ? text : "");
    return line;
}

// Copies at most size - 1 characters and a terminating 0.
void copyText(const std::string& text, int size, char* buffer) {
    if (buffer == nullptr || size <= 0)
        return;
    // One place is kept for the terminating 0: with size 5, "registers" arrives as "regi". A size
    // of 1 gives an empty string.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Removes escape, "[", any digits and the one character after them.
std::string withoutColours(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In "\033[31mred" j starts at the 3 and stops at the m; setting i to j lets the loop's
        // own increment skip the m, which leaves "red". An escape without a following "[" stays in
        // the text.
        if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9')
                ++j;
            i = j; // the character after the digits is dropped too
            continue;
        }
        out += text[i];
    }
    return out;
}

// Whether index names one of the symbols of the target's symbol server.
bool holdsSymbol(const KivKey<KivPlugInTarget>& target, int index) {
    // The key is tested first because the later tests go through it. An empty key therefore counts
    // as holding no symbol, whatever the index.
    return target && target->hasSymbolServer() && index >= 0 && index < target->symbolCount();
}

// What a symbol read reports besides the text; the two fixed fields are always 0 and 1.
void reportSymbolEntry(const KivPlugInSymbolEntry& entry, int* zero, std::uint32_t* firstWord,
                       int* totalLength, int* one) {
    if (zero != nullptr)
        *zero = 0;
    if (firstWord != nullptr)
        *firstWord = entry.firstWord;
    if (totalLength != nullptr)
        *totalLength = entry.totalLength;
    if (one != nullptr)
        *one = 1;
}

} // namespace

// --- KivOrvAPI ------------------------------------------------------------------------------------

KivOrvAPI::KivOrvAPI(std::string logPrefix)
    : logPrefix_(std::move(logPrefix)), targetGate_("KivOrvAPI-target"),
      emu_(std::make_unique<KivOrvEmu>(*this)), sym_(std::make_unique<KivOrvSym>(*this)),
      deb_(std::make_unique<KivOrvDeb>(*this)) {}

KivOrvAPI::~KivOrvAPI() {
    // Disconnecting here, before any member is destroyed, means the wait for outstanding keys
    // happens while the interfaces and the names still exist.
    targetGate_.disconnect();
}

// Names match without regard to case. The pointers stay owned by this object and
// ReleaseInterface() does nothing, so they are valid until the service object is destroyed and
// must not be deleted by the plug-in.
IOrvInterface* KivOrvAPI::AcquireInterface(const char* name) {
    if (name == nullptr)
        return nullptr;
    if (::strcasecmp(name, "OrvEmu") == 0)
        return emu_.get();
    if (::strcasecmp(name, "OrvSym") == 0)
        return sym_.get();
    if (::strcasecmp(name, "OrvDeb") == 0)
        return deb_.get();
    return nullptr;
}

// Returns the name's length without the terminating 0, whether or not it was copied, so a caller
// can ask with a null buffer first. The name has 9 characters: a size of 10 gets all of it, while
// a size of 9 leaves the buffer untouched, as the name is never cut.
int KivOrvAPI::GetHostName(int size, char* buffer) {
    const int length = static_cast<int>(std::strlen(hostName));
    if (buffer != nullptr && size > length)
        std::memcpy(buffer, hostName, static_cast<std::size_t>(length) + 1);
    return length;
}

void KivOrvAPI::attach(KivPlugInTarget* target) {
    targetGate_.connect(target);
    std::string name;
    // The name is copied once, while a key protects the target, so that targetName() and
    // contextName() can answer later without a key. A target called "cpu0" gives the context
    // "Krestovan:cpu0"; detaching gives an empty name and plain "Krestovan".
    if (KivKey<KivPlugInTarget> key{targetGate_})
        name = key->targetName();
    targetName_ = target != nullptr ? name : std::string();
    contextName_ = target != nullptr ? "Krestovan:" + name : "Krestovan";
}

// Works by comparing the target's two state ages and its symbol object with the values kept from
// the last reported event. Without a target or its evaluator it returns before touching
// refreshPending, so a pending refresh survives until a later call can report it.
int KivOrvAPI::computeEvent(bool& refreshPending) {
    KivKey<KivPlugInTarget> target{targetGate_};
    if (!target || !target->hasEvaluator())
        return 0;
    int code = 0;
    const std::uint32_t age1 = target->stateAge(1);
    const std::uint32_t age4 = target->stateAge(4);
    const void* symbols = target->globalSymbolsObject();
    // This part assigns the code while the parts below add bits to it, so it has to come first. A
    // changed age normally reports a plain state event; if the CPU also started or stopped since
    // the last look, the running or stopped event takes its place. As lastRunning_ starts at -1,
    // the first age change reports one of those two.
    if (age1 != lastAge1_) {
        code = PLUGIN_EVENT_STATE;
        const int running = target->cpuRunning() != 0 ? 1 : 0;
        if (running != lastRunning_) {
            lastRunning_ = running;
            code = running != 0 ? PLUGIN_EVENT_RUNNING : PLUGIN_EVENT_STOPPED;
        }
    }
    if (age4 != lastAge4_)
        code |= PLUGIN_EVENT_STATE4;
    // A pending refresh reports the symbols even when the symbol object is still the same one, and
    // adds the loaded bit. A different object alone reports the symbols without that bit.
    if (symbols != lastSymbols_ || refreshPending) {
        code |= PLUGIN_EVENT_SYMBOLS;
        if (refreshPending) {
            refreshPending = false;
            code |= PLUGIN_EVENT_SYMBOLS | PLUGIN_EVENT_LOADED;
        }
    }
    if (code != 0) {
        lastAge1_ = age1;
        lastAge4_ = age4;
        lastSymbols_ = symbols;
    }
    return code;
}

// --- KivOrvSym ------------------------------------------------------------------------------------

int KivOrvSym::GetSymInfo(const char* name, int* symClass, int* memSpace, int* size, std::uint32_t* address) {
    const std::string& prefix = api_.logPrefix();
    KivPlugInServ::log(prefix, quoted("GetSymInfo(\"%s\")", name), 0, 1);
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    KivPlugInSymbol symbol;
    // A missing name, target or evaluator and an unknown symbol all give the same code, and the
    // outputs are left as they were. The null test on the name must precede findSymbol().
    if (name == nullptr || !target || !target->hasEvaluator() || !target->findSymbol(name, symbol)) {
        KivPlugInServ::logResult(prefix, ERR_NOT_IMPLEMENTED);
        return ERR_NOT_IMPLEMENTED;
    }
    // Kind 2 becomes class 0, kind 3 becomes class 1 and every other kind class 2. For kind 2 the
    // memory space is reported as 0 whatever the symbol says; the other kinds pass theirs on.
    const int kindClass = symbol.kind == 2 ? 0 : symbol.kind == 3 ? 1 : 2;
    const int space = symbol.kind == 2 ? 0 : symbol.memorySpace;
    if (symClass != nullptr)
        *symClass = kindClass;
    if (memSpace != nullptr)
        *memSpace = space;
    if (size != nullptr)
        *size = symbol.size;
    if (address != nullptr)
        *address = symbol.address;
    char text[128];
    std::snprintf(text, sizeof text, "symClass=%d,symMemSpace=%d,symSize=%d,symAddr=0x%08x)", kindClass,
                  space, symbol.size, symbol.address);
    KivPlugInServ::logResult(prefix, ERR_OK, text);
    return ERR_OK;
}

std::string KivOrvSym::loadCommand(const char* file, int flags) {
    if (file == nullptr)
        return {};
    // The name travels between double quotes; a quote or a line end in it would end the name early and
    // let the rest of it pass as options or as a second command.
    for (const char* c = file; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\r' || *c == '\n')
            return {};
    }
    // Flags are independent bits: flags 3 with the file "a.out" gives load "a.out" /VERIFY
    // /NOCODE. Other bits are ignored.
    std::string command = "load \"";
    command += file;
    command += '"';
    if ((flags & 1) != 0)
        command += " /VERIFY";
    if ((flags & 2) != 0)
        command += " /NOCODE";
    return command;
}

int KivOrvSym::LoadProgram(const char* file, IOrvInterface* emulator, int flags) {
    // Only null or this plug-in's own emulator proxy is accepted as the emulator. The proxy is
    // cast to the interface type so that both sides of the comparison point at the same base.
    if (file == nullptr || (emulator != nullptr && emulator != static_cast<IOrvInterface*>(&api_.emu())))
        return ERR_BAD_PARAM;
    const std::string command = loadCommand(file, flags);
    if (command.empty())
        return ERR_BAD_PARAM;
    KivPlugInEnvironment& environment = KivPlugInServ::environment();
    if (!environment.onUiThread())
        return api_.deb().Execute(command.c_str());
    // On the UI thread the command runs on a worker while the UI thread keeps its windows alive.
    std::atomic<bool> done{false};
    int result = ERR_FAILURE;
    // The worker captures this call's locals by reference, so the thread must be joined before the
    // function returns. The result is written before done is set and is read only after the join.
    std::thread worker([&] {
        result = api_.deb().Execute(command.c_str());
        done = true;
    });
    // The pause of 5 ms keeps the wait from using a whole processor while messages are still
    // handled often enough for the windows to respond.
    while (!done) {
        environment.pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    return result;
}

int KivOrvSym::GetStartPC(std::uint32_t* address) {
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    if (address == nullptr || !target || !target->hasSymbolServer())
        return ERR_FAILURE;
    // A symbol server without a STARTPC attribute gives a failure and leaves the caller's address
    // unchanged.
    std::optional<std::uint32_t> value = target->symbolAttribute("STARTPC");
    if (!value)
        return ERR_FAILURE;
    *address = *value;
    return ERR_OK;
}

int KivOrvSym::GetSymbolCount(int* count) {
    // Having no target or no symbol server is reported as zero symbols with ERR_OK, not as an
    // error.
    int entries = 0;
    if (KivKey<KivPlugInTarget> target{api_.targetGate()})
        entries = target->hasSymbolServer() ? target->symbolCount() : 0;
    if (count != nullptr)
        *count = entries;
    return ERR_OK;
}

int KivOrvSym::ReadSymbolData(int index, int offset, int length, char* buffer, int* zero,
                              std::uint32_t* firstWord, int* totalLength, int* one) {
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    if (!holdsSymbol(target, index))
        return ERR_BAD_PARAM;
    KivPlugInSymbolEntry entry;
    if (!target->symbolEntry(index, entry) || entry.text == nullptr)
        return ERR_FAILURE;
    // The entry's fields are reported before the offset is looked at, so a call with a null buffer
    // succeeds and tells the caller how much text there is to fetch.
    reportSymbolEntry(entry, zero, firstWord, totalLength, one);
    // The copy is limited to what remains of the text: offset 6 and length 20 in a text of 10
    // characters copy 4. No terminating 0 is added, and an offset outside the text copies nothing
    // yet still returns ERR_OK.
    if (buffer != nullptr && offset >= 0 && offset < entry.totalLength && length > 0) {
        const int count = std::min(length, entry.totalLength - offset);
        std::memcpy(buffer, entry.text + offset, static_cast<std::size_t>(count));
    }
    return ERR_OK;
}

const char* KivOrvSym::GetSymbolData(int index, int offset, int* zero, std::uint32_t* firstWord,
                                     int* totalLength, int* one) {
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    if (!holdsSymbol(target, index))
        return nullptr;
    KivPlugInSymbolEntry entry;
    if (!target->symbolEntry(index, entry) || entry.text == nullptr)
        return nullptr;
    // The fields are filled even if the offset is then refused, so a null result does not mean
    // that the outputs are untouched.
    reportSymbolEntry(entry, zero, firstWord, totalLength, one);
    // The address must stay inside the entry's text; an offset before it or past its end gives none.
    if (offset < 0 || offset > entry.totalLength)
        return nullptr;
    return entry.text + offset;
}

// --- KivOrvDeb ------------------------------------------------------------------------------------

int KivOrvDeb::Evaluate(const char* expression, std::uint32_t* value) {
    const std::string& prefix = api_.logPrefix();
    KivPlugInServ::log(prefix, quoted("Evaluate(\"%s\")", expression), 0, 1);
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    if (!target || !target->hasEvaluator()) {
        KivPlugInServ::logResult(prefix, ERR_NOT_IMPLEMENTED);
        return ERR_NOT_IMPLEMENTED;
    }
    // A null expression takes the same path as one that cannot be evaluated and ends in
    // ERR_FAILURE, whereas a missing target or evaluator has already returned ERR_NOT_IMPLEMENTED.
    std::optional<std::uint32_t> result = expression != nullptr ? target->evaluate(expression) : std::nullopt;
    if (!result) {
        KivPlugInServ::logResult(prefix, ERR_FAILURE);
        return ERR_FAILURE;
    }
    if (value != nullptr)
        *value = *result;
    char text[32];
    std::snprintf(text, sizeof text, "value=0x%08x", *result);
    KivPlugInServ::logResult(prefix, ERR_OK, text);
    return ERR_OK;
}

int KivOrvDeb::EvaluateAddr(const char* expression, std::uint32_t* address, std::uint32_t* space) {
    const std::string& prefix = api_.logPrefix();
    KivPlugInServ::log(prefix, quoted("EvaluateAddr(\"%s\")", expression), 0, 1);
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    if (!target || !target->hasEvaluator()) {
        KivPlugInServ::logResult(prefix, ERR_NOT_IMPLEMENTED);
        return ERR_NOT_IMPLEMENTED;
    }
    std::optional<std::uint32_t> result =
        expression != nullptr ? target->evaluateAddress(expression) : std::nullopt;
    if (!result) {
        KivPlugInServ::logResult(prefix, ERR_FAILURE);
        return ERR_FAILURE;
    }
    if (address != nullptr)
        *address = *result;
    // The space is reported as 0 for every address; evaluateAddress() yields only the address
    // itself.
    if (space != nullptr)
        *space = 0;
    char text[48];
    std::snprintf(text, sizeof text, "addr=0x%08x,space=0x%08x", *result, 0u);
    KivPlugInServ::logResult(prefix, ERR_OK, text);
    return ERR_OK;
}

// Offers the line to the target's own queue first and then, by target name, to the environment.
// The name is copied because the key ends with the if block, before the environment is called. An
// empty name means there is no target to address. ERR_OK means that the line was queued, not that
// the command succeeded.
int KivOrvDeb::passToTerminal(const std::string& line) {
    std::string name;
    if (KivKey<KivPlugInTarget> target{api_.targetGate()}) {
        if (target->queueCommand(line))
            return ERR_OK;
        name = target->targetName();
    }
    if (name.empty())
        return ERR_NOT_IMPLEMENTED;
    return KivPlugInServ::environment().queueCommand(name, line) ? ERR_OK : ERR_FAILURE;
}

int KivOrvDeb::Execute(const char* command) {
    if (command == nullptr)
        return ERR_BAD_PARAM;
    const std::string& prefix = api_.logPrefix();
    // Lines starting with "!" never reach the target. Only the plug-in help request is known, in
    // any case of letters, and it too ends in ERR_BAD_PARAM when the plug-in has no help file.
    if (command[0] == '!') {
        if (::strcasecmp(command, "!plugin! help") == 0) {
            const std::string helpFile = KivPlugInServ::helpFileOf(&api_);
            if (!helpFile.empty()) {
                KivPlugInServ::environment().shellOpenFile(helpFile);
                return ERR_OK;
            }
        }
        return ERR_BAD_PARAM;
    }
    {
        // The inner block ends the key before the fallback below, as passToTerminal() takes a key
        // of its own.
        KivKey<KivPlugInTarget> target{api_.targetGate()};
        if (target && target->hasShell()) {
            KivPlugInServ::log(prefix, quoted("Execute(\"%s\")", command), 0, 1);
            const bool ok = target->runCommand(command, nullptr);
            KivPlugInServ::logResult(prefix, ok ? ERR_OK : ERR_FAILURE);
            return ok ? ERR_OK : ERR_FAILURE;
        }
    }
    KivPlugInServ::log(prefix, quoted("Execute(\"%s\") -  passed to execution", command), 0, 1);
    return passToTerminal(command);
}

int KivOrvDeb::ExecuteStream(const char* command, std::ostream* output) {
    if (command == nullptr)
        return ERR_BAD_PARAM;
    const std::string& prefix = api_.logPrefix();
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    const bool targetShell = target && target->hasShell();
    // The shell of a plug-in command in progress goes before the target's, so the call works even
    // without a target as long as such a shell is set. With neither, the key is given back before
    // the line is queued, and the output stream receives nothing.
    if (currentShell_ == nullptr && !targetShell) {
        target.unlock();
        KivPlugInServ::log(prefix, quoted("ExecuteStream(\"%s\") -  passed to execution", command), 0, 1);
        return passToTerminal(command);
    }
    // The target is used only when currentShell_ is null, and the test above has then already
    // shown that it has a shell.
    auto run = [&](std::ostream* out) {
        return currentShell_ != nullptr ? currentShell_->runCommand(command, out)
                                        : target->runCommand(command, out);
    };
    bool ok = false;
    if (output != nullptr) {
        KivPlugInServ::log(prefix, quoted("ExecuteStream(\"%s\", ...)  - output to plug-in stream", command),
                           0, 1);
        ok = run(output);
    } else if (currentShell_ != nullptr) {
        KivPlugInServ::log(prefix, quoted("ExecuteStream(\"%s\", NULL) - output to console", command), 0, 1);
        ok = run(currentShell_->output());
    } else {
        KivPlugInServ::log(prefix, quoted("ExecuteStream(\"%s\", NULL) - output ignored", command), 0, 1);
        ok = run(nullptr);
    }
    KivPlugInServ::logResult(prefix, ok ? ERR_OK : ERR_FAILURE);
    return ok ? ERR_OK : ERR_FAILURE;
}

int KivOrvDeb::ExecuteBuf(const char* command, int size, char* buffer) {
    if (command == nullptr)
        return ERR_BAD_PARAM;
    const std::string& prefix = api_.logPrefix();
    KivKey<KivPlugInTarget> target{api_.targetGate()};
    if (!target || !target->hasShell()) {
        target.unlock();
        KivPlugInServ::log(prefix, quoted("ExecuteBuf(\"%s\", ..., ...) - passed to execution", command), 0,
                           1);
        return passToTerminal(command);
    }
    // Without a usable buffer the command still runs and its output is dropped; only the log line
    // and the copy at the end differ.
    const bool toBuffer = buffer != nullptr && size >= 1;
    if (toBuffer) {
        char line[1024];
        std::snprintf(line, sizeof line, "ExecuteBuf(\"%s\", %d, ...) - output to buffer", command, size);
        KivPlugInServ::log(prefix, line, 0, 1);
    } else {
        KivPlugInServ::log(prefix, quoted("ExecuteBuf(\"%s\", 0, NULL) - same as Execute", command), 0, 1);
    }
    // The output is collected whole, freed of colour sequences and only then cut to size, so the
    // sequences take no room in the caller's buffer and cannot be cut in half. The copy is made
    // for a failed command too.
    std::ostringstream work;
    const bool ok = target->runCommand(command, &work);
    if (toBuffer)
        copyText(withoutColours(work.str()), size, buffer);
    KivPlugInServ::logResult(prefix, ok ? ERR_OK : ERR_FAILURE);
    return ok ? ERR_OK : ERR_FAILURE;
}

int KivOrvDeb::GetTargetCount(int* count) {
    KivPlugInEnvironment& environment = KivPlugInServ::environment();
    if (count != nullptr)
        *count = environment.hasTargetManager() ? static_cast<int>(environment.activeTargets().size()) : 0;
    return ERR_OK;
}

// Finds the attached target by name, without regard to case, in the list of active targets. The
// result is a position in that list, as GetSysVar() expects; each call fetches the list anew, so
// an index is good only while the list stays the same.
int KivOrvDeb::GetTargetIndex(int* index) {
    KivPlugInEnvironment& environment = KivPlugInServ::environment();
    std::string name;
    if (KivKey<KivPlugInTarget> target{api_.targetGate()})
        name = target->targetName();
    if (!environment.hasTargetManager() || name.empty())
        return ERR_FAILURE;
    const std::vector<std::string> active = environment.activeTargets();
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (::strcasecmp(active[i].c_str(), name.c_str()) == 0) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return ERR_OK;
        }
    }
    return ERR_FAILURE;
}

int KivOrvDeb::GetSysVar(int targetIndex, const char* name, int size, char* buffer) {
    KivPlugInEnvironment& environment = KivPlugInServ::environment();
    if (name == nullptr || !environment.hasTargetManager())
        return ERR_FAILURE;
    const std::vector<std::string> active = environment.activeTargets();
    // The index is checked against the list fetched in this call, so one kept from a longer list
    // fails here instead of reading past the end.
    if (targetIndex < 0 || targetIndex >= static_cast<int>(active.size()))
        return ERR_FAILURE;
    std::optional<std::string> value =
        environment.targetSysVar(active[static_cast<std::size_t>(targetIndex)], name);
    if (!value)
        return ERR_FAILURE;
    copyText(*value, size, buffer);
    return ERR_OK;
}

int KivOrvDeb::WriteSetting(const char* key, const char* value) {
    if (key == nullptr)
        return ERR_BAD_PARAM;
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return ERR_NOT_IMPLEMENTED;
    // Settings are kept per target: attached to "cpu0", the object is "cpu0:Plugins".
    // ReadSetting() builds the same object name, so a value is found again only while a target of
    // that name is attached. A null value is stored as an empty string.
    const std::string object = api_.targetName() + ":Plugins";
    return config->writeString(1, object.c_str(), key, value != nullptr ? value : "") ? ERR_OK : ERR_FAILURE;
}

int KivOrvDeb::ReadSetting(const char* key, int size, char* buffer) {
    if (key == nullptr)
        return ERR_BAD_PARAM;
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return ERR_NOT_IMPLEMENTED;
    const std::string object = api_.targetName() + ":Plugins";
    std::string text;
    // A missing entry returns before the copy, so the caller's buffer keeps its contents and can
    // hold a default.
    if (!config->readString(1, object.c_str(), key, text))
        return ERR_FAILURE;
    copyText(text, size, buffer);
    return ERR_OK;
}

int KivOrvDeb::PumpMessages() {
    KivPlugInEnvironment& environment = KivPlugInServ::environment();
    // On any other thread the call does nothing, and the result is 0 either way.
    if (environment.onUiThread())
        environment.pumpMessages();
    return 0;
}
