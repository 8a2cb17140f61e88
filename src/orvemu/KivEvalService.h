#pragma once
// What the host services need of the evaluator: an expression evaluated as a number. The evaluator
// server keeps this promise once it exists; tests give their own.

#include <cstdint>

class KivEvalService {
public:
    virtual ~KivEvalService() = default;
    virtual bool evaluate(const char* expression, std::uint32_t& value) = 0;
};
