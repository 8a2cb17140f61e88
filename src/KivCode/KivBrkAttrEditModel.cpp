/*
 * Splits a breakpoint's attribute and the shared service word into type, service and priority, and
 * packs them again on OK. initDialog() must run first; edits then stay in the separate fields
 * until ok() commits both values together.
 */
#include "KivCode/KivBrkAttrEditModel.h"

#include <cerrno>
#include <cstdlib>

void KivBrkAttrEditModel::initDialog() {
    type = (attribute & 0x04) != 0 ? Software : Hardware;
    service = (attribute & 0x02) != 0 ? ExecuteMonitor : HaltCpu;
    priority = static_cast<int>(serviceWord & 0xFF);
}

void KivBrkAttrEditModel::chooseType(int chosen) {
    type = chosen;
    service = (serviceWord & haltBit(chosen)) != 0 ? HaltCpu : ExecuteMonitor;
}

bool KivBrkAttrEditModel::setPriorityText(const std::string& text, std::string& error) {
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    while (end != nullptr && *end == ' ')
        ++end;
    // Spaces around the number are allowed, so " 12 " passes while "12a", an empty text or an
    // overflowing number fails.
    if (end == begin || *end != '\0' || errno == ERANGE) {
        error = enterIntegerText;
        return false;
    }
    if (value < 1 || value > 255) {
        error = priorityRangeText;
        return false;
    }
    priority = static_cast<int>(value);
    return true;
}

KivBrkAttrEditModel::Ok KivBrkAttrEditModel::ok(const std::function<bool()>& confirm) {
    if (priority < 1 || priority > 255)
        return Ok::Invalid;
    std::uint8_t newAttribute = type == Hardware ? 0x09 : 0x05;
    const std::uint32_t halt = haltBit(type);
    std::uint32_t newWord = serviceWord | halt;
    if (service == ExecuteMonitor) {
        newAttribute |= 0x02;
        // Clearing the type's halt bit selects the monitor; the other type's bit is kept. Software
        // with priority 5 turns 0xC0000001 into 0x40000005, and the attribute becomes 0x07.
        newWord = (serviceWord & 0xF0000000u & ~halt) | static_cast<std::uint32_t>(priority);
    }
    if (newWord != serviceWord && !(confirm && confirm()))
        return Ok::Kept;
    serviceWord = newWord;
    attribute = newAttribute;
    return Ok::Closed;
}
