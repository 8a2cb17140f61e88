/*
 * Walks the symbol database's line table in address order and looks up source names and text for
 * the records found. SeekLine places the iterator lines_ and NextLine moves that same iterator on,
 * so a walk begins with SeekLine and only one can be under way at a time.
 */
#include "orvemu/CvrgSrc.h"

#include "KivDb/KivDbContent.h"
#include "KivDb/KivDbTable.h"
#include "KivSym/KivSymBase.h"
#include "KivTrace/coverage/KivCoverageParts.h"

using namespace kivdb;

CvrgSrc::CvrgSrc(KivSymBase* sym, KivSourceFiles* sources)
    : OrvServiceBase(IORV_CVRG_SRC_NAME, IORV_CVRG_VERSION, "CvrgSrc", 100), sym_(sym), sources_(sources) {}

int CvrgSrc::SeekLine(std::uint32_t address) {
    functionMode_ = false;
    if (sym_ == nullptr)
        return -1;
    lines_ = KivDbIndexIter(sym_->getTable(LINE), line::address);
    lines_.seek(address);
    if (!lines_.valid)
        lines_.next();
    if (!lines_.valid)
        return -1;
    // An entry below the address is passed over, so the result is the first line at or after it.
    if (lines_.value >= address)
        return static_cast<int>(lines_.record);
    lines_.next();
    return lines_.valid ? static_cast<int>(lines_.record) : -1;
}

int CvrgSrc::GetLine(int index, std::uint32_t* source, std::uint32_t* line, std::uint32_t* address) {
    if (index < 0)
        return index;
    std::uint32_t record[line::COLUMNS];
    if (sym_ == nullptr || sym_->getTable(LINE)->get(index, record) < 0)
        return -1;
    if (source)
        *source = record[line::source];
    if (line)
        *line = record[line::number];
    if (address)
        *address = record[line::address];
    return static_cast<int>(record[line::number]);
}

// The index is only checked for being negative; the position comes from lines_.
int CvrgSrc::NextLine(int index) {
    if (index < 0)
        return -1;
    if (functionMode_)
        return SeekFunction(0);
    lines_.next();
    return lines_.valid ? static_cast<int>(lines_.record) : -1;
}

const char* CvrgSrc::GetSourceName(std::uint32_t source) {
    text_ = sources_ != nullptr ? sources_->fileName(source) : std::string();
    return text_.c_str();
}

const char* CvrgSrc::GetLineText(std::uint32_t source, std::uint32_t line) {
    text_ = sources_ != nullptr && line > 0 ? sources_->lineText(source, line - 1) : std::string();
    return text_.c_str();
}

int CvrgSrc::SeekFunction(std::uint32_t) {
    functionMode_ = true;
    return -1;
}
