#pragma once
// What the listing tests share: a symbol server over a database the converter makes at test time, a CPU
// layer whose program counter the test sets, and an assembler whose instruction lengths a table gives.

#include "Regex.h"
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KivAsm/KivAsm.h"
#include "KivSym/KivSymBase.h"
#include "StubLoCpu.h"
#include "TempFolder.h"
#include "ToolOutput.h"

// Converts an ELF or OXF file into "<stem>.kdb" in a temporary folder and opens it.
struct ConvertedSymbols {
    explicit ConvertedSymbols(const std::string& input, const char* name = "Test.KivSym") : server(name) {
        std::vector<std::string> arguments = {std::string(KIV_BIN_DIR) + "/Filverto", input,
                                              "-c" + folder.path().string()};
        if (std::filesystem::path(input).extension() == ".oxf") {
            arguments.push_back("-f");
            arguments.push_back("oxf");
        }
        captureOutput(arguments);
        const std::string database = folder.file(std::filesystem::path(input).stem().string() + ".kdb");
        opened = server.open(database);
    }
    // The record index of the symbol with the name, -1 when none.
    std::int32_t symbolNamed(const char* name) {
        KivDbTable* table = server.getTable(kivdb::SYMB);
        for (int record = 0;; ++record) {
            std::uint32_t nameIndex = 0;
            if (table->get(record, kivdb::symb::name, &nameIndex) < 0)
                return -1;
            if (const char* text = server.getName(nameIndex); text != nullptr && std::string(text) == name)
                return record;
        }
    }

    TempFolder folder;
    KivSymBase server;
    int opened = -1;
};

// A CPU layer that knows only its program counter, while the test gives it one.
class PcCpu : public StubLoCpu {
public:
    explicit PcCpu(const char* name) : StubLoCpu(name) {}
    ~PcCpu() override { shutdown(); }
    bool getPc(CpuAddress& address) override {
        if (!pc)
            return false;
        address = {*pc, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
        return true;
    }
    bool getPcLinear(std::uint32_t& address) override {
        if (!pc)
            return false;
        address = *pc;
        return true;
    }
    std::optional<std::uint32_t> pc;
};

// Instructions of two units, or the lengths of the table; "op <address>" as their text.
class TableAsm : public KivAsm {
public:
    explicit TableAsm(const char* name) : KivAsm(name) { maxInstrLength = 4; }
    ~TableAsm() override { shutdown(); }
    std::int32_t disassemble(const std::uint8_t*, char* text, const CpuAddress& address,
                             std::uint32_t) override {
        ++calls;
        const auto found = lengths.find(address.value);
        const std::int32_t length = found != lengths.end() ? found->second : 2;
        if (text != nullptr && length > 0)
            std::snprintf(text, textSize, "op %X", address.value);
        return length;
    }
    std::uint32_t instructionAlignment() override { return alignment; }
    std::map<std::uint32_t, std::int32_t> lengths;
    std::uint32_t alignment = 1;
    int calls = 0;
};

// The instructions of the program's .text as objdump lists them: their addresses and their bytes.
struct Objdump {
    explicit Objdump(const std::string& elf) {
        std::istringstream lines(captureOutput({"arm-none-eabi-objdump", "-d", elf}));
        const Regex instruction(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*(\t.*)?$)");
        bool inText = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Disassembly of section ", 0) == 0)
                inText = line == "Disassembly of section .text:";
            RegexMatch match;
            if (!inText || !regexMatch(line, match, instruction))
                continue;
            const auto address = static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16));
            if (bytes.empty())
                start = address;
            if (address != start + bytes.size())
                continue;
            boundaries.push_back(address);
            texts.push_back(match[3]);
            std::istringstream words(match[2]);
            // Each group is one halfword or word, written most significant digit first.
            for (std::string word; words >> word;) {
                const unsigned long value = std::stoul(word, nullptr, 16);
                for (std::size_t i = 0; i < word.size() / 2; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }
    }
    std::uint32_t start = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> boundaries;
    // What objdump lists for each instruction: a tab, the mnemonic, a tab and the operands.
    std::vector<std::string> texts;
};
