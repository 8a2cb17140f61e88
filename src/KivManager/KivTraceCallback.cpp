/*
 * Answers the questions of trace code about a target by passing each one to the server behind the
 * matching gate. A method takes a key on its gate, checks it, calls the server and turns the
 * outcome into the plain numbers of the interface. connectGates has to run before the services can
 * give real answers; until then they return their failure value, except that EvalExpression can
 * still read plain numbers. The property services share readVariable, which looks in two places in
 * a fixed order. Output parameters are generally written only once an answer is certain.
 */
#include "KivManager/KivTraceCallback.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "KivAsm/KivAsm.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivSysVars.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymBase.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "core/KivAssert.h"
#include "core/OrvAsmDLL.h"

namespace {

constexpr std::uint32_t traceStateMask = KivState::KIV_STATE;

// Trace code always names code addresses as linear addresses of the code space.
CpuAddress codeAddress(std::uint32_t address) {
    return CpuAddress{address, 0, CPU_SPACE_CODE};
}

} // namespace

KivTraceCallback::KivTraceCallback(std::string_view name)
    : KivServer(name), symServer(std::string(name) + "-symServer"),
      asmServer(std::string(name) + "-asmServer"), srcServer(std::string(name) + "-srcServer"),
      addrUniv(std::string(name) + "-addrUniv"), target(std::string(name) + "-target"),
      state(std::string(name) + "-state"), kivLoCpu(std::string(name) + "-kivLoCpu"),
      kivEval(std::string(name) + "-kivEval") {}

// shutdown runs while the gates are still connected; after it each gate is released explicitly,
// before the members are destroyed.
KivTraceCallback::~KivTraceCallback() {
    shutdown();
    symServer.disconnect();
    asmServer.disconnect();
    srcServer.disconnect();
    addrUniv.disconnect();
    target.disconnect();
    state.disconnect();
    kivLoCpu.disconnect();
    kivEval.disconnect();
}

// A null argument leaves its gate as it is and does not disconnect it, so a callback may be
// connected to only some of the servers.
void KivTraceCallback::connectGates(KivTargetOrvEmu* owner, KivSymBase* symbols, KivAsm* assembler,
                                    KivSymSourceServer* sources, CpuAddressUniverse* universe,
                                    KivState* runState, KivLoCpu* cpu, KivEval* eval) {
    if (symbols != nullptr)
        symServer.connect(symbols);
    if (assembler != nullptr)
        asmServer.connect(assembler);
    if (sources != nullptr)
        srcServer.connect(sources);
    if (universe != nullptr)
        addrUniv.connect(universe);
    if (owner != nullptr)
        target.connect(owner);
    if (runState != nullptr)
        state.connect(runState);
    if (cpu != nullptr)
        kivLoCpu.connect(cpu);
    if (eval != nullptr)
        kivEval.connect(eval);
}

bool KivTraceCallback::readNumber(const char* text, std::uint32_t& value) {
    // The first character must be a digit, which rules out signs, leading blanks and the empty
    // string.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    const char* first = text;
    int base = 10;
    // from_chars does not accept a "0x" prefix, so it is skipped here: "0x1F" is read as "1F" in
    // base 16 and gives 31. A leading zero alone does not mean octal; "010" gives 10.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        first = text + 2;
        base = 16;
    }
    const char* last = first + std::strlen(first);
    std::uint32_t number = 0;
    // Parsing stops at the first character that is no digit of the base. With "0x" alone nothing
    // is left to parse, and the check below refuses it.
    const auto [end, error] = std::from_chars(first, last, number, base);
    // A number too large for 32 bits would come back as some other number.
    if (error != std::errc() || end == first)
        return false;
    // "12 " is accepted and "12h" is refused, as only blanks and tabs may follow the digits.
    for (const char* rest = end; rest != last; ++rest)
        if (*rest != ' ' && *rest != '\t')
            return false;
    value = number;
    return true;
}

