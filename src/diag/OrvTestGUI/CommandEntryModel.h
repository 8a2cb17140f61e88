#pragma once
// What the command-entry window holds and does, without the window: the command list with its selected
// line, the line being edited, the status text, and the runs of one line, of all lines and of list
// files. Lines go unchanged to the test object's Execute.

#include <functional>
#include <string>
#include <vector>

class IOrvTest;

namespace orvtestgui {

class CommandEntryModel {
public:
    // Longest line a list file holds; a longer line is left out when the file is loaded.
    static constexpr std::size_t kMaxLineLength = 998;

    void setTest(IOrvTest* test) { test_ = test; }
    IOrvTest* test() const { return test_; }

    const std::vector<std::string>& lines() const { return lines_; }
    int selected() const { return selected_; }
    const std::string& edit() const { return edit_; }
    const std::string& status() const { return status_; }
    bool stopOnError = true;
    int linesRun = 0;
    int linesFailed = 0;

    void setEdit(std::string text) { edit_ = std::move(text); }
    // Selects a line (or none with -1) and copies it into the edit.
    void select(int index);

    // Runs the edit's line: a changed line is inserted after the selected one first, and the line after
    // the one run is selected, wrapping to the first. `showStatus` is told each status at once.
    void execute(const std::function<void()>& showStatus = {});
    // Runs every line from the first. `between` runs before each line and answers false to stop the pass.
    void executeAll(const std::function<bool()>& between = {});
    // A pass of the loop: the counters are not reset. True when it failed and should stop the loop.
    bool loopPass(const std::function<bool()>& between = {});
    void resetCounters() { linesRun = linesFailed = 0; }

    void deleteLine();
    void deleteAll();
    void moveUp();
    void moveDown();
    void duplicate();

    // Replaces the list with the file's non-empty lines; false, the list unchanged, when it cannot be read
    // or is not a regular file. Lines longer than kMaxLineLength are left out, and the status says so.
    bool loadList(const std::string& path);
    // False when the file could not be written whole.
    bool saveList(const std::string& path) const;
    // True while the list is as it was loaded from that file: writing it back would change nothing but
    // lose what loading left out.
    bool unchangedSinceLoad(const std::string& path) const {
        return path == loadedFrom_ && lines_ == loaded_;
    }
    // "Load&&Exec": the list becomes the one line "exec <path>", which runs.
    void loadAndExecute(const std::string& path);

private:
    void runAllLines(const std::function<bool()>& between);
    void setStatusOfRun(bool passed, const std::string& line);

    IOrvTest* test_ = nullptr;
    std::vector<std::string> lines_;
    int selected_ = -1;
    std::string edit_;
    std::string status_;
    std::string loadedFrom_;
    std::vector<std::string> loaded_;
};

} // namespace orvtestgui
