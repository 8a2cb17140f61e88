/*
 * Holds a list of command lines and sends them to the test object, one at a time from the edit
 * text or in a pass over the list. The selection and the edit text move together, mostly through
 * select(), so nearly every list operation ends there. A single run leaves the run counters alone;
 * executeAll() clears them first, while loopPass() lets them add up over passes. Loading also
 * keeps a copy of the list, against which unchangedSinceLoad() compares.
 */
#include "CommandEntryModel.h"

#include "interfaces/IOrvTest.h"
#include "platform/TextLines.h"
#include "platform/UserFiles.h"

#include <filesystem>
#include <fstream>

namespace orvtestgui {

// Any index outside the list means no selection and an empty edit, so callers may pass size - 1 of
// an empty list.
void CommandEntryModel::select(int index) {
    selected_ = index >= 0 && index < static_cast<int>(lines_.size()) ? index : -1;
    edit_ = selected_ >= 0 ? lines_[selected_] : std::string();
}

// On failure the error text comes from LastError(), so test_ must be set and this must directly
// follow Execute().
void CommandEntryModel::setStatusOfRun(bool passed, const std::string& line) {
    if (passed) {
        status_ = "OK: " + line;
        return;
    }
    char error[ORV_TEST_ERROR_SIZE] = {};
    test_->LastError(error);
    status_ = "FAILED(" + std::string(error) + "): " + line;
}

void CommandEntryModel::execute(const std::function<void()>& showStatus) {
    const std::string line = edit_;
    int next;
    const int count = static_cast<int>(lines_.size());
    if (selected_ >= 0) {
        if (lines_[selected_] != line) {
            // The selected line is kept, not overwritten: with A, B, C, A selected and X typed,
            // the list becomes A, X, B, C and B is next. After the last line the inserted one
            // stays selected.
            lines_.insert(lines_.begin() + selected_ + 1, line);
            const int inserted = selected_ + 1;
            next = inserted + 1 < static_cast<int>(lines_.size()) ? inserted + 1 : inserted;
        } else {
            // Only an unchanged line wraps: from index 2 of 3 lines the next is 0.
            next = selected_ + 1 < count ? selected_ + 1 : 0;
        }
    } else {
        lines_.push_back(line);
        next = static_cast<int>(lines_.size()) - 1;
    }
    // Without a test object the list and selection still change, but nothing runs and the status
    // stays.
    if (test_) {
        status_ = "Executing: " + line;
        if (showStatus)
            showStatus();
        setStatusOfRun(test_->Execute(line.c_str()) != 0, line);
    }
    select(next);
}

// Needs test_ set; both callers check it.
void CommandEntryModel::runAllLines(const std::function<bool()>& between) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        select(static_cast<int>(i));
        const std::string line = lines_[i];
        const int passed = linesRun - linesFailed;
        status_ = linesFailed == 0
                      ? "OK=" + std::to_string(linesRun) + " "
                      : "OK=" + std::to_string(passed) + ", FAILED=" + std::to_string(linesFailed) + " ";
        status_ += "Executing: " + line;
        // Stopping here leaves the announced line neither run nor counted.
        if (between && !between())
            break;
        const bool ok = test_->Execute(line.c_str()) != 0;
        setStatusOfRun(ok, line);
        ++linesRun;
        if (!ok) {
            ++linesFailed;
            if (stopOnError)
                break;
        }
    }
    status_ =
        "DONE: OK=" + std::to_string(linesRun - linesFailed) + ", FAILED=" + std::to_string(linesFailed);
}

void CommandEntryModel::executeAll(const std::function<bool()>& between) {
    if (!test_)
        return;
    resetCounters();
    runAllLines(between);
}

bool CommandEntryModel::loopPass(const std::function<bool()>& between) {
    if (!test_)
        return true;
    // The counters carry over from earlier passes, so a failure of this pass shows only as growth,
    // say from 2 to 3.
    const int failedBefore = linesFailed;
    runAllLines(between);
    return linesFailed > failedBefore && stopOnError;
}

void CommandEntryModel::deleteLine() {
    if (selected_ < 0)
        return;
    lines_.erase(lines_.begin() + selected_);
    // The line that slid into the gap is selected, or the new last one; deleting the sole line
    // gives select(-1).
    select(selected_ < static_cast<int>(lines_.size()) ? selected_ : static_cast<int>(lines_.size()) - 1);
}

void CommandEntryModel::deleteAll() {
    lines_.clear();
    selected_ = -1;
    edit_.clear();
}

void CommandEntryModel::moveUp() {
    if (selected_ <= 0)
        return;
    std::swap(lines_[selected_], lines_[selected_ - 1]);
    select(selected_ - 1);
}

void CommandEntryModel::moveDown() {
    if (selected_ < 0 || selected_ + 1 >= static_cast<int>(lines_.size()))
        return;
    std::swap(lines_[selected_], lines_[selected_ + 1]);
    select(selected_ + 1);
}

void CommandEntryModel::duplicate() {
    if (selected_ < 0)
        return;
    lines_.insert(lines_.begin() + selected_ + 1, lines_[selected_]);
    select(selected_ + 1);
}

bool CommandEntryModel::loadList(const std::string& path) {
    std::ifstream file;
    // A FIFO would hold the window until someone writes to it, and a device would feed it without end.
    std::string reason;
    if (!platform::openFileForReading(file, path, std::ios::binary, &reason)) {
        // A list not there yet is a new list; one there that cannot be read is said.
        std::error_code error;
        if (std::filesystem::exists(path, error))
            status_ = "Cannot read " + path + ": " + reason;
        return false;
    }
    std::vector<std::string> loaded;
    std::string line;
    std::size_t length = 0;
    int leftOut = 0;
    while (platform::readBoundedLine(file, kMaxLineLength, line, length)) {
        // A cut line would run as another command than the one written, and be written back cut.
        if (length > kMaxLineLength)
            ++leftOut;
        else if (!line.empty())
            loaded.push_back(line);
    }
    lines_ = std::move(loaded);
    loadedFrom_ = path;
    // Taken after long and empty lines were dropped, so a freshly loaded list counts as unchanged.
    loaded_ = lines_;
    selected_ = -1;
    edit_.clear();
    if (leftOut > 0)
        status_ = std::to_string(leftOut) + (leftOut == 1 ? " line" : " lines") + " of " + path +
                  " longer than " + std::to_string(kMaxLineLength) + " characters left out";
    return true;
}

bool CommandEntryModel::saveList(const std::string& path) const {
    // Only a file is written, whole, where a link leads: opening a FIFO waits for a reader, and what is
    // not a file is not replaced.
    std::string text;
    for (const std::string& line : lines_)
        text += line + "\n";
    return platform::replaceFileContent(path, text);
}

void CommandEntryModel::loadAndExecute(const std::string& path) {
    lines_ = {"exec " + path};
    // Fills the edit with the same line, so execute() inserts nothing and wraps back to index 0.
    select(0);
    execute();
}

} // namespace orvtestgui
