#pragma once
// A device context for owner-drawn windows: text cells drawn at their top-left corner in a text and a
// background colour, solid fills and inverted cells, over a QPainter.

#include <QFont>
#include <QPainter>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ui {

enum class BkMode { Transparent, Opaque };

class Dc {
public:
    // Draws with a painter that the caller has begun, e.g. in a paintEvent.
    explicit Dc(QPainter& painter);
    // Opens a painter of its own on the device and ends it when done.
    explicit Dc(QPaintDevice* device);
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;

    QPainter& painter() { return *painter_; }

    // Each setter returns the value it replaces, so a caller can put it back.
    std::uint32_t setTextColour(std::uint32_t bgr);
    std::uint32_t setBkColour(std::uint32_t bgr);
    BkMode setBkMode(BkMode mode);
    QFont setFont(const QFont& font);

    std::uint32_t textColour() const { return textColour_; }
    std::uint32_t bkColour() const { return bkColour_; }
    BkMode bkMode() const { return bkMode_; }
    QFont font() const { return painter_->font(); }

    // (x, y) is the top-left corner of the text's cell, not its baseline. In opaque mode the cell is
    // filled with the background colour first.
    void textOut(int x, int y, const QString& text);
    void textOut(int x, int y, std::string_view utf8);
    QSize textExtent(const QString& text) const;

    void fillRect(const QRect& rect, std::uint32_t bgr);
    // Inverts every pixel of the rectangle; inverting twice gives back what was there.
    void invertRect(const QRect& rect);
    // Inverts the pixels under a line of the given width through the points; a band drawn this way over
    // a picture shows on every background.
    void invertPolyline(const QPolygon& line, int width);

private:
    std::optional<QPainter> own_;
    QPainter* painter_;
    std::uint32_t textColour_ = 0x00000000;
    std::uint32_t bkColour_ = 0x00FFFFFF;
    BkMode bkMode_ = BkMode::Opaque;
};

} // namespace ui
