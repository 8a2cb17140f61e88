#pragma once
// The production record of unit updates: a one-line summary per unit ("OK,..." or "ERROR,...") and a
// record in columns between a START rule and an END OK or ERROR rule, both appended to.

#include <cstdio>
#include <string>

namespace sondrel {

class ProductionLog {
public:
    ProductionLog(const char* summaryPath, const char* recordPath);
    ~ProductionLog() { markError(); }
    ProductionLog(const ProductionLog&) = delete;
    ProductionLog& operator=(const ProductionLog&) = delete;

    void addField(const char* name, const char* value);
    void markOk();
    // Also the closing step of a log already finished: files closed before are left alone.
    void markError();

    const std::string& summary() const { return summary_; }

private:
    int column_ = 0;
    std::string summary_;
    std::FILE* summaryFile_ = nullptr;
    std::FILE* recordFile_ = nullptr;
};

} // namespace sondrel
