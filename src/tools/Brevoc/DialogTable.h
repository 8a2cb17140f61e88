#pragma once
// The connection dialogs as they cross from the windows plug-in into the module: plain functions over
// C strings and integers, as everything that crosses a module boundary.

#include "tools/Brevoc/EmulatorSearch.h"

extern "C" {

struct BrevocDialogTable {
    // Every function gets it back as its first argument.
    void* context;
    // "About to Connect to an Emulator" over `count` history entries: 1 for Next, with `*choice` set and
    // the history as it is now in `history` (entries each ended by a zero byte, an empty one last);
    // 0 for Cancel; -1 when `size` bytes do not hold the history.
    int (*aboutToConnect)(void* context, const char* const* entries, int count, int* choice, char* history,
                          int size);
    // "Select Communication Interface", starting from `specification`: 1 for Connect with the choice in
    // `chosen`, 0 for Cancel, -1 when `size` bytes do not hold the choice.
    int (*selectInterface)(void* context, const char* choices, const char* specification, char* chosen,
                           int size);
    // The progress window of one attempt, or null when none is shown; shown until closed.
    void* (*openProgress)(void* context, const char* specification);
    // A message of the search at its level: 1 once the user cancelled, else 0.
    int (*showProgress)(void* context, void* progress, const char* text, int level);
    void (*closeProgress)(void* context, void* progress);
};

// The plug-in's export: the dialogs of a process that shows windows, or null in one that shows none.
using BrevocConnectDialogsFunction = const BrevocDialogTable* (*)();
}

namespace brevoc {

// The folder of the plug-in beside the module, its library and its export.
inline constexpr const char* DIALOG_PLUGIN_FOLDER = "Brevoc";
inline constexpr const char* DIALOG_PLUGIN_LIBRARY = "BrevocDialogs.so";
inline constexpr const char* DIALOG_PLUGIN_EXPORT = "BrevocConnectDialogs";

// The dialogs behind a table, as the connection asks for them.
class TableDialogs final : public ConnectDialogs {
public:
    explicit TableDialogs(const BrevocDialogTable& table) : table_(table) {}

    bool aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) override;
    bool selectInterface(const std::string& choices, std::string& specification) override;
    std::unique_ptr<ProgressDisplay> openProgress(const std::string& specification) override;

private:
    const BrevocDialogTable& table_;
};

// A table over dialogs, for the side that shows them.
class DialogTableOf {
public:
    explicit DialogTableOf(ConnectDialogs& dialogs);
    const BrevocDialogTable& table() const { return table_; }

private:
    BrevocDialogTable table_{};
};

} // namespace brevoc
