#pragma once
// A link module that keeps the parameters it is given and set, sends everything and answers nothing:
// enough for a record-protocol server to read, set and reset its port. Named "PPORT" it is a parallel
// link.

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "core/OrvCom.h"

class ParamLink : public OrvCom {
public:
    explicit ParamLink(std::string name, std::map<std::string, std::string> values = {})
        : params(std::move(values)), name_(std::move(name)) {}
    const char* Name() override { return name_.c_str(); }
    int ParamGetValue(const char* name, char* buffer) override {
        auto it = params.find(name);
        if (it == params.end())
            return 0;
        std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%s", it->second.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        params[name] = value;
        return 1;
    }
    int tx(int count, const unsigned char*) override { return count; }
    int rx(int, unsigned char*) override { return 0; }

    std::map<std::string, std::string> params;

private:
    std::string name_;
};
