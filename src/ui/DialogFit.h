#pragma once
// A dialog shows whole on the user's desktop. The window manager cuts a caption wider than the window's
// title bar ("Toolba... ration"), and the system's dialogs are laid out for their content, not for their
// captions; and a dialog taller than the free part of its screen would keep its last row of buttons out of
// reach. Every dialog and message box of the program is widened to its caption as it first shows, and
// kept to its screen's free part, as far as its least size allows.

#include <QObject>
#include <QWidget>

namespace ui {

// The width a window needs for its caption to show whole in a title bar of the desktop's: the caption in
// bold with room for the window's icon and its buttons.
int captionWidth(const QWidget& window);

// Installed on the application, it fits each dialog as it shows.
class DialogFit : public QObject {
public:
    explicit DialogFit(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace ui
