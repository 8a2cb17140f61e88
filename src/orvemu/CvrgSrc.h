#pragma once
// Where the lines of the loaded program are, for line-level coverage: the symbol database's line table
// walked in address order.

#include <string>

#include "KivDb/KivDbIndexIter.h"
#include "interfaces/IOrvCvrg.h"
#include "orvemu/OrvServiceBase.h"

class KivSourceFiles;
class KivSymBase;

class CvrgSrc : public OrvServiceBase<IOrvCvrgSrc> {
public:
    CvrgSrc(KivSymBase* sym, KivSourceFiles* sources);

    int SeekLine(std::uint32_t address) override;
    int GetLine(int index, std::uint32_t* source, std::uint32_t* line, std::uint32_t* address) override;
    int NextLine(int index) override;
    const char* GetSourceName(std::uint32_t source) override;
    const char* GetLineText(std::uint32_t source, std::uint32_t line) override;
    int SeekFunction(std::uint32_t address) override;
    // There never is a current function: SeekFunction offers none.
    const char* GetFunctionName() override { return ""; }
    std::uint32_t GetFunctionAddress(int) override { return 0; }

private:
    KivSymBase* sym_;
    KivSourceFiles* sources_;
    KivDbIndexIter lines_;
    bool functionMode_ = false;
    std::string text_;
};
