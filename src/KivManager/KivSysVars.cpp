#include "KivManager/KivSysVars.h"

void KivSysVars::define(std::string_view name, Variable variable) {
    std::lock_guard lock(mutex_);
    variables_[std::string(name)] = std::move(variable);
}

void KivSysVars::defineText(std::string_view name, std::string_view value) {
    Variable variable;
    variable.text = value;
    define(name, std::move(variable));
}

void KivSysVars::defineNumber(std::string_view name, std::uint32_t value) {
    Variable variable;
    variable.isNumber = true;
    variable.number = value;
    define(name, std::move(variable));
}

void KivSysVars::defineNumberCallback(std::string_view name, NumberCallback callback, KivTarget* target) {
    Variable variable;
    variable.isNumber = true;
    variable.numberCallback = callback;
    variable.target = target;
    define(name, std::move(variable));
}

void KivSysVars::defineTextCallback(std::string_view name, TextCallback callback, KivTarget* target) {
    Variable variable;
    variable.textCallback = callback;
    variable.target = target;
    define(name, std::move(variable));
}

bool KivSysVars::isDefined(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return variables_.find(name) != variables_.end();
}

bool KivSysVars::readNumber(std::string_view name, std::uint32_t& value) const {
    Variable variable;
    {
        std::lock_guard lock(mutex_);
        auto found = variables_.find(name);
        if (found == variables_.end() || !found->second.isNumber)
            return false;
        variable = found->second;
    }
    // The callback may take its time (it sleeps to keep polling macros from spinning): not under the lock.
    if (variable.numberCallback == nullptr) {
        value = variable.number;
        return true;
    }
    const std::string key(name);
    return variable.numberCallback(variable.target, key.c_str(), &value) != 0;
}

bool KivSysVars::readText(std::string_view name, std::string& text) const {
    Variable variable;
    {
        std::lock_guard lock(mutex_);
        auto found = variables_.find(name);
        if (found == variables_.end())
            return false;
        variable = found->second;
    }
    if (variable.isNumber) {
        std::uint32_t value = 0;
        if (!readNumber(name, value))
            return false;
        text = std::to_string(value);
        return true;
    }
    if (variable.textCallback == nullptr) {
        text = variable.text;
        return true;
    }
    const std::string key(name);
    return variable.textCallback(variable.target, key.c_str(), &text) != 0;
}