std::uint32_t KivTraceCallback::EvalExpression(const char* text, std::uint32_t* value) {
    if (text == nullptr || value == nullptr)
        return 0;
    // With an evaluator connected its verdict is final: a failed evaluation returns 0 and does not
    // fall back to readNumber. The local result keeps the caller's value unchanged in that case.
    if (KivKey<KivEval> eval{kivEval}) {
        std::uint32_t result = 0;
        if (eval->evaluate(text, result) < 0)
            return 0;
        *value = result;
        return 1;
    }
    return readNumber(text, *value) ? 1 : 0;
}

// The common lookup behind the three property services; false when there is no target, no name, or
// neither place knows the name.
bool KivTraceCallback::readVariable(const char* name, std::string& text) {
    KivKey<KivTargetOrvEmu> owner{target};
    if (!owner || name == nullptr)
        return false;
    // The predefined variables first, then the ones the user and the configuration set ("TRCFREQ").
    if (KivSysVars* variables = owner->sysVars(); variables != nullptr && variables->readText(name, text))
        return true;
    return owner->getProperty(name, text);
}

// Returns the full length of the text even when the buffer holds less, so a caller can pass a null
// buffer to learn the size needed, plus one for the terminator. "12345" with size 4 stores "123"
// and returns 5. An existing but empty text returns 0, an unknown name -1.
std::int32_t KivTraceCallback::GetTargetPropertyText(const char* name, std::uint32_t size, char* buffer) {
    std::string text;
    if (!readVariable(name, text))
        return -1;
    // The size test also keeps size - 1 from wrapping around at 0.
    if (buffer != nullptr && size > 0) {
        const std::size_t copied = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = 0;
    }
    return static_cast<std::int32_t>(text.size());
}

std::int32_t KivTraceCallback::Reserved2(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    KIV_ASSERT_FAILED("0");
    return -1;
}

void KivTraceCallback::Reserved3(std::uint32_t, std::uint32_t, std::uint32_t) {
    KIV_ASSERT_FAILED("0");
}

std::uint32_t KivTraceCallback::Reserved5() {
    KIV_ASSERT_FAILED("0");
    return 0;
}

std::uint32_t KivTraceCallback::GetCpuPC(std::uint32_t* pc) {
    KivKey<KivTargetOrvEmu> owner{target};
    // The processor is taken from the target's parts and not from the kivLoCpu gate, so this
    // service depends on the target gate alone. The owner's key stays held while the processor is
    // used.
    KivLoCpu* cpu = owner ? owner->parts().loCpu : nullptr;
    if (cpu == nullptr || pc == nullptr)
        return 0;
    std::uint32_t address = 0;
    if (!cpu->getPcLinear(address))
        return 0;
    *pc = address;
    return 1;
}

std::uint32_t KivTraceCallback::GetCpuClock(std::uint32_t* kHz) {
    KivKey<KivLoCpu> cpu{kivLoCpu};
    if (!cpu || kHz == nullptr)
        return 0;
    const std::int32_t clock = cpu->control(KivLoCpu::GET_CLOCK_FREQUENCY, 0, 0, 0, 0);
    // Zero and negative results both count as "clock unknown", which also makes the conversion to
    // unsigned below lossless.
    if (clock <= 0)
        return 0;
    *kHz = static_cast<std::uint32_t>(clock);
    return 1;
}

// The size comes from the data source that caches the code space, so two keys are needed: one on
// the universe, which hands out the gate, and one on the source behind that gate.
std::uint32_t KivTraceCallback::GetCodeUnitSize() {
    KivKey<CpuAddressUniverse> universe{addrUniv};
    if (!universe)
        return 0;
    KivGate<KivDataSrc>* gate = universe->getCacheDataSrc(codeAddress(0), CPU_SPACE_CODE);
    if (gate == nullptr)
        return 0;
    KivKey<KivDataSrc> source{*gate};
    return source ? source->getElementSize() : 0;
}

