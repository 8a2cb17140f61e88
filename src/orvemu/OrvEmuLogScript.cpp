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
    // Closes the parameter list, so it must come after the last argument has been fetched or
    // reserved. It runs in both modes, but call is not invoked while listing, so what a lambda
    // does, such as turning a reservation into a pointer, happens during execution alone.
    in.endFunction();
    return in.isExecuting() ? call() : 0;
}

// The lambdas capture nothing, which lets them convert to plain function pointers. An entry gives
// its name twice, as the key that callByName compares and again to beginFunction, and the two must
// stay equal. Lookup takes the first match, so a second entry of the same name would never be
// reached, and functionNames lists the names in this order.
const std::pair<const char*, Function> functions[] = {
    {"ParamSet",
     [](OrvEmuLog& log, In& in) -> std::uint32_t {
         // Parameters are fetched in separate statements because C++ leaves the evaluation order
         // of call arguments open. Fetched inside the final call, name and value could be asked
         // for in either order, and the script's order would no longer be certain. The same holds
         // for the entries below.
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
         // The text buffer comes back as a pointer at once, with a capacity of
         // ORV_EMU_ERROR_TEXT_SIZE, whereas the reserve functions return a number to be resolved
         // later. The capacity is not passed to KivConnect, so the method has to keep to the same
         // limit by agreement.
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
         // An output parameter is reserved, not fetched: the call gives back a signed number, and
         // bytes(flag) turns it into a pointer inside the lambda. That happens after the whole
         // parameter list is dealt with, so no such pointer is held across a later reservation.
         const std::int32_t flag = in.reserveBytes("flag", 1);
         return run(in, [&] { return log.KivIsImplemented(fun, in.bytes(flag)); });
     }},
    {"KivVersion",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivVersion");
         // Room for one 16-bit word. The words() in the lambda has to match reserveWords here, as
         // it decides the type of pointer the method receives.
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
    {"KivGetConfig",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivGetConfig");
         const std::int32_t optionsAllowed = in.reserveDwords("optionsAllowed", 1);
         // Not const, since the method gets its address and may change it. The value read here has
         // already fixed the size of confBuf: with confLen 64, 64 bytes are reserved. A new value
         // written by the method stays in this local variable and ends with the call.
         std::uint16_t confLen = in.wordArg("confLen");
         const std::int32_t confBuf = in.reserveBytes("confBuf", confLen);
         return run(in, [&] { return log.KivGetConfig(in.dwords(optionsAllowed), &confLen, in.bytes(confBuf)); });
     }},
    {"KivSetConfig",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivSetConfig");
         const std::uint8_t confIndex = in.byteArg("confIndex");
         const std::uint32_t optionsSet = in.dwordArg("optionsSet");
         const std::uint32_t serialNumber = in.dwordArg("serialNumber");
         // The length must be known before the array, because byteArrayArg is told how many bytes
         // to take. As a 16-bit value it allows at most 65535 bytes.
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
         // Passed by address like confLen above, while inSize goes by value. With inSize 2 and
         // outSize 16, two command bytes are taken and 16 result bytes are reserved.
         std::uint16_t outSize = in.wordArg("outSize");
         const std::int32_t results = in.reserveBytes("results", outSize);
         return run(in, [&] { return log.KivEscape(inSize, cmd, &outSize, in.bytes(results)); });
     }},
    {"KivSetCallback",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("KivSetCallback");
         const std::uint32_t callback = in.dwordArg("callback");
         void* pInterface = in.pointerArg("pInterface");
         return run(in, [&] { return log.KivSetCallback(callback, pInterface); });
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
         // One byte, so a list holds at most 255 entries. The same count sizes the index list and
         // the result buffer, which keeps the two parallel.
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
         // Input here, where CpuRegListGet reserves the parameter of the same name as output. Both
         // arrays take count entries: for count 3, three indexes come first, then three values.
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
    {"CpuPowerGet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuPowerGet");
         // CpuPowerGet and CpuPowerSet use the same byte in opposite directions: reserved as
         // output here, fetched as input there. The CpuClock pair is built alike.
         const std::int32_t source = in.reserveBytes("source", 1);
         return run(in, [&] { return log.CpuPowerGet(in.bytes(source)); });
     }},
    {"CpuPowerSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuPowerSet");
         const std::uint8_t source = in.byteArg("source");
         return run(in, [&] { return log.CpuPowerSet(source); });
     }},
    {"CpuClockGet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuClockGet");
         const std::int32_t source = in.reserveBytes("source", 1);
         return run(in, [&] { return log.CpuClockGet(in.bytes(source)); });
     }},
    {"CpuClockSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuClockSet");
         const std::uint8_t source = in.byteArg("source");
         return run(in, [&] { return log.CpuClockSet(source); });
     }},
    {"CpuPCTraceGet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuPCTraceGet");
         const std::uint8_t bufsize = in.byteArg("bufsize");
         const std::int32_t count = in.reserveBytes("count", 1);
         // bufsize counts entries, not bytes: with bufsize 8, eight 32-bit values take 32 bytes.
         // The count reserved above is a separate output of one byte.
         const std::int32_t values = in.reserveDwords("values", bufsize);
         return run(in, [&] { return log.CpuPCTraceGet(bufsize, in.bytes(count), in.dwords(values)); });
     }},
    {"MemRead",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MemRead");
         const std::uint16_t space = in.wordArg("space");
         const std::uint8_t accessSize = in.byteArg("accessSize");
         const std::uint32_t addr = in.addressArg("addr");
         const std::uint32_t len = in.dwordArg("len");
         // len counts bytes whatever accessSize is: for accessSize 2 and len 8, 8 bytes are
         // reserved, not 16. MemWrite sizes its input in the same way, so a change of unit would
         // have to be made in both.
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
         // There are two lengths: len is passed on as it stands, and bufLen alone decides how many
         // bytes are taken from the script. With len 0x1000 and bufLen 2, two bytes are read.
         const std::uint16_t bufLen = in.wordArg("bufLen");
         const std::uint8_t* buf = in.byteArrayArg("buf", bufLen);
         return run(in, [&] { return log.MemFill(space, accessSize, addr, len, bufLen, buf); });
     }},
    {"BreakSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakSet");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         // Sixteen bits, unlike the one-byte count of the register lists, so one call can name up
         // to 65535 addresses.
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         return run(in, [&] { return log.BreakSet(brkbank, count, addr); });
     }},
    {"BreakSetAttr",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakSetAttr");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         // Parallel to addr: the same count sizes both, so an attribute belongs to the address at
         // the same position. The addresses are fetched as a block, then the attributes.
         const std::uint32_t* attr = in.dwordArrayArg("attr", count);
         return run(in, [&] { return log.BreakSetAttr(brkbank, count, addr, attr); });
     }},
    {"BreakClr",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakClr");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         return run(in, [&] { return log.BreakClr(brkbank, count, addr); });
     }},
    {"BreakGetAttr",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakGetAttr");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         // Output where BreakSetAttr has input, with room for one 32-bit attribute per address.
         const std::int32_t attr = in.reserveDwords("attr", count);
         return run(in, [&] { return log.BreakGetAttr(brkbank, count, addr, in.dwords(attr)); });
     }},
    {"BreakClear",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("BreakClear");
         const std::uint8_t brkbank = in.byteArg("brkbank");
         return run(in, [&] { return log.BreakClear(brkbank); });
     }},
    {"RegListSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("RegListSet");
         const std::uint8_t count = in.byteArg("count");
         const std::uint8_t method = in.byteArg("method");
         const std::uint8_t size = in.byteArg("size");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         // Values are taken as 32-bit entries whatever size says; size and method are just handed
         // on. For count 2 and size 1 the script still gives two dwords.
         const std::uint32_t* value = in.dwordArrayArg("value", count);
         return run(in, [&] { return log.RegListSet(count, method, size, addr, value); });
     }},
    {"RegListGet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("RegListGet");
         const std::uint8_t count = in.byteArg("count");
         const std::uint8_t method = in.byteArg("method");
         const std::uint8_t size = in.byteArg("size");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         const std::int32_t value = in.reserveDwords("value", count);
         return run(in, [&] { return log.RegListGet(count, method, size, addr, in.dwords(value)); });
     }},
    {"TraceInit",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceInit");
         return run(in, [&] { return log.TraceInit(); });
     }},
    {"TraceSetFormat",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceSetFormat");
         const std::uint16_t format = in.wordArg("format");
         return run(in, [&] { return log.TraceSetFormat(format); });
     }},
    {"TraceGetFormat",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceGetFormat");
         const std::int32_t format = in.reserveWords("format", 1);
         return run(in, [&] { return log.TraceGetFormat(in.words(format)); });
     }},
    {"TraceMaxCount",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceMaxCount");
         // The maximum is a 32-bit value but the size in TraceSize below is a 16-bit one, so the
         // two reservations are not interchangeable.
         const std::int32_t count = in.reserveDwords("count", 1);
         return run(in, [&] { return log.TraceMaxCount(in.dwords(count)); });
     }},
    {"TraceSize",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceSize");
         const std::int32_t size = in.reserveWords("size", 1);
         return run(in, [&] { return log.TraceSize(in.words(size)); });
     }},
    {"TraceStartDefine",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceStartDefine");
         const std::uint16_t len = in.wordArg("len");
         // The condition is handed on as raw bytes of the given length, and its content is not
         // looked at here. TraceStopDefine treats its condition in the same way.
         const std::uint8_t* cond = in.byteArrayArg("cond", len);
         return run(in, [&] { return log.TraceStartDefine(len, cond); });
     }},
    {"TraceStopDefine",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceStopDefine");
         const std::uint16_t len = in.wordArg("len");
         const std::uint8_t* cond = in.byteArrayArg("cond", len);
         return run(in, [&] { return log.TraceStopDefine(len, cond); });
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
    {"TraceStatus",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceStatus");
         // One reservation holds both results of the method: the first pointer is the start of the
         // block, the second the next dword. The script therefore has a single parameter named
         // status for two output arguments, and the 2 must cover the + 1 used below.
         const std::int32_t status = in.reserveDwords("status", 2);
         return run(in, [&] { return log.TraceStatus(in.dwords(status), in.dwords(status) + 1); });
     }},
    {"TraceGetSamples",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceGetSamples");
         const std::uint32_t index = in.dwordArg("index");
         std::uint16_t count = in.wordArg("count");
         // The room is the sample count times the size the proxy reports: 100 samples of 32 bytes
         // need 3200. The cast makes the product at least 32 bits wide. This line stands outside
         // run, so traceSampleSize is asked while listing too. The method may change count through
         // its address, but by then the room is fixed.
         const std::int32_t samples = in.reserveBytes("samples", std::uint32_t(count) * log.traceSampleSize());
         return run(in, [&] { return log.TraceGetSamples(index, &count, in.bytes(samples)); });
     }},
    {"TraceSetQuery",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceSetQuery");
         const std::uint16_t len = in.wordArg("len");
         const std::uint8_t* query = in.byteArrayArg("query", len);
         const std::int32_t queryType = in.reserveBytes("queryType", 1);
         return run(in, [&] { return log.TraceSetQuery(len, query, in.bytes(queryType)); });
     }},
    {"TraceFind",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("TraceFind");
         const std::uint32_t start = in.dwordArg("start");
         const std::uint16_t count = in.wordArg("count");
         const std::uint8_t direction = in.byteArg("direction");
         // The position found has the 32-bit width of start, although count is a 16-bit value.
         const std::int32_t index = in.reserveDwords("index", 1);
         return run(in, [&] { return log.TraceFind(start, count, direction, in.dwords(index)); });
     }},
    {"EventsClear",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsClear");
         return run(in, [&] { return log.EventsClear(); });
     }},
    {"EventsEnable",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsEnable");
         return run(in, [&] { return log.EventsEnable(); });
     }},
    {"EventsDisable",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsDisable");
         return run(in, [&] { return log.EventsDisable(); });
     }},
    {"EventsMatchSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsMatchSet");
         const std::uint16_t match = in.wordArg("match");
         const std::uint16_t operation = in.wordArg("operation");
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         return run(in, [&] { return log.EventsMatchSet(match, operation, count, addr); });
     }},
    {"EventsMatchBitsSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsMatchBitsSet");
         const std::uint16_t match = in.wordArg("match");
         const std::uint32_t addr = in.addressArg("addr");
         // Counts bytes of the map, not bits: a maplen of 4 takes four bytes, which hold 32 bits.
         // Here a single address goes with the map, where EventsMatchSet takes a list.
         const std::uint16_t maplen = in.wordArg("maplen");
         const std::uint8_t* map = in.byteArrayArg("map", maplen);
         return run(in, [&] { return log.EventsMatchBitsSet(match, addr, maplen, map); });
     }},
    {"EventsMatchClear",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsMatchClear");
         const std::uint16_t match = in.wordArg("match");
         return run(in, [&] { return log.EventsMatchClear(match); });
     }},
    {"EventsConnect",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsConnect");
         // from and to have the same type, so nothing but the order of these two lines tells them
         // apart, and a swap would still compile. EventsDisconnect relies on the same order.
         const std::uint16_t from = in.wordArg("from");
         const std::uint16_t to = in.wordArg("to");
         return run(in, [&] { return log.EventsConnect(from, to); });
     }},
    {"EventsSetValue",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsSetValue");
         const std::uint16_t what = in.wordArg("what");
         const std::uint32_t value = in.dwordArg("value");
         return run(in, [&] { return log.EventsSetValue(what, value); });
     }},
    {"EventsDisconnect",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("EventsDisconnect");
         const std::uint16_t from = in.wordArg("from");
         const std::uint16_t to = in.wordArg("to");
         return run(in, [&] { return log.EventsDisconnect(from, to); });
     }},
    {"MapperCount",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MapperCount");
         const std::uint16_t space = in.wordArg("space");
         const std::int32_t count = in.reserveWords("count", 1);
         return run(in, [&] { return log.MapperCount(space, in.words(count)); });
     }},
    {"MapperSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MapperSet");
         const std::uint16_t space = in.wordArg("space");
         const std::uint16_t count = in.wordArg("count");
         const std::uint32_t* addr = in.dwordArrayArg("addr", count);
         const std::uint32_t* len = in.dwordArrayArg("len", count);
         // The last of three parallel arrays, and made of words, not dwords: a count of 2 takes
         // two addresses, two lengths, then two 16-bit attributes.
         const std::uint16_t* attr = in.wordArrayArg("attr", count);
         return run(in, [&] { return log.MapperSet(space, count, addr, len, attr); });
     }},
    {"MapperGet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MapperGet");
         const std::uint16_t space = in.wordArg("space");
         const std::uint16_t index = in.wordArg("index");
         const std::uint16_t count = in.wordArg("count");
         // The three reservations follow the order and widths of the arrays in MapperSet. Their
         // numbers are kept apart and resolved together in the lambda, after the last reservation.
         const std::int32_t addr = in.reserveDwords("addr", count);
         const std::int32_t len = in.reserveDwords("len", count);
         const std::int32_t attr = in.reserveWords("attr", count);
         return run(in, [&] { return log.MapperGet(space, index, count, in.dwords(addr), in.dwords(len), in.words(attr)); });
     }},
    {"PerfEnable",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("PerfEnable");
         return run(in, [&] { return log.PerfEnable(); });
     }},
    {"PerfDisable",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("PerfDisable");
         return run(in, [&] { return log.PerfDisable(); });
     }},
    {"PerfSetRanges",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("PerfSetRanges");
         const std::uint32_t count = in.dwordArg("count");
         const std::uint32_t* entry = in.dwordArrayArg("entry", count);
         // Inside this lambda the local name hides the C library's exit function. entry and exit
         // are parallel, with count 32-bit values each.
         const std::uint32_t* exit = in.dwordArrayArg("exit", count);
         return run(in, [&] { return log.PerfSetRanges(count, entry, exit); });
     }},
    {"PerfGetResults",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("PerfGetResults");
         // A single block of six dwords serves six output arguments, as in TraceStatus. They are
         // passed as offsets 0 to 5 from its start, so a further result needs both a larger number
         // here and another offset in the call.
         const std::int32_t results = in.reserveDwords("results", 6);
         return run(in, [&] { return log.PerfGetResults(in.dwords(results), in.dwords(results) + 1, in.dwords(results) + 2, in.dwords(results) + 3, in.dwords(results) + 4, in.dwords(results) + 5); });
     }},
    {"MultiGo",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MultiGo");
         return run(in, [&] { return log.MultiGo(); });
     }},
    {"MultiBreakSet",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("MultiBreakSet");
         const std::uint16_t index = in.wordArg("index");
         const std::uint8_t flag = in.byteArg("flag");
         return run(in, [&] { return log.MultiBreakSet(index, flag); });
     }},
    {"ExecuteCmd",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("ExecuteCmd");
         const char* name = in.textArg("name");
         const char* param = in.textArg("param");
         // The output sits between the inputs because the parameters follow the method's order;
         // moving it to the end would change the order a script has to keep.
         char* results = in.textOut("results", ORV_EMU_ERROR_TEXT_SIZE);
         // Counts the bytes of extraParam and has to be fetched ahead of it; name and param are
         // texts and are fetched without a length.
         const std::uint16_t extraCount = in.wordArg("extraCount");
         const std::uint8_t* extraParam = in.byteArrayArg("extraParam", extraCount);
         return run(in, [&] { return log.ExecuteCmd(name, param, results, extraCount, extraParam); });
     }},
    {"GetVar",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("GetVar");
         const char* name = in.textArg("name");
         // GetVar is not given the capacity, so a value has to fit ORV_EMU_ERROR_TEXT_SIZE by
         // agreement.
         char* value = in.textOut("value", ORV_EMU_ERROR_TEXT_SIZE);
         return run(in, [&] { return log.GetVar(name, value); });
     }},
    {"CpuExtStatus",
     [](OrvEmuLog& log, In& in) {
         in.beginFunction("CpuExtStatus");
         const std::uint32_t count = in.dwordArg("count");
         // Room for count entries of 32 bits: a count of 5 reserves five dwords, 20 bytes.
         const std::int32_t statusBuf = in.reserveDwords("statusBuf", count);
         return run(in, [&] { return log.CpuExtStatus(count, in.dwords(statusBuf)); });
     }},
};

} // namespace

