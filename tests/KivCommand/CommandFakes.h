#pragma once
// Stand-ins for what a command set reaches through its gates: an evaluator that records the texts it
// measured, a target with a selected-target name, and a set that records what it executed.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KivCommand/KivComParser.h"
#include "KivExpr/KivCommandEval.h"
#include "KivManager/KivTarget.h"
#include "core/KivGateManager.h"

// Gates count keys and disconnects wait for them only while the application runs; these tests stand in.
struct GateLocking {
    GateLocking() { KivGateManager::setLocking(true); }
    ~GateLocking() { KivGateManager::setLocking(false); }
};

// Measures an expression as a run of letters, digits, '_' and "+-*()" with no blank; evaluates
// decimal or 0x numbers and the name "ten".
class FakeEval : public KivCommandEval {
public:
    explicit FakeEval(const char* name = "FakeEval") : KivCommandEval(name) {}
    ~FakeEval() { shutdown(); }

    std::int32_t exprLength(const char* text) override {
        std::int32_t length = 0;
        while (text[length] != 0 && (isWordCharacter(text[length]) || std::strchr("+-*()", text[length])))
            ++length;
        std::lock_guard lock(mutex_);
        measured_.emplace_back(text);
        return length;
    }
    std::int32_t evaluate(const char* text, std::uint32_t* value, std::uint32_t, std::uint32_t) override {
        *value = 0;
        if (std::strcmp(text, "ten") == 0) {
            *value = 10;
            return 0;
        }
        char* end = nullptr;
        const unsigned long number = std::strtoul(text, &end, 0);
        if (end == text || *end != 0)
            return -1;
        *value = static_cast<std::uint32_t>(number);
        return 0;
    }
    std::vector<std::string> measured() {
        std::lock_guard lock(mutex_);
        return measured_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> measured_;
};

// Every CPU address is its own linear address.
class IdentityUniverse : public CpuAddressUniverse {
public:
    explicit IdentityUniverse(const char* name = "IdentityUniverse") : CpuAddressUniverse(name) {}
    ~IdentityUniverse() override { shutdown(); }
    std::optional<std::uint32_t> getLinearAddress(const CpuAddress& address) override {
        return address.value;
    }
};

class StandInTarget : public KivTarget {
public:
    explicit StandInTarget(const char* selected, const char* name = "StandInTarget")
        : KivTarget(name, KivTargetKind{}) {
        if (selected != nullptr)
            setProperty("SelectedTarget", selected);
    }
    ~StandInTarget() { shutdown(); }
};

// Executes by recording the tag and the parameters; result chooses what it answers.
class StandInSet : public KivComParser {
public:
    StandInSet(const std::string& name, const char* const* table, const char* title = "Stand-in")
        : KivComParser(name) {
        addCommands(table);
        setTitle(title);
    }
    ~StandInSet() override { shutdown(); }

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput*,
                                std::ostream* out) override {
        if (onExecute)
            onExecute(tag);
        std::lock_guard lock(mutex_);
        tags_.emplace_back(tag);
        last_ = params;
        if (out != nullptr)
            *out << name() << ' ' << tag << '\n';
        return result;
    }

    std::vector<std::string> tags() {
        std::lock_guard lock(mutex_);
        return tags_;
    }
    KivCommandParams last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

    std::atomic<std::int32_t> result{1};
    std::function<void(const char*)> onExecute;

private:
    std::mutex mutex_;
    std::vector<std::string> tags_;
    KivCommandParams last_;
};
