// The commands a processor definition adds: the "CommandParser" field of a compiled definition read into
// a command set, whose table then meets a few lines.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "KivCommand/KivComParserTargetDep.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
    DefComp tree;
    if (tree.Compile(&scan))
        return 0;
    const DefHandle field = tree.findField(tree.getRoot(), "CommandParser");
    if (field == 0 || !DefTree::isRecord(field))
        return 0;
    KivComParserTargetDep set("Fuzz.KivComParserTargetDep");
    set.loadCommands(tree, field);
    std::ostringstream out;
    for (const char* line : {"STACK a b", "DM ON", "XADRD", "HELP"})
        set.execute(line, nullptr, &out);
    set.help(&out, nullptr);
    set.shutdown();
    return 0;
}
