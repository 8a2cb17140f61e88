#include "lib/Panel.h"

void Panel::resizeTo(int w, int h) {
    width_ = w;
    height_ = h;
    redrawAll();
}

void Panel::redrawAll() {
    // height() here is only a comment, and "width() in a message" is a name looked up at run time
    const Widget blocker(this);
}

void Panel::onTimer(void*) {}
void Panel::repaintSelf() {}
void Panel::paintEvent(QPaintEvent*) {}
void Panel::keptForTheTests() {}
void Panel::notYetDecided() {}
int exportedEntry() {
    return 1;
}
