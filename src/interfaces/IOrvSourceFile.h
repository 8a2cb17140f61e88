#pragma once
// The source-file module: takes over a loaded program's modules, source files and line records so that
// it can answer source questions of its own. Positions are handed out in order of addition.

#include "interfaces/IOrvInterface.h"

#include <cstdint>

constexpr const char* IORV_SOURCE_FILE_NAME = "IOrvSourceFile";

class IOrvSourceFile : public IOrvInterface {
public:
    // 19: forgets everything added before.
    virtual void Begin(int flags) = 0;
    // 20, 21: the position given to the name.
    virtual int AddModule(const char* name) = 0;
    virtual int AddSource(const char* name) = 0;
    // 22, 23: the name at a position; null when there is none.
    virtual const char* GetModuleName(int position) = 0;
    virtual const char* GetSourceName(int position) = 0;
    // 24: one line record of a source.
    virtual void AddLine(int source, int line, std::uint32_t address, int flags) = 0;
    // 25: the following lines belong to this group of the source.
    virtual void AddLineGroup(std::uint32_t group, int source) = 0;
    // 26: the program is complete.
    virtual void End() = 0;

protected:
    ~IOrvSourceFile() = default;
};
