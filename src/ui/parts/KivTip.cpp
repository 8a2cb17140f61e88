#include "ui/parts/KivTip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStyleFactory>
#include <QToolTip>

namespace {

// The text as the tip shows it: the tool kit breaks a tip it takes for rich text at its own width, so the
// text goes as rich text that keeps every line whole.
QString unbroken(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

KivTip::Timing::Timing(const KivTip& tip)
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), tip_(tip) {}

int KivTip::Timing::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* data) const {
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return QToolTip::isVisible() ? tip_.reshow_ : tip_.initial_;
    case SH_ToolTip_FallAsleepDelay:
        // The tool kit's own quick re-show would take the place of the re-show delay.
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
}

KivTip::KivTip() : timing_(std::make_unique<Timing>(*this)) {}

KivTip::~KivTip() = default;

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
    useTiming(window);
    return true;
}

void KivTip::addTool(QWidget* widget) {
    if (widget == nullptr)
        return;
    widget->installEventFilter(this);
    useTiming(widget);
}

void KivTip::useTiming(QWidget* widget) {
    if (widget->style() != timing_.get())
        widget->setStyle(timing_.get());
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
        // No tip showed: the tool kit is not to count it as one, which would bring the next tip of any
        // window at once instead of after its delay.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    lastText_ = text;
    QToolTip::showText(help->globalPos(), unbroken(text), qobject_cast<QWidget*>(watched), {}, autoPop_);
    return true;
}
