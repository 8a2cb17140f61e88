#pragma once
// The target's system-variable accessor (the server "<target>.KivSymAccSystem"): an accessor with write
// access whose definitions are fixed texts and numbers, and variables the target computes on every
// read. It is what the joined accessor offers expressions as its last element; the connection, the
// shell and the trace callback reach the same variables by name through the helpers below.

#include "KivSym/KivSymAccWithWrite.h"

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

class KivTarget;

class KivSysVars : public KivSymAccWithWrite {
public:
    explicit KivSysVars(std::string_view name);

    void defineText(std::string_view name, std::string_view value);
    void defineNumber(std::string_view name, std::uint32_t value);
    // Read through the target's getVariableValue / getVariableText each time.
    void defineTargetNumber(std::string_view name, KivTarget* target);
    void defineTargetText(std::string_view name, KivTarget* target);

    bool isDefined(std::string_view name);
    // The names in the table's order.
    std::vector<std::string> names();
    // A variable that holds text (fixed or computed); false for a number or an unknown name.
    bool isText(std::string_view name);
    // A number the target computes on every read (its value may stand in a target property).
    bool isTargetNumber(std::string_view name);
    // The variable's value as text (numbers in decimal); false for an unknown name or a failed read.
    bool readText(std::string_view name, std::string& text);
    // False for an unknown name, a text variable or a failed read.
    bool readNumber(std::string_view name, std::uint32_t& value);

private:
    enum class Kind { Text, Number, TargetNumber, TargetText };
    void define(std::string_view name, Kind kind, std::string_view text, std::uint32_t number,
                KivTarget* target);
    static bool sameKind(const SymAccSymDef& d, Kind kind);

    // Definitions may come from one thread while another reads (a shell, the trace, a window):
    // readers share, a definition waits for them.
    std::shared_mutex mutex_;
};
