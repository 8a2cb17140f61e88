#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "core/LittleEndian.h"

#include "core/OrvAPILocator.h"
#include "core/OrvCom.h"
#include "modules/emu_c3x/PldLoader.h"
#include "modules/frame/FormatString.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <type_traits>

namespace {

// Every emulator object of the process; a second one shares the first one's link.
std::mutex processMutex;
int liveObjects = 0;
IOrvCom* sharedLink = nullptr;

constexpr const char* IMPLEMENTED[] = {
    "KivIsImplemented", "KivLogo",          "KivVersion",      "KivEscape",
    "KivConnect",       "KivGetConfig",     "KivSetConfig",    "KivInit",
    "CpuStatus",        "CpuReset",         "CpuGo",           "CpuStop",
    "CpuStep",          "CpuRegListGet",    "CpuRegListSet",   "MemRead",
    "MemWrite",         "BreakSet",         "BreakClr",        "BreakClear",
    "BreakSetAttr",     "BreakGetAttr",     "EventsConnect",   "EventsDisconnect",
    "ExecuteCmd",       "CpuPCTraceGet",    "TraceInit",       "TraceSetFormat",
    "TraceGetFormat",   "TraceMaxCount",    "TraceSize",       "TraceStart",
    "TraceStop",        "TraceStartDefine", "TraceStopDefine", "TraceStatus",
    "TraceGetSamples",  "TraceSetQuery",    "TraceFind"};

constexpr std::uint32_t FLAG_SOFT = 4, FLAG_HARD = 8;

bool equalNoCase(const char* a, const char* b) {
    return a && b && strcasecmp(a, b) == 0;
}

void copyOut(char* buffer, const std::string& value) {
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value.c_str());
}

// Field widths of the stored texts; longer values are cut, and a width of 0 keeps the whole text.
constexpr std::size_t LONG_TEXT = 1023, DEVICE_TEXT = 19, SHORT_TEXT = 9, WHOLE_TEXT = 0;

void store(std::string& field, const char* value, std::size_t width) {
    field.assign(value, width == WHOLE_TEXT ? std::strlen(value) : strnlen(value, width));
}

void copyHex(char* buffer, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    copyOut(buffer, text);
}

bool parseDecimal(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return end != text && errno == 0;
}

bool parseHexOrDecimal(const char* text, long long& value) {
    unsigned long long hex = 0;
    if (std::sscanf(text, "0x%llx", &hex) == 1) {
        value = static_cast<long long>(hex);
        return true;
    }
    return parseDecimal(text, value);
}

// Word size, address range in words and the largest write per request of each kind.
struct KindTraits {
    unsigned wordSize;
    std::uint64_t range;
    std::uint32_t writeLimit;
};
constexpr KindTraits TRAITS[4] = {
    {2, 0x10000, 256}, {2, 0x10000, 8192}, {2, 0x10000, 256}, {4, 0x1000000, 8192}};
constexpr std::uint32_t READ_LIMIT = 256;

// Opcodes after which the C54x pipeline needs a fresh resynchronisation, as (mask, value).
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 16> PIPELINE_SENSITIVE = {{
    {0xFFFF, 0xF273},
    {0xFFFF, 0xF274},
    {0xFFFF, 0xFE00},
    {0xFEFF, 0xF6E2},
    {0xFF80, 0x6E80},
    {0xFEFF, 0xF6E3},
    {0xFF00, 0xFB00},
    {0xFFFF, 0xF6EB},
    {0xFFFF, 0xF69B},
    {0xFF00, 0xFE00},
    {0xFF80, 0xFB80},
    {0xFEFF, 0xF6E6},
    {0xFEFF, 0xF6E7},
    {0xFFFF, 0xF6E4},
    {0xFFFF, 0xF6E5},
    {0xFFFF, 0xF272},
}};

} // namespace

OrvEmuUrdo::OrvEmuUrdo() {
    setName("ETMS320");
    setVersion(234);
    std::lock_guard lock(processMutex);
    ++liveObjects;
}

OrvEmuUrdo::~OrvEmuUrdo() {
    TraceTerm();
    attachLog(nullptr);
    if (linkOpen_ && accessible_)
        transport_.simple(UrdoTransport::BREAK_CLEAR_ALL);
    breaks_.reset();
    setup_.reset();
    resource_.reset();
    if (linkOpen_)
        releaseCreatedLink();
    std::lock_guard lock(processMutex);
    if (--liveObjects == 0)
        sharedLink = nullptr;
}

int OrvEmuUrdo::liveCount() {
    std::lock_guard lock(processMutex);
    return liveObjects;
}

// --- Parameters ---------------------------------------------------------------------------------------

// A parameter that is a stored text names its field and the longest text it keeps; the others are read
// and set by their own functions, as is a text whose setting does more than store it. "_Model" is served
// but not listed.
struct OrvEmuUrdo::Param {
    const char* name;
    bool listed = true;
    std::string OrvEmuUrdo::*text = nullptr;
    std::size_t width = WHOLE_TEXT;
    int (*get)(const OrvEmuUrdo&, char* buffer) = nullptr;
    int (*set)(OrvEmuUrdo&, const char* value) = nullptr;
};

