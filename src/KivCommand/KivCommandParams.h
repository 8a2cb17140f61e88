#pragma once
// The parameters and options that one command line matched against one descriptor. Executors read
// them through the accessors; an absent name or an index beyond the values gives null or 0.

#include <cstdint>
#include <string>
#include <vector>

#include "core/KivGate.h"

class KivCommandEval;

struct KivCommandParam {
    std::string name;
    std::string kind;    // empty for an option
    std::string subKind; // empty for an option
    std::vector<std::string> values;
};

class KivCommandParams {
public:
    // One entry per matched single or repeated parameter, in item order.
    std::vector<KivCommandParam> params;
    // One entry per option word of the line, in line order: the name in capitals and the value "1".
    std::vector<KivCommandParam> options;
    bool fullMatch = false;
    bool commandWord = false;
    // The whole line; the dispatcher stores it just before the command runs.
    std::string commandLine;

    const char* getString(const char* name, std::int32_t index) const;
    std::int32_t getCount(const char* name) const;
    const char* getOption(const char* name) const;
    // The value evaluated by the evaluator behind the gate; 0 when absent or it does not evaluate.
    std::uint32_t getNumber(const char* name, std::int32_t index, KivGate<KivCommandEval>& eval) const;

    const KivCommandParam* find(const char* name) const;
};
