/*
 * Draws text cells, fills and inversions through a QPainter, either the caller's or one held in
 * own_; painter_ points at whichever it is. Colours and background mode live in the object and are
 * applied as text is drawn, while the font lives in the painter itself.
 */
#include "ui/Dc.h"

#include "ui/Colour.h"

#include <QFontMetrics>

namespace ui {

Dc::Dc(QPainter& painter) : painter_(&painter) {}

// own_ is declared before painter_, so it is already built when its address is taken.
Dc::Dc(QPaintDevice* device) : own_(std::in_place, device), painter_(&*own_) {}

std::uint32_t Dc::setTextColour(std::uint32_t bgr) {
    const std::uint32_t old = textColour_;
    textColour_ = bgr & 0x00FFFFFF;
    return old;
}

std::uint32_t Dc::setBkColour(std::uint32_t bgr) {
    const std::uint32_t old = bkColour_;
    bkColour_ = bgr & 0x00FFFFFF;
    return old;
}

BkMode Dc::setBkMode(BkMode mode) {
    const BkMode old = bkMode_;
    bkMode_ = mode;
    return old;
}

QFont Dc::setFont(const QFont& font) {
    QFont old = painter_->font();
    painter_->setFont(font);
    return old;
}

QSize Dc::textExtent(const QString& text) const {
    const QFontMetrics metrics(painter_->font());
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

void Dc::textOut(int x, int y, const QString& text) {
    if (bkMode_ == BkMode::Opaque)
        painter_->fillRect(QRect(QPoint(x, y), textExtent(text)), toQColor(bkColour_));
    painter_->save();
    painter_->setPen(toQColor(textColour_));
    // drawText wants the baseline: with y 10 and an ascent of 12 it is given 22.
    painter_->drawText(x, y + QFontMetrics(painter_->font()).ascent(), text);
    painter_->restore();
}

void Dc::textOut(int x, int y, std::string_view utf8) {
    textOut(x, y, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void Dc::fillRect(const QRect& rect, std::uint32_t bgr) {
    painter_->fillRect(rect, toQColor(bgr));
}

void Dc::invertRect(const QRect& rect) {
    painter_->save();
    // This mode ignores the source colour, so the black below is arbitrary.
    painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_->fillRect(rect, Qt::black);
    painter_->restore();
}

void Dc::invertPolyline(const QPolygon& line, int width) {
    painter_->save();
    // Smoothed edges would cover pixels partly, and a second drawing would not restore them.
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_->setPen(QPen(Qt::black, width));
    painter_->setBrush(Qt::NoBrush);
    painter_->drawPolyline(line);
    painter_->restore();
}

} // namespace ui
