// The C3x emulator object's parameters: one table gives their names, the order the index list shows
// them in, and how each is read and set.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "modules/emu_c3x/OrvEmuUrdoTexts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

using namespace emu_urdo;

namespace {

// Field widths of the stored texts; longer values are cut, and a width of 0 keeps the whole text.
constexpr std::size_t LONG_TEXT = 1023, DEVICE_TEXT = 19, SHORT_TEXT = 9, WHOLE_TEXT = 0;

// Keeps at most `width` characters: strnlen stops counting there, so with SHORT_TEXT the ten
// characters "ABCDEFGHIJ" are stored as "ABCDEFGHI". WHOLE_TEXT needs its own case, because
// strnlen with a limit of 0 would store an empty text.
void store(std::string& field, const char* value, std::size_t width) {
    field.assign(value, width == WHOLE_TEXT ? std::strlen(value) : strnlen(value, width));
}

// Sixteen bytes are enough: the longest result, "0xffffffff" with its terminator, takes 11.
void copyHex(char* buffer, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    copyOut(buffer, text);
}

// "0x1F" and "31" both give 31. Text that the 0x pattern does not match goes to parseDecimal,
// which refuses text without a leading number and numbers out of range. Characters after the
// number are ignored on both paths.
bool parseHexOrDecimal(const char* text, long long& value) {
    unsigned long long hex = 0;
    if (std::sscanf(text, "0x%llx", &hex) == 1) {
        value = static_cast<long long>(hex);
        return true;
    }
    return parseDecimal(text, value);
}

} // namespace

// A parameter that is a stored text names its field and the longest text it keeps; the others are read
// and set by their own functions, as is a text whose setting does more than store it. "_Model" is served
// but not listed.
struct OrvEmuUrdo::Param {
    const char* name;
    bool listed = true;
    // A row needs this pointer or the function for the same direction: ParamGetValue and ParamSet
    // fall back on it without testing it for null.
    std::string OrvEmuUrdo::*text = nullptr;
    std::size_t width = WHOLE_TEXT;
    int (*get)(const OrvEmuUrdo&, char* buffer) = nullptr;
    // Returns 1 when the setting is taken and 0 when it is refused. It replaces the plain store,
    // so the setter of a text such as _UrdoFlags has to store the text itself.
    int (*set)(OrvEmuUrdo&, const char* value) = nullptr;
};

namespace {

// The field is a template argument, so an instance is an ordinary function that fits Param::get
// and carries no state.
template <auto Field> int showDecimal(const OrvEmuUrdo& e, char* buffer) {
    copyOut(buffer, std::to_string(e.*Field));
    return 1;
}

template <auto Field> int showHex(const OrvEmuUrdo& e, char* buffer) {
    copyHex(buffer, unsigned(e.*Field));
    return 1;
}

// A number that does not parse leaves the value as it was and refuses the setting; a number that does is
// stored and then handed on by `After`.
template <auto Field, void (OrvEmuUrdo::*After)() = nullptr>
int takeNumber(OrvEmuUrdo& e, const char* value, bool (*parse)(const char*, long long&)) {
    long long number = 0;
    if (!parse(value, number))
        return 0;
    // decltype gives a reference type for this expression, so the reference must come off before
    // the cast. The cast checks no range: 0x1FF put into an 8-bit unsigned field leaves 0xFF.
    e.*Field = std::remove_reference_t<decltype(e.*Field)>(number);
    // Decided at compile time, so a field without a follow-up produces no call through a null
    // pointer. The store has to come first, because the follow-up functions read the new value
    // from the field.
    if constexpr (After != nullptr)
        (e.*After)();
    return 1;
}

template <auto Field, void (OrvEmuUrdo::*After)() = nullptr>
int takeDecimal(OrvEmuUrdo& e, const char* value) {
    return takeNumber<Field, After>(e, value, parseDecimal);
}

template <auto Field, void (OrvEmuUrdo::*After)() = nullptr> int takeHex(OrvEmuUrdo& e, const char* value) {
    return takeNumber<Field, After>(e, value, parseHexOrDecimal);
}

// The pipeline settings take whatever number the text begins with, 0 for none.
template <auto Field> int takeLeadingDecimal(OrvEmuUrdo& e, const char* value) {
    e.*Field = std::int32_t(std::strtol(value, nullptr, 10));
    return 1;
}

} // namespace

