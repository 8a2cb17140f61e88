#pragma once
// A frame that shows a window of another component inside an MDI child. A hosted Qt window has no caption
// or edges of its own, so filling the frame's client area with it shows exactly its client area.

#include <QPointer>
#include <QWidget>

#include "shell/KivMdiChild.h"

class ExtMDIFrame : public KivMdiChild {
public:
    explicit ExtMDIFrame(QWidget* parent = nullptr) : KivMdiChild(parent) {}

    void setHostedWindow(QWidget* window);
    QWidget* hostedWindow() const { return hostedWindow_; }

private:
    QPointer<QWidget> hostedWindow_;
};

// The frame's own view: it draws nothing, so the hosted window is what the user sees.
class ExtMDIView : public QWidget {
public:
    explicit ExtMDIView(QWidget* parent = nullptr) : QWidget(parent) {}
};
