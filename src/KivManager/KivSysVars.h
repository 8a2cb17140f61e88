#pragma once
// The target's system-variable accessor as the connection and the predefined variables use it: fixed
// texts and numbers, and variables whose value a callback gives on every read. The symbol accessor with
// write access takes this role once it exists; until then this store keeps the same promise.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

class KivTarget;

class KivSysVars {
public:
    using NumberCallback = std::int32_t (*)(KivTarget* target, const char* name, std::uint32_t* out);
    using TextCallback = std::int32_t (*)(KivTarget* target, const char* name, std::string* out);

    explicit KivSysVars(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    void defineText(std::string_view name, std::string_view value);
    void defineNumber(std::string_view name, std::uint32_t value);
    void defineNumberCallback(std::string_view name, NumberCallback callback, KivTarget* target);
    void defineTextCallback(std::string_view name, TextCallback callback, KivTarget* target);

    bool isDefined(std::string_view name) const;
    // The variable's value as text (numbers in decimal); false for an unknown name or a failed callback.
    bool readText(std::string_view name, std::string& text) const;
    // False for an unknown name, a text variable or a failed callback.
    bool readNumber(std::string_view name, std::uint32_t& value) const;

private:
    struct Variable {
        bool isNumber = false;
        std::string text;
        std::uint32_t number = 0;
        NumberCallback numberCallback = nullptr;
        TextCallback textCallback = nullptr;
        KivTarget* target = nullptr;
    };
    void define(std::string_view name, Variable variable);

    std::string name_;
    mutable std::mutex mutex_;
    std::map<std::string, Variable, std::less<>> variables_;
};
