#include "diag/Sondrel/WindowRectOnScreen.h"

#include "ui/KeepInside.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace sondrel {

namespace {

// The rectangle's free screen area: of the screen its centre lies on, else the primary screen's; an empty
// rectangle when there is no screen at all.
QRect screenAreaFor(std::int64_t centreX, std::int64_t centreY) {
    const auto toInt = [](std::int64_t value) {
        return int(std::clamp<std::int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
    };
    const QScreen* screen = QGuiApplication::screenAt(QPoint(toInt(centreX), toInt(centreY)));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// What the window manager puts around the window: as it stands once the window shows, else a caption and
// a border of the common size, so that the frame too stays on the screen.
QMargins frameOf(const QWidget& window) {
    if (window.isVisible()) {
        const QRect outer = window.frameGeometry(), inner = window.geometry();
        const QMargins shown(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        if (!shown.isNull())
            return shown;
    }
    const int border = 4;
    const int caption = std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window),
                                 2 * window.fontMetrics().height());
    return QMargins(border, caption + border, border, border);
}

QRect fitted(const QWidget& window, const WindowRect& rect) {
    // The stored numbers may be anything a 32-bit field holds: sizes and centres are worked out wide.
    const std::int64_t width = std::int64_t(rect.right) - rect.left;
    const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    const QRect screen = screenAreaFor(rect.left + width / 2, rect.top + height / 2);
    // A place on the screen is the user's and stays as it is; any other is brought inside, with room for
    // the frame.
    if (screen.contains(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1))))
        return QRect(rect.left, rect.top, int(width), int(height));
    const QRect area = screen.marginsRemoved(frameOf(window));
    if (area.isEmpty())
        return QRect(rect.left, rect.top, int(std::clamp<std::int64_t>(width, 1, 0x7FFF)),
                     int(std::clamp<std::int64_t>(height, 1, 0x7FFF)));
    const auto within = [](std::int64_t value, int low, int high) {
        return int(std::clamp<std::int64_t>(value, low, std::max(low, high)));
    };
    // No larger than the screen and starting no further out than one screen's width: what is left the
    // window layer's own fitting brings inside.
    const QRect start(within(rect.left, area.left() - area.width(), area.right()),
                      within(rect.top, area.top() - area.height(), area.bottom()),
                      within(width, 1, area.width()), within(height, 1, area.height()));
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize()).boundedTo(area.size());
    return ui::keepInside(start, least, area);
}

// Brings a window that shows with another frame than foreseen back onto the screen once the window
// manager has framed it (it says so after the window is mapped, with a move), then goes.
class RefitWhenFramed : public QObject {
public:
    explicit RefitWhenFramed(QWidget& window) : QObject(&window), window_(window) {
        // A window manager that never tells its frame leaves the place as it was given.
        QTimer::singleShot(5000, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ || (event->type() != QEvent::Move && event->type() != QEvent::Resize &&
                                    event->type() != QEvent::Show))
            return false;
        const QRect outer = window_.frameGeometry(), inner = window_.geometry();
        if (outer == inner || !window_.isVisible())
            return false;
        const QRect area = screenAreaFor(outer.center().x(), outer.center().y());
        if (area.isEmpty() || area.contains(outer))
            return false;
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        const QRect room = area.marginsRemoved(frame);
        const QSize least =
            window_.minimumSizeHint().expandedTo(window_.minimumSize()).boundedTo(room.size());
        const QRect rect = ui::keepInside(inner, least, room);
        // Framing can move the window more than once; a few fittings are enough for any of them.
        if (++refits_ == 3) {
            window_.removeEventFilter(this);
            deleteLater();
        }
        QTimer::singleShot(0, &window_, [window = &window_, rect] { window->setGeometry(rect); });
        return false;
    }

private:
    QWidget& window_;
    int refits_ = 0;
};

} // namespace

void placeWindow(QWidget& window, const WindowRect& stored) {
    const QRect rect = fitted(window, stored);
    if (rect.left() == stored.left && rect.top() == stored.top &&
        rect.left() + rect.width() == stored.right && rect.top() + rect.height() == stored.bottom) {
        window.setGeometry(rect);
        return;
    }
    // A place of its own making: given as the frame's, since a window manager takes the first place of a
    // window for its frame, so that the frame too is on the screen.
    const QMargins frame = frameOf(window);
    window.resize(rect.size());
    window.move(rect.topLeft() - QPoint(frame.left(), frame.top()));
    // The frame's true size is known once the window shows: fitted again then, once.
    window.installEventFilter(new RefitWhenFramed(window));
}

WindowRect storedRectOf(const QWidget& window) {
    const QRect shown = window.geometry();
    const QRect rect = fitted(window, WindowRect{shown.left(), shown.top(), shown.left() + shown.width(),
                                                 shown.top() + shown.height()});
    return WindowRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

} // namespace sondrel
