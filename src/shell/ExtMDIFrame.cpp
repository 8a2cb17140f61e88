/*
 * Records the hosted window; null clears the record without calling setWidget.
 */
#include "shell/ExtMDIFrame.h"

void ExtMDIFrame::setHostedWindow(QWidget* window) {
    hostedWindow_ = window;
    if (window != nullptr)
        setWidget(window);
}
