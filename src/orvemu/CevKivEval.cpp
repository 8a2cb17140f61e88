/*
 * Offers the expression evaluator as a service, with one shared evaluation step that leaves its
 * error text in a member, which the two public calls hand out in different ways.
 */
#include "orvemu/CevKivEval.h"

#include <algorithm>
#include <cstring>

#include "orvemu/KivEvalService.h"

CevKivEval::CevKivEval(KivEvalService* eval)
    : OrvServiceBase(CEV_EVAL_NAME, CEV_EVAL_VERSION, "CevKivEval", 100), eval_(eval) {}

int CevKivEval::evaluate(const char* expression, std::uint32_t* value) {
    if (eval_ == nullptr || expression == nullptr) {
        message_ = std::string("Cannot evaluate ") + (expression != nullptr ? expression : "");
        return 0;
    }
    std::uint32_t result = 0;
    if (!eval_->evaluate(expression, result)) {
        message_ = std::string("Error evaluating ") + expression;
        return 0;
    }
    if (value != nullptr)
        *value = result;
    message_.clear();
    return 1;
}

int CevKivEval::Evaluate(const char* expression, std::uint32_t* value, char* message, int messageSize) {
    const int result = evaluate(expression, value);
    if (message != nullptr && messageSize > 0) {
        // One byte is kept for the closing zero, so a buffer of 8 takes at most 7 characters;
        // success yields an empty string.
        const std::size_t taken = std::min(message_.size(), static_cast<std::size_t>(messageSize - 1));
        std::memcpy(message, message_.data(), taken);
        message[taken] = 0;
    }
    return result;
}

const char* CevKivEval::EvalError(const char* expression, std::uint32_t* value) {
    // The returned text belongs to this object and holds only until the next evaluation.
    return evaluate(expression, value) ? nullptr : message_.c_str();
}
