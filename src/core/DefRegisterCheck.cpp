/*
 * Walks the "Register" records at the top of a CPU description and stops at the first one with an
 * impossible width or a repeated name. The walk hands each record to a local check, which leaves
 * its message in a shared string; an empty string at the end means that no problem was found.
 */
#include "core/DefRegisterCheck.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <string>

std::string registerDefinitionProblem(const DefTree& cpu, const std::string& path) {
    constexpr std::uint32_t widestBits = 128;
    std::map<std::string, int> lines; // upper-case name: line of its first definition
    std::string problem;
    const auto check = [&](DefHandle record) {
        const std::string place = path + "(" + std::to_string(cpu.getLine(record)) + "): register ";
        const char* name = defGetText(cpu, record, "Name", "");
        // Only a Size that is present is tested. One that is not a single number reads as the
        // default 32 and passes.
        if (cpu.findField(record, "Size") != 0) {
            // The file's numbers are 32-bit words: a width written as 4294967295 reads as -1.
            const std::uint32_t bits = static_cast<std::uint32_t>(defGetNumber(cpu, record, "Size", 32));
            if (bits < 1 || bits > widestBits) {
                problem = place + name + ": Size = " + std::to_string(bits) + " - a register has 1 to " +
                          std::to_string(widestBits) + " bits";
                return false;
            }
        }
        // The width of a nameless record has already been tested above; only the name test is
        // skipped.
        if (*name == '\0')
            return true; // a group's heading
        // Names are compared without regard to case, so "r0" and "R0" clash, while the message
        // keeps the spelling of the file.
        std::string key = name;
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto [first, added] = lines.emplace(key, cpu.getLine(record));
        if (!added) {
            problem = place + name + " defined again (first in line " + std::to_string(first->second) + ")";
            return false;
        }
        return true;
    };
    // Children are sorted by name, so all "Register" entries are neighbours and getNextSame
    // reaches each of them. Entries that are not records are passed over.
    for (DefHandle record = cpu.findField(cpu.getRoot(), "Register"); record != 0;
         record = cpu.getNextSame(record))
        if (DefTree::isRecord(record) && !check(record))
            break;
    return problem;
}