std::uint32_t KivTraceCallback::ReadCode(std::uint32_t address, std::uint32_t length, void* buffer) {
    KivKey<CpuAddressUniverse> universe{addrUniv};
    if (!universe || buffer == nullptr)
        return 0;
    // A result of readData that is not negative counts as success and becomes 1.
    return universe->readData(codeAddress(address), length, buffer, 0, true) >= 0 ? 1 : 0;
}

std::uint32_t KivTraceCallback::GetMaxInstrLength() {
    KivKey<KivAsm> assembler{asmServer};
    return assembler ? assembler->getMaxInstrLength() : 0;
}

std::uint32_t KivTraceCallback::GetUnitSize() {
    KivKey<KivAsm> assembler{asmServer};
    return assembler ? assembler->getUnitSize() : 0;
}

// A missing assembler and missing bytes both give -1; otherwise the assembler's own result is
// passed on unchanged.
std::int32_t KivTraceCallback::Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t address) {
    KivKey<KivAsm> assembler{asmServer};
    if (!assembler || bytes == nullptr)
        return -1;
    return assembler->disassemble(bytes, text, codeAddress(address), 0);
}

std::uint32_t KivTraceCallback::FindSource(std::uint32_t address, std::uint32_t* file, std::uint32_t* line,
                                           std::uint32_t* lineAddress) {
    KivKey<KivSymSourceServer> sources{srcServer};
    return sources && sources->findSource(address, file, line, lineAddress) != 0 ? 1 : 0;
}

std::int32_t KivTraceCallback::GetFileState(std::int32_t file) {
    KivKey<KivSymSourceServer> sources{srcServer};
    return sources ? sources->getFileState(file) : 0;
}

// The string is shared by all callbacks used on a thread, so a caller that needs two lines at once
// must copy the first before asking for the second. Null means no source server or no such text.
const char* KivTraceCallback::GetLineText(std::int32_t file, std::int32_t line) {
    // The text must outlive the call; each thread keeps the last line it asked for.
    thread_local std::string text;
    KivKey<KivSymSourceServer> sources{srcServer};
    if (!sources || !sources->getLineText(file, line, text, nullptr))
        return nullptr;
    return text.c_str();
}

// Only changes covered by traceStateMask are asked about; 0 also stands for a missing state
// server.
std::uint32_t KivTraceCallback::GetStateAge() {
    KivKey<KivState> runState{state};
    return runState ? runState->getAge(traceStateMask) : 0;
}

void* KivTraceCallback::GetAsmObject() {
    KivKey<KivAsm> assembler{asmServer};
    // Only an assembler server of this type has a module to hand out; for another type, or an
    // empty key, the cast gives null.
    auto* moduleServer = dynamic_cast<KivAsmOrvEmu*>(assembler.get());
    if (moduleServer == nullptr || moduleServer->module == nullptr)
        return nullptr;
    // Converted to IOrvAsm before it becomes a void pointer, so the receiver must cast back to
    // exactly that type. The module stays owned by the server, and the caller must not delete it.
    return static_cast<IOrvAsm*>(moduleServer->module.get());
}

// One common bit is enough: a mask of 6 matches a feature mask of 4. A nonzero which gives false.
bool KivTraceCallback::TestTargetFlags(std::uint32_t mask, std::uint32_t which) {
    KivKey<KivTargetOrvEmu> owner{target};
    return owner && which == 0 && (owner->kind().featureMask & mask) != 0;
}

std::uint32_t KivTraceCallback::GetTargetProperty(const char* name, std::uint32_t* value) {
    std::string text;
    unsigned number = 0;
    // A number at the start of the text is enough: "25 MHz" gives 25, whereas readNumber would
    // refuse it. The number is decimal, and a text without one counts as failure.
    if (value == nullptr || !readVariable(name, text) || std::sscanf(text.c_str(), "%u", &number) != 1)
        return 0;
    *value = number;
    return 1;
}

std::uint32_t KivTraceCallback::GetTargetPropertyString(const char* name, std::string* text) {
    std::string found;
    if (text == nullptr || !readVariable(name, found))
        return 0;
    *text = std::move(found);
    return 1;
}
