#pragma once
// A line table in address order: line n of "main.c" starts at addresses[n - 1].

#include <string>
#include <vector>

#include "interfaces/IOrvCvrg.h"

class ScriptedSource : public IOrvCvrgSrc {
public:
    explicit ScriptedSource(std::vector<std::uint32_t> lineAddresses) : addresses(std::move(lineAddresses)) {}

    const char* InterfaceName() override { return "IOrvCvrgSrc"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "ScriptedSource"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    // The first entry at or above the address is the nearest one only while addresses ascend.
    int SeekLine(std::uint32_t address) override {
        for (std::size_t i = 0; i < addresses.size(); ++i)
            if (addresses[i] >= address)
                return static_cast<int>(i);
        return -1;
    }
    int GetLine(int index, std::uint32_t* source, std::uint32_t* line, std::uint32_t* address) override {
        if (index < 0)
            return index;
        if (static_cast<std::size_t>(index) >= addresses.size())
            return -1;
        *source = 0;
        *line = static_cast<std::uint32_t>(index) + 1;
        *address = addresses[index];
        return index + 1;
    }
    // Gives -1 at the last entry already, where GetLine() still returns the table size.
    int NextLine(int index) override {
        return index >= 0 && static_cast<std::size_t>(index) + 1 < addresses.size() ? index + 1 : -1;
    }
    const char* GetSourceName(std::uint32_t) override { return "main.c"; }
    // The returned pointer refers to text, so it holds only until the next call.
    const char* GetLineText(std::uint32_t, std::uint32_t line) override {
        text = "line " + std::to_string(line);
        return text.c_str();
    }
    int SeekFunction(std::uint32_t) override { return -1; }
    const char* GetFunctionName() override { return ""; }
    std::uint32_t GetFunctionAddress(int) override { return 0; }

    std::vector<std::uint32_t> addresses;
    std::string text;
};
