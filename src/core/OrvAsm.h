#pragma once
// The base of assembler modules: identity, the three display parameters, and the layout helpers a
// module uses for its disassembly lines (the trailing comment and colour-marked symbols).

#include "interfaces/IOrvAsm.h"
#include "core/OrvObject.h"

#include <cstddef>

class OrvAsm : public OrvObjectImpl<IOrvAsm> {
public:
    static constexpr int COMMENT_SIZE = 160;
    // The marks around a symbol name shown in colour.
    static constexpr unsigned char COLOUR_MARK = 0x7F, COLOUR_END = 0x80;

    OrvAsm();

    // "CommentPos", "SymDisp" and "SymColor", names compared without regard to case, values decimal.
    // An "@" name is not a parameter file here.
    int ParamCount() override { return 3; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

    int GetMaxInstrLength() override { return maxInstrLength_; }
    int GetUnitSize() override { return unitSize_; }

    int commentPos() const { return commentPos_; }
    int symDisp() const { return symDisp_; }
    int symColor() const { return symColor_; }
    const char* comment() const { return comment_; }

    // A comment begins with ";"; words and values are added while they fit in COMMENT_SIZE.
    void commentStart();
    void commentAddWord(const char* word);
    void commentAddValue(const char* name, const char* format, std::uint32_t value);
    // Pads `line` (a buffer of `size`) to column CommentPos, or by one blank when it is that long, and
    // appends the comment, when there is more to it than the ";".
    void commentFinish(char* line, std::size_t size);
    // Writes a symbol name into `out` (a buffer of `size`), between colour marks when SymColor is set;
    // the count of characters written.
    int symbolMark(char* out, std::size_t size, unsigned char colour, const char* text) const;

protected:
    int unitSize_ = 1;
    int maxInstrLength_ = 1;

private:
    int commentPos_ = 30;
    int symDisp_ = 1;
    int symColor_ = 1;
    char comment_[COMMENT_SIZE] = {};
    int commentLength_ = 0;
};
