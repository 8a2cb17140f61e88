// Command descriptors come from tables that target definition files and plug-ins supply: any bytes.
// The first line is compiled as a descriptor, every further line is matched against it, and the
// whole input also goes through a set's table compile and help.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "KivCommand/KivComParser.h"
#include "KivCommand/KivCommandDesc.h"

namespace {

class FuzzSet : public KivComParser {
public:
    FuzzSet() : KivComParser("FuzzSet") {}
    ~FuzzSet() override { shutdown(); }
    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput*,
                                std::ostream*) override {
        if (tag == nullptr || !params.fullMatch)
            __builtin_trap();
        return 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n')
            lines.emplace_back();
        else if (c != 0)
            lines.back().push_back(c);
    }
    KivCommandDesc desc;
    const std::int32_t code = desc.compile(lines[0].c_str());
    if (code > 0 || code < -8)
        __builtin_trap();
    std::ostringstream help;
    desc.printHelp(help);
    for (size_t i = 1; i < lines.size(); ++i) {
        const KivCommandParams params = desc.match(lines[i].c_str(), nullptr);
        for (const KivCommandParam& param : params.params)
            for (size_t v = 0; v < param.values.size(); ++v)
                if (params.getString(param.name.c_str(), static_cast<std::int32_t>(v)) == nullptr)
                    __builtin_trap();
    }

    std::vector<const char*> table;
    for (const std::string& line : lines)
        table.push_back(line.c_str());
    table.push_back(nullptr);
    FuzzSet set;
    set.addCommands(table.data());
    for (const std::string& line : lines)
        set.execute(line.c_str(), nullptr, &help);
    set.help(&help, lines.size() > 1 ? lines[1].c_str() : nullptr);
    return 0;
}
