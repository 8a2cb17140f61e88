/*
 * Connects a box model to a Qt widget: the model draws and hit-tests, while the widget supplies
 * size, scroll position and mouse events. A resize leads to relayout, which applies the shared
 * look, decides whether the scroll bar is needed and asks for a repaint. Painting lends the model
 * a canvas for the length of one paint event. Both the scroll bar and the model hold the first
 * visible row, and the valueChanged slot brings the two together.
 */
#include "UOrvBoxListViewport.h"

#include "UOrvJtagOptions.h"
#include "ui/Colour.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace {

// The model paints through this onto the widget.
class PainterCanvas : public BoxListCanvas {
public:
    explicit PainterCanvas(QPainter& p) : painter(p) {
        QFont font("Arial");
        font.setPointSize(8);
        painter.setFont(font);
    }
    void fill(int x, int y, int width, int height, uint32_t colour) override {
        painter.fillRect(x, y, width, height, ui::toQColor(colour));
    }
    void frame(int x, int y, int width, int height, bool rounded, uint32_t pen,
               uint32_t fillColour) override {
        painter.setPen(ui::toQColor(pen));
        if (rounded) {
            painter.setBrush(ui::toQColor(fillColour));
            painter.drawRoundedRect(QRect(x, y - 1, width, height), 5, 5);
            painter.setBrush(Qt::NoBrush);
            return;
        }
        painter.setBrush(Qt::NoBrush);
        // With a thin pen QPainter outlines a rectangle one pixel larger than the size it is
        // given, so a 100 by 100 box is drawn as 99 by 99 to stay inside its area.
        painter.drawRect(x, y, width - 1, height - 1);
    }
    void line(const std::vector<Point>& points, uint32_t pen) override {
        painter.setPen(ui::toQColor(pen));
        QPolygon polygon;
        for (const Point& p : points)
            polygon << QPoint(p.x, p.y);
        painter.drawPolyline(polygon);
    }
    void triangle(Point a, Point b, Point c, uint32_t colour) override {
        painter.setPen(ui::toQColor(colour));
        painter.setBrush(ui::toQColor(colour));
        painter.drawPolygon(QPolygon({QPoint(a.x, a.y), QPoint(b.x, b.y), QPoint(c.x, c.y)}));
        painter.setBrush(Qt::NoBrush);
    }
    void text(int x, int y, int width, int height, const std::string& t, bool centred, uint32_t colour,
              uint32_t) override {
        painter.setPen(ui::toQColor(colour));
        QRect inside(x + 3, y + 3, width - 6, height - 6);
        int flags =
            centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine;
        painter.drawText(inside, flags, QString::fromStdString(t));
    }

private:
    QPainter& painter;
};

} // namespace

UOrvBoxListViewport::UOrvBoxListViewport(BoxListModel& boxes, QWidget* parent)
    : QWidget(parent), model(boxes), bar(new QScrollBar(Qt::Vertical, this)) {
    bar->hide();
    // The model may settle on another row than the bar asked for. Setting the bar to that row runs
    // this slot again, and the nesting ends once the model takes the position as it is.
    connect(bar, &QScrollBar::valueChanged, this, [this](int position) {
        model.SetFirstRow(0, position);
        int first = 0;
        model.GetRowInfo(&first, nullptr, nullptr);
        if (first != position)
            bar->setValue(first);
        update();
    });
}

void UOrvBoxListViewport::applyLook() {
    ChainViewLook& look = chainViewLook();
    // Zero stands for the desktop's menu colours, and stays resolved for later views.
    if (look.viewColour == 0)
        look.viewColour = ui::fromQColor(QApplication::palette().color(QPalette::Window));
    if (look.penColour == 0)
        look.penColour = ui::fromQColor(QApplication::palette().color(QPalette::WindowText));
    model.SetBoxSize(100, 100);
    model.SetBackColor(look.viewColour);
    model.SetBoxColor(look.viewColour);
    model.SetPenColor(look.penColour);
    model.SetSelectColor(look.selectColour);
    model.SetFlags(look.displayFlags);
}

void UOrvBoxListViewport::relayout() {
    applyLook();
    model.SetWindow(nullptr, 0, 0, width(), height());
    int first = 0, visible = 0, total = 0;
    model.GetRowInfo(&first, &visible, &total);
    if (total <= visible) {
        bar->hide();
        model.SetFirstRow(0, 0);
    } else {
        int barWidth = bar->sizeHint().width();
        bar->setGeometry(width() - barWidth, 0, barWidth, height());
        // The bar takes its width from the view.
        model.SetWindow(nullptr, 0, 0, width() - barWidth, height());
        // The narrower window can change the number of rows, so the counts are read again before
        // the bar is set up. With 10 rows and 3 visible, the range is 0 to 9 and the page step 3.
        model.GetRowInfo(&first, &visible, &total);
        bar->setRange(0, std::max(0, total - 1));
        bar->setPageStep(std::max(1, visible));
        // setRange emits valueChanged only if it had to move the value, so the row is handed to
        // the model here in either case.
        model.SetFirstRow(0, bar->value());
        bar->show();
    }
    update();
}

void UOrvBoxListViewport::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PainterCanvas canvas(painter);
    int x = 0, y = 0, w = 0, h = 0;
    model.GetWindow(&x, &y, &w, &h);
    model.SetWindow(&canvas, x, y, w, h);
    model.Paint();
    // The canvas is a local object, so the model must drop its pointer before this function
    // returns; the rectangle stays as it was.
    model.SetWindow(nullptr, x, y, w, h);
}

void UOrvBoxListViewport::resizeEvent(QResizeEvent*) {
    relayout();
}

void UOrvBoxListViewport::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    int index = model.HitTest(event->position().toPoint().x(), event->position().toPoint().y(), nullptr);
    model.Select(index);
    update();
}

void UOrvBoxListViewport::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    int index = model.HitTest(event->position().toPoint().x(), event->position().toPoint().y(), nullptr);
    // Qt delivers a press before the double click, so the box has already been selected when
    // onOpen runs. A miss or an unset handler does nothing.
    if (index >= 0 && onOpen)
        onOpen(index);
}
