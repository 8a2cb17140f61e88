#pragma once
// Expression evaluation for the complex-events engine.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* CEV_EVAL_NAME = "CevEval";
constexpr int CEV_EVAL_VERSION = 100;

class CevEval : public IOrvInterface {
public:
    // 7: null on success, else the message text (owned by the service).
    virtual const char* EvalError(const char* expression, std::uint32_t* value) = 0;
    // 8: 1 on success, 0 with the message; the message is cut to the buffer's size.
    virtual int Evaluate(const char* expression, std::uint32_t* value, char* message, int messageSize) = 0;

protected:
    ~CevEval() = default;
};