// Row order is the index order callers see, so a row inserted here shifts the numbers of the
// listed rows after it. As a static member the table has the class's own access to the object's
// fields.
const OrvEmuUrdo::Param OrvEmuUrdo::PARAMS[] = {
    {.name = "_UrdoDLL", .text = &OrvEmuUrdo::urdoDll_, .width = LONG_TEXT},
    {.name = "_UrdoAPI", .text = &OrvEmuUrdo::urdoApi_, .width = LONG_TEXT},
    {.name = "_Processor", .text = &OrvEmuUrdo::processor_, .width = SHORT_TEXT},
    {.name = "BaseAddr", .text = &OrvEmuUrdo::baseAddr_, .width = SHORT_TEXT},
    {.name = "_Led", .text = &OrvEmuUrdo::led_, .width = SHORT_TEXT},
    {.name = "JtagSM",
     .get =
         [](const OrvEmuUrdo& e, char* buffer) {
             // The answer is worked out on demand from _Processor and _Model: C3x with model VC33
             // gives 1, C3x with another model gives 0. The setter therefore accepts a value and
             // stores nothing.
             const char* p = e.processor_.c_str();
             const bool jtag = equalNoCase(p, "C54x") || equalNoCase(p, "C5x") || equalNoCase(p, "C2xx") ||
                               (equalNoCase(p, "C3x") && equalNoCase(e.model_.c_str(), "VC33"));
             copyOut(buffer, jtag ? "1" : "0");
             return 1;
         },
     .set = [](OrvEmuUrdo&, const char*) { return 1; }},
    {.name = "BoardCfg", .text = &OrvEmuUrdo::boardCfg_, .width = LONG_TEXT},
    {.name = "BoardDID", .text = &OrvEmuUrdo::boardDid_, .width = DEVICE_TEXT},
    {.name = "SyncPipelineMode",
     .get = showDecimal<&OrvEmuUrdo::syncMode_>,
     .set = takeLeadingDecimal<&OrvEmuUrdo::syncMode_>},
    {.name = "SyncPipelineState",
     .get = showDecimal<&OrvEmuUrdo::syncState_>,
     .set =
         [](OrvEmuUrdo& e, const char* value) {
             takeLeadingDecimal<&OrvEmuUrdo::syncState_>(e, value);
             // Without an open C54x link the state is just stored. With one, syncPipeline still
             // decides by the mode: in mode 1 a new state of 0 rewrites the program counter at
             // once, while 2 leaves it alone.
             if (e.kind_ == C54X && e.linkOpen_)
                 e.syncPipeline();
             return 1;
         }},
    {.name = "_PLD_POD", .text = &OrvEmuUrdo::pldPod_},
    {.name = "_PLD_TRACE", .text = &OrvEmuUrdo::pldTrace_},
    {.name = "_PLD_MAIN", .text = &OrvEmuUrdo::pldMain_},
    {.name = "_PLD_SPARTAN", .text = &OrvEmuUrdo::pldSpartan_},
    {.name = "_TraceFilter",
     .get = showHex<&OrvEmuUrdo::traceFilter_>,
     .set = takeHex<&OrvEmuUrdo::traceFilter_, &OrvEmuUrdo::sendTraceFilter>},
    {.name = "_TraceClock",
     .get = showDecimal<&OrvEmuUrdo::traceClock_>,
     .set = takeDecimal<&OrvEmuUrdo::traceClock_, &OrvEmuUrdo::sendTraceClock>},
    {.name = "_TraceSkip",
     .get =
         [](const OrvEmuUrdo& e, char* buffer) {
             // Two unsigned longs of up to 20 digits, the comma and the terminator need 42 bytes
             // at the most.
             char text[64];
             std::snprintf(text, sizeof text, "%lu,%lu", e.skipA_, e.skipB_);
             copyOut(buffer, text);
             return 1;
         },
     .set =
         [](OrvEmuUrdo& e, const char* value) {
             unsigned long a = 0, b = 0;
             // Both numbers are required: "10,20" is taken, while "10" alone is refused and leaves
             // the old pair in place.
             if (std::sscanf(value, "%lu,%lu", &a, &b) != 2)
                 return 0;
             // With a trace active, sendTraceSkip stores the pair once the model has accepted it;
             // the setting returns 1 whether or not that happened.
             if (!e.activeTrace_)
                 e.skipA_ = a, e.skipB_ = b;
             else
                 e.sendTraceSkip(a, b);
             return 1;
         }},
    {.name = "_TraceSStep",
     .get = showDecimal<&OrvEmuUrdo::traceSStep_>,
     .set = takeDecimal<&OrvEmuUrdo::traceSStep_>},
    {.name = "_RawTS",
     .get = showDecimal<&OrvEmuUrdo::rawTs_>,
     .set = takeDecimal<&OrvEmuUrdo::rawTs_, &OrvEmuUrdo::sendRawTimeStamps>},
    {.name = "_UrdoFlags",
     .text = &OrvEmuUrdo::urdoFlags_,
     .width = LONG_TEXT,
     .set =
         [](OrvEmuUrdo& e, const char* value) {
             store(e.urdoFlags_, value, LONG_TEXT);
             char probe[ORV_TEXT_BUFFER_SIZE];
             // The read is a probe: the link gets the flags only if it knows the parameter. It is
             // handed the stored text, already cut to LONG_TEXT, so both sides hold the same
             // value.
             if (e.createdLink_ && e.createdLink_->ParamGetValue("_UrdoFlags", probe))
                 e.createdLink_->ParamSet("_UrdoFlags", e.urdoFlags_.c_str());
             return 1;
         }},
    {.name = "_Verbose", .get = showHex<&OrvEmuUrdo::verbose_>, .set = takeHex<&OrvEmuUrdo::verbose_>},
    {.name = "Emulator",
     .get =
         [](const OrvEmuUrdo& e, char* buffer) {
             copyOut(buffer, e.strovik_ ? "Strovik" : "QVTN");
             return 1;
         },
     .set =
         [](OrvEmuUrdo& e, const char* value) {
             // Any text other than "Strovik" selects QVTN. The flag also decides whether CpuStatus
             // reads the pod and whether JtagSpeed and MemFast can be reached.
             e.strovik_ = equalNoCase(value, "Strovik");
             return 1;
         }},
    {.name = "JtagSpeed",
     .get = [](const OrvEmuUrdo& e, char* buffer) { return e.createdLinkGet("urdo.JtagSpeed", buffer); },
     .set = [](OrvEmuUrdo& e, const char* value) { return e.createdLinkSet("urdo.JtagSpeed", value); }},
    {.name = "MemFast",
     .get = [](const OrvEmuUrdo& e, char* buffer) { return e.createdLinkGet("urdo.MemFast", buffer); },
     .set = [](OrvEmuUrdo& e, const char* value) { return e.createdLinkSet("urdo.MemFast", value); }},
    {.name = "_Model", .listed = false, .text = &OrvEmuUrdo::model_, .width = SHORT_TEXT},
};

