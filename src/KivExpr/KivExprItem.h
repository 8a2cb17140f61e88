#pragma once
// One expression as the user sees it: its text and radix, what the evaluator found (texts, number,
// address, error) and, for values with parts, the expressions of its children. The evaluator and
// accessor references are process-local.

#include "KivDataSrc/CpuAddress.h"
#include "core/KivGate.h"

#include <cstdint>
#include <string>

class KivEval;
class KivSymAcc;
class KivSymBase;
struct KivExprValue;

// Result kinds.
enum KivExprResultKind : std::uint32_t {
    EXPR_RESULT_NONE = 0,
    EXPR_RESULT_VALUE = 1,
    EXPR_RESULT_POINTER = 2,
    EXPR_RESULT_ARRAY = 4,
    EXPR_RESULT_STRUCT = 5,
};

class KivExprItem {
public:
    // Evaluates through the gate, locking it for each call; member names are asked only of such items.
    explicit KivExprItem(KivGate<KivEval>* evaluatorGate);
    // Evaluates on the evaluator directly.
    explicit KivExprItem(KivEval* evaluator);

    // The evaluator's result: 0, or -1 with the error set.
    int evaluate(KivExprValue* key = nullptr);
    std::uint32_t getChildCount() const;
    void setFlags(std::uint32_t itemRadix) { radix = itemRadix; }
    std::uint32_t getFlags() const { return radix; }
    // The text that labels child i after the parent's text, and the child's own expression; empty when
    // there is none. The texts stay valid until the next call.
    const std::string& getChildSuffix(KivExprValue* key, std::uint32_t index);
    const std::string& getChildExpression(KivExprValue* key, std::uint32_t index);

    KivEval* eval = nullptr;
    KivGate<KivEval>* evalGate = nullptr;
    std::string expression;
    // 0: the evaluator's default; 2, 10 or 16 show the result in that radix.
    std::uint32_t radix = 0;

    KivSymAcc* symAcc = nullptr;
    KivSymBase* symServer = nullptr;
    std::uint32_t resultKind = EXPR_RESULT_NONE;
    std::string valueText = "??? - empty expression";
    std::string typeText, addressText;
    // -1 before the first evaluation, 1 after a failed one.
    std::int32_t error = -1;
    std::string message;
    bool symbolBacked = false;
    bool numberValid = false;
    std::uint32_t number = 0;
    // The value lies outside -2^31 ... 2^32 - 1: number holds only its low 32 bits.
    bool numberTooWide = false;
    bool addressValid = false;
    CpuAddress address{};
    std::int32_t memberCount = 0;
    std::int32_t selectedMember = -1;
    std::string memberName;
    std::uint32_t elementCount = 0;
    // The value read as a literal that gives back all of its bits when assigned (every digit of a real,
    // all 64 bits of a wide number), whatever the radix of valueText; empty for results without a value.
    std::string exactText;

private:
    // The cached name of member i, asked of the value's accessor; empty when it has none.
    const std::string& nameOfMember(KivExprValue* key, std::uint32_t index);

    std::string suffix_, childExpression_;
};
