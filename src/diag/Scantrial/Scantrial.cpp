/*
 * Links the host's test interface to the shared interpreter: LinkAttach keeps the emulator link,
 * Init hands it over with the output stream, and Execute runs one line. The interpreter holds its
 * own copy of the link pointer, so a newly attached link takes effect only at the next Init. The
 * link calls return 0 for success, whereas Init and Execute return 1.
 */
#include "diag/Scantrial/Scantrial.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvProtocol.h"

#include <cctype>
#include <iostream>
#include <strings.h>

namespace scantrial {

namespace {

constexpr const char* COM_LINK = "ComLink";

} // namespace

Scantrial::Scantrial() {
    setIdentity("Scantrial", 202);
}

ScantrialInterpreter& Scantrial::interpreter() {
    static ScantrialInterpreter shared;
    return shared;
}

int Scantrial::LinkAttach(const char* linkName, void* object) {
    if (!linkName || strcasecmp(linkName, COM_LINK) != 0)
        return 1;
    // The untyped pointer must have been made from an IOrvInterface, as nothing can check that
    // here. The reported name then decides the further cast.
    auto* link = static_cast<IOrvInterface*>(object);
    const char* kind = link ? link->InterfaceName() : nullptr;
    if (kind && strcasecmp(kind, IORV_COM_NAME) == 0) {
        link_ = static_cast<IOrvCom*>(link);
        return 0;
    }
    // A protocol object is not kept itself; the link it runs on is taken from it.
    if (kind && strcasecmp(kind, "IOrvProtocol") == 0) {
        IOrvCom* com = static_cast<IOrvProtocol*>(link)->GetCom();
        if (!com)
            return 2;
        link_ = com;
        return 0;
    }
    return 2;
}

int Scantrial::LinkRelease(const char* linkName) {
    if (!linkName || strcasecmp(linkName, COM_LINK) != 0)
        return 1;
    if (!link_)
        return 2;
    link_ = nullptr;
    return 0;
}

const char* Scantrial::LinkGetName(int index) {
    return index == 0 ? "IOrvCom;IOrvProtocol" : "";
}

void* Scantrial::LinkGetInterface(int index) {
    return index == 0 ? static_cast<IOrvInterface*>(link_) : nullptr;
}

int Scantrial::Init() {
    clearError();
    if (!link_) {
        setError("No emulator is available");
        return 0;
    }
    interpreter().init(link_, output() ? output() : &std::cout);
    getOrvAPI();
    return 1;
}

int Scantrial::Execute(const char* command) {
    clearError();
    if (!link_) {
        setError("No emulator is available");
        return 0;
    }
    if (!output()) {
        setError("No output stream is available");
        return 0;
    }
    // Without it the line would fail without a word anywhere: the interpreter has no stream yet.
    if (!interpreter().initialised()) {
        setError("Not initialized: Init must come before Execute");
        return 0;
    }
    const char* line = command ? command : "";
    // "*5 w 00" stores the count 5 and leaves " w 00" to run. A '*' without a digit after it stays
    // in the line.
    if (line[0] == '*' && std::isdigit(static_cast<unsigned char>(line[1]))) {
        long long count = 0;
        for (++line; std::isdigit(static_cast<unsigned char>(*line)); ++line)
            count = std::min<long long>(count * 10 + (*line - '0'), 0x7FFFFFFF);
        interpreter().setRepeatCount(int(count));
    }
    return interpreter().runLine(line) == 0 ? 1 : 0;
}

} // namespace scantrial