namespace {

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
    e.*Field = std::remove_reference_t<decltype(e.*Field)>(number);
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

const OrvEmuUrdo::Param OrvEmuUrdo::PARAMS[] = {
    {.name = "_UrdoDLL", .text = &OrvEmuUrdo::urdoDll_, .width = LONG_TEXT},
    {.name = "_UrdoAPI", .text = &OrvEmuUrdo::urdoApi_, .width = LONG_TEXT},
    {.name = "_Processor", .text = &OrvEmuUrdo::processor_, .width = SHORT_TEXT},
    {.name = "BaseAddr", .text = &OrvEmuUrdo::baseAddr_, .width = SHORT_TEXT},
    {.name = "_Led", .text = &OrvEmuUrdo::led_, .width = SHORT_TEXT},
    {.name = "JtagSM",
     .get =
         [](const OrvEmuUrdo& e, char* buffer) {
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
             char text[64];
             std::snprintf(text, sizeof text, "%lu,%lu", e.skipA_, e.skipB_);
             copyOut(buffer, text);
             return 1;
         },
     .set =
         [](OrvEmuUrdo& e, const char* value) {
             unsigned long a = 0, b = 0;
             if (std::sscanf(value, "%lu,%lu", &a, &b) != 2)
                 return 0;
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

const OrvEmuUrdo::Param* OrvEmuUrdo::findParam(const char* name) {
    for (const Param& param : PARAMS)
        if (equalNoCase(name, param.name))
            return &param;
    return nullptr;
}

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
        if (index-- == 0) {
            copyOut(buffer, param.name);
            return 1;
        }
    }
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
    if (param->get)
        return param->get(*this, buffer);
    copyOut(buffer, this->*param->text);
    return 1;
}

int OrvEmuUrdo::ParamSet(const char* name, const char* value) {
    if (!name || !value)
        return 0;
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

// --- Identity and informational methods ----------------------------------------------------------------

std::uint32_t OrvEmuUrdo::KivIsImplemented(const char* fun, std::uint8_t* flag) {
    if (!flag)
        return ORV_EMU_BAD_ARGUMENT;
    *flag = 0;
    for (const char* name : IMPLEMENTED)
        if (equalNoCase(fun, name))
            *flag = 1;
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivVersion(std::uint16_t* version) {
    if (version)
        *version = 234;
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivLogo(char* logo) {
    if (logo)
        std::snprintf(logo, ORV_TEXT_BUFFER_SIZE, "%s v.%d.%d", "ETMS320", 2, 34);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivInfo(std::uint8_t index, char* info) {
    if (!info || index != 0) {
        if (info)
            info[0] = '\0';
        return ORV_EMU_BAD_ARGUMENT;
    }
    std::string text;
    char line[ORV_TEXT_BUFFER_SIZE];
    if (transport_.bridge()) {
        std::snprintf(line, sizeof line, "QVTnet firmware ver. %x\n", unsigned(firmware_));
        text += line;
        if (createdLink_) {
            const int version = createdLink_->Version();
            std::snprintf(line, sizeof line, "Urdo: %s %d.%.2d\n", createdLink_->Name(), version / 100,
                          version % 100);
            text += line;
        }
    }
    if (activeTrace_) {
        std::snprintf(line, sizeof line, "Trace: %ld samples depth", long(activeTrace_->MaxCount()));
        text += line;
    } else {
        text += "Trace: N/A";
    }
    copyOut(info, text);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::KivSetCallback(std::uint32_t callback, void* object) {
    if (callback == 0)
        callback_ = static_cast<IOrvEmuHostCallback*>(object);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::eventQuery(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                     std::uint8_t* results) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    if (inSize != 4 || !outSize)
        return ORV_EMU_BAD_ARGUMENT;
    if (!results)
        return *outSize == 0 ? ORV_EMU_OK : ORV_EMU_BAD_ARGUMENT;
    std::string text;
    if (!setup_->Query(std::uint16_t(cmd[2] | cmd[3] << 8), text))
        return ORV_EMU_LINK_FAILED;
    // The caller's size is the room it gave; a text that does not fit is refused, not overrun.
    if (text.size() + 1 > *outSize) {
        *outSize = std::uint16_t(text.size() + 1);
        return ORV_EMU_BAD_ARGUMENT;
    }
    std::memcpy(results, text.c_str(), text.size() + 1);
    *outSize = std::uint16_t(text.size() + 1);
    return ORV_EMU_OK;
}

void OrvEmuUrdo::notifyHost(const char* text) {
    if (callback_)
        callback_->Notify(text, 0, 0);
}

std::uint32_t OrvEmuUrdo::KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                    std::uint8_t* results) {
    if (inSize == 0 || !cmd)
        return ORV_EMU_BAD_ARGUMENT;
    switch (cmd[0]) {
    case 9:
        if (inSize >= 2 && cmd[1] == 5) {
            if (outSize)
                *outSize = 2;
            if (results)
                results[0] = activeTrace_ ? 1 : 0, results[1] = 0;
            return ORV_EMU_OK;
        }
        if (inSize >= 2 && cmd[1] == 4) {
            if (!setup_)
                return ORV_EMU_REFUSED;
            if (results)
                std::memcpy(results, setup_->errorText.c_str(), setup_->errorText.size() + 1);
            if (outSize)
                *outSize = std::uint16_t(setup_->errorText.size());
            return ORV_EMU_OK;
        }
        if (inSize >= 2 && cmd[1] == 3)
            return eventQuery(inSize, cmd, outSize, results);
        return ORV_EMU_BAD_ARGUMENT;
    case 254:
        // The host's window, the owner of the loader's questions, as a pointer.
        if (inSize != 2 + sizeof(void*) || cmd[1] != 1)
            return ORV_EMU_BAD_ARGUMENT;
        std::memcpy(&loaderOwner_, cmd + 2, sizeof(void*));
        return ORV_EMU_OK;
    case 255:
        if (inSize != 1 + sizeof(void*))
            return ORV_EMU_BAD_ARGUMENT;
        std::memcpy(&logSink_, cmd + 1, sizeof(void*));
        attachLog(static_cast<OrvLog*>(logSink_));
        if (outSize)
            *outSize = 0;
        return ORV_EMU_OK;
    default:
        return ORV_EMU_BAD_ARGUMENT;
    }
}

std::uint32_t OrvEmuUrdo::ExecuteCmd(const char* name, const char* param, char* results, std::uint16_t,
                                     const std::uint8_t*) {
    setLastError({});
    if (!results)
        return ORV_EMU_BAD_ARGUMENT;
    const auto answer = [&](const std::string& text, std::uint32_t code) {
        copyOut(results, text);
        return code;
    };
    if (equalNoCase(name, "Debug")) {
        long long number = 0;
        if (!param || !parseDecimal(param, number))
            return answer("Syntax: emu exec Debug <case_no>", ORV_EMU_BAD_ARGUMENT);
        if (!activeTrace_)
            return ORV_EMU_REFUSED;
        std::uint8_t buffer[16] = {0x05, std::uint8_t(number), std::uint8_t(number >> 8)};
        char text[96];
        // The board's test ran only when both the escape and the exchange under it did.
        if (!activeTrace_->TraceEscape(2, 0, buffer) || getLe32(buffer + 4) == 0) {
            std::snprintf(text, sizeof text, "Cannot execute test case number %d.", int(number));
            return answer(text, ORV_EMU_LINK_FAILED);
        }
        return answer(getLe32(buffer) ? "Test OK." : "Test failed.", ORV_EMU_OK);
    }
    if (equalNoCase(name, "Spartan")) {
        char text[256];
        if (firmware_ < 0x1F) {
            std::snprintf(text, sizeof text,
                          "This firmware version %x does not support QVTnet dynamic configuration.",
                          unsigned(firmware_));
            return answer(text, ORV_EMU_LINK_FAILED);
        }
        if (!activeTrace_)
            return answer("A trace board is not installed or operating.", ORV_EMU_LINK_FAILED);
        const std::string list = param && *param ? param : pldSpartan_;
        if (list.empty())
            return answer("A name if the Spartan image file is not given.", ORV_EMU_LINK_FAILED);
        if (!loadPldList(list, 4, loaderOwner_))
            return answer("Cannot configure the Spartan using " + list + ".\n" + lastError(),
                          ORV_EMU_LINK_FAILED);
        return answer({}, ORV_EMU_OK);
    }
    if (equalNoCase(name, "Dump"))
        return answer("Dump is not implemented yet.", ORV_EMU_LINK_FAILED);
    return answer("Available commands: Debug, Dump, Spartan.\n"
                  "Spartan: a HEX image is converted to the BSM form by the converter tool.\n"
                  "  emu exec Spartan                 loads the default name\n"
                  "  emu exec Spartan 4:TMS320\\JtrcSpn0  the default value given in \"config.def\"\n"
                  "  emu exec Spartan 4:<fullpathimagename>",
                  ORV_EMU_OK);
}

// --- Connection ----------------------------------------------------------------------------------------

std::uint32_t OrvEmuUrdo::KivConnect(void* comLink, std::uint8_t, void*, char* errStr) {
    setLastError({});
    linkOpen_ = false;
    if (errStr)
        errStr[0] = '\0';
    const auto fail = [&](const std::string& text) {
        if (errStr)
            copyBoundedText(errStr, ORV_EMU_ERROR_TEXT_SIZE, text.c_str());
        return ORV_EMU_CONNECT_FAILED;
    };
    auto* object = static_cast<IOrvInterface*>(comLink);
    IOrvCom* link = static_cast<IOrvCom*>(comLink);
    if (object && equalNoCase(object->InterfaceName(), IORV_PROTOCOL_NAME))
        link = static_cast<IOrvProtocol*>(object)->GetCom();
    bool only = false;
    {
        std::lock_guard lock(processMutex);
        only = liveObjects == 1;
        if (only)
            sharedLink = link;
        else
            link = sharedLink;
    }
    transport_.setLink(link);
    lowerLink_ = link;
    if (!link || !link->IsOpened())
        return fail("A communication channel is not opened");
    if (strovik_)
        return ORV_EMU_OK;
    framingBuffer_.reset(new (std::nothrow) unsigned char[FRAMING_BUFFER]);
    if (!framingBuffer_) {
        char text[128];
        std::snprintf(text, sizeof text, "Cannot allocate buffer of %d bytes for communication",
                      int(FRAMING_BUFFER));
        return fail(text);
    }
    // Only the first object frames on the shared link; a second one's framed requests fail cleanly.
    framingReady_ = false;
    if (only) {
        framing_.SetBuffer(framingBuffer_.get(), int(FRAMING_BUFFER), -1);
        framing_.Attach(link);
        framingReady_ = true;
    }
    transport_.setBridge(std::strcmp(link->Name() ? link->Name() : "", "URDO") == 0);
    if (!only || transport_.bridge())
        return ORV_EMU_OK;
    if (!readFirmwareVersion())
        return fail("Cannot access QVT emulator");
    const std::uint16_t lowest = kind_ == C5X || kind_ == C3X ? 0x24 : 0x2F;
    if (firmware_ < lowest) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "QVTnet emulator firmware ver. %x is obsolete. Upgrade to ver. %x or later.",
                      unsigned(firmware_), unsigned(lowest));
        return fail(text);
    }
    return ORV_EMU_OK;
}

int OrvEmuUrdo::framedExchange(int length, int expected) {
    if (!framingReady_)
        return -1;
    return framing_.TxRx(length, expected);
}

bool OrvEmuUrdo::readFirmwareVersion() {
    if (!framingReady_ || !framing_.GetData())
        return false;
    framing_.GetData()[0] = 0xCC;
    if (framedExchange(1, 2) != 2)
        return false;
    const unsigned char* data = framing_.GetData();
    firmware_ = std::uint16_t(data[0] | data[1] << 8);
    return true;
}

void OrvEmuUrdo::releaseCreatedLink() {
    if (!createdLink_)
        return;
    if (createdLink_->IsOpened())
        createdLink_->Close();
    if (IOrvAPI* broker = getOrvAPI())
        broker->ObjectRelease(createdLink_);
    createdLink_ = nullptr;
}

std::uint32_t OrvEmuUrdo::KivInit(void*) {
    setLastError({});
    linkOpen_ = false;
    if (createdLink_) {
        transport_.setLink(lowerLink_);
        releaseCreatedLink();
    }
    transport_.setBridge(true);
    if (!urdoDll_.empty()) {
        IOrvAPI* broker = getOrvAPI();
        if (!broker)
            return ORV_EMU_CONNECT_FAILED;
        IOrvInterface* object = broker->ObjectCreate(IORV_COM_NAME, urdoDll_.c_str(), "");
        if (!object)
            return ORV_EMU_CONNECT_FAILED;
        createdLink_ = static_cast<IOrvCom*>(object);
        createdLink_->LinkAttach("ComLow", lowerLink_);
        createdLink_->ParamSet("Emulator", strovik_ ? "Strovik" : "QVTN");
        createdLink_->ParamSet("_UrdoAPI", urdoApi_.c_str());
        createdLink_->ParamSet("_Processor", processor_.c_str());
        createdLink_->ParamSet("_Model", model_.c_str());
        createdLink_->ParamSet("BaseAddr", baseAddr_.c_str());
        if (!led_.empty())
            createdLink_->ParamSet("_Led", led_.c_str());
        const bool board = !boardCfg_.empty() && !boardDid_.empty();
        createdLink_->ParamSet("BoardCfg", board ? boardCfg_.c_str() : "");
        createdLink_->ParamSet("BoardDID", board ? boardDid_.c_str() : "");
        createdLink_->ParamSet("_UrdoFlags", urdoFlags_.c_str());
        if (!createdLink_->Open()) {
            char text[ORV_TEXT_BUFFER_SIZE] = {};
            createdLink_->LastError(text);
            setLastError(text);
            releaseCreatedLink();
            return ORV_EMU_LINK_FAILED;
        }
        transport_.setLink(createdLink_);
    } else {
        IOrvCom* link = transport_.link();
        transport_.setBridge(link && std::strcmp(link->Name() ? link->Name() : "", "URDO") == 0);
    }

    if (!transport_.bridge()) {
        if (!strovik_ && (!transport_.link() || !probeQvtEmulator(*transport_.link()))) {
            setLastError("Cannot initialize the QVTnet or communication error");
            return ORV_EMU_CONNECT_FAILED;
        }
        // A network emulator reached directly serves the family the host named as a bridge does: its
        // word size, program counter and breakpoint table; without a family it is taken for a C2xx, which
        // the module then drives without breakpoints.
        if (!processor_.empty()) {
            if (!selectProcessorKind(processor_.c_str()))
                return ORV_EMU_CONNECT_FAILED;
        } else {
            kind_ = C2XX;
        }
        linkOpen_ = true;
        running_ = accessible_ = false;
        resyncNeeded_ = true;
        return ORV_EMU_OK;
    }

    char value[ORV_TEXT_BUFFER_SIZE] = {};
    if (!transport_.link() || !transport_.link()->ParamGetValue("_Processor", value)) {
        breaks_.reset();
        setup_.reset();
        resource_.reset();
        setLastError("Processor family has not been defined.");
        return ORV_EMU_CONNECT_FAILED;
    }
    if (!selectProcessorKind(value))
        return ORV_EMU_CONNECT_FAILED;
    linkOpen_ = true;
    running_ = false;
    return ORV_EMU_OK;
}

bool OrvEmuUrdo::selectProcessorKind(const char* value) {
    breaks_.reset();
    setup_.reset();
    resource_.reset();
    auto table = std::make_unique<SoftBrk>();
    if (equalNoCase(value, "C5x")) {
        kind_ = C5X;
        setup_ = std::make_unique<EvtSetupC5x>();
        table->init(0, 0, nullptr, 100);
    } else if (equalNoCase(value, "C2xx")) {
        kind_ = C2XX;
        auto setup = std::make_unique<EvtSetupC2xx>();
        resource_ = std::make_unique<EvtC2xxResources>(*setup);
        setup_ = std::move(setup);
        static const std::uint8_t breakCode[2] = {0x90, 0xBE};
        table->setEmulator(this);
        table->init(0, 2, breakCode, 100);
    } else if (equalNoCase(value, "C3x")) {
        kind_ = C3X;
        table->init(0, 0, nullptr, 100);
    } else if (equalNoCase(value, "C54x")) {
        kind_ = C54X;
        setup_ = std::make_unique<EvtSetupC54x>();
        table->init(0, 0, nullptr, 100);
    } else {
        setLastError(std::string("Processor family \"") + value + "\" is not supported.");
        return false;
    }
    breaks_ = std::move(table);
    if (setup_) {
        setup_->SetRegisters(this);
        setup_->SetTrace(this);
    }
    if (resource_) {
        resource_->SetCallback(this, [](void* context, const char* text) {
            static_cast<OrvEmuUrdo*>(context)->notifyHost(text);
        });
        setup_->SetResource(resource_.get());
    }
    return true;
}

int OrvEmuUrdo::loadPldList(const std::string& list, int slot, void* owner) {
    std::string message = lastError();
    PldLoader loader;
    loader.init(&message, &framing_, owner);
    const int loaded = loader.loadList(list.c_str(), slot);
    setLastError(message);
    return loaded;
}

std::uint32_t OrvEmuUrdo::KivSetConfig(std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t,
                                       const std::uint8_t*) {
    if (transport_.bridge() || liveCount() > 1)
        return ORV_EMU_OK;
    if (strovik_) {
        traceInstalled_ = false;
        return ORV_EMU_OK;
    }
    if (firmware_ <= 0x1E) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "This firmware version %x does not support QVTnet dynamic configuration.\n",
                      unsigned(firmware_));
        setLastError(lastError() + text);
        return ORV_EMU_OK;
    }
    // The main logic first from slot 0 (its failure fails the step), then the trace board's from slot 2
    // and the pod's from slot 1, both only on a trace board that answered.
    void* owner = verbose_ ? loaderOwner_ : nullptr;
    setLastError({});
    if (!framingReady_ || !loadPldList(pldMain_, 0, owner))
        return ORV_EMU_LINK_FAILED;
    traceInstalled_ = true;
    if (TraceInit() == ORV_EMU_OK) {
        if (!loadPldList(pldTrace_, 2, owner) || !loadPldList(pldPod_, 1, owner))
            traceInstalled_ = false;
    } else {
        traceInstalled_ = false;
    }
    return ORV_EMU_OK;
}

// --- Run control ---------------------------------------------------------------------------------------

bool OrvEmuUrdo::checkOpenAccessible(std::uint32_t& result) const {
    result = !linkOpen_ ? ORV_EMU_LINK_FAILED : !accessible_ ? ORV_EMU_REFUSED : ORV_EMU_OK;
    return result == ORV_EMU_OK;
}

std::uint16_t OrvEmuUrdo::pcCode() const {
    return kind_ == C54X ? 0xD220 : kind_ == C3X ? 0x2420 : 0x0010;
}

std::uint32_t OrvEmuUrdo::CpuStatus(std::uint8_t* status) {
    if (!linkOpen_)
        return ORV_EMU_LINK_FAILED;
    std::uint8_t local = 0;
    std::uint8_t& out = status ? *status : local;
    out = 0;
    accessible_ = false;
    const bool wasRunning = running_;
    if (strovik_) {
        const int pod = lowerLink_ ? readPodStatus(*lowerLink_) : -1;
        if (pod < 0 || (pod & POD_NO_POWER)) {
            out = 8;
            powerSeen_ = false;
            resyncNeeded_ = true;
            return ORV_EMU_OK;
        }
        const bool firstPower = !powerSeen_;
        powerSeen_ = true;
        if (pod & POD_RESYNC)
            resyncNeeded_ = true;
        if (!(pod & POD_READY)) {
            resyncNeeded_ = true;
            return ORV_EMU_OK;
        }
        if (firstPower) {
            if (createdLink_ && !createdLink_->Reset())
                return ORV_EMU_LINK_FAILED;
            resyncNeeded_ = true;
        }
    }
    if (resyncNeeded_ && transport_.simple(UrdoTransport::RESYNC) == 0)
        resyncNeeded_ = false;
    transport_.simple(UrdoTransport::REFRESH);
    transport_.start(UrdoTransport::STATUS);
    if (!transport_.expect(4))
        return ORV_EMU_LINK_FAILED;
    if (const int code = transport_.exchange(); code != 0) {
        out = 0x80;
        return std::uint32_t(code);
    }
    const std::uint32_t word = transport_.takeU32();
    running_ = false;
    if (word & (1u << 1)) {
        running_ = true;
        out |= 0x02;
    }
    if (word & (1u << 16))
        out |= 0x04;
    if (!(word & (1u << 10))) {
        out |= 0x01;
        accessible_ = true;
    }
    if (word & 0x210)
        out = 0x80;
    if (wasRunning && !running_)
        stopActions();
    return ORV_EMU_OK;
}

void OrvEmuUrdo::stopActions() {
    if (kind_ == C3X || kind_ == C54X)
        transport_.simple(UrdoTransport::BREAK_CLEAR_ALL);
    if (kind_ == C54X) {
        syncState_ = 2;
        if (syncMode_)
            syncPipeline();
    }
    if (setup_)
        setup_->Disarm();
    if (activeTrace_)
        activeTrace_->CpuRunningNotify(0);
}

void OrvEmuUrdo::syncPipeline() {
    if (syncMode_ == 1 && syncState_ != 0)
        return;
    std::uint32_t pc = 0;
    if (readRegister(0xD2, 32, pc) == 0)
        writeRegister(0xD2, 32, pc);
}

std::uint32_t OrvEmuUrdo::CpuReset() {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    const int code = transport_.simple(UrdoTransport::RESET);
    std::uint8_t status = 0;
    CpuStatus(&status);
    return std::uint32_t(code);
}

std::uint32_t OrvEmuUrdo::CpuStop() {
    if (!linkOpen_)
        return ORV_EMU_LINK_FAILED;
    if (!accessible_ || !running_)
        return ORV_EMU_REFUSED;
    return std::uint32_t(transport_.simple(UrdoTransport::STOP));
}

std::uint32_t OrvEmuUrdo::CpuGo() {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    const auto breakAt = [&](std::uint32_t address) { return breaks_ && breaks_->indexOf(address) >= 0; };
    if (kind_ == C3X || kind_ == C2XX) {
        const std::uint32_t code = pcCode();
        std::uint32_t pc = 0;
        if (CpuRegListGet(1, &code, &pc) == ORV_EMU_OK && breakAt(pc)) {
            const std::uint32_t stepped = CpuStep();
            if (kind_ == C2XX && stepped == ORV_EMU_OK && CpuRegListGet(1, &code, &pc) == ORV_EMU_OK &&
                breakAt(pc))
                return ORV_EMU_OK;
        }
    }
    // Arming: its result does not stop the run.
    if (breaks_ && transport_.simple(UrdoTransport::BREAK_CLEAR_ALL) == 0) {
        for (std::int32_t i = 0; i < breaks_->getCount(); ++i) {
            if (!(breaks_->getFlags(i) & FLAG_SOFT))
                continue;
            transport_.start(UrdoTransport::BREAK_SET);
            transport_.appendU8(0);
            transport_.appendU32(breaks_->getAddress(i));
            if (transport_.exchange() != 0)
                break;
        }
    }
    if (setup_)
        setup_->Apply();
    traceRunChange(false);
    transport_.start(UrdoTransport::GO);
    if (!transport_.appendU16(0))
        return ORV_EMU_LINK_FAILED;
    if (const int code = transport_.exchange(); code != 0)
        return std::uint32_t(code);
    running_ = true;
    std::uint8_t status = 0;
    CpuStatus(&status);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::CpuStep() {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    bool sensitive = false;
    if (kind_ == C54X && syncMode_) {
        std::uint32_t pc = 0;
        std::uint8_t bytes[2] = {};
        if (readRegister(0xD2, 32, pc) == 0 && rangeTransfer(false, 0, pc, 2, bytes) == 0) {
            const std::uint16_t opcode = std::uint16_t(bytes[0] | bytes[1] << 8);
            for (const auto& [mask, value] : PIPELINE_SENSITIVE)
                if ((opcode & mask) == value) {
                    sensitive = true;
                    break;
                }
        }
    }
    if (activeTrace_) {
        activeTrace_->CpuRunningNotify(1);
        if (traceStarted_) {
            TraceRun();
            if (!traceSStep_)
                activeTrace_->Stop();
        }
    }
    transport_.start(UrdoTransport::GO);
    if (!transport_.appendU16(1))
        return ORV_EMU_LINK_FAILED;
    if (const int code = transport_.exchange(); code != 0)
        return std::uint32_t(code);
    if (kind_ == C54X) {
        if (sensitive)
            syncState_ = 2;
        else if (syncState_ > 0)
            --syncState_;
        if (syncMode_)
            syncPipeline();
    }
    std::uint8_t status = 0;
    if (const std::uint32_t code = CpuStatus(&status); code != ORV_EMU_OK)
        return code;
    return status & 0x82 ? ORV_EMU_LINK_FAILED : ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) {
    if (count)
        *count = 0;
    // The emulator samples the program counter of a running target, and only with the trace board in.
    if (!accessible_ || !running_ || !activeTrace_ || !linkOpen_)
        return ORV_EMU_REFUSED;
    unsigned char* data = framing_.GetData();
    if (!data || !count || (bufsize && !values))
        return ORV_EMU_BAD_ARGUMENT;
    data[0] = 0x71, data[1] = 0x0C, data[2] = bufsize, data[3] = 0;
    const int received = framedExchange(4, -1);
    return takePcSamples(data, received, bufsize, values, *count) ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

bool OrvEmuUrdo::takePcSamples(const unsigned char* reply, int received, std::uint8_t room,
                               std::uint32_t* values, std::uint8_t& count) {
    count = 0;
    if (!reply || received < 2)
        return false;
    const int n = reply[0] | reply[1] << 8;
    // Never more than asked for, and never more than the reply holds.
    if (n > room || received < 2 + 4 * n || (n && !values))
        return false;
    for (int i = 0; i < n; ++i)
        values[i] = std::uint32_t(getLe32(reply + 2 + 4 * i));
    count = std::uint8_t(n);
    return true;
}

// --- Trace ---------------------------------------------------------------------------------------------

void OrvEmuUrdo::attachLog(OrvLog* sink) {
    if (logClient_.sink && logClient_.index >= 0)
        logClient_.sink->RemoveModule(logClient_.index);
    logClient_ = {};
    if (!sink)
        return;
    logClient_.sink = sink;
    logClient_.index = sink->AddModule(&logClient_, "OrvEmuUrdo");
}

void OrvEmuUrdo::traceLog(const char* method, const char* word, const char* values) const {
    const int level = std::strcmp(word, "**ERROR**") == 0 ? 0 : 1;
    if (!logClient_.sink || logClient_.level < level)
        return;
    // Each line is built in its own buffer: emulator objects on other threads log at the same time.
    char line[256];
    if (values)
        std::snprintf(line, sizeof line, "OrvEmuUrdo::%s: %s %s", method, values, word);
    else
        std::snprintf(line, sizeof line, "OrvEmuUrdo::%s: %s", method, word);
    logClient_.sink->Write(line, level, logClient_.index);
}

void OrvEmuUrdo::sendTraceFilter() {
    if (!activeTrace_)
        return;
    std::uint8_t buffer[16] = {0x02, 0x01, 0x00, traceFilter_};
    if (activeTrace_->TraceEscape(3, 0, buffer) && (buffer[0] | buffer[1] | buffer[2] | buffer[3]))
        traceFilterAccepted_ = traceFilter_;
}

void OrvEmuUrdo::sendTraceClock() {
    if (!activeTrace_)
        return;
    std::uint8_t buffer[16] = {0x03};
    putLe32(buffer + 1, std::int32_t(traceClock_));
    if (activeTrace_->TraceEscape(4, 0, buffer))
        traceClock_ = std::uint32_t(getLe32(buffer));
}

void OrvEmuUrdo::sendTraceSkip(unsigned long first, unsigned long last) {
    if (!activeTrace_) {
        skipA_ = first, skipB_ = last;
        return;
    }
    std::uint8_t buffer[16] = {0x04};
    putLe32(buffer + 1, std::int32_t(std::uint32_t(first)));
    putLe32(buffer + 5, std::int32_t(std::uint32_t(last)));
    if (activeTrace_->TraceEscape(8, 0, buffer))
        skipA_ = first, skipB_ = last;
}

void OrvEmuUrdo::sendRawTimeStamps() {
    if (!activeTrace_)
        return;
    std::uint8_t buffer[16] = {0x06, std::uint8_t(rawTs_), std::uint8_t(rawTs_ >> 8)};
    activeTrace_->TraceEscape(2, 0, buffer);
}

std::uint32_t OrvEmuUrdo::TraceInit() {
    traceLog("TraceInit", "BEGIN");
    if (!traceInstalled_)
        return ORV_EMU_LINK_FAILED;
    if (traceInitialised_)
        TraceTerm();
    activeTrace_ = nullptr;
    auto model = std::make_unique<OrvTraceQVT>();
    if (logClient_.sink) {
        // The model's lines follow the level the user sets for this emulator, whenever it is changed.
        model->SetLog(
            [this](int level, const std::string& line) {
                if (logClient_.sink && logClient_.level >= level)
                    logClient_.sink->Write(line.c_str(), level, logClient_.index);
            },
            2);
    }
    model->SetProtocol(&framing_);
    model->SetFormat(0);
    if (model->Init() == 0) {
        traceLog("TraceInit", "**ERROR**");
        return ORV_EMU_LINK_FAILED;
    }
    traceModel_ = std::move(model);
    activeTrace_ = traceModel_.get();
    sendTraceClock();
    sendTraceFilter();
    sendTraceSkip(skipA_, skipB_);
    sendRawTimeStamps();
    traceInitialised_ = tracePolling_ = true;
    std::uint32_t status = 0, count = 0;
    TraceStatus(&status, &count);
    traceLog("TraceInit", "OK");
    return ORV_EMU_OK;
}

void OrvEmuUrdo::TraceTerm() {
    if (!traceModel_ && !traceInitialised_)
        return;
    traceLog("TraceTerm", "BEGIN");
    activeTrace_ = nullptr;
    traceModel_.reset();
    traceInitialised_ = false;
    traceLog("TraceTerm", "OK");
}

std::uint32_t OrvEmuUrdo::TraceRun() {
    if (!activeTrace_)
        return ORV_EMU_REFUSED;
    tracePolling_ = true;
    return std::int32_t(activeTrace_->Start()) > 0 ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

std::uint32_t OrvEmuUrdo::TraceHalt() {
    if (!activeTrace_)
        return ORV_EMU_REFUSED;
    return std::int32_t(activeTrace_->Stop()) > 0 ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

void OrvEmuUrdo::traceRunChange(bool running) {
    if (activeTrace_)
        activeTrace_->CpuRunningNotify(1);
    if (!traceStarted_)
        return;
    if (setup_ && (kind_ == C2XX || kind_ == C54X))
        setup_->ArmTrace(running);
    TraceRun();
}

std::uint32_t OrvEmuUrdo::TraceGetFormat(std::uint16_t* format) {
    traceLog("TraceGetFormat", "BEGIN");
    if (format)
        *format = traceFormat_;
    char values[64];
    std::snprintf(values, sizeof values, " format=%d\n", int(traceFormat_));
    traceLog("TraceGetFormat", "OK", values);
    return ORV_EMU_OK;
}

// One answer of the model, zeroed first so that a refusal leaves nothing stale with the caller.
template <typename T, typename Ask>
std::uint32_t OrvEmuUrdo::traceAnswer(const char* method, const char* format, T* out, Ask ask) {
    traceLog(method, "BEGIN");
    if (out)
        *out = 0;
    if (!activeTrace_) {
        traceLog(method, "**ERROR**");
        return ORV_EMU_REFUSED;
    }
    const auto value = ask(*activeTrace_);
    if (out)
        *out = T(value);
    char values[64];
    std::snprintf(values, sizeof values, format, long(value));
    traceLog(method, "OK", values);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::TraceMaxCount(std::uint32_t* count) {
    return traceAnswer("TraceMaxCount", " count=%ld\n", count, [](OrvTrace& t) { return t.MaxCount(); });
}

std::uint32_t OrvEmuUrdo::TraceSize(std::uint16_t* size) {
    // The model's size is 16 bits, so the value fits the text's int either way.
    return traceAnswer("TraceSize", " size=%ld\n", size, [](OrvTrace& t) { return t.Size(); });
}

std::uint32_t OrvEmuUrdo::TraceStart() {
    traceLog("TraceStart", "BEGIN");
    traceStarted_ = true;
    if (running_) {
        if (setup_ && (kind_ == C2XX || kind_ == C54X))
            setup_->ArmTrace(running_);
        TraceRun();
    }
    traceLog("TraceStart", "OK");
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::TraceStop() {
    traceLog("TraceStop", "BEGIN");
    traceStarted_ = false;
    const std::uint32_t result = TraceHalt();
    traceLog("TraceStop", result == ORV_EMU_OK ? "OK" : "**ERROR**");
    return result;
}

std::uint32_t OrvEmuUrdo::TraceStatus(std::uint32_t* status, std::uint32_t* count) {
    if (!activeTrace_) {
        traceLog("TraceStatus", "BEGIN");
        traceLog("TraceStatus", "**ERROR**");
        return ORV_EMU_REFUSED;
    }
    if (tracePolling_) {
        std::uint32_t samples = 0;
        lastStatus_ = activeTrace_->Status(&samples);
        lastCount_ = samples;
        if (!(lastStatus_ & OrvTrace::MACTIVE))
            tracePolling_ = false;
        traceLog("TraceStatus", "BEGIN");
        char values[96];
        std::snprintf(values, sizeof values, " status=%lx, count=%ld\n", (unsigned long)lastStatus_,
                      long(lastCount_));
        traceLog("TraceStatus", "OK", values);
    }
    if (status)
        *status = lastStatus_;
    if (count)
        *count = lastCount_;
    return ORV_EMU_OK;
}

// --- Registers -----------------------------------------------------------------------------------------

std::uint32_t OrvEmuUrdo::readRegister(std::uint16_t number, std::uint8_t width, std::uint32_t& value) {
    transport_.start(UrdoTransport::REG_READ);
    if (!transport_.appendU16(number) || !transport_.appendU8(width) || !transport_.expect(4))
        return ORV_EMU_LINK_FAILED;
    const int code = transport_.exchange();
    if (code == 0)
        value = transport_.takeU32();
    return std::uint32_t(code);
}

std::uint32_t OrvEmuUrdo::writeRegister(std::uint16_t number, std::uint8_t width, std::uint32_t value) {
    const bool twice = kind_ == C54X && number == 0xD2 && width == 32;
    if (twice)
        syncState_ = 0;
    int code = 0;
    for (int round = 0; round < (twice ? 2 : 1); ++round) {
        transport_.start(UrdoTransport::REG_WRITE);
        if (!transport_.appendU16(number) || !transport_.appendU32(value) || !transport_.appendU8(width))
            return ORV_EMU_LINK_FAILED;
        code = transport_.exchange();
        if (code != 0)
            break;
    }
    return std::uint32_t(code);
}

std::uint32_t OrvEmuUrdo::regAccess(bool write, std::uint8_t count, const std::uint32_t* indexList,
                                    std::uint32_t* buf) {
    if (!linkOpen_)
        return ORV_EMU_LINK_FAILED;
    if (!accessible_ || running_)
        return ORV_EMU_REFUSED;
    std::uint32_t pc = 0;
    if (!indexList) {
        if (count > 1)
            return ORV_EMU_BAD_ARGUMENT;
        pc = pcCode();
        indexList = &pc;
    }
    if (count && !buf)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint32_t code = indexList[i];
        std::uint32_t result = 0;
        if (kind_ == C54X && (code == 0 || code == 1)) {
            const std::uint16_t low = code == 0 ? 0x04 : 0x07, high = code == 0 ? 0x05 : 0x08;
            if (write) {
                result = writeRegister(low, 16, buf[i] & 0xFFFF);
                if (result == 0)
                    result = writeRegister(high, 16, buf[i] >> 16);
            } else {
                std::uint32_t lo = 0, hi = 0;
                result = readRegister(low, 16, lo);
                if (result == 0)
                    result = readRegister(high, 16, hi);
                if (result == 0)
                    buf[i] = (lo & 0xFFFF) + (hi & 0xFFFF) * 65536u;
            }
        } else {
            const auto number = std::uint16_t(code >> 8);
            const auto width = std::uint8_t(code & 0xFF);
            result = write ? writeRegister(number, width, buf[i]) : readRegister(number, width, buf[i]);
        }
        if (result != 0)
            return result;
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::CpuRegListGet(std::uint8_t count, const std::uint32_t* indexList,
                                        std::uint32_t* buf) {
    return regAccess(false, count, indexList, buf);
}

std::uint32_t OrvEmuUrdo::CpuRegListSet(std::uint8_t count, const std::uint32_t* indexList,
                                        const std::uint32_t* buf) {
    return regAccess(true, count, indexList, const_cast<std::uint32_t*>(buf));
}

// --- Memory --------------------------------------------------------------------------------------------

std::uint32_t OrvEmuUrdo::MemRead(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                                  std::uint8_t* buf) {
    return memTransfer(false, space, addr, len, buf);
}

std::uint32_t OrvEmuUrdo::MemWrite(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                                   const std::uint8_t* buf) {
    return memTransfer(true, space, addr, len, const_cast<std::uint8_t*>(buf));
}

std::uint32_t OrvEmuUrdo::memTransfer(bool write, std::uint16_t space, std::uint32_t addr, std::uint32_t len,
                                      std::uint8_t* buf) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    if (len && !buf)
        return ORV_EMU_BAD_ARGUMENT;
    if (kind_ == C3X && space == 2)
        return extendedRegisters(write, addr, len, buf);
    if (kind_ == C54X && space == 0xFF01)
        return subAddressed(write, addr, len, buf);
    if ((kind_ == C3X || kind_ == C54X) && space > 2)
        return ORV_EMU_BAD_ARGUMENT;
    return rangeTransfer(write, std::uint8_t(space), addr, len, buf);
}

std::uint32_t OrvEmuUrdo::extendedRegisters(bool write, std::uint32_t addr, std::uint32_t len,
                                            std::uint8_t* buf) {
    const std::uint32_t first = addr / 8, number = len / 8;
    if (first > 7 || first + number > 8)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint32_t i = 0; i < number; ++i) {
        std::uint8_t* at = buf + 8 * i;
        const auto low = std::uint16_t(2 * (first + i)), high = std::uint16_t(low + 1);
        std::uint32_t a = 0, b = 0;
        if (write) {
            std::memcpy(&a, at, 4); // the host's own byte order, as it lays the registers out
            std::memcpy(&b, at + 4, 4);
            if (writeRegister(low, 32, a) || writeRegister(high, 8, b))
                return ORV_EMU_LINK_FAILED;
        } else {
            if (readRegister(low, 32, a) || readRegister(high, 8, b))
                return ORV_EMU_LINK_FAILED;
            std::memcpy(at, &a, 4);
            std::memcpy(at + 4, &b, 4);
        }
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::subAddressed(bool write, std::uint32_t addr, std::uint32_t len, std::uint8_t* buf) {
    const std::uint32_t indexRegister = (addr >> 16) & 0xFF, dataRegister = (addr >> 8) & 0xFF;
    std::uint16_t sub = std::uint16_t(addr & 0xFF);
    for (std::uint32_t done = 0; len - done >= 2; done += 2, ++sub) {
        const std::uint8_t index[2] = {std::uint8_t(sub), std::uint8_t(sub >> 8)};
        if (const std::uint32_t code =
                rangeTransfer(true, 1, indexRegister, 2, const_cast<std::uint8_t*>(index)))
            return code;
        if (const std::uint32_t code = rangeTransfer(write, 1, dataRegister, 2, buf + done))
            return code;
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::rangeTransfer(bool write, std::uint8_t space, std::uint32_t addr, std::uint32_t len,
                                        std::uint8_t* buf) {
    const KindTraits& traits = TRAITS[kind_];
    const unsigned ws = traits.wordSize;
    // Whole words travel; a partial word is read whole and, when written, merged into what it held.
    const std::uint32_t whole = (len + ws - 1) / ws * ws;
    std::vector<std::uint8_t> scratch;
    std::uint8_t* data = buf;
    if (whole != len) {
        scratch.assign(whole, 0);
        data = scratch.data();
        if (write) {
            const std::uint32_t lastWord = addr + whole / ws - 1;
            if (const std::uint32_t code = rangeTransfer(false, space, lastWord, ws, data + whole - ws))
                return code;
            std::memcpy(data, buf, len);
        }
    }
    const std::uint32_t limit = write ? traits.writeLimit : READ_LIMIT;
    std::uint64_t address = addr % traits.range;
    std::uint32_t remaining = whole, offset = 0;
    while (remaining > 0) {
        std::uint32_t n = std::min(remaining, limit);
        n = (n + 1) / ws * ws;
        if (n == 0)
            n = ws;
        if (address + n / ws > traits.range)
            n = std::uint32_t(traits.range - address) * ws;
        transport_.start(write ? UrdoTransport::MEM_WRITE : UrdoTransport::MEM_READ);
        bool built = transport_.appendU8(space) && transport_.appendU32(std::uint32_t(address)) &&
                     transport_.appendU32(n);
        built = built && (write ? transport_.append(data + offset, n) : transport_.expect(n));
        if (!built)
            return ORV_EMU_LINK_FAILED;
        if (const int code = transport_.exchange(); code != 0)
            return std::uint32_t(code);
        if (!write)
            transport_.take(data + offset, n);
        if (remaining <= n)
            break;
        remaining -= n;
        offset += n;
        // A request that ended at the top of the range goes on at address 0.
        address = (address + n / ws) % traits.range;
    }
    if (!write && data != buf)
        std::memcpy(buf, data, len);
    return ORV_EMU_OK;
}

// --- Breakpoints ---------------------------------------------------------------------------------------

std::uint32_t OrvEmuUrdo::BreakSet(std::uint8_t, std::uint16_t count, const std::uint32_t* addr) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (count && !addr)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint16_t i = 0; i < count; ++i)
        if (!breaks_ || !breaks_->add(addr[i], FLAG_SOFT, -1, nullptr, 0))
            return ORV_EMU_LINK_FAILED;
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::BreakSetAttr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr,
                                       const std::uint32_t* attr) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    if (count && (!addr || !attr))
        return ORV_EMU_BAD_ARGUMENT;
    if (!breaks_)
        return ORV_EMU_LINK_FAILED;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint32_t a = addr[i];
        std::uint32_t t = attr[i];
        std::uint32_t r = ORV_EMU_LINK_FAILED;
        const char* message = nullptr;
        int hwHandle = -1;
        if (kind_ != C2XX) {
            if (t & FLAG_HARD) {
                if (t & FLAG_SOFT) {
                    t &= ~FLAG_HARD;
                    r = ORV_EMU_OK;
                } else {
                    message = "HW breakpoints not allowed for this CPU";
                }
            } else {
                r = ORV_EMU_OK;
            }
        } else if (t & FLAG_SOFT) {
            // A trial insertion tells writable memory from ROM.
            if (breaks_->add(a, t & ~FLAG_HARD, -1, nullptr, 0)) {
                const std::int32_t index = breaks_->indexOf(a);
                if (index >= 0) {
                    if (breaks_->insert(index)) {
                        breaks_->restore(index);
                        t &= ~FLAG_HARD;
                        r = ORV_EMU_OK;
                    } else {
                        message = "Cannot set SW breakpoint in ROM memory";
                    }
                }
                breaks_->remove(a);
            }
        }
        if (t & FLAG_HARD) {
            t &= ~FLAG_SOFT;
            if (kind_ != C2XX) {
                message = "HW breakpoints not allowed for this CPU";
            } else {
                // The resource has shown its own message when the comparator is taken.
                message = nullptr;
                hwHandle = setup_ ? setup_->AllocHwBreak(a, -1, 0) : -1;
                if (hwHandle >= 0)
                    r = ORV_EMU_OK;
            }
        }
        if (r != ORV_EMU_OK) {
            if (message)
                notifyHost(message);
            return r;
        }
        if (!breaks_->add(a, t, -1, nullptr, hwHandle >= 0 ? std::uint32_t(hwHandle) : 0))
            return ORV_EMU_LINK_FAILED;
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::BreakClr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (running_)
        return ORV_EMU_REFUSED;
    if (count && !addr)
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::int32_t index = breaks_ ? breaks_->indexOf(addr[i]) : -1;
        if (index < 0)
            return ORV_EMU_LINK_FAILED;
        if (resource_ && (breaks_->getFlags(index) & FLAG_HARD))
            resource_->Release(int(breaks_->getUser(index)));
        breaks_->remove(addr[i]);
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::BreakGetAttr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr,
                                       std::uint32_t* attr) {
    if (count && (!addr || !attr))
        return ORV_EMU_BAD_ARGUMENT;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::int32_t index = breaks_ ? breaks_->indexOf(addr[i]) : -1;
        if (index < 0)
            return ORV_EMU_LINK_FAILED;
        attr[i] = breaks_->getFlags(index);
    }
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::BreakClear(std::uint8_t) {
    std::uint32_t result;
    if (!checkOpenAccessible(result))
        return result;
    if (resource_)
        resource_->FreeKind(IEvtResource::HW_BREAK);
    if (breaks_)
        breaks_->removeAll();
    return ORV_EMU_OK;
}

// --- Complex events ------------------------------------------------------------------------------------

std::uint32_t OrvEmuUrdo::EventsClear() {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->Clear();
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::EventsEnable() {
    if (!setup_ || !accessible_ || running_)
        return ORV_EMU_REFUSED;
    setup_->Enable();
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::EventsDisable() {
    if (!setup_ || !accessible_ || running_)
        return ORV_EMU_REFUSED;
    setup_->Disable();
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::EventsConnect(std::uint16_t from, std::uint16_t to) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->errorText.clear();
    setup_->Connect(from, to);
    if (setup_->Check())
        return ORV_EMU_OK;
    setup_->Disconnect(from, to);
    return ORV_EMU_BAD_ARGUMENT;
}

std::uint32_t OrvEmuUrdo::EventsSetValue(std::uint16_t what, std::uint32_t value) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->errorText.clear();
    const bool had = setup_->FindValue(what) >= 0;
    const std::uint32_t earlier = setup_->GetValue(what);
    setup_->SetValue(what, value);
    if (setup_->Check())
        return ORV_EMU_OK;
    // A refused value leaves the one set before it in place.
    if (had)
        setup_->SetValue(what, earlier);
    else
        setup_->ClearValue(what);
    return ORV_EMU_BAD_ARGUMENT;
}

std::uint32_t OrvEmuUrdo::EventsDisconnect(std::uint16_t from, std::uint16_t to) {
    if (!setup_)
        return ORV_EMU_REFUSED;
    setup_->Disconnect(from, to);
    return ORV_EMU_OK;
}
