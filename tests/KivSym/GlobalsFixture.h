#pragma once
// The cross-compiled program of initialised globals, in both byte orders: its symbol database made by
// the converter, and its initialised data pumped into a flat memory from the file's sections.

#include "FlatTargetMemory.h"
#include "KivSym/KivSymAccGlobals.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include "Regex.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

inline std::string globalsFixtureElf(const std::string& variant) {
    return std::string(KIV_SYM_FIXTURES) + "/globals/" + variant + ".elf";
}

// The converter's database of the program in the folder; false when the compiler or converter is missing.
inline bool convertGlobalsFixture(const std::string& elf, const std::filesystem::path& folder) {
    const std::string converter = std::string(KIV_BIN_DIR) + "/Filverto";
    if (!std::filesystem::exists(elf) || !std::filesystem::exists(converter))
        return false;
    bool ok = false;
    captureOutput({converter, elf, "-c" + folder.string()}, &ok);
    return true;
}

// The initialised data, from the file's sections as readelf lists them.
inline void loadInitialisedData(const std::string& elf, FlatUniverse& memory) {
    std::ifstream in(elf, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const Regex line(R"(\]\s+(\.data|\.rodata)\s+PROGBITS\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+))");
    std::istringstream lines(captureOutput({"readelf", "-S", "-W", elf}));
    std::string text;
    RegexMatch m;
    while (std::getline(lines, text))
        if (regexSearch(text, m, line)) {
            const std::size_t address = std::stoul(m[2], nullptr, 16), offset = std::stoul(m[3], nullptr, 16),
                              size = std::stoul(m[4], nullptr, 16);
            ASSERT_LE(address + size, memory.memory.size());
            std::memcpy(memory.memory.data() + address, file.data() + offset, size);
        }
}

// A test over each variant of the program: the global accessor on its database and its memory.
class GlobalsOracle : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        elf = globalsFixtureElf(GetParam());
        if (!convertGlobalsFixture(elf, temp.path()))
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        ASSERT_EQ(server.open(temp.file(std::string(GetParam()) + ".kdb")), 0);
        memory = std::make_unique<FlatUniverse>(unique("memory"), 1, 0x20000,
                                                std::string(GetParam()).starts_with("be"));
        loadInitialisedData(elf, *memory);
        acc.symbolGate().connect(&server);
        acc.addressUniverse().connect(memory.get());
    }
    void TearDown() override {
        acc.symbolGate().disconnect();
        acc.addressUniverse().disconnect();
    }
    // Server names are process-wide: each test gets its own.
    std::string unique(const char* what) const {
        return std::string("GlobalsOracle.") + what + "." + std::to_string(serial_);
    }

    static inline int nextSerial_ = 0;
    int serial_ = ++nextSerial_;
    std::string elf;
    TempFolder temp;
    KivSymBase server{unique("KivSym")};
    KivSymAccGlobals acc{unique("acc"), 11};
    std::unique_ptr<FlatUniverse> memory;
};
