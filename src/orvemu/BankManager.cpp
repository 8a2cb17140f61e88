#include "orvemu/BankManager.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

#include "interfaces/IOrvEmu.h"

namespace {

constexpr std::uint32_t bankedBits = 0xFFF00000;
constexpr std::uint32_t noBank = 255;

const char* skipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

// The keyword at the start of the text, matched in any case and ended by a blank or the end; the text
// behind it with its blanks skipped, or null when the keyword is not there.
const char* afterKeyword(const char* text, const char* keyword) {
    std::size_t length = std::char_traits<char>::length(keyword);
    if (strncasecmp(text, keyword, length) != 0)
        return nullptr;
    char next = text[length];
    if (next != '\0' && next != ' ' && next != '\t')
        return nullptr;
    return skipBlanks(text + length);
}

} // namespace

std::uint32_t BankManager::getCurrentBank(std::uint32_t i) const {
    if (i >= getAreaCount())
        return 0;
    return running_ ? unknownBank : areas_[i].currentBank();
}

CpuAddress BankManager::makeBankedAddress(std::uint32_t address, std::uint32_t area,
                                          std::uint32_t bank) const {
    if ((address & 0xFFFF0000) != 0 && area < getAreaCount()) {
        const Area& window = areas_[area];
        address = (address - window.first) % window.size() + window.first;
    }
    return {((area << 8) | bank) << 20 | (address & 0xFFFFF), CPU_ADDR_BANKED, CPU_SPACE_CODE};
}

bool BankManager::splitAddress(std::uint32_t address, std::uint32_t* area, std::uint32_t* bank,
                               std::uint32_t* offset) const {
    if (offset != nullptr)
        *offset = address;
    if (areas_.empty())
        return false;
    std::uint32_t foundArea = 0;
    std::uint32_t foundBank = 0;
    std::uint32_t working = address;
    if ((address & bankedBits) != 0) {
        foundArea = address >> 28;
        foundBank = (address >> 20) & 0xFF;
        if (foundBank == noBank)
            foundArea = foundBank = 0;
    } else {
        bool inside = false;
        for (std::uint32_t i = 0; i < getAreaCount(); ++i)
            if (address >= areas_[i].first && address <= areas_[i].last) {
                foundArea = i;
                inside = true;
            }
        const Area& window = areas_[foundArea];
        if (!inside && address < window.first) {
            if (area != nullptr)
                *area = 0;
            return false;
        }
        foundBank = (address - window.first) / window.size();
        working = (address - window.first) % window.size() + window.first;
    }
    if (area != nullptr)
        *area = foundArea;
    if (bank != nullptr)
        *bank = foundBank;
    if (offset != nullptr) {
        std::uint32_t linear = working & 0xFFFFF;
        if (foundArea < getAreaCount()) {
            const Area& window = areas_[foundArea];
            if (window.style == 2 && linear >= window.first)
                linear += window.size() * foundBank;
        }
        *offset = linear;
    }
    return true;
}

std::uint32_t BankManager::readCurrentBank() const {
    if (emulator_ == nullptr)
        return unknownBank;
    // The request and its answer share one buffer, as the module expects.
    std::uint8_t buffer[2] = {0x06, 0x01};
    std::uint16_t size = 2;
    if (emulator_->KivEscape(2, buffer, &size, buffer) != 0 || size < 2)
        return unknownBank;
    return static_cast<std::uint32_t>(buffer[0] | buffer[1] << 8);
}

bool BankManager::defineArea(Area& area, const std::string& name, std::uint32_t index, std::uint32_t first,
                             std::uint32_t last, std::uint32_t brkCount, std::string* error) {
    // A window of no addresses, or of all of them, has no size to fold addresses by.
    if (last < first || last - first + 1 == 0) {
        if (error != nullptr)
            *error = "Area " + name + "(#" + std::to_string(index & 0xFFFF) + ") - invalid address range";
        return false;
    }
    area.name = name;
    area.index = index & 0xFFFF;
    area.first = first;
    area.last = last;
    area.structureAddress = 4;
    area.recordAddressSize = 2;
    area.structureCapacity = brkCount * 6 + 4;
    area.structureLength = 1;
    area.image.assign(area.structureCapacity, 0);
    area.image[0] = area.image[1] = area.image[2] = area.image[3] = 0xFF;
    std::uint32_t bank = readCurrentBank();
    area.image[0] = static_cast<std::uint8_t>(bank);
    area.image[1] = static_cast<std::uint8_t>(bank >> 8);
    return true;
}

void BankManager::clear() {
    areas_.clear();
}

void BankManager::list(std::ostream& out) const {
    if (areas_.empty()) {
        out << "No banks defined.\n";
        return;
    }
    out << "Bank configuration:\n";
    char line[96];
    for (std::uint32_t i = 0; i < getAreaCount(); ++i) {
        out << "  BankArea\n";
        std::uint32_t bank = getCurrentBank(i);
        if (bank < unknownBank)
            std::snprintf(line, sizeof line, "    BankIndex = %u\n", bank);
        else
            std::snprintf(line, sizeof line, "    BankIndex = ??\n");
        out << line;
        std::snprintf(line, sizeof line, "    Range     = 0x%04X .. 0x%04X\n", areas_[i].first,
                      areas_[i].last);
        out << line;
    }
    out << "DONE\n";
}

void BankManager::showBanks(std::ostream& out) const {
    if (areas_.empty()) {
        out << "No banks defined.\n";
        return;
    }
    for (std::uint32_t i = 0; i < getAreaCount(); ++i) {
        if (i > 0)
            out << ' ';
        out << (areas_[i].name.empty() ? "BankIndex=" : "BankIndex(" + areas_[i].name + ")=");
        std::uint32_t bank = getCurrentBank(i);
        if (bank < unknownBank)
            out << bank;
        else
            out << '?';
    }
    out << '\n';
}

bool BankManager::execCommand(const char* text, std::string* error, std::ostream& out, bool execute) {
    const std::string original = text != nullptr ? text : "";
    std::string command = original;
    if (std::size_t comment = command.find(';'); comment != std::string::npos)
        command.resize(comment);
    while (!command.empty() && std::isspace(static_cast<unsigned char>(command.back())))
        command.pop_back();
    const char* at = skipBlanks(command.c_str());
    auto refuse = [&] {
        if (error != nullptr)
            *error = "Unrecognized bank command: " + original;
        return false;
    };

    if (*at == '@') {
        unsigned start = 0, size = 0;
        if (std::sscanf(skipBlanks(at + 1), "0x%x 0x%x", &start, &size) != 2)
            return refuse();
        if (!execute)
            return true;
        Area area;
        if (!defineArea(area, "", 0, start, start + size - 1, 1, error))
            return false;
        areas_.assign(1, std::move(area));
        return true;
    }
    if (afterKeyword(at, "clear") != nullptr) {
        if (execute)
            areas_.clear();
        return true;
    }
    if (const char* argument = afterKeyword(at, "sync"); argument != nullptr && *argument != '\0') {
        if (execute) {
            if (strcasecmp(argument, "on") == 0)
                syncFlag_ = 1;
            else if (strcasecmp(argument, "off") == 0)
                syncFlag_ = 0;
        }
        return true;
    }
    if (afterKeyword(at, "list") != nullptr) {
        if (execute)
            list(out);
        return true;
    }
    if (*at == '\0') {
        if (execute)
            showBanks(out);
        return true;
    }
    return refuse();
}
