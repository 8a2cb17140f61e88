/*
 * Keeps the link parameters as an ordered list of name and text pairs. Access by index follows the
 * list order, while reading and setting by name share one linear search. Setting changes values
 * but never adds names, so the count and indexes stay as constructed.
 */
#include "ParameterLink.h"

#include <cstdlib>
#include <strings.h>

namespace sim {

ParameterLink::ParameterLink(const char* name, int version, Parameters parameters)
    : parameters_(std::move(parameters)) {
    setName(name);
    setVersion(version);
}

int ParameterLink::ParamCount() {
    return static_cast<int>(parameters_.size());
}

int ParameterLink::ParamGetName(int index, char* buffer) {
    if (index < 0 || index >= ParamCount())
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, parameters_[std::size_t(index)].first.c_str());
    return 1;
}

int ParameterLink::ParamGetValue(const char* name, char* buffer) {
    const std::string* stored = find(name);
    if (stored == nullptr)
        return 0;
    copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, stored->c_str());
    return 1;
}

int ParameterLink::ParamSet(const char* name, const char* value) {
    std::string* stored = find(name);
    // A null value also goes to the base class, since it cannot be assigned to a string.
    if (stored == nullptr || value == nullptr)
        return OrvCom::ParamSet(name, value);
    *stored = value;
    return 1;
}

std::string ParameterLink::value(const char* name) const {
    const std::string* stored = const_cast<ParameterLink*>(this)->find(name);
    return stored ? *stored : std::string();
}

int ParameterLink::secondsAsMs(const char* name, int fallbackMs) const {
    // Reading stops at the first non-digit: "2" gives 2000 and "1.5" gives 1000, while "", "abc",
    // "0" and "-1" give the fallback.
    const int seconds = std::atoi(value(name).c_str());
    return seconds > 0 ? seconds * 1000 : fallbackMs;
}

std::string* ParameterLink::find(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (auto& [known, stored] : parameters_)
        if (strcasecmp(known.c_str(), name) == 0)
            return &stored;
    return nullptr;
}

} // namespace sim
