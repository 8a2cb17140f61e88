/*
 * Answers source paths and line texts from the target's source-file server, with an empty string
 * when there is no server or it has no answer.
 */
#include "KivManager/CvrSourceFiles.h"

#include "KivSymSourceServer/KivSymSourceServer.h"

std::string CvrSourceFiles::fileName(std::uint32_t source) {
    if (sources_ == nullptr)
        return {};
    return sources_->getFilePath(static_cast<int>(source)).value_or(std::string());
}

std::string CvrSourceFiles::lineText(std::uint32_t source, std::uint32_t line) {
    std::string text;
    if (sources_ == nullptr ||
        !sources_->getLineText(static_cast<int>(source), static_cast<int>(line), text, nullptr))
        return {};
    return text;
}
