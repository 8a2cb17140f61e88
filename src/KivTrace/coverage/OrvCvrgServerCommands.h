/*
 * Forwards the interface's calls to one OrvCvrgServer, which holds the ranges, the run state and
 * the lock; the adapter keeps nothing but the reference.
 */
#pragma once
// The coverage server as the COVERAGE command set drives it and the code window reads it.

#include "KivTrace/coverage/OrvCvrgServer.h"
#include "interfaces/IOrvCvrgServer.h"

class OrvCvrgServerCommands : public IOrvCvrgServer {
public:
    explicit OrvCvrgServerCommands(OrvCvrgServer& server) : server_(server) {}
    virtual ~OrvCvrgServerCommands() = default;

    const char* execute(const char* command, std::ostream* out) override {
        return server_.Execute(command, out);
    }
    // The kind is the server's range index: -1 starts a search, a returned index continues it.
    // Both pointers must be non-null; a hit overwrites the window, so set it again before
    // continuing.
    std::int32_t findRange(std::int32_t kind, std::uint32_t* start, std::uint32_t* end) override {
        return server_.FindRange(kind, *start, *end);
    }
    void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t count) override {
        server_.AddRange(first, last, count);
    }
    std::int32_t holeCount(std::uint32_t first, std::uint32_t last) override {
        return server_.HoleCount(first, last);
    }
    std::uint32_t getChangeCount() override { return server_.ChangeCount(); }
    std::int32_t getState() override { return server_.State(); }
    // The text points into a string of the server that the next call rewrites.
    const char* getStateText() override { return server_.StateText(); }

private:
    // Not owned: the server must outlive this adapter.
    OrvCvrgServer& server_;
};
