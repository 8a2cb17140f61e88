#include "ui/parts/KivTip.h"

#include <QHelpEvent>
#include <QToolTip>

bool KivTip::create(QWidget* window, TextRequest request) {
    if (window == nullptr || !request)
        return false;
    if (window_ != nullptr)
        window_->removeEventFilter(this);
    window_ = window;
    request_ = std::move(request);
    setParent(window);
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    window->installEventFilter(this);
    return true;
}

void KivTip::addTool(QWidget* widget) {
    if (widget != nullptr)
        widget->installEventFilter(this);
}

void KivTip::setDelays(int autoPopMs, int initialMs, int reshowMs) {
    autoPop_ = autoPopMs;
    initial_ = initialMs;
    reshow_ = reshowMs;
}

bool KivTip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !active_ || !request_)
        return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = request_(help->globalPos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    lastText_ = text;
    QToolTip::showText(help->globalPos(), text, qobject_cast<QWidget*>(watched), {}, autoPop_);
    return true;
}
