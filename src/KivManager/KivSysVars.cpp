/*
 * Keeps named variables in the inherited symbol table, each a stored text or number or a callback
 * into a KivTarget. The four definers funnel into define, which takes the lock exclusively;
 * lookups take it shared, turn the name into a key and question the base class about that key.
 * Computed variables are evaluated while the reader's lock is held, so a target's getVariableValue
 * or getVariableText must not define variables in the same accessor.
 */
#include "KivManager/KivSysVars.h"

#include "KivManager/KivTarget.h"
#include "KivSym/KivExprValue.h"

#include <mutex>

namespace {

constexpr std::uint32_t caseSensitiveNames = 1;

// The target's two callbacks: given the target and the variable, they ask the target by name.
int targetNumber(std::uintptr_t context, SymAccSymDef* definition, std::uint32_t* value) {
    // The context is the target pointer that define stored as an integer. Nothing here keeps the
    // target alive, so it must outlast its variables.
    auto* target = reinterpret_cast<KivTarget*>(context);
    if (target == nullptr || definition == nullptr || value == nullptr)
        return 0;
    // Any nonzero answer of the target is reduced to 1; 0 means the read failed.
    return target->getVariableValue(definition->name, value) != 0 ? 1 : 0;
}

int targetText(std::uintptr_t context, SymAccSymDef* definition, std::string* text) {
    auto* target = reinterpret_cast<KivTarget*>(context);
    if (target == nullptr || definition == nullptr || text == nullptr)
        return 0;
    return target->getVariableText(definition->name, *text) != 0 ? 1 : 0;
}

} // namespace

KivSysVars::KivSysVars(std::string_view name) : KivSymAccWithWrite(name, caseSensitiveNames) {}

// Tells the four kinds apart by the definition's flags. A computed text has isString set just like
// a fixed one, so Text must also exclude isComputed; otherwise replacing a computed text by a
// fixed one would pass for the same kind and skip the removal in define.
bool KivSysVars::sameKind(const SymAccSymDef& d, Kind kind) {
    switch (kind) {
    case Kind::Text:
        return d.isString && !d.isComputed;
    case Kind::Number:
        return d.isConstant && !d.isString;
    case Kind::TargetNumber:
        return d.isComputed && !d.isString;
    case Kind::TargetText:
        return d.isComputed && d.isString;
    }
    return false;
}

void KivSysVars::define(std::string_view name, Kind kind, std::string_view text, std::uint32_t number,
                        KivTarget* target) {
    // A string_view need not end in a null character, which the C strings passed below require.
    // Copying before the lock is taken also keeps these allocations out of the exclusive section.
    const std::string n(name);
    const std::string t(text);
    const auto context = reinterpret_cast<std::uintptr_t>(target);
    std::unique_lock lock(mutex_);
    KivExprValue key;
    // A variable that changes its kind is defined anew: redefining in place would leave parts of the
    // old kind behind (a text over a computed number would still be computed).
    if (parseKey(&key, n.c_str()))
        if (const SymAccSymDef* d = definitionOf(&key); d != nullptr && !sameKind(*d, kind))
            removeSymbol(&key);
    // Reached alike by new names, by redefinitions of the same kind and by names just removed.
    // Each case uses only its own argument: text, number, or the target as context.
    switch (kind) {
    case Kind::Text:
        defineString(&key, n.c_str(), t.c_str(), true);
        break;
    case Kind::Number:
        defineConstant(&key, n.c_str(), number, 32, true);
        break;
    case Kind::TargetNumber:
        defineComputed(&key, n.c_str(), context, &targetNumber, 32, true);
        break;
    case Kind::TargetText:
        defineComputedString(&key, n.c_str(), context, &targetText, 0, true);
        break;
    }
}

void KivSysVars::defineText(std::string_view name, std::string_view value) {
    define(name, Kind::Text, value, 0, nullptr);
}

void KivSysVars::defineNumber(std::string_view name, std::uint32_t value) {
    define(name, Kind::Number, {}, value, nullptr);
}

void KivSysVars::defineTargetNumber(std::string_view name, KivTarget* target) {
    define(name, Kind::TargetNumber, {}, 0, target);
}

void KivSysVars::defineTargetText(std::string_view name, KivTarget* target) {
    define(name, Kind::TargetText, {}, 0, target);
}

bool KivSysVars::isDefined(std::string_view name) {
    const std::string n(name);
    std::shared_lock lock(mutex_);
    KivExprValue key;
    return parseKey(&key, n.c_str());
}

std::vector<std::string> KivSysVars::names() {
    std::shared_lock lock(mutex_);
    std::vector<std::string> found;
    KivExprValue key;
    // Names are copied while the lock is held, so the returned list stays valid when definitions
    // change later.
    for (const char* name = getFirst(&key, nullptr); name != nullptr; name = getNext(&key, nullptr))
        found.emplace_back(name);
    return found;
}

bool KivSysVars::isText(std::string_view name) {
    const std::string n(name);
    std::shared_lock lock(mutex_);
    KivExprValue key;
    return parseKey(&key, n.c_str()) && hasString(&key);
}

bool KivSysVars::isTargetNumber(std::string_view name) {
    const std::string n(name);
    std::shared_lock lock(mutex_);
    KivExprValue key;
    // An unknown name gives a null definition and so the answer false, the same as for a variable
    // of another kind.
    const SymAccSymDef* d = parseKey(&key, n.c_str()) ? definitionOf(&key) : nullptr;
    return d != nullptr && sameKind(*d, Kind::TargetNumber);
}

bool KivSysVars::readNumber(std::string_view name, std::uint32_t& value) {
    const std::string n(name);
    std::shared_lock lock(mutex_);
    KivExprValue key;
    // Texts are turned away before the read, even those made of digits; readText is the call that
    // accepts both sorts.
    if (!parseKey(&key, n.c_str()) || hasString(&key))
        return false;
    // Read into a local first, so the caller's value changes only on success.
    std::uint32_t read32 = 0;
    if (!read(&key, &read32))
        return false;
    value = read32;
    return true;
}

bool KivSysVars::readText(std::string_view name, std::string& text) {
    const std::string n(name);
    std::shared_lock lock(mutex_);
    KivExprValue key;
    if (!parseKey(&key, n.c_str()))
        return false;
    // Covers fixed and computed texts; only numbers go on to the conversion below.
    if (hasString(&key))
        return getString(&key, &text);
    std::uint32_t value = 0;
    if (!read(&key, &value))
        return false;
    // Unsigned decimal: 0xFFFFFFFF becomes "4294967295", not "-1".
    text = std::to_string(value);
    return true;
}
