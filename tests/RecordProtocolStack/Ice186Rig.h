/*
 * Requests go through the server and the link to the simulated emulator and the reply comes back
 * the same way, while log text collects in a buffer that a test can read and clear.
 */
#pragma once
// A protocol server on an in-process simulated emulator, with its log captured.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Ice186.h"
#include "Ice186Link.h"
#include "RecordProtocolStack/RSPServer186.h"

struct Ice186Rig {
    using Bytes = std::vector<std::uint8_t>;

    explicit Ice186Rig(std::string_view name = "T1:RSPServer", bool captureLog = true) : server(name) {
        server.setComm(&link);
        if (captureLog)
            server.logGate().connect(&log);
    }
    ~Ice186Rig() { server.logGate().disconnect(); }

    int transact(const Bytes& request, Bytes& reply, int capacity = 255) {
        reply.assign(static_cast<std::size_t>(capacity), 0);
        int length = 0;
        int result = server.transact(request.data(), static_cast<int>(request.size()), reply.data(), capacity,
                                     &length);
        // The reply starts at full capacity and is cut to the received length; a negative result
        // leaves it empty.
        reply.resize(result < 0 ? 0 : static_cast<std::size_t>(length));
        return result;
    }
    int write(const Bytes& record) { return server.write(record.data(), static_cast<int>(record.size())); }
    int poll() {
        Bytes reply;
        return transact({0xA9}, reply, 40);
    }
    std::string logText() const { return logBuffer.str(); }
    void clearLog() { logBuffer.str(""); }

    // The order matters: the link refers to the emulator and the log to its buffer, so each is
    // built after what it uses.
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    std::stringbuf logBuffer;
    KivOStream log{&logBuffer, "Ice186RigLog"};
    RSPServer186 server;
};
