/*
 * Sizes a panel, hands its timer callback over with the panel as context, and exits with 3 + 1 + 0
 * = 4.
 */
#include "lib/Panel.h"

int main() {
    Panel panel;
    panel.resizeTo(3, 4);
    startTimer(&Panel::onTimer, &panel);
    Gauge gauge;
    return panel.width() + gauge.height() + panel.order();
}
