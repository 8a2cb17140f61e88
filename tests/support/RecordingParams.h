/*
 * Listing by index reads names while lookup by name reads values, and nothing keeps the two in
 * step. A listed name without a value makes ParamGetValue return 0, and a name that was only set
 * can be read but isn't counted or listed.
 */
#pragma once
// A module object with named parameters: the test fills names and values, every ParamSet is recorded.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interfaces/IOrvInterface.h"

class RecordingParams : public IOrvIParam {
public:
    const char* InterfaceName() override { return "IOrvIParam"; }
    int InterfaceVersion() override { return 1; }
    const char* Name() override { return "params"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return static_cast<int>(names.size()); }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index >= ParamCount())
            return 0;
        std::strcpy(buffer, names[static_cast<std::size_t>(index)].c_str());
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        auto found = values.find(name);
        if (found == values.end())
            return 0;
        std::strcpy(buffer, found->second.c_str());
        return 1;
    }
    // Setting "rate" to 1 and then 2 leaves one entry in values, "2", but two in sets, "rate=1"
    // and "rate=2", in call order.
    int ParamSet(const char* name, const char* value) override {
        sets.emplace_back(std::string(name) + "=" + value);
        values[name] = value;
        return 1;
    }

    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    std::vector<std::string> sets;
};
