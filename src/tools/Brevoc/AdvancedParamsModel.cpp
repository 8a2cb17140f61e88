/*
 * Decides at construction whether a history can be offered, and fetches it from the parallel link
 * module if the caller brought none. Links are created for a single question and released at once,
 * so the model keeps none open.
 */
#include "tools/Brevoc/AdvancedParamsModel.h"

#include "tools/Brevoc/PortSearch.h"

namespace brevoc {

AdvancedParamsModel::AdvancedParamsModel(const std::string& status, std::string log, std::string history,
                                         LinkFactory* links)
    : links_(links), log_(std::move(log)), history_(std::move(history)) {
    if (status.find("Port=LPT") == std::string::npos)
        return;
    historyShown_ = true;
    if (!history_.empty())
        return;
    IOrvCom* link = links_ ? links_->create(PARALLEL_CLASS) : nullptr;
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    // Only an answer of exactly 1 counts; otherwise, or without a link, the history controls are
    // hidden again.
    if (link && link->ParamGetValue("_hist", value) == 1)
        history_ = value;
    else
        historyShown_ = false;
    if (link)
        links_->release(link);
}

void AdvancedParamsModel::askHelp(const char* parameter) {
    IOrvCom* link = links_ ? links_->create(PARALLEL_CLASS) : nullptr;
    if (!link)
        return;
    link->ParamSet(parameter, "?");
    links_->release(link);
}

} // namespace brevoc
