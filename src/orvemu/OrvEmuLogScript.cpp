// The proxy's functions by name, as its interpreter calls them: each fetches its parameters from the
// interpreter (or, while listing, describes them) and calls the proxy's own method, which logs the call.

#include <string>
#include <utility>

#include "orvemu/OrvEmuLog.h"

namespace {

using In = OrvEmuInterpreter;
using Function = std::uint32_t (*)(OrvEmuLog& log, In& in);

// Runs the function only when executing; while listing it has described itself and answers "found".
template <class Call> std::uint32_t run(In& in, Call&& call) {
    in.endFunction();
    return in.isExecuting() ? call() : 0;
}

const std::pair<const char*, Function> functions[] = {
    {"ParamSet",
     [](OrvEmuLog& log, In& in) -> std::uint32_t {
         in.beginFunction("ParamSet");
         const char* name = in.textArg("name");
         const char* value = in.textArg("value");
         // Its answer is no emulator result: the function exists whatever the module says.
         return run(in, [&] {
             log.ParamSet(name, value);
             return 0u;
         });
     }},
    {"KivConnect",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivConnect");
         void* comLink = in.pointerArg("comLink");
         const std::uint8_t restore = in.byteArg("restore");
         void* win = in.pointerArg("win");
         char* errStr = in.textOut("errStr", ORV_EMU_ERROR_TEXT_SIZE);
         return run(in, [&] { return log.KivConnect(comLink, restore, win, errStr); });
     }},
    {"KivInit",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivInit");
         void* comLink = in.pointerArg("comLink");
         return run(in, [&] { return log.KivInit(comLink); });
     }},
    {"KivTerm",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivTerm");
         return run(in, [&] { return log.KivTerm(); });
     }},
    {"KivIsImplemented",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivIsImplemented");
         const char* fun = in.textArg("fun");
         const std::int32_t flag = in.reserveBytes("flag", 1);
         return run(in, [&] { return log.KivIsImplemented(fun, in.bytes(flag)); });
     }},
    {"KivVersion",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivVersion");
         const std::int32_t version = in.reserveWords("version", 1);
         return run(in, [&] { return log.KivVersion(in.words(version)); });
     }},
    {"KivLogo",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivLogo");
         char* logo = in.textOut("logo", ORV_EMU_ERROR_TEXT_SIZE);
         return run(in, [&] { return log.KivLogo(logo); });
     }},
    {"KivInfo",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivInfo");
         const std::uint8_t index = in.byteArg("index");
         char* info = in.textOut("info", ORV_EMU_ERROR_TEXT_SIZE);
         return run(in, [&] { return log.KivInfo(index, info); });
     }},
    {"KivStatus",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivStatus");
         const std::int32_t status = in.reserveDwords("status", 1);
         return run(in, [&] { return log.KivStatus(in.dwords(status)); });
     }},
    {"KivGetError",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivGetError");
         char* errStr = in.textOut("errStr", ORV_EMU_ERROR_TEXT_SIZE);
         return run(in, [&] { return log.KivGetError(errStr); });
     }},
    {"KivSetConfig",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivSetConfig");
         const std::uint8_t confIndex = in.byteArg("confIndex");
         const std::uint32_t optionsSet = in.dwordArg("optionsSet");
         const std::uint32_t serialNumber = in.dwordArg("serialNumber");
         const std::uint16_t confLen = in.wordArg("confLen");
         const std::uint8_t* confBuf = in.byteArrayArg("confBuf", confLen);
         return run(in,
                    [&] { return log.KivSetConfig(confIndex, optionsSet, serialNumber, confLen, confBuf); });
     }},
    {"KivEscape",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivEscape");
         const std::uint16_t inSize = in.wordArg("inSize");
         const std::uint8_t* cmd = in.byteArrayArg("cmd", inSize);
         std::uint16_t outSize = in.wordArg("outSize");
         const std::int32_t results = in.reserveBytes("results", outSize);
         return run(in, [&] { return log.KivEscape(inSize, cmd, &outSize, in.bytes(results)); });
     }},
    {"CpuStatus",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuStatus");
         const std::int32_t status = in.reserveBytes("status", 1);
         return run(in, [&] { return log.CpuStatus(in.bytes(status)); });
     }},
    {"CpuReset",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuReset");
         return run(in, [&] { return log.CpuReset(); });
     }},
    {"CpuGo",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuGo");
         return run(in, [&] { return log.CpuGo(); });
     }},
    {"CpuStop",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuStop");
         return run(in, [&] { return log.CpuStop(); });
     }},
    {"CpuStep",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuStep");
         return run(in, [&] { return log.CpuStep(); });
     }},
    {"CpuRegListGet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuRegListGet");
         const std::uint8_t count = in.byteArg("count");
         const std::uint32_t* indexlist = in.dwordArrayArg("indexlist", count);
         const std::int32_t buf = in.reserveDwords("buf", count);
         return run(in, [&] { return log.CpuRegListGet(count, indexlist, in.dwords(buf)); });
     }},
    {"CpuRegListSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuRegListSet");
         const std::uint8_t count = in.byteArg("count");
         const std::uint32_t* indexlist = in.dwordArrayArg("indexlist", count);
         const std::uint32_t* buf = in.dwordArrayArg("buf", count);
         return run(in, [&] { return log.CpuRegListSet(count, indexlist, buf); });
     }},
    {"CpuGoTill",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuGoTill");
         const std::uint8_t count = in.byteArg("count");
         const std::uint32_t* addrbuf = in.dwordArrayArg("addrbuf", count);
         return run(in, [&] { return log.CpuGoTill(count, addrbuf); });
     }},
    {"MemRead",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MemRead");
         const std::uint16_t space = in.wordArg("space");
         const std::uint8_t accessSize = in.byteArg("accessSize");
         const std::uint32_t addr = in.addressArg("addr");
         const std::uint32_t len = in.dwordArg("len");
         const std::int32_t buf = in.reserveBytes("buf", len);
         return run(in, [&] { return log.MemRead(space, accessSize, addr, len, in.bytes(buf)); });
     }},
    {"MemWrite",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MemWrite");
         const std::uint16_t space = in.wordArg("space");
         const std::uint8_t accessSize = in.byteArg("accessSize");
         const std::uint32_t addr = in.addressArg("addr");
         const std::uint32_t len = in.dwordArg("len");
         const std::uint8_t* buf = in.byteArrayArg("buf", len);
         return run(in, [&] { return log.MemWrite(space, accessSize, addr, len, buf); });
     }},
    {"MemFill",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MemFill");
         const std::uint16_t space = in.wordArg("space");
         const std::uint8_t accessSize = in.byteArg("accessSize");
         const std::uint32_t addr = in.addressArg("addr");
         const std::uint32_t len = in.dwordArg("len");
         const std::uint16_t bufLen = in.wordArg("bufLen");
         const std::uint8_t* buf = in.byteArrayArg("buf", bufLen);
         return run(in, [&] { return log.MemFill(space, accessSize, addr, len, bufLen, buf); });
     }},
    {"BreakSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakSet");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         return run(in, [&] { return log.BreakSet(brkbank, count, addr); });
     }},
    {"BreakClr",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakClr");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         return run(in, [&] { return log.BreakClr(brkbank, count, addr); });
     }},
    {"BreakClear",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakClear");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         return run(in, [&] { return log.BreakClear(brkbank); });
     }},
    {"TraceInit",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceInit");
         return run(in, [&] { return log.TraceInit(); });
     }},
    {"TraceStart",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceStart");
         return run(in, [&] { return log.TraceStart(); });
     }},
    {"TraceStop",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceStop");
         return run(in, [&] { return log.TraceStop(); });
     }},
    {"EventsClear",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsClear");
         return run(in, [&] { return log.EventsClear(); });
     }},
    {"MultiGo",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MultiGo");
         return run(in, [&] { return log.MultiGo(); });
     }},
    {"CpuExtStatus",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuExtStatus");
         const std::uint32_t count = in.dwordArg("count");
         const std::int32_t statusBuf = in.reserveDwords("statusBuf", count);
         return run(in, [&] { return log.CpuExtStatus(count, in.dwords(statusBuf)); });
     }},
};

} // namespace

std::uint32_t OrvEmuLog::callByName(const std::string& name, OrvEmuInterpreter& interpreter) {
    for (const auto& [functionName, function] : functions)
        if (name == functionName)
            return function(*this, interpreter);
    return 1;
}

std::vector<std::string> OrvEmuLog::functionNames() const {
    std::vector<std::string> names;
    for (const auto& entry : functions)
        names.emplace_back(entry.first);
    return names;
}

void OrvEmuLog::runScript(std::istream& input) {
    if (!interpreter_) {
        interpreter_ = std::make_unique<OrvEmuInterpreter>();
        interpreter_->setOwner(this);
    }
    interpreter_->setLineSource(
        [&input](std::string& line) { return static_cast<bool>(std::getline(input, line)); });
    interpreter_->setOutput([this](const std::string& text) { line_.writeText(text); });
    interpreter_->setErrorReporter([this](int lineNumber, int column, const std::string& message) {
        line_.writeText("ERROR, Line:" + std::to_string(lineNumber) + ", Col:" + std::to_string(column) +
                        " :: " + message + "\n");
    });
    while (interpreter_->run()) {
    }
}
