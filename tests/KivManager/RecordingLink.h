/*
 * Answers parameter queries from a fixed map and logs each write, so a test can check what was set
 * and in which order.
 */
#pragma once
// A link object of a chosen kind, version and parameters that records what it is set to.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KivManager/KivTargetUtil.h"
#include "core/OrvCom.h"

class RecordingLink : public OrvCom {
public:
    RecordingLink(const char* kind, std::map<std::string, std::string> params, int version = 250)
        : params_(std::move(params)), version_(version) {
        setName(kind);
    }
    int Version() override { return version_; }
    int ParamCount() override { return static_cast<int>(params_.size()); }
    int ParamGetValue(const char* name, char* buffer) override {
        auto found = params_.find(name);
        if (found == params_.end())
            return 0;
        // No size is passed in, so the caller's buffer must hold ORV_TEXT_BUFFER_SIZE characters.
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, found->second.c_str());
        return 1;
    }
    // Leaves the map alone: ParamGetValue keeps its old answer, and a name set twice gives two
    // entries.
    int ParamSet(const char* name, const char* value) override {
        set.emplace_back(name, value);
        return 1;
    }

    std::vector<std::pair<std::string, std::string>> set;

private:
    std::map<std::string, std::string> params_;
    int version_;
};
