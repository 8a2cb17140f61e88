// The source-file module: names of modules and sources by position, line records and their groups.
// Its parameters "Modules", "Sources", "Lines", "Groups" and "Begun" give the counts it holds and how
// often it was started.

#include "core/OrvObject.h"
#include "interfaces/IOrvSourceFile.h"
#include "modules/frame/OrvAPIBase.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stores module and source names but only counts lines and groups; the contents of those records
// are dropped. The parameters make the totals readable from outside.
class OrvSourceFile final : public OrvObjectImpl<IOrvSourceFile> {
public:
    const char* InterfaceName() override { return IORV_SOURCE_FILE_NAME; }
    const char* Name() override { return "OrvSourceFile"; }

    void Begin(int) override {
        // Everything but `begun_` starts afresh, so positions handed out earlier no longer apply
        // after this call.
        modules_.clear();
        sources_.clear();
        lines_ = 0;
        groups_ = 0;
        ++begun_;
    }
    int AddModule(const char* name) override { return add(modules_, name); }
    int AddSource(const char* name) override { return add(sources_, name); }
    const char* GetModuleName(int position) override { return nameAt(modules_, position); }
    const char* GetSourceName(int position) override { return nameAt(sources_, position); }
    void AddLine(int, int, std::uint32_t, int) override { ++lines_; }
    void AddLineGroup(std::uint32_t, int) override { ++groups_; }
    void End() override {}

    int ParamCount() override { return 5; }
    // The buffer must hold a decimal number.
    int ParamGetValue(const char* name, char* buffer) override {
        if (name == nullptr || buffer == nullptr)
            return 0;
        // Names are compared with regard to case, so "modules" is not found and returns 0 with the
        // buffer untouched.
        const std::string key = name;
        std::size_t value = 0;
        if (key == "Modules")
            value = modules_.size();
        else if (key == "Sources")
            value = sources_.size();
        else if (key == "Lines")
            value = lines_;
        else if (key == "Groups")
            value = groups_;
        else if (key == "Begun")
            value = begun_;
        else
            return 0;
        // At most 15 digits and the terminating zero are written.
        std::snprintf(buffer, 16, "%zu", value);
        return 1;
    }

private:
    // Returns the position of the new name, counted from 0. Names are not compared, so adding "a"
    // twice gives positions 0 and 1, and a null name is stored as empty text so that it still
    // takes a position.
    static int add(std::vector<std::string>& names, const char* name) {
        names.emplace_back(name != nullptr ? name : "");
        return static_cast<int>(names.size() - 1);
    }
    // Gives null for a position out of range. The pointer refers to the stored string, so a later
    // add to the same list, which may move the strings, or a Begin can invalidate it.
    static const char* nameAt(const std::vector<std::string>& names, int position) {
        return position >= 0 && static_cast<std::size_t>(position) < names.size()
                   ? names[static_cast<std::size_t>(position)].c_str()
                   : nullptr;
    }

    std::vector<std::string> modules_, sources_;
    std::size_t lines_ = 0, groups_ = 0, begun_ = 0;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<OrvSourceFile, IOrvSourceFile>(record, IORV_SOURCE_FILE_NAME, "OrvSourceFile");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
