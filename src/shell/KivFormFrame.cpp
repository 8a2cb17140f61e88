/*
 * Implements hiding, close handling and target borders for tool window frames. Hiding and showing
 * travel as posted messages that event() carries out, with hidden_ recording that a frame is
 * hidden rather than closed. What a close request does depends on the window title. The border is
 * worked out lazily during painting from the shared target directory and cached in borderWidth_,
 * where -1 means it must be worked out again.
 */
#include "shell/KivFormFrame.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>

#include "core/KivMessages.h"
#include "shell/KivAppValues.h"
#include "shell/KivShellTargets.h"
#include "shell/KivWindowKinds.h"
#include "ui/Colour.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/ColorScheme.h"

KivFormFrame::KivFormFrame(QWidget* parent) : KivMdiChild(parent) {}

void KivFormFrame::setSizeHint(int width, int height) {
    // With a style frame width of 4, a frame 400 wide and a width argument of -1 give 400 + 4 + 2
    // = 406.
    if (width < 0 || height < 0) {
        const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        if (width < 0)
            width = this->width() + frame + 2;
        if (height < 0)
            height = this->height() + frame + 2;
    }
    // One zero is enough to drop the minimum in both directions; the stored -1 then tells
    // KivFormFrameX::setFlags that there is none to restore.
    if (width != 0 && height != 0) {
        minWidth_ = width;
        minHeight_ = height;
        setMinimumSize(width, height);
    } else {
        minWidth_ = minHeight_ = -1;
        setMinimumSize(0, 0);
    }
}

// The flag is set at once, before the posted message hides the frame, so a postFrameMessage that
// follows directly already finds it hidden.
bool KivFormFrame::postHide() {
    hidden_ = true;
    ui::postMessage(this, static_cast<int>(postFrameMsg), 0, 0);
    return true;
}

bool KivFormFrame::postFrameMessage() {
    if (!hidden_)
        return false;
    // hidden_ stays true until event() handles this message; the value 5 is the one that clears
    // the flag as well as showing the frame.
    ui::postMessage(this, static_cast<int>(postFrameMsg), 0, 5);
    return true;
}

bool KivFormFrame::isSystemWindow(const std::string& title) {
    static constexpr std::string_view command = ":command.1";
    // The rest of the title from the match on must equal the command text, so "A:command.1" is a
    // system window and "A:command.12" is not. The search itself is case-sensitive.
    if (const std::size_t at = title.find(command); at != std::string::npos)
        if (equalNoCase(std::string_view(title).substr(at), command))
            return true;
    return title == "Syslog";
}

bool KivFormFrame::event(QEvent* event) {
    if (postFrameMsg != 0 && event->type() == static_cast<QEvent::Type>(postFrameMsg)) {
        auto* message = static_cast<ui::MessageEvent*>(event);
        // A message with another wParam changes nothing but is still consumed with result 0.
        if (message->wParam() == 0) {
            switch (message->lParam()) {
            case 0:
                hide();
                break;
            case 5:
                hidden_ = false;
                show();
                break;
            case 9:
                showNormal();
                break;
            default:
                show();
                break;
            }
        }
        message->setResult(0);
        return true;
    }
    return KivMdiChild::event(event);
}

void KivFormFrame::closeEvent(QCloseEvent* event) {
    const std::string title = windowTitle().toStdString();
    if (isSystemWindow(title)) {
        event->ignore();
        const int answer =
            ui::messageBox(this, {cannotCloseText, cannotCloseCaption, platform::MessageButtons::YesNo,
                                  platform::MessageIcon::Question});
        if (answer == platform::AnswerYes)
            showMinimized();
        return;
    }
    // Setting the flag here lets postFrameMessage bring the window back later, just as after
    // postHide.
    if (title.find(":vio") != std::string::npos) {
        event->ignore();
        hidden_ = true;
        hide();
        return;
    }
    KivMdiChild::closeEvent(event);
}

void KivFormFrame::updateTargetBorder() {
    // A newer colour scheme version discards the cached border, since the registered colour may
    // have changed with it.
    if (const auto version = static_cast<int>(ColorScheme::instance().getVersion());
        version > colorVersion_) {
        colorVersion_ = version;
        borderWidth_ = -1;
    }
    if (borderWidth_ != -1)
        return;
    borderWidth_ = 0;
    const std::string title = windowTitle().toStdString();
    KivShellTargets& directory = kivShellTargets();
    int active = 0;
    bool owned = false;
    for (const KivShellTarget& target : directory.targets()) {
        if (!target.active)
            continue;
        // Counts active targets up to the current one, so it also serves as the number in a
        // default colour name: an owner that is second among the active targets and has no colour
        // name gets "MultiTarget/Target2".
        ++active;
        // The colon must follow the name directly, so a target "A1" does not claim the title
        // "A12:Status".
        if (!owned && beginsNoCase(title, target.name) && title.size() > target.name.size() &&
            title[target.name.size()] == ':') {
            owned = true;
            borderWidth_ = 4;
            std::string colorName = target.colorName;
            if (colorName.empty()) {
                colorName = "MultiTarget/Target" + std::to_string(active);
                directory.setColorName(target.name, colorName);
            }
            borderColor_ = ColorScheme::instance().registerColor(colorName.c_str(), 0xFFFFFF);
        }
        // Two active targets and a known owner settle the result, so the remaining targets need no
        // look.
        if (active >= 2 && owned)
            break;
    }
    // With a single active target there is nothing to tell apart, and the default colour 0xFFFFFF
    // stands for no border.
    if (active < 2 || borderColor_ == 0xFFFFFF)
        borderWidth_ = 0;
}

void KivFormFrame::paintEvent(QPaintEvent* event) {
    KivMdiChild::paintEvent(event);
    updateTargetBorder();
    if (kivApp().markBorders.load() == 0 || borderWidth_ <= 0)
        return;
    QPainter painter(this);
    painter.setPen(QPen(ui::toQColor(borderColor_), borderWidth_));
    painter.setBrush(Qt::NoBrush);
    const int w = width();
    const int h = height();
    const QPoint corners[4] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
    painter.drawPolygon(corners, 4);
}

KivFormFrameX::KivFormFrameX(QWidget* parent) : KivFormFrame(parent) {
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

void KivFormFrameX::setFlags(std::uint32_t flags) {
    flags_ = flags;
    if ((flags_ & 1) != 0) {
        lockedSize_ = size();
        setFixedSize(lockedSize_);
    } else {
        // setFixedSize set both the minimum and the maximum, so both must be undone; the minimum
        // returns to the one from setSizeHint, or to 0 when that is -1.
        setMinimumSize(minWidth() > 0 ? minWidth() : 0, minHeight() > 0 ? minHeight() : 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}