// Searches the table from the top and compares whole names, case included. The answer is 1 for a
// name that is not in the table, 0 for a known one while listing, and while executing whatever the
// table function returns.
std::uint32_t OrvEmuLog::callByName(const std::string& name, OrvEmuInterpreter& interpreter) {
    for (const auto& [functionName, function] : functions)
        if (name == functionName)
            return function(*this, interpreter);
    return 1;
}

// Builds a fresh vector of copies in table order, so a caller may change it without touching the
// table.
std::vector<std::string> OrvEmuLog::functionNames() const {
    std::vector<std::string> names;
    for (const auto& entry : functions)
        names.emplace_back(entry.first);
    return names;
}

// Runs the script until the interpreter has no more to do. The interpreter is made on first use
// and kept, so it and whatever it holds carry over to the next script, while the three callbacks
// below are set anew for each run.
void OrvEmuLog::runScript(std::istream& input) {
    if (!interpreter_) {
        interpreter_ = std::make_unique<OrvEmuInterpreter>();
        interpreter_->setOwner(this);
    }
    // The lambda refers to the caller's stream, so it is valid only as long as that stream lives
    // and has to be replaced before another script runs. getline drops the newline and yields
    // false when nothing is left to read; a last line without a newline is still delivered, and an
    // empty line counts as a line.
    interpreter_->setLineSource(
        [&input](std::string& line) { return static_cast<bool>(std::getline(input, line)); });
    // Output goes to the log's sink as kind Call, past the line buffer, so it does not become part
    // of a half-built log line.
    interpreter_->setOutput([this](const std::string& text) { line_.writeText(text); });
    interpreter_->setErrorReporter([this](int lineNumber, int column, const std::string& message) {
        line_.writeText("ERROR, Line:" + std::to_string(lineNumber) + ", Col:" + std::to_string(column) +
                        " :: " + message + "\n");
    });
    // The work is done in the condition: run is called until it answers false, and the body stays
    // empty.
    while (interpreter_->run()) {
    }
}
