/*
 * Answers virtual-I/O commands and flash settings from public fields that a test fills in
 * beforehand, and keeps the recorded calls as text lines in call order. A failing or refused call
 * is recorded before its refusal is returned, so a test can tell a rejected attempt from one never
 * made. Reads through getFlashEnable, getFlashOptions and getErasePolicy leave no line, while
 * ParamGetValue does.
 */
#pragma once
// Stand-ins for the target's virtual-I/O object and flash access that record what they are told.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "KivLoad/KivLoadTargetSettings.h"
#include "interfaces/IOrvTerminal.h"

class FakeVio : public IKivLoadVio {
public:
    std::vector<std::string> commands; // null commands recorded as "<status>"
    std::string listing = "Styles:\n  semihost - ARM semihosting\n\n  dcc2: channel\n";
    std::string status = "semihost active\nline two";
    std::map<std::string, std::string> failures; // command → error text

    const char* Execute(const char* command, IOrvTerminal* output) override {
        const std::string text = command == nullptr ? "<status>" : command;
        commands.push_back(text);
        // The pointer handed back belongs to the entry in failures and holds until that entry is
        // changed or removed. A failing command prints nothing to output.
        if (auto at = failures.find(text); at != failures.end())
            return at->second.c_str();
        if (command == nullptr)
            output->Puts(status.c_str());
        else if (text == "enable")
            output->Puts(listing.c_str());
        return nullptr;
    }
};

class FakeFlash : public IKivLoadFlashSettings {
public:
    bool enable = true;
    std::string options = "-v";
    // What setFlashOptions answers; empty takes the options.
    std::string refusal;
    std::int32_t policy = 2;
    std::set<std::string> accepted = {"0", "2"};
    std::string param = "1";
    std::vector<std::string> calls;

    bool getFlashEnable() override { return enable; }
    void setFlashEnable(bool on) override {
        calls.push_back(on ? "enable 1" : "enable 0");
        enable = on;
    }
    std::string getFlashOptions() override { return options; }
    std::string setFlashOptions(const std::string& text) override {
        calls.push_back("options " + text);
        // A refusal leaves options as they were.
        if (!refusal.empty())
            return refusal;
        options = text;
        return {};
    }
    std::int32_t getErasePolicy() override { return policy; }
    void setErasePolicy(std::int32_t value) override {
        calls.push_back("policy " + std::to_string(value));
        policy = value;
    }
    bool ParamSet(const char* name, const char* value) override {
        calls.push_back(std::string("ParamSet ") + name + " " + value);
        // With the default set "1" is refused although param starts as "1"; a refused value leaves
        // param unchanged.
        if (accepted.count(value) == 0)
            return false;
        param = value;
        return true;
    }
    bool ParamGetValue(const char* name, std::string& value) override {
        calls.push_back(std::string("ParamGetValue ") + name);
        value = param;
        return true;
    }
};
