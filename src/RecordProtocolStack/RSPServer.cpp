/*
 * Logs each reset, then runs the base reset under resetMutex_, and supplies default answers for
 * transact and setOption.
 */
#include "RecordProtocolStack/RSPServer.h"

RSPServer::RSPServer(std::string_view name) : RPServer(name) {}

int RSPServer::reset() {
    logText(name() + ": reset()\n");
    std::lock_guard lock(resetMutex_);
    return RPServer::reset();
}

int RSPServer::transact(const std::uint8_t*, int, std::uint8_t*, int, int*) {
    return -1;
}

int RSPServer::setOption(const char*, const char*) {
    return 0;
}
