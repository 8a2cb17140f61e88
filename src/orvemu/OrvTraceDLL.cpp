/*
 * Binds a library's exports by name and forwards the trace operations to them. LoadDLL fills the
 * table of function pointers; most forwarders then go through call, which puts the instance handle
 * in front and answers zero for an empty entry, while the searches and the notifications test
 * their pointer themselves. The table is emptied ahead of each load and unload, so that no pointer
 * into an earlier library stays behind.
 */
#include "orvemu/OrvTraceDLL.h"

// The load result is dropped here: after a failed load the object still exists, with an empty
// table, and answers like a module without exports.
OrvTraceDLL::OrvTraceDLL(const char* name, const char* folder) {
    OrvTraceDLL::LoadDLL(name, folder);
}

// This also runs after a failed load or an explicit UnloadDLL, so the base's unload must bear
// being called with nothing loaded.
OrvTraceDLL::~OrvTraceDLL() {
    OrvTraceDLL::UnloadDLL();
}

int OrvTraceDLL::LoadDLL(const char* name, const char* folder) {
    // Must come before the base's load: the early return below would otherwise keep the pointers
    // of the module loaded before.
    exports_ = {};
    if (!OrvDLL::LoadDLL(name, folder))
        return 0;
    // The outcome of the binds is not looked at, so the load answers 1 even when exports are
    // missing. The name must match the export exactly, and the member's type decides how the
    // function is called.
    bindExport(exports_.defineAccess, "DefineAccess");
    bindExport(exports_.init, "Init");
    bindExport(exports_.maxCount, "MaxCount");
    bindExport(exports_.size, "Size");
    bindExport(exports_.getFormat, "GetFormat");
    bindExport(exports_.setFormat, "SetFormat");
    bindExport(exports_.status, "Status");
    bindExport(exports_.getSamples, "GetSamples");
    bindExport(exports_.startDefine, "StartDefine");
    bindExport(exports_.stopDefine, "StopDefine");
    bindExport(exports_.start, "Start");
    bindExport(exports_.stop, "Stop");
    bindExport(exports_.setQuery, "SetQuery");
    bindExport(exports_.findPrev, "FindPrev");
    bindExport(exports_.findNext, "FindNext");
    bindExport(exports_.statusChangeNotify, "StatusChangeNotify");
    bindExport(exports_.cpuRunningNotify, "CpuRunningNotify");
    bindExport(exports_.getCodeAddr, "GetCodeAddr");
    bindExport(exports_.getDataAddr, "GetDataAddr");
    bindExport(exports_.getDisas, "GetDisas");
    bindExport(exports_.traceEscape, "TraceEscape");
    return 1;
}

int OrvTraceDLL::UnloadDLL() {
    // The pointers go first, since they lead into code that is gone once the library is unloaded.
    // From here on the operations answer as for a module without exports.
    exports_ = {};
    OrvDLL::UnloadDLL();
    return 0;
}

// The module keeps the access object; the client hands it on and keeps nothing.
OrvTraceAccess* OrvTraceDLL::DefineAccess(OrvTraceAccess* access) {
    return call(exports_.defineAccess, access);
}
std::uint32_t OrvTraceDLL::Init() {
    return call(exports_.init);
}
std::uint32_t OrvTraceDLL::MaxCount() {
    return call(exports_.maxCount);
}
std::uint16_t OrvTraceDLL::Size() {
    return call(exports_.size);
}
std::uint16_t OrvTraceDLL::GetFormat() {
    return call(exports_.getFormat);
}
std::uint32_t OrvTraceDLL::SetFormat(std::uint32_t format) {
    return call(exports_.setFormat, format);
}
std::uint32_t OrvTraceDLL::Status(std::uint32_t* count) {
    // A module that cannot say leaves no count behind.
    if (count != nullptr)
        *count = 0;
    return call(exports_.status, count);
}
std::uint16_t OrvTraceDLL::GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) {
    return call(exports_.getSamples, from, count, buffer);
}
std::uint32_t OrvTraceDLL::StartDefine(std::uint16_t a, std::uint32_t b) {
    return call(exports_.startDefine, a, b);
}
std::uint32_t OrvTraceDLL::StopDefine(std::uint16_t a, std::uint32_t b) {
    return call(exports_.stopDefine, a, b);
}
std::uint32_t OrvTraceDLL::Start() {
    return call(exports_.start);
}
std::uint32_t OrvTraceDLL::Stop() {
    return call(exports_.stop);
}
std::uint16_t OrvTraceDLL::SetQuery(std::uint32_t length, const std::uint8_t* query) {
    return call(exports_.setQuery, length, query);
}
// A module that cannot search finds nothing: 0 would read as "found at the oldest sample".
std::uint32_t OrvTraceDLL::FindPrev(std::uint32_t from, std::uint32_t n) {
    return exports_.findPrev != nullptr ? call(exports_.findPrev, from, n) : NOT_FOUND;
}
std::uint32_t OrvTraceDLL::FindNext(std::uint32_t from, std::uint32_t n) {
    return exports_.findNext != nullptr ? call(exports_.findNext, from, n) : NOT_FOUND;
}
void OrvTraceDLL::StatusChangeNotify(std::uint32_t status) {
    // A notification has no answer to fall back on, so a missing export means that nothing
    // happens.
    if (exports_.statusChangeNotify != nullptr)
        exports_.statusChangeNotify(instanceHandle(), status);
}
void OrvTraceDLL::CpuRunningNotify(std::uint32_t running) {
    if (exports_.cpuRunningNotify != nullptr)
        exports_.cpuRunningNotify(instanceHandle(), running);
}
std::uint32_t OrvTraceDLL::GetCodeAddr(std::uint32_t a, std::uint32_t b) {
    return call(exports_.getCodeAddr, a, b);
}
std::uint32_t OrvTraceDLL::GetDataAddr(std::uint32_t a, std::uint32_t b) {
    return call(exports_.getDataAddr, a, b);
}
std::uint32_t OrvTraceDLL::GetDisas(std::uint32_t a, std::uint32_t b) {
    return call(exports_.getDisas, a, b);
}
std::uint32_t OrvTraceDLL::TraceEscape(std::uint32_t code, std::uint16_t size, void* buffer) {
    return call(exports_.traceEscape, code, size, buffer);
}
