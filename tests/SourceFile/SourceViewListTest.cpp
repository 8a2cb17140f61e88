// The list of source windows: the current view, and where showLine sends a line.

#include <gtest/gtest.h>

#include "SourceFile/SourceViewList.h"

namespace {

// Plays a source window: it notes each request as "file:line" and gives the answer the test has
// set.
class FakeView : public SourceView {
public:
    explicit FakeView(std::string file) : file_(std::move(file)) {}
    std::string getSourceFileName() const override { return file_; }
    bool showSourceLine(const std::string& file, int line) override {
        // The request is noted before answering, so a refusing view still shows that it was asked.
        shown.push_back(file + ":" + std::to_string(line));
        return answer;
    }
    std::vector<std::string> shown;
    bool answer = true;

private:
    std::string file_;
};

TEST(SourceViewList, CurrentViewRules) {
    SourceViewList list;
    FakeView a("a.c"), b("b.c"), c("c.c");
    list.addView(nullptr);
    EXPECT_EQ(list.getCurrentView(), nullptr);
    list.addView(&a);
    list.addView(&b);
    list.addView(&c);
    EXPECT_EQ(list.getCurrentView(), &c);
    list.addView(&a); // already listed: only made current
    EXPECT_EQ(list.getCurrentView(), &a);
    // Adding a again did not move it, so the order is still a, b, c and c has index 2.
    EXPECT_EQ(list.findView("c.c"), 2);
    // Names are compared with case.
    EXPECT_EQ(list.findView("C.c"), -1);
    list.setCurrentView(&b);
    // Removing the current view makes another one current, here a; removing c afterwards leaves a
    // current because c was not.
    list.removeView(&b);
    EXPECT_EQ(list.getCurrentView(), &a);
    list.removeView(&c);
    EXPECT_EQ(list.getCurrentView(), &a);
    list.removeView(&a);
    EXPECT_EQ(list.getCurrentView(), nullptr);
    EXPECT_EQ(list.findView("a.c"), -1);
}

TEST(SourceViewList, ShowLineAsksTheViewOrOpensAWindow) {
    std::vector<std::string> opened;
    // Flattens the window kind and its arguments into one list. The nonzero return tells showLine
    // that the window was opened.
    SourceViewList list([&](const std::string& kind, const std::vector<std::string>& argv) {
        opened.push_back(kind);
        opened.insert(opened.end(), argv.begin(), argv.end());
        return 1;
    });
    EXPECT_TRUE(list.showLine("main.c", 42, true));
    EXPECT_EQ(opened, (std::vector<std::string>{"source", "-new", "-file", "main.c", "42"}));

    FakeView a("a.c"), b("b.c");
    list.addView(&a);
    list.addView(&b);
    // The view that shows a.c is asked although b is current, and its refusal becomes the result
    // of showLine.
    a.answer = false;
    EXPECT_FALSE(list.showLine("a.c", 7, true));
    EXPECT_EQ(a.shown, std::vector<std::string>{"a.c:7"});
    // Without the new-window flag the current view shows the line in its own file.
    EXPECT_TRUE(list.showLine("x.c", 3, false));
    // The view is given its own name b.c, not the requested x.c.
    EXPECT_EQ(b.shown, std::vector<std::string>{"b.c:3"});
    opened.clear();
    // No view shows x.c, so a window is requested, and the line -1 is passed on as text without a
    // check.
    EXPECT_TRUE(list.showLine("x.c", -1, true));
    EXPECT_EQ(opened, (std::vector<std::string>{"source", "-new", "-file", "x.c", "-1"}));
}

TEST(SourceViewList, AFileNoWindowShowsNorCanBeOpenedIsNotShown) {
    int calls = 0;
    SourceViewList refusing([&](const std::string&, const std::vector<std::string>&) {
        ++calls;
        return 0;
    });
    EXPECT_FALSE(refusing.showLine("main.c", 3, true));
    // A refusal by the opener is final; it is not asked a second time.
    EXPECT_EQ(calls, 1);
    // This list has neither an opener nor a view, so showLine has nowhere to send the line.
    SourceViewList withoutWindows;
    EXPECT_FALSE(withoutWindows.showLine("main.c", 3, false));
    // A window that shows another file still takes the line when no new window is asked for.
    FakeView other("b.c");
    withoutWindows.addView(&other);
    EXPECT_TRUE(withoutWindows.showLine("main.c", 3, false));
}

} // namespace
