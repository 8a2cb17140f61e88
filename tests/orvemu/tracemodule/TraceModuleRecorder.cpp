// A trace module that answers every export with a value of its own and writes each call, with the
// handle it was given, into a journal. Built twice: with all 21 exports, and with only "Status" and
// "GetSamples" beside "DLLInit" and "DLLTerm" (the export list decides what the client finds).

#include <cstdint>
#include <cstring>
#include <string>

#include "KivTrace/OrvTrace.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// DLLInit hands this value out and note compares it with the one each later call brings, so a host
// that mixes up or drops the handle shows in the journal.
constexpr int handle = 0x5A17;
std::string journal;

// Appends one call with a closing semicolon and puts "?" before it when the handle is not the one
// from DLLInit: Start gives "Start;" with the right handle and "?Start;" with another.
void note(int given, const std::string& call) {
    journal += (given == handle ? "" : "?") + call + ";";
}

} // namespace

EXPORT int DLLInit() {
    // Only here is the journal emptied, so it still holds the last session, with its DLLTerm
    // entry, until the next DLLInit.
    journal.clear();
    return handle;
}
EXPORT void DLLTerm(int given) {
    note(given, "DLLTerm");
}
EXPORT OrvTraceAccess* DefineAccess(int given, OrvTraceAccess* host) {
    note(given, "DefineAccess");
    return host;
}
EXPORT std::uint32_t Init(int given) {
    note(given, "Init");
    return 1;
}
EXPORT std::uint32_t MaxCount(int given) {
    note(given, "MaxCount");
    return 1000;
}
EXPORT std::uint16_t Size(int given) {
    note(given, "Size");
    return 8;
}
EXPORT std::uint16_t GetFormat(int given) {
    note(given, "GetFormat");
    return 3;
}
EXPORT std::uint32_t SetFormat(int given, std::uint32_t format) {
    note(given, "SetFormat(" + std::to_string(format) + ")");
    return 1;
}
EXPORT std::uint32_t Status(int given, std::uint32_t* count) {
    note(given, "Status");
    *count = 5;
    // The status comes together with a count of 5, so a host can be checked for taking both the
    // return value and the output.
    return OrvTrace::MFULL;
}
EXPORT std::uint16_t GetSamples(int given, std::uint32_t from, std::uint16_t count, void* buffer) {
    note(given, "GetSamples(" + std::to_string(from) + "," + std::to_string(count) + ")");
    // Eight bytes a sample, the same as Size answers: a count of 3 fills 24 bytes, and the buffer
    // must have room for them. The start index is only noted, and the count from Status does not
    // limit what is delivered.
    std::memset(buffer, 0xAB, count * 8u);
    return count;
}
EXPORT std::uint32_t StartDefine(int given, std::uint16_t a, std::uint32_t b) {
    note(given, "StartDefine(" + std::to_string(a) + "," + std::to_string(b) + ")");
    return 11;
}
EXPORT std::uint32_t StopDefine(int given, std::uint16_t a, std::uint32_t b) {
    note(given, "StopDefine(" + std::to_string(a) + "," + std::to_string(b) + ")");
    return 12;
}
EXPORT std::uint32_t Start(int given) {
    note(given, "Start");
    return 1;
}
EXPORT std::uint32_t Stop(int given) {
    note(given, "Stop");
    return 0;
}
EXPORT std::uint16_t SetQuery(int given, std::uint32_t length, const std::uint8_t* query) {
    // The second byte stands for the query's content in the journal, so a query needs at least two
    // bytes whatever length is passed.
    note(given, "SetQuery(" + std::to_string(length) + "," + std::to_string(query[1]) + ")");
    return 4;
}
EXPORT std::uint32_t FindPrev(int given, std::uint32_t from, std::uint32_t n) {
    note(given, "FindPrev(" + std::to_string(from) + "," + std::to_string(n) + ")");
    // The answer depends on the start alone, and n is only noted. From 10 this gives 9 and
    // FindNext gives 11, which tells the two directions apart.
    return from - 1;
}
EXPORT std::uint32_t FindNext(int given, std::uint32_t from, std::uint32_t n) {
    note(given, "FindNext(" + std::to_string(from) + "," + std::to_string(n) + ")");
    return from + 1;
}
EXPORT void StatusChangeNotify(int given, std::uint32_t status) {
    note(given, "StatusChangeNotify(" + std::to_string(status) + ")");
}
EXPORT void CpuRunningNotify(int given, std::uint32_t running) {
    note(given, "CpuRunningNotify(" + std::to_string(running) + ")");
}
EXPORT std::uint32_t GetCodeAddr(int given, std::uint32_t a, std::uint32_t b) {
    note(given, "GetCodeAddr");
    // Sum here, product in GetDataAddr and the first argument alone in GetDisas: for 2 and 3 they
    // answer 5, 6 and 2, so a mixed-up export shows in the result.
    return a + b;
}
EXPORT std::uint32_t GetDataAddr(int given, std::uint32_t a, std::uint32_t b) {
    note(given, "GetDataAddr");
    return a * b;
}
EXPORT std::uint32_t GetDisas(int given, std::uint32_t a, std::uint32_t) {
    note(given, "GetDisas");
    return a;
}
EXPORT std::uint32_t TraceEscape(int given, std::uint32_t operation, std::uint16_t size, void* buffer) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The second byte is noted as the caller sent it, and the first is then overwritten, so one
    // call shows the buffer travelling both ways. It must hold at least two bytes.
    note(given, "TraceEscape(" + std::to_string(operation) + "," + std::to_string(size) + "," +
                    std::to_string(bytes[1]) + ")");
    bytes[0] = 2;
    return 1;
}
// The pointer leads into the live string, so a caller should copy the text before the next noted
// call or DLLInit changes it. Reading adds no entry.
EXPORT const char* traceJournal() {
    return journal.c_str();
}
