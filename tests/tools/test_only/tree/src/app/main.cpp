#include "lib/Panel.h"

int main() {
    Panel panel;
    panel.resizeTo(3, 4);
    startTimer(&Panel::onTimer, &panel);
    return panel.width();
}
