#pragma once
// The two halves of code coverage a target lends to the coverage server: where lines are ("Src") and
// what the emulator recorded ("Mon").

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_CVRG_SRC_NAME = "IOrvCvrgSrc";
constexpr const char* IORV_CVRG_MON_NAME = "IOrvCvrgMon";
constexpr int IORV_CVRG_VERSION = 100;

class IOrvCvrgSrc : public IOrvInterface {
public:
    virtual int SeekLine(std::uint32_t address) = 0; // 7: line index, -1 past the last line
    // 8: the line number; a negative index is answered unchanged, an unreadable record -1.
    virtual int GetLine(int index, std::uint32_t* source, std::uint32_t* line, std::uint32_t* address) = 0;
    virtual int NextLine(int index) = 0;                                           // 9: -1 at the end
    virtual const char* GetSourceName(std::uint32_t source) = 0;                   // 10
    virtual const char* GetLineText(std::uint32_t source, std::uint32_t line) = 0; // 11
    virtual int SeekFunction(std::uint32_t address) = 0;     // 12: -1, no function ranges
    virtual const char* GetFunctionName() = 0;               // 13
    virtual std::uint32_t GetFunctionAddress(int index) = 0; // 14

protected:
    ~IOrvCvrgSrc() = default;
};

class IOrvCvrgMon : public IOrvInterface {
public:
    virtual int Refresh() = 0;                                               // 7: 1
    virtual int Query8() = 0;                                                // 8: 1
    virtual int Enable() = 0;                                                // 9
    virtual int Disable() = 0;                                               // 10
    virtual int Query11() = 0;                                               // 11: 0
    virtual int Clear() = 0;                                                 // 12: 1
    virtual int ClearMap() = 0;                                              // 13: 1
    virtual bool IsRangeLoaded(std::uint32_t first, std::uint32_t last) = 0; // 14
    virtual bool IsCovered(std::uint32_t address) = 0;                       // 15
    virtual bool FindRange(bool covered, std::uint32_t from, std::uint32_t to,
                           std::uint32_t* found) = 0; // 16

protected:
    ~IOrvCvrgMon() = default;
};
