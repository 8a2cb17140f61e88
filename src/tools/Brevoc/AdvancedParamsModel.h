#pragma once
// What "Advanced Parameters (maintenance only)" edits: the log, history and parameter-file texts, and
// the help the parallel link module gives for its "_log" and "_hist" parameters.

#include <string>

namespace brevoc {

class LinkFactory;

class AdvancedParamsModel {
public:
    static constexpr const char* PARALLEL_CLASS = "PPORT";

    // `status` is the specification being built; `links` may be null (no broker), and then the help
    // buttons do nothing.
    AdvancedParamsModel(const std::string& status, std::string log, std::string history, LinkFactory* links);

    // The history controls and the log's help button are offered for parallel ports only, and only
    // when a history is at hand.
    bool historyShown() const { return historyShown_; }
    const std::string& log() const { return log_; }
    const std::string& history() const { return history_; }
    const std::string& parFile() const { return parFile_; }
    void setLog(std::string text) { log_ = std::move(text); }
    void setHistory(std::string text) { history_ = std::move(text); }
    void setParFile(std::string text) { parFile_ = std::move(text); }

    // "?": the parallel link module answers a "?" value with its own help.
    void helpLog() { askHelp("_log"); }
    void helpHistory() { askHelp("_hist"); }

private:
    void askHelp(const char* parameter);

    LinkFactory* links_;
    bool historyShown_ = false;
    std::string log_;
    std::string history_;
    std::string parFile_;
};

} // namespace brevoc
