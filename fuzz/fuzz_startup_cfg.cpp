// A start-up configuration file is any text a user or a board kit put in the folder: it must load or be
// refused with a message naming the file, and what loads must write a text that loads to the same
// sections, and take every edit the editor offers on each of its lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "StartupCfgFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    StartupCfgFile file;
    const std::string error = file.loadText(text, "fuzz.cfg");
    if (!error.empty()) {
        if (!file.empty() || error.find("fuzz.cfg") == std::string::npos)
            std::abort();
        return 0;
    }
    const std::tm now{};
    StartupCfgFile again;
    if (!again.loadText(file.text(now), "again.cfg").empty() || again.sections.size() != file.sections.size())
        std::abort();
    for (std::size_t i = 0; i < file.sections.size(); ++i)
        if (again.sections[i].kind != file.sections[i].kind ||
            (file.sections[i].kind != StartupCfgFile::Header &&
             again.sections[i].lines != file.sections[i].lines))
            std::abort();
    (void)file.currentMacro();
    for (int s = static_cast<int>(file.sections.size()) - 1; s >= 0; --s) {
        const int count = static_cast<int>(file.sections[s].lines.size());
        for (int line = count - 1; line >= -1; --line) {
            StartupCfgItem item{s, line};
            const bool may = file.canMoveUp(item);
            if (file.moveUp(item).empty() != (may || line < 0))
                std::abort();
            item = {s, line};
            (void)file.moveDown(item);
        }
    }
    file.setReset(true, now);
    file.addDefFile("a.def");
    file.setMacro("m.mac");
    file.setWindows({"source.1"});
    while (!file.sections.empty() && file.remove({static_cast<int>(file.sections.size()) - 1, -1}).empty())
        ;
    return 0;
}
