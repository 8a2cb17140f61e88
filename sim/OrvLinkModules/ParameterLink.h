#pragma once
// The parameter side of the link stand-ins: a fixed list of named texts, given by index and by name
// (compared without regard to case), each set to whatever text comes. A name not in the list is the
// base object's business.

#include "core/OrvCom.h"

#include <string>
#include <utility>
#include <vector>

namespace sim {

class ParameterLink : public OrvCom {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    // `parameters` holds each name with its value before anyone sets it.
    ParameterLink(const char* name, int version, Parameters parameters);

    int ParamCount() override;
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

protected:
    // The value of a parameter of the list; empty for any other name.
    std::string value(const char* name) const;
    // The value read as a whole number of seconds, in milliseconds; `fallbackMs` when it is none.
    int secondsAsMs(const char* name, int fallbackMs) const;

private:
    std::string* find(const char* name);

    Parameters parameters_;
};

} // namespace sim
