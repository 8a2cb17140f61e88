#pragma once
// A watch model over an evaluator of its own (symbol server, global accessor, flat target memory) and a
// host that answers the model's dialogs and boxes from a script and records what they said.

#include "KivExpr/KivEval.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivSym/KivSymBase.h"
#include "KivView/KivWatchModel.h"

#include "FlatTargetMemory.h"
#include "StubLoCpu.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ScriptedWatchHost : KivWatchModel::Host {
    int message(const platform::MessageRequest& request) override {
        messages.push_back(request.caption + "|" + request.text);
        if (answers.empty())
            return platform::AnswerOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void beep() override { ++beeps; }
    bool askRange(std::int32_t& from, std::int32_t& to) override {
        proposed.emplace_back(from, to);
        if (!range)
            return false;
        from = range->first;
        to = range->second;
        return true;
    }
    void openWait() override { ++waitsOpened; }
    void setWaitText(const std::string& text) override { waitTexts.push_back(text); }
    bool waitCancelled() override { return cancelAfterPolls >= 0 && polls++ >= cancelAfterPolls; }
    void closeWait() override { ++waitsClosed; }

    std::vector<std::string> messages;
    std::deque<int> answers;
    int beeps = 0;
    std::optional<std::pair<std::int32_t, std::int32_t>> range;
    std::vector<std::pair<std::int32_t, std::int32_t>> proposed;
    int waitsOpened = 0, waitsClosed = 0;
    std::vector<std::string> waitTexts;
    int cancelAfterPolls = -1, polls = 0;
};

// A CPU layer that runs until stopped and counts what the window asked of it.
class RunningCpu : public StubLoCpu {
public:
    explicit RunningCpu(std::string_view name) : StubLoCpu(name) { setStatus(STATUS_RUNNING); }
    std::int32_t isSupported(std::int32_t feature) override {
        return feature == FEATURE_ACCESS_WHILE_RUNNING && readsWhileRunning ? 1 : 0;
    }
    std::int32_t stop() override {
        calls.push_back("stop held=" + std::to_string(holdStatus(Hold) - 1));
        holdStatus(ReleaseSilently);
        setStatus(0);
        return 0;
    }
    std::int32_t go(std::uint32_t) override {
        calls.push_back("go");
        setStatus(STATUS_RUNNING);
        return 0;
    }
    bool readsWhileRunning = false;
    std::vector<std::string> calls;
};

// Server names are process-wide: every rig takes names of its own.
struct WatchRig {
    explicit WatchRig(std::size_t units = 0x20000, bool big = false)
        : memory(name("memory"), 1, units, big) {}
    ~WatchRig() {
        model.evalGate.disconnect();
        eval.symServer().disconnect();
        eval.symAcc().disconnect();
        eval.addrUniv().disconnect();
        acc.symbolGate().disconnect();
        acc.addressUniverse().disconnect();
        acc.memoryGate().disconnect();
    }
    // The database at path opened and everything connected; false when it does not open.
    bool open(const std::string& path) {
        if (server.open(path) != 0)
            return false;
        acc.symbolGate().connect(&server);
        acc.addressUniverse().connect(&memory);
        acc.memoryGate().connect(&memory.source());
        memory.source().dataAge = 1;
        eval.symServer().connect(&server);
        eval.symAcc().connect(&acc);
        eval.addrUniv().connect(&memory);
        model.evalGate.connect(&eval);
        return true;
    }
    std::string name(const char* what) const { return "WatchRig." + std::to_string(serial) + "." + what; }
    // The row whose expression is text, -1 when there is none.
    int row(const std::string& text) const {
        for (int i = 0; i < model.size(); ++i)
            if (model.entry(i).item.expression == text)
                return i;
        return -1;
    }

    static inline int next = 0;
    int serial = ++next;
    KivSymBase server{name("KivSym")};
    KivSymAccGlobals acc{name("acc"), 11};
    FlatUniverse memory;
    KivEval eval{name("eval")};
    ScriptedWatchHost host;
    KivWatchModel model{&host};
};
