#include "modules/link_usb/GuidText.h"

#include "core/HexDigit.h"

#include <cstring>

namespace {

constexpr std::size_t GUID_TEXT_LENGTH = 38;

bool isDashPlace(std::size_t at) {
    return at == 9 || at == 14 || at == 19 || at == 24;
}

} // namespace

std::optional<std::array<std::uint8_t, 16>> parseGuidText(const char* text) {
    if (!text || ::strnlen(text, GUID_TEXT_LENGTH + 1) != GUID_TEXT_LENGTH)
        return std::nullopt;
    if (text[0] != '{' || text[GUID_TEXT_LENGTH - 1] != '}')
        return std::nullopt;
    // The hexadecimal digits in reading order, two to a byte.
    std::array<std::uint8_t, 16> written{};
    std::size_t digits = 0;
    for (std::size_t at = 1; at + 1 < GUID_TEXT_LENGTH; ++at) {
        if (isDashPlace(at)) {
            if (text[at] != '-')
                return std::nullopt;
            continue;
        }
        int value = hexDigit(text[at]);
        if (value < 0)
            return std::nullopt;
        written[digits / 2] = static_cast<std::uint8_t>(written[digits / 2] << 4 | value);
        ++digits;
    }
    // 8, 4 and 4 digits are numbers stored low byte first; the two and six bytes after them stay in order.
    return std::array<std::uint8_t, 16>{
        written[3], written[2], written[1],  written[0],  written[5],  written[4],  written[7],  written[6],
        written[8], written[9], written[10], written[11], written[12], written[13], written[14], written[15]};
}
