/*
 * Carries dialog calls across a table of C functions, in both directions. DialogTableOf fills a
 * table whose functions turn `context` back into a ConnectDialogs and call it; TableDialogs
 * implements the same interface by calling such a table. Results come back in buffers whose size
 * the calling side chose, the history as zero-ended entries with an empty one last. A progress
 * window crosses as an opaque pointer that openProgress hands out and closeProgress deletes.
 */
#include "tools/Brevoc/DialogTable.h"

#include <cstring>

namespace brevoc {

namespace {

// Specifications are refused beyond 259 characters; the room leaves the dialogs' own texts uncut.
constexpr int CHOSEN_SIZE = 1024;

// Refuses a text that does not fit instead of cutting it: with a size of 1024, 1023 characters
// pass and 1024 do not, as the closing zero needs a byte. A negative size is ruled out before the
// cast would turn it into a huge one.
bool copyText(const std::string& text, char* out, int size) {
    if (!out || size < 0 || text.size() >= static_cast<std::size_t>(size))
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

ConnectDialogs& dialogsOf(void* context) {
    return *static_cast<ConnectDialogs*>(context);
}

// Nothing thrown may leave the plug-in: a dialog that fails ends as Cancel.
int aboutToConnectOf(void* context, const char* const* entries, int count, int* choice, char* history,
                     int size) try {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(entries[i] ? entries[i] : "");
    bool moved = false;
    if (!dialogsOf(context).aboutToConnect(list, *choice, moved))
        return 0;
    // The entries "a" and "bc" give five bytes with their zeros, and the closing zero makes six,
    // so a `size` of 5 is answered with -1.
    std::string joined;
    for (const std::string& entry : list)
        joined += entry + '\0';
    if (!history || size < 1 || joined.size() >= static_cast<std::size_t>(size))
        return -1;
    std::memcpy(history, joined.data(), joined.size());
    history[joined.size()] = '\0';
    return 1;
} catch (...) {
    return 0;
}

int selectInterfaceOf(void* context, const char* choices, const char* specification, char* chosen,
                      int size) try {
    std::string text = specification ? specification : "";
    if (!dialogsOf(context).selectInterface(choices ? choices : "", text))
        return 0;
    return copyText(text, chosen, size) ? 1 : -1;
} catch (...) {
    return 0;
}

void* openProgressOf(void* context, const char* specification) try {
    // Ownership leaves the unique_ptr here and passes to the table's caller, who gives it back
    // through closeProgress.
    return dialogsOf(context).openProgress(specification ? specification : "").release();
} catch (...) {
    return nullptr;
}

int showProgressOf(void*, void* progress, const char* text, int level) try {
    return progress ? static_cast<ProgressDisplay*>(progress)->show(text ? text : "", level) : 0;
} catch (...) {
    return 0;
}

void closeProgressOf(void*, void* progress) {
    delete static_cast<ProgressDisplay*>(progress);
}

// Stands for a window on the other side of the table: destroying it closes that window. It keeps a
// reference to the table, which therefore has to outlive it.
class TableProgress final : public ProgressDisplay {
public:
    TableProgress(const BrevocDialogTable& table, void* progress) : table_(table), progress_(progress) {}
    ~TableProgress() override { table_.closeProgress(table_.context, progress_); }
    int show(const char* text, int level) override {
        return table_.showProgress(table_.context, progress_, text, level);
    }

private:
    const BrevocDialogTable& table_;
    void* progress_;
};

} // namespace

bool TableDialogs::aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) {
    std::vector<const char*> entries;
    // One byte for the closing zero, then each entry with its own zero: "a" and "bc" need 1 + 2 +
    // 3 = 6.
    std::size_t room = 1;
    for (const std::string& entry : history) {
        entries.push_back(entry.c_str());
        room += entry.size() + 1;
    }
    // The dialog only drops and reorders entries, so the history as it came fits in the room it had.
    std::vector<char> out(room);
    // The dialog works on a copy, so the caller's choice stays as it was on Cancel or failure. An
    // answer of -1 is treated like Cancel.
    int picked = choice;
    if (table_.aboutToConnect(table_.context, entries.data(), static_cast<int>(entries.size()), &picked,
                              out.data(), static_cast<int>(out.size())) != 1)
        return false;
    std::vector<std::string> now;
    // Stops at the empty entry; the buffer starts zeroed, so an untouched one reads as an empty
    // history.
    for (const char* entry = out.data(); *entry; entry += std::strlen(entry) + 1)
        now.emplace_back(entry);
    moved = now != history;
    history = std::move(now);
    choice = picked;
    return true;
}

bool TableDialogs::selectInterface(const std::string& choices, std::string& specification) {
    std::vector<char> chosen(CHOSEN_SIZE);
    if (table_.selectInterface(table_.context, choices.c_str(), specification.c_str(), chosen.data(),
                               CHOSEN_SIZE) != 1)
        return false;
    specification = chosen.data();
    return true;
}

std::unique_ptr<ProgressDisplay> TableDialogs::openProgress(const std::string& specification) {
    void* progress = table_.openProgress(table_.context, specification.c_str());
    if (!progress)
        return nullptr;
    return std::make_unique<TableProgress>(table_, progress);
}

DialogTableOf::DialogTableOf(ConnectDialogs& dialogs) {
    table_.context = &dialogs;
    table_.aboutToConnect = aboutToConnectOf;
    table_.selectInterface = selectInterfaceOf;
    table_.openProgress = openProgressOf;
    table_.showProgress = showProgressOf;
    table_.closeProgress = closeProgressOf;
}

} // namespace brevoc
