// The watch and locals windows opened through the GUI manager by their kinds, stored when they close and
// restored when they open again.

#include "KivView/KivWatchView.h"
#include "shell/KivWatchWindows.h"

#include "../shell/ShellGuiFixture.h"

#include <set>

namespace {

class KivWatchWindows : public ShellGuiTest {
protected:
    // The view that opening adds: compared with the views open before, not with every view ever seen,
    // since a new view may be given the address of one closed meanwhile.
    KivWatchView* open(const std::string& name) {
        const std::set<KivWatchView*> before = views();
        manager->openNamed(name);
        settle();
        for (KivWatchView* view : views())
            if (!before.count(view))
                return view;
        return nullptr;
    }
    std::set<KivWatchView*> views() const {
        std::set<KivWatchView*> found;
        for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
            if (auto* view = dynamic_cast<KivWatchView*>(child->widget()))
                found.insert(view);
        return found;
    }
};

TEST_F(KivWatchWindows, BothKindsOpenAWatchViewThatKeepsItsEntries) {
    registerWatchWindows(*manager);
    KivWatchView* watch = open("T1:WATCH");
    ASSERT_NE(watch, nullptr);
    KivWatchView* locals = open("T1:LOCALS");
    ASSERT_NE(locals, nullptr);
    EXPECT_EQ(watch->headerItem()->text(0), "Expression");
    EXPECT_EQ(watch->headerItem()->text(3), "Info");
    // Without a target's evaluator the expressions stay unevaluated, and are kept all the same.
    watch->model().insertExpression(0, "stopAfter", -1, 2);
    const std::string title = watch->model().title();
    manager->closeWindows("T1:WATCH*", true);
    settle();
    std::string stored;
    config->readString(1, title.c_str(), "Exp0", stored);
    EXPECT_EQ(stored, "stopAfter");
    KivWatchView* again = open("T1:WATCH");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->model().size(), 1);
    EXPECT_EQ(again->model().entry(0).viewFormat, 2);
}

} // namespace
