#pragma once
// The target-setup dialogs that a connection may ask: choosing a processor or a configuration from a
// definition tree and choosing a start-up macro file. Window code answers them with its dialogs; a run
// without windows (or a test) answers through its own implementation.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/DefTree.h"

class KivTargetSetup {
public:
    virtual ~KivTargetSetup() = default;
    // The chosen record among `first` and its same-named followers; 0 when cancelled.
    virtual DefHandle selectProcessor(const DefTree& tree, DefHandle first) = 0;
    virtual DefHandle selectConfiguration(const DefTree& tree, DefHandle first) = 0;
    // The start-up file selection: flags (0x8000 cancelled, 0x10 a configuration file is used) and that
    // file. Without a dialog nothing is selected.
    virtual std::uint32_t selectStartup(std::string& file) {
        file.clear();
        return 0;
    }
    // "Select Startup Macro": true with the chosen file, false when nothing was chosen.
    virtual bool selectStartupMacro(std::string_view title, std::string_view defaultFile,
                                    std::string& file) = 0;
};
