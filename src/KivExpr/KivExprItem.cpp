/*
 * Passes an expression to the evaluator and derives from the result the label and expression of
 * each child, so that a value can be opened level by level. Evaluation has to come first, because
 * the child methods go by the result kind, counts and accessor stored in the item. The evaluator
 * is reached directly or through a gate that is locked for the length of a call. Labels and
 * expressions are built in members and returned by reference.
 */
#include "KivExpr/KivExprItem.h"

#include "KivExpr/KivEval.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace {

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// A text that starts like a name, or is bracketed as a whole, can be followed by an operator as it is.
bool needsParentheses(const std::string& text) {
    if (!text.empty() && isNameStart(text.front()))
        return false;
    return !(text.size() >= 2 && text.front() == '(' && text.back() == ')');
}

bool isPointerKind(std::uint32_t kind) {
    return kind == EXPR_RESULT_POINTER || kind == 3;
}

} // namespace

KivExprItem::KivExprItem(KivGate<KivEval>* evaluatorGate) : evalGate(evaluatorGate) {}

KivExprItem::KivExprItem(KivEval* evaluator) : eval(evaluator) {}

int KivExprItem::evaluate(KivExprValue* key) {
    if (eval)
        return eval->evaluateItem(*this, key);
    std::optional<KivKey<KivEval>> locked;
    if (evalGate)
        locked.emplace(*evalGate);
    if (!locked || !*locked) {
        resultKind = EXPR_RESULT_NONE;
        typeText.clear();
        error = 1;
        valueText = "???";
        return -1;
    }
    return (*locked)->evaluateItem(*this, key);
}

// A pointer has one child, its target. A negative member count is raised to 0, since -1 made
// unsigned would be 4294967295 children.
std::uint32_t KivExprItem::getChildCount() const {
    if (isPointerKind(resultKind))
        return 1;
    if (resultKind == EXPR_RESULT_ARRAY)
        return elementCount;
    if (resultKind == EXPR_RESULT_STRUCT)
        return std::uint32_t(std::max(memberCount, 0));
    return 0;
}

// Remembers one name, that of selectedMember, and answers for it without a lock. The name is
// copied into memberName while the gate is still held.
const std::string& KivExprItem::nameOfMember(KivExprValue* key, std::uint32_t index) {
    if (selectedMember >= 0 && std::uint32_t(selectedMember) == index)
        return memberName;
    suffix_.clear();
    if (std::int64_t(index) >= memberCount || !symAcc)
        return suffix_;
    std::optional<KivKey<KivEval>> locked;
    if (!eval) {
        if (!evalGate)
            return suffix_;
        locked.emplace(*evalGate);
        if (!*locked)
            return suffix_;
    }
    const char* name = symAcc->getMemberName(key, std::int32_t(index));
    if (!name || !*name)
        return suffix_;
    memberName = name;
    selectedMember = std::int32_t(index);
    return memberName;
}

const std::string& KivExprItem::getChildSuffix(KivExprValue* key, std::uint32_t index) {
    if (isPointerKind(resultKind)) {
        suffix_ = " ->";
    } else if (resultKind == EXPR_RESULT_ARRAY) {
        suffix_ = "[" + std::to_string(index) + "]";
    } else if (resultKind == EXPR_RESULT_STRUCT) {
        const std::string name = nameOfMember(key, index);
        suffix_ = name;
    } else {
        suffix_.clear();
    }
    return suffix_;
}

const std::string& KivExprItem::getChildExpression(KivExprValue* key, std::uint32_t index) {
    std::string e = expression, separator = ".";
    // A member of "*p" is written "p->x" instead of "(*p).x". The star goes before the parentheses
    // test, which must judge the text that is left.
    if (resultKind == EXPR_RESULT_STRUCT && e.starts_with("*")) {
        e.erase(0, 1);
        separator = "->";
    }
    const bool bracket = needsParentheses(e);
    if (isPointerKind(resultKind)) {
        childExpression_ = bracket ? "*(" + e + ")" : "*" + e;
    } else if (resultKind == EXPR_RESULT_ARRAY) {
        const std::string at = "[" + std::to_string(index) + "]";
        childExpression_ = bracket ? "(" + e + ")" + at : e + at;
    } else if (resultKind == EXPR_RESULT_STRUCT) {
        const std::string name = nameOfMember(key, index);
        // A member whose name cannot be typed as an identifier gets no expression, though
        // getChildSuffix() still labels it.
        if (name.empty() || !isNameStart(name.front()))
            childExpression_.clear();
        else
            childExpression_ = (bracket ? "(" + e + ")" : e) + separator + name;
    } else {
        childExpression_.clear();
    }
    return childExpression_;
}
