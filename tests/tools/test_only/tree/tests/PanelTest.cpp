/*
 * Checks that resizeTo(3, 4) reads back as width 3 and height 4, then calls further panel members
 * directly.
 */
#include "lib/Panel.h"

struct OrderedPanel : Panel {
    int order() override { return 2; }
};

TEST(PanelTest, Sizes) {
    Panel panel;
    panel.resizeTo(3, 4);
    EXPECT_EQ(panel.width(), 3);
    EXPECT_EQ(panel.height(), 4);
    panel.repaintSelf();
    panel.paintEvent(nullptr);
    panel.keptForTheTests();
    panel.notYetDecided();
    EXPECT_EQ(exportedEntry(), 1);
    const Widget blocker(&panel);
}
