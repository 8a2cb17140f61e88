#include "ui/DialogFit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace ui {

namespace {

// Set on a window once it has been fitted, so that showing it again changes nothing the user did since.
constexpr const char* fitted = "kivDialogFitted";

// The height of the window manager's title bar and frame around a window, which Qt learns only once the
// window is mapped: two lines of the window's font cover the desktops' usual title bars.
int frameAllowance(const QWidget& window) {
    return 2 * QFontMetrics(window.font()).height();
}

} // namespace

int captionWidth(const QWidget& window) {
    QFont bold = window.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The title bar's icon and its three buttons, each about a line high, with the gaps between them: a
    // desktop centres the caption in the whole bar, so the three buttons' room goes on both sides.
    return metrics.horizontalAdvance(window.windowTitle()) + 8 * metrics.height();
}

bool DialogFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || window->windowType() != Qt::Dialog || window->property(fitted).toBool())
        return QObject::eventFilter(watched, event);
    window->setProperty(fitted, true);
    const QScreen* screen = window->screen();
    const QRect free = screen != nullptr ? screen->availableGeometry() : QRect();
    int width = window->windowTitle().isEmpty() ? 0 : captionWidth(*window);
    if (free.isValid())
        width = std::min(width, free.width());
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        // A message box sets its own fixed size as it shows, from its layout: the layout is given the
        // width.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()); grid != nullptr && width > 0)
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        return QObject::eventFilter(watched, event);
    }
    QSize size = window->size();
    if (size.width() < width) {
        window->setMaximumWidth(std::max(window->maximumWidth(), width));
        window->setMinimumWidth(width);
        size.setWidth(width);
    }
    if (free.isValid()) {
        const int height = free.height() - frameAllowance(*window);
        if (size.height() > height)
            size.setHeight(std::max(height, window->minimumSizeHint().height()));
    }
    if (size != window->size())
        window->resize(size);
    return QObject::eventFilter(watched, event);
}

} // namespace ui
