/*
 * Measures and draws a check box whose label wraps to the width it is given. textRect does the
 * wrapping, and both heightForWidth and paintEvent use it, so the reserved height and the painted
 * lines agree. The size hints pick a width first and derive the height from it.
 */
#include "ui/WrappingCheckBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace ui {

namespace {

// The width the text takes before it wraps when nothing asks for less: a line a reader takes in at once.
constexpr int preferredCharacters = 60;
// The narrowest the text goes.
constexpr int leastCharacters = 16;

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this flag layouts would not ask heightForWidth, and wrapped lines could be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::textLeft() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect WrappingCheckBox::textRect(int width) const {
    const int left = textLeft();
    // The huge height leaves the wrapped text unlimited downwards; the width is kept at 1 or more
    // for a widget narrower than its indicator.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - left), 1 << 20),
                                                    Qt::TextWordWrap | Qt::AlignLeft, text());
    return {left, 0, bounds.width(), bounds.height()};
}

int WrappingCheckBox::heightForWidth(int width) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    // The 2 extra pixels leave room for the 1 pixel by which paintEvent moves the text down.
    return std::max(indicator, textRect(width).height()) + 2;
}

QSize WrappingCheckBox::sizeHint() const {
    const int line = fontMetrics().horizontalAdvance(text());
    // With an average character width of 7, a text 900 wide is held to 420 and wraps, while one
    // 200 wide stays on one line.
    const int width = textLeft() + std::min(line, fontMetrics().averageCharWidth() * preferredCharacters) + 2;
    return {width, heightForWidth(width)};
}

QSize WrappingCheckBox::minimumSizeHint() const {
    const int width = textLeft() + fontMetrics().averageCharWidth() * leastCharacters;
    return {width, heightForWidth(width)};
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // Keeps the indicator beside the first line, wherever the style would place it in a tall
    // widget.
    indicator.rect.moveTop(0);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, &painter, this);
    const QRect text = textRect(width()).translated(0, 1);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::TextWordWrap | Qt::AlignLeft, QCheckBox::text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = text.adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

bool WrappingCheckBox::hitButton(const QPoint& position) const {
    // The whole widget takes clicks, including the wrapped lines.
    return rect().contains(position);
}

} // namespace ui
