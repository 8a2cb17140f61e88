#pragma once
// objdump's reading of 80186 code (objdump -D -b binary -m i8086 -M intel) for the tests that compare the
// 80186 disassembler with it: each instruction's linear address, its length in bytes and its text with
// blanks made single, in order.

#include "ToolOutput.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct I8086Listed {
    std::uint32_t address = 0;
    std::size_t length = 0;
    std::string text;
};

inline std::string singleBlanks(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The bytes written to `file` and read by objdump as if they stood at `vma`; empty, with ok false, when
// objdump failed.
inline std::vector<I8086Listed> objdumpI8086(const std::vector<std::uint8_t>& bytes, std::uint32_t vma,
                                             const std::string& file, bool* ok = nullptr) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    char adjust[32];
    std::snprintf(adjust, sizeof adjust, "--adjust-vma=0x%x", vma);
    bool ran = false;
    const std::string listing =
        captureOutput({"objdump", "-D", "-b", "binary", "-m", "i8086", "-M", "intel", adjust, file}, &ran);
    if (ok != nullptr)
        *ok = ran;
    std::vector<I8086Listed> read;
    std::istringstream lines(listing.substr(std::min(listing.size(), listing.find("<.data>:"))));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos)
            continue;
        const std::string rest = line.substr(colon + 2);
        const std::size_t tab = rest.find('\t');
        std::size_t listedBytes = 0;
        std::istringstream hexes(rest.substr(0, tab));
        for (std::string each; hexes >> each;)
            ++listedBytes;
        // A long instruction's bytes go on in a line of their own.
        if (tab == std::string::npos) {
            if (!read.empty())
                read.back().length += listedBytes;
            continue;
        }
        read.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16)),
                        listedBytes, singleBlanks(rest.substr(tab + 1))});
    }
    return read;
}

// The texts by address.
inline std::map<std::uint32_t, std::string> objdumpI8086Texts(const std::vector<I8086Listed>& listed) {
    std::map<std::uint32_t, std::string> texts;
    for (const I8086Listed& each : listed)
        texts[each.address] = each.text;
    return texts;
}
