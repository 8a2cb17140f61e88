/*
 * Collects a unit's fields twice: as a comma-joined summary in memory, and as padded columns
 * written straight to the record file. Nothing reaches the summary file until markOk or markError
 * writes the whole line and closes both files. A file that did not open is skipped, so the summary
 * still builds.
 */
#include "diag/Sondrel/legacy/ProductionLog.h"
#include "platform/UserFiles.h"

#include <cstring>

namespace sondrel {

namespace {

constexpr const char* StartRule =
    "\n- START ---------------------------------------------------------------------\n";
constexpr const char* ErrorRule =
    "\n- ERROR ---------------------------------------------------------------------\n";
constexpr const char* EndOkRule =
    "\n- END OK --------------------------------------------------------------------\n";
constexpr int LineWidth = 78;

// Nulling the caller's pointer makes a second close do nothing, so the destructor's markError adds
// no ERROR after markOk.
void closeWith(std::FILE*& file, const char* text, const std::string& summary = {}) {
    if (!file)
        return;
    std::fprintf(file, text, summary.c_str());
    std::fclose(file);
    file = nullptr;
}

} // namespace

ProductionLog::ProductionLog(const char* summaryPath, const char* recordPath)
    : summaryFile_(platform::openFileStream(summaryPath, "a", platform::OtherFiles::writeThrough)),
      recordFile_(platform::openFileStream(recordPath, "a", platform::OtherFiles::writeThrough)) {
    if (recordFile_)
        std::fputs(StartRule, recordFile_);
}

void ProductionLog::addField(const char* name, const char* value) {
    // The summary grows with its content rather than cutting what the unit said.
    if (!summary_.empty())
        summary_ += ',';
    summary_ += value;
    if (!recordFile_)
        return;
    const int valueLength = int(std::strlen(value));
    // Names start at multiples of 20 and values ten further. From column_ 18 an 8-character value
    // gives 36, so the name goes to 20, the value to 30, and column_ ends at 38.
    if (valueLength + column_ + 10 > LineWidth) {
        std::fputc('\n', recordFile_);
        column_ = 0;
    }
    for (; column_ % 20 != 0; ++column_)
        std::fputc(' ', recordFile_);
    std::fputs(name, recordFile_);
    column_ += int(std::strlen(name));
    for (; column_ % 20 != 10; ++column_)
        std::fputc(' ', recordFile_);
    std::fputs(value, recordFile_);
    column_ += valueLength;
}

void ProductionLog::markOk() {
    closeWith(summaryFile_, "OK,%s\n", summary_);
    closeWith(recordFile_, "%s", EndOkRule);
}

void ProductionLog::markError() {
    closeWith(recordFile_, "%s", ErrorRule);
    closeWith(summaryFile_, "ERROR,%s\n", summary_);
}

} // namespace sondrel
