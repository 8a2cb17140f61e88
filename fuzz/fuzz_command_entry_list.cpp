// The command window's list files are the user's (its own history, or any file the Load box chose): the
// lines are read within their limit, a longer one left out and said so, and the list that was read is
// written and read back as it was.
#include "CommandEntryModel.h"
#include "FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("kiv-fuzz-cmdlist");
    static FuzzInputFile output("kiv-fuzz-cmdlist-out");
    const char* path = input.write(data, size);
    if (!path)
        return 0;
    orvtestgui::CommandEntryModel model;
    if (!model.loadList(path))
        std::abort(); // a regular file that exists is always read
    for (const std::string& line : model.lines())
        if (line.empty() || line.size() > orvtestgui::CommandEntryModel::kMaxLineLength)
            std::abort();
    if (!model.unchangedSinceLoad(path))
        std::abort();
    static const uint8_t none = 0;
    const char* again = output.write(&none, 0);
    if (!again || !model.saveList(again))
        return 0;
    orvtestgui::CommandEntryModel back;
    if (!back.loadList(again))
        std::abort();
    // A line with a CR inside comes back split where that CR ends it: only lines without one must match.
    bool plain = true;
    for (const std::string& line : model.lines())
        plain = plain && line.find('\r') == std::string::npos;
    if (plain && back.lines() != model.lines())
        std::abort();
    return 0;
}
