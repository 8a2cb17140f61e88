#pragma once
// The stored description of a display font: the 60-byte record the settings keep under "Font" (five
// 32-bit little-endian fields, eight byte fields and a 32-byte face name), and its Qt font.

#include <QFont>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ui {

struct LogFont {
    static constexpr int size = 60;

    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string faceName; // at most 31 characters are stored

    std::array<std::uint8_t, size> toBytes() const;
    static LogFont fromBytes(const std::array<std::uint8_t, size>& bytes);

    QFont toQFont() const;
    static LogFont fromQFont(const QFont& font);
};

// The fixed-pitch "Courier" face, height 10, width 6, weight 400: the text windows' default font.
LogFont makeCourierLogFont();

} // namespace ui
