#pragma once
// A window's placement as the profile stores it: the 44-byte record (length, flags, show command,
// minimised position, maximised position, normal rectangle), eleven little-endian 32-bit fields.

#include <array>
#include <cstdint>

class QWidget;

struct WindowPlacement {
    static constexpr int recordSize = 44;
    enum Show : std::int32_t { ShowNormal = 1, ShowMinimized = 2, ShowMaximized = 3 };

    std::int32_t length = recordSize;
    std::int32_t flags = 0;
    std::int32_t showCmd = ShowNormal;
    std::int32_t minX = -1, minY = -1;
    std::int32_t maxX = -1, maxY = -1;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    std::array<std::uint8_t, recordSize> toBytes() const;
    // False when the record's length field is not 44.
    bool fromBytes(const std::uint8_t* bytes);

    // The widget's placement: its normal rectangle (in its parent's coordinates for a child window) and
    // whether it is minimised or maximised.
    static WindowPlacement of(const QWidget& widget);
    // Gives the widget the normal rectangle, then shows it in the record's state.
    void applyTo(QWidget& widget) const;
};
