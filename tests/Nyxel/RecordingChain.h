#pragma once
// A target whose chain head records every line the panel sends and answers from a table.

#include "KivCommand/KivCommand.h"
#include "KivManager/KivTarget.h"

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The head of a target's chain that records every line and answers from a table.
class RecordingChain : public KivCommand {
public:
    RecordingChain() : KivCommand("PanelTest.MainCommandHandler") {}
    ~RecordingChain() override { shutdown(); }
    std::int32_t execute(const char* line, KivCommandInput*, std::ostream* out) override {
        lines.emplace_back(line);
        const auto found = answers.find(line);
        if (found == answers.end()) {
            *out << "ERR: no answer\n";
            return -1;
        }
        *out << found->second.second << '\n';
        return found->second.first;
    }
    void answer(const std::string& line, std::int32_t result, const std::string& text) {
        answers[line] = {result, text};
    }

    std::vector<std::string> lines;
    std::map<std::string, std::pair<std::int32_t, std::string>> answers{
        {"NYXEL SUSPEND", {1, ""}}, {"NYXEL RESUME", {1, ""}}, {"NYXEL GO", {1, ""}}};
};

class PanelTarget : public KivTarget {
public:
    PanelTarget(std::string_view name, const KivTargetKind& kind) : KivTarget(name, kind) {}
    ~PanelTarget() override { shutdown(); }
    int activate(bool on) override {
        KivTarget::activate(on);
        setActive(on);
        if (on)
            parts().commandHandler = chain;
        return 1;
    }
    KivCommand* chain = nullptr;
};
