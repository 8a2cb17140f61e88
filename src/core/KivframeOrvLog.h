#pragma once
// The program's module log sink: modules register under a name and get an index and a level the user
// changes with the log sub-command; their lines go to the program log and, when the sink has an owner
// (a target), through the owner's log gate "<target>.log" to whatever stream that gate is connected to:
// the communication log file or the target's log window.

#include <array>
#include <ostream>
#include <string>

#include "core/KivServer.h"
#include "core/OrvLog.h"

class KivframeOrvLog : public OrvLog {
public:
    static constexpr int maxModules = 40;

    explicit KivframeOrvLog(KivServer* owner = nullptr) : owner_(owner) {}
    virtual ~KivframeOrvLog() = default;

    int AddModule(OrvLogClient* client, const char* name) override;
    void RemoveModule(int index) override;
    void Write(const char* text, int level, int index) override;

    void setOwner(KivServer* owner) { owner_ = owner; }
    // The log sub-command: status, "off", "level <name> = <n>", "?".
    void command(const char* arguments, std::ostream& out);

private:
    struct Entry {
        std::string name; // at most 79 characters
        OrvLogClient* client = nullptr;
    };

    KivServer* owner_;
    std::array<Entry, maxModules> entries_;
};
