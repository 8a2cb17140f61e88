#pragma once
// The engine of most tests and what it stands on.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "KivTrace/perf/PrfAnl.h"
#include "PerfFakes.h"
#include "PerfTraceEmu.h"
#include "platform/MessageSink.h"

// An engine connected to the trace emulator, with a table evaluator, a stopped target at 1 MHz (one tick
// is one microsecond) and message boxes collected and answered from a script.
struct PrfAnlWorld {
    PerfTraceEmu emu;
    TableEval eval;
    ScriptedTarget target;
    PrfAnl engine;
    std::vector<platform::MessageRequest> boxes;
    // Answers to the boxes in turn; Yes once they run out.
    std::deque<int> answers;
    platform::MessageSink previous;

    PrfAnlWorld() {
        previous = platform::setMessageSink([this](const platform::MessageRequest& r) {
            boxes.push_back(r);
            if (answers.empty())
                return int{platform::AnswerYes};
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        target.properties["TRCFREQ"] = 1000;
        engine.setEvaluator(&eval);
        engine.setTarget(&target);
        EXPECT_TRUE(engine.connect(&emu));
    }
    ~PrfAnlWorld() { platform::setMessageSink(previous); }
    PrfAnlWorld(const PrfAnlWorld&) = delete;
    PrfAnlWorld& operator=(const PrfAnlWorld&) = delete;

    std::string add(const std::string& name, std::uint32_t start, std::uint32_t end) {
        std::string error;
        engine.addRange(name, std::to_string(start), std::to_string(end), true, error);
        return error;
    }
    PrfAnlItem item(std::uint32_t i) {
        PrfAnlItem out;
        EXPECT_TRUE(engine.getItem(i, out));
        return out;
    }
};
