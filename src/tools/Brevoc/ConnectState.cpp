/*
 * Routes messages of a connection attempt to the caller's stream and callbacks, keeps the
 * attempt's log file, and looks up rows in the connection table. A link's own log lines come in
 * through a plain function that gets the state back from its context pointer. A row counts as used
 * as soon as its link is set, whatever else it holds.
 */
#include "tools/Brevoc/ConnectState.h"

#include "core/ComProtocolDummy.h"
#include "platform/UserFiles.h"

namespace brevoc {

namespace {

void writeLine(std::ostream& out, const std::string& text) {
    out << text;
    // The empty test has to come first, because back() needs at least one character. Flushing per
    // line keeps the file current if the process ends abruptly.
    if (text.empty() || text.back() != '\n')
        out << '\n';
    out.flush();
}

void linkLogFunction(void* context, int, const char* text) {
    // linkMessage builds a std::string from the text, so null is replaced here.
    static_cast<ConnectState*>(context)->linkMessage(text ? text : "");
}

} // namespace

// Defined here because the rows own a ComProtocolDummy through unique_ptr, and the header only
// declares that class.
ConnectState::ConnectState() = default;
ConnectState::~ConnectState() = default;

int ConnectState::message(const std::string& text, int level) {
    if (logStream)
        writeLine(*logStream, text);
    int answer = progressCallback ? progressCallback(text.c_str(), level) : 0;
    // The flag is only ever set here, so a later answer of 0 does not withdraw a cancel.
    if (answer == 1)
        cancelled = true;
    return answer;
}

bool ConnectState::report(const std::string& text) {
    message(text, messageLevel);
    return cancelled;
}

void ConnectState::linkMessage(const char* text) {
    if (logStream)
        writeLine(*logStream, text);
    if (linkLogCallback)
        linkLogCallback(text, LINK_LOG_LEVEL);
}

void ConnectState::installLinkLog(IOrvCom* link) {
    // The link keeps this object's address as context, so the state has to outlive the link's
    // logging.
    if (link)
        link->SetLogFun(linkLogFunction, this);
}

ConnectionRow* ConnectState::findRow(const void* object) {
    if (!object)
        return nullptr;
    for (ConnectionRow& row : table) {
        if (!row.link)
            continue;
        // The argument is a bare address, so both sides are compared as IOrvInterface pointers; a
        // derived object's address could differ from that of its base.
        if (static_cast<IOrvInterface*>(row.link) == object ||
            (row.protocol && static_cast<IOrvInterface*>(row.protocol.get()) == object))
            return &row;
    }
    return nullptr;
}

// Nothing is reserved: a second call returns the same row until its link is set.
ConnectionRow* ConnectState::freeRow() {
    for (ConnectionRow& row : table)
        if (!row.link)
            return &row;
    return nullptr;
}

void ConnectState::openLog() {
    log_.close();
    // close() on a stream that is not open sets the fail bit, which would block later writes.
    log_.clear();
    // A log goes through to a device or to a FIFO that a program reads, and never waits for one.
    if (platform::openFileForWriting(log_, CONNECT_LOG_FILE, std::ios::binary | std::ios::trunc,
                                     platform::OtherFiles::writeThrough))
        log_ << "OrvaneConnect.log - LOG file started\n" << std::flush;
}

void ConnectState::writeLog(const std::string& text) {
    if (log_.is_open())
        writeLine(log_, text);
}

void ConnectState::closeLog() {
    if (!log_.is_open())
        return;
    log_ << "Closing\n";
    log_.close();
}

// Built on the first call and shared by the whole process; the class itself has no lock.
ConnectState& connectState() {
    static ConnectState state;
    return state;
}

} // namespace brevoc