// Letter case does not matter, and the first matching row wins. The pointer leads into the static
// table, so it stays valid and the caller does not own it.
const OrvEmuUrdo::Param* OrvEmuUrdo::findParam(const char* name) {
    for (const Param& param : PARAMS)
        if (equalNoCase(name, param.name))
            return &param;
    return nullptr;
}

// Serves parameters that live in the created link, under the link's own names: "JtagSpeed" here is
// "urdo.JtagSpeed" there. Outside Strovik mode, or with no created link, it returns 0 and leaves
// the buffer untouched.
int OrvEmuUrdo::createdLinkGet(const char* name, char* buffer) const {
    if (!strovik_ || !createdLink_)
        return 0;
    return createdLink_->ParamGetValue(name, buffer);
}

int OrvEmuUrdo::createdLinkSet(const char* name, const char* value) {
    if (!strovik_ || !createdLink_)
        return 0;
    return createdLink_->ParamSet(name, value);
}

// Gives 24 for the present table, whose 25 rows include the unlisted _Model, so the valid indexes
// for ParamGetName are 0 to 23.
int OrvEmuUrdo::ParamCount() {
    int count = 0;
    for (const Param& param : PARAMS)
        count += param.listed ? 1 : 0;
    return count;
}

int OrvEmuUrdo::ParamGetName(int index, char* buffer) {
    for (const Param& param : PARAMS) {
        if (!param.listed)
            continue;
        // The index counts down on listed rows only, so 5 reaches "JtagSM" after five rows have
        // been passed. A negative index moves further from 0 and ends in the failure below.
        if (index-- == 0) {
            copyOut(buffer, param.name);
            return 1;
        }
    }
    // A failed lookup leaves an empty text, so a caller that ignores the result does not read an
    // old name.
    if (buffer)
        buffer[0] = '\0';
    return 0;
}

int OrvEmuUrdo::ParamGetValue(const char* name, char* buffer) {
    if (!name || !buffer)
        return 0;
    const Param* param = findParam(name);
    if (!param)
        return 0;
    // A getter goes before the stored text. _UrdoFlags has a setter but no getter, so it is read
    // straight from its field.
    if (param->get)
        return param->get(*this, buffer);
    copyOut(buffer, this->*param->text);
    return 1;
}

int OrvEmuUrdo::ParamSet(const char* name, const char* value) {
    if (!name || !value)
        return 0;
    // Names that begin with '@' belong to the base class and are passed on before the table is
    // searched.
    if (name[0] == '@')
        return OrvEmuBase::ParamSet(name, value);
    const Param* param = findParam(name);
    if (!param)
        return 0;
    if (param->set)
        return param->set(*this, value);
    store(this->*param->text, value, param->width);
    return 1;
}
