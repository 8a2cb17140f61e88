#pragma once
// One evaluation's question and answer: the expression text and radix, and what the evaluator found:
// the numbers, the address and the error message. The evaluator and accessor references are
// process-local.

#include "KivDataSrc/CpuAddress.h"

#include <cstdint>
#include <string>

class KivEval;
class KivSymAcc;
class KivSymBase;

// Result kinds.
enum KivExprResultKind : std::uint32_t {
    EXPR_RESULT_NONE = 0,
    EXPR_RESULT_VALUE = 1,
    EXPR_RESULT_POINTER = 2,
    EXPR_RESULT_ARRAY = 4,
    EXPR_RESULT_STRUCT = 5,
};

struct KivExprItem {
    explicit KivExprItem(KivEval* evaluator = nullptr) : eval(evaluator) {}

    KivEval* eval = nullptr;
    std::string expression;
    // 0: the evaluator's default.
    std::uint32_t radix = 0;

    KivSymAcc* symAcc = nullptr;
    KivSymBase* symServer = nullptr;
    std::uint32_t resultKind = EXPR_RESULT_NONE;
    std::string valueText, typeText, addressText;
    bool error = false;
    std::string message;
    bool symbolBacked = false;
    bool numberValid = false;
    std::uint32_t number = 0;
    bool addressValid = false;
    CpuAddress address{};
    std::int32_t memberCount = 0;
    std::int32_t selectedMember = -1;
    std::string memberName;
    std::uint32_t elementCount = 0;
};
