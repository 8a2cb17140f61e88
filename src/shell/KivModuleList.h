#pragma once
// What the module browser lists: the source files of a target's symbol database that have line records,
// shown by file name, by path below their common folder or by full path, filtered by file name and
// sorted without regard to case; and the modules the user opened last, kept in the settings store.
// Without windows, so that the panel stays a thin view over it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KivConfig;
class KivSymBase;

struct KivModuleEntry {
    int record = 0;   // the source file's record in the database
    std::string name; // its full name
};

// The modules of a symbol server at its present age.
struct KivModuleSnapshot {
    std::uint32_t age = 0;
    std::uint32_t sourceFiles = 0; // records of the source-file table, listed or not
    std::vector<KivModuleEntry> modules;
};

// Source files with a name text and at least one line record, in table order.
KivModuleSnapshot readModules(KivSymBase& symbols);

class KivModuleList {
public:
    enum Mode : int { FileNameOnly = 0, UniquePath = 1, FullPath = 2 };
    static constexpr std::size_t maxRecent = 10;

    // The length of the folder all names share, compared without regard to case; it always ends with a
    // separator, and is 0 when a name has no folder or the names share none.
    static std::size_t commonFolderLength(const std::vector<KivModuleEntry>& entries);
    // The part after the last "\" or "/".
    static std::string_view fileNamePart(std::string_view path);

    // Refill for the target (empty: none). symbols answers the database's modules and is asked only
    // when its age grew past the one of the last rebuild, or when the target changed; null means the
    // target has no symbol server.
    struct Source {
        virtual std::uint32_t age() = 0;
        virtual KivModuleSnapshot modules() = 0;

    protected:
        ~Source() = default;
    };
    void refill(const std::string& target, Source* symbols, std::string_view filter, int mode);
    // Whether a refresh for the target would read anything new.
    bool isCurrent(const std::string& target, std::uint32_t age) const {
        return target == listedTarget_ && age <= symbolAge_;
    }

    const std::vector<KivModuleEntry>& entries() const { return entries_; }
    // Shown rows in list order: the entry index and the display text.
    struct Row {
        int entry;
        std::string text;
    };
    const std::vector<Row>& rows() const { return rows_; }
    // "??" without modules, else the number of rows.
    const std::string& countText() const { return countText_; }

    // --- The modules opened last, most recent first ---------------------------------------------------
    const std::vector<std::string>& recentModules() const { return recent_; }
    void addRecent(const std::string& name);
    void clearRecent() { recent_.clear(); }
    // Without a store nothing is read or written.
    void loadRecent(const KivConfig* store);
    void saveRecent(KivConfig* store) const;

    // --- The list's popup menu ------------------------------------------------------------------------
    static constexpr int cmdOpen = 1, cmdClearRecent = 5, cmdClearFilters = 6, cmdClearBoth = 7;
    static constexpr int recentCommand(int n) { return 2 + 100 * n; }
    struct MenuAction {
        bool openSelection = false;
        std::optional<int> openRecent;
        bool clearRecent = false;
        bool clearFilters = false;
    };
    static MenuAction decodeMenuCommand(int command);

private:
    std::string listedTarget_;
    std::uint32_t symbolAge_ = 0;
    bool haveTable_ = false;
    std::vector<KivModuleEntry> entries_;
    std::vector<Row> rows_;
    std::string countText_ = "??";
    std::vector<std::string> recent_;
};
