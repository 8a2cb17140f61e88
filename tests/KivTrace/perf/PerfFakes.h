/*
 * Lets tests run the performance engine with nothing real behind it. The evaluator turns range
 * expressions into addresses, the target answers from public fields that a test sets before the
 * engine asks, and the window keeps what it is sent for the test to look at afterwards.
 */
#pragma once
// What the performance engine's tests stand in for: the target's evaluator over a table of symbols, the
// target's processor state and properties, and a window that records the messages posted to it.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "KivTrace/perf/PrfAnlTarget.h"
#include "interfaces/CevEval.h"

// Names of the table, and numbers as C writes them.
class TableEval final : public CevEval {
public:
    std::map<std::string, std::uint32_t> symbols;

    const char* InterfaceName() override { return CEV_EVAL_NAME; }
    int InterfaceVersion() override { return CEV_EVAL_VERSION; }
    const char* Name() override { return "TableEval"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // Looks the whole text up in the table first and reads it as a number only if it is not there.
    // Base 0 takes the C prefixes, so 0x1FF is 511 and 010 is 8. Null means success; on failure
    // *value is left as it was.
    const char* EvalError(const char* expression, std::uint32_t* value) override {
        const std::string text = expression;
        if (const auto it = symbols.find(text); it != symbols.end()) {
            *value = it->second;
            return nullptr;
        }
        char* end = nullptr;
        const unsigned long number = std::strtoul(text.c_str(), &end, 0);
        if (!text.empty() && *end == '\0') {
            *value = static_cast<std::uint32_t>(number);
            return nullptr;
        }
        // The text is kept in the object, so the returned pointer holds until the next failed
        // evaluation.
        message_ = "Error evaluating " + text;
        return message_.c_str();
    }
    int Evaluate(const char* expression, std::uint32_t* value, char*, int) override {
        return EvalError(expression, value) == nullptr ? 1 : 0;
    }

private:
    std::string message_;
};

class ScriptedTarget final : public PrfAnlTarget {
public:
    bool established = true;
    bool power = true;
    bool reset = false;
    bool running = false;
    std::map<std::string, std::uint32_t> properties;

    bool isStateEstablished() override { return established; }
    bool hasPower() override { return power; }
    bool isInReset() override { return reset; }
    bool isRunning() override { return running; }
    // An unknown name returns false and leaves *value untouched.
    bool getPropertyUInt(std::string_view name, std::uint32_t* value) override {
        const auto it = properties.find(std::string(name));
        if (it == properties.end())
            return false;
        *value = it->second;
        return true;
    }
};

struct PostedMessage {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class RecordingWindow final : public PrfAnlWindow {
public:
    std::vector<PostedMessage> posted;
    void postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        posted.push_back({message, wParam, lParam});
    }
    // A count and not a flag, so that a second notice would show.
    int gone = 0;
    void engineGone() override { ++gone; }
};
