/*
 * Converts a font description between three forms: the LogFont fields, the fixed 60-byte record
 * and a QFont. Both record directions use the same offsets, so a change to one must be made in the
 * other. The trip through QFont is lossy: width, escapement, orientation and the character set
 * play no part in it, and fromQFont leaves them at 0.
 */
#include "ui/LogFont.h"

#include <QFontInfo>
#include <algorithm>
#include <cstdlib>

#include "core/LittleEndian.h"

namespace ui {

namespace {

constexpr std::uint8_t fixedPitch = 0x01;
constexpr std::uint8_t modernFamily = 0x30;
constexpr std::size_t faceNameSize = 32;

} // namespace

std::array<std::uint8_t, LogFont::size> LogFont::toBytes() const {
    std::array<std::uint8_t, size> bytes{};
    std::int32_t words[] = {height, width, escapement, orientation, weight};
    // The five words fill bytes 0 to 19, the flags 20 to 27 and the name 28 to 59.
    for (int i = 0; i < 5; ++i)
        putLe32(bytes.data() + 4 * i, words[i]);
    const std::uint8_t flags[] = {italic,       underline,     strikeOut, charSet,
                                  outPrecision, clipPrecision, quality,   pitchAndFamily};
    std::copy(std::begin(flags), std::end(flags), bytes.begin() + 20);
    // The array starts zeroed, so stopping at 31 bytes keeps a terminator: a 40-character name
    // fills bytes 28 to 58 and byte 59 stays 0.
    const std::size_t length = std::min(faceName.size(), faceNameSize - 1);
    std::copy_n(faceName.begin(), length, bytes.begin() + 28);
    return bytes;
}

LogFont LogFont::fromBytes(const std::array<std::uint8_t, size>& bytes) {
    LogFont font;
    font.height = getLe32(&bytes[0]);
    font.width = getLe32(&bytes[4]);
    font.escapement = getLe32(&bytes[8]);
    font.orientation = getLe32(&bytes[12]);
    font.weight = getLe32(&bytes[16]);
    font.italic = bytes[20];
    font.underline = bytes[21];
    font.strikeOut = bytes[22];
    font.charSet = bytes[23];
    font.outPrecision = bytes[24];
    font.clipPrecision = bytes[25];
    font.quality = bytes[26];
    font.pitchAndFamily = bytes[27];
    // The name need not be terminated in a damaged record: never read past its 32 bytes.
    const auto* name = reinterpret_cast<const char*>(&bytes[28]);
    font.faceName.assign(name, std::find(name, name + faceNameSize, '\0'));
    return font;
}

QFont LogFont::toQFont() const {
    QFont font(QString::fromLatin1(faceName.data(), static_cast<int>(faceName.size())));
    // Both signs mean pixels: a negative height is the characters' height, a positive one the cell's.
    if (height != 0)
        font.setPixelSize(std::clamp(std::abs(height), 1, 1000));
    // A weight of 0 leaves Qt's default weight in place; others are held to the 1 to 1000 that Qt
    // accepts.
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    font.setItalic(italic != 0);
    font.setUnderline(underline != 0);
    font.setStrikeOut(strikeOut != 0);
    // Either sign is enough: 0x30 has no pitch bits set but still counts as fixed pitch through
    // its family bits.
    if ((pitchAndFamily & 0x03) == fixedPitch || (pitchAndFamily & 0xF0) == modernFamily) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    }
    return font;
}

LogFont LogFont::fromQFont(const QFont& font) {
    LogFont description;
    // pixelSize() is -1 for a font sized in points, so the size then comes from the font Qt
    // actually resolves.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // 13 pixels are stored as -13, and toQFont turns that back into 13.
    description.height = -pixels;
    description.weight = font.weight();
    description.italic = font.italic() ? 1 : 0;
    description.underline = font.underline() ? 1 : 0;
    description.strikeOut = font.strikeOut() ? 1 : 0;
    description.outPrecision = 4;
    description.clipPrecision = 0x20;
    if (QFontInfo(font).fixedPitch())
        description.pitchAndFamily = fixedPitch | modernFamily;
    description.faceName = font.family().toLatin1().toStdString().substr(0, faceNameSize - 1);
    return description;
}

LogFont makeCourierLogFont() {
    LogFont font;
    font.height = 10;
    font.width = 6;
    font.weight = 400;
    font.outPrecision = 4;
    font.clipPrecision = 0x20;
    font.pitchAndFamily = fixedPitch | modernFamily;
    font.faceName = "Courier";
    return font;
}

} // namespace ui
