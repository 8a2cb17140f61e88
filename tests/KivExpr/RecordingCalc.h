/*
 * Turns the stream of parser callbacks into a list of short texts, one for each recorded call,
 * which text() joins with spaces. Alongside the list it keeps a simulated stack depth, which
 * depth() reports and restoreDepth() cuts back. The test fills types to decide which words pass as
 * casts, and sets failCast to make a cast report an error after it has been recorded.
 */
#pragma once
// A calculator that writes down every call of the parser, so that the calls in their order show the
// parse tree: "a b +" is a + b.

#include "KivExpr/ExprCalc.h"
#include "KivExpr/ExprOperators.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

class RecordingCalc : public ExprCalc {
public:
    void identifier(const char* text) override { push(text, 1); }
    void string(const char* text) override { push("\"" + std::string(text) + "\"", 1); }
    void signedNumber(std::uint64_t value) override { push(std::to_string(value), 1); }
    void unsignedNumber(std::uint64_t value) override { push(std::to_string(value) + "u", 1); }
    void doubleNumber(double value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%gd", value);
        push(text, 1);
    }
    void unary(std::int32_t code) override { push(std::string("u") + operatorText(code), 0); }
    void binary(std::int32_t code) override { push(operatorText(code), -1); }
    void postfix(std::int32_t code) override { push(std::string("p") + operatorText(code), 0); }
    void index(std::int32_t count) override { push("[" + std::to_string(count) + "]", -1); }
    void call(std::int32_t count) override { push("call" + std::to_string(count), 0); }
    // The base class measures the candidate word, and the word passes when some entry of types is
    // a prefix of it. With "int" in types, both "int" and "int*" give their full length.
    std::int32_t castLength(const char* text) override {
        const std::int32_t length = ExprCalc::castLength(text);
        const std::string word(text, std::size_t(length));
        for (const std::string& type : types)
            if (word.rfind(type, 0) == 0)
                return length;
        return 0;
    }
    void cast(const char* text) override {
        push("(" + std::string(text) + ")", 0);
        if (failCast)
            setError("This cast is not allowed");
    }
    std::size_t depth() const override { return stack; }
    // The count must not exceed the present depth, since the difference is unsigned. Going from 3
    // to 1 records "drop2"; an unchanged depth records nothing.
    void restoreDepth(std::size_t count) override {
        if (count != stack)
            calls.push_back("drop" + std::to_string(stack - count));
        stack = count;
    }

    std::string text() const {
        std::string all;
        for (const std::string& call : calls)
            all += (all.empty() ? "" : " ") + call;
        return all;
    }

    std::vector<std::string> calls;
    std::set<std::string> types;
    std::size_t stack = 0;
    bool failCast = false;

private:
    // The change is the net effect on the depth: 1 for an operand, 0 for an operator that replaces
    // its operand, -1 for one that merges two.
    void push(const std::string& call, int change) {
        calls.push_back(call);
        stack = std::size_t(std::int64_t(stack) + change);
    }
};
