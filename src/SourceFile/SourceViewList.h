#pragma once
// A target's open source windows: which window shows which file, which one is current, and bringing a
// file up at a line, opening a new source window when none shows it. Used on the GUI thread only.

#include <functional>
#include <string>
#include <vector>

// What the list needs of a source window.
class SourceView {
public:
    virtual std::string getSourceFileName() const = 0;
    virtual bool showSourceLine(const std::string& file, int line) = 0;

protected:
    ~SourceView() = default;
};

class SourceViewList {
public:
    // Opens a target window of a kind with its arguments; the program installs the window service.
    using WindowOpener = std::function<int(const std::string& kind, const std::vector<std::string>& argv)>;

    explicit SourceViewList(WindowOpener opener = {}) : opener_(std::move(opener)) {}

    // A view already listed becomes current; a new one is appended and becomes current; null is ignored.
    void addView(SourceView* view);
    void setCurrentView(SourceView* view) { current_ = view; }
    // The first remaining view becomes current when the current one goes.
    void removeView(SourceView* view);
    SourceView* getCurrentView() const { return current_; }
    // The first view showing exactly that file, or -1.
    int findView(const std::string& file) const;
    // Line -1 lets a new window choose its own position.
    bool showLine(const std::string& file, int line, bool newWindow);

private:
    WindowOpener opener_;
    std::vector<SourceView*> views_;
    SourceView* current_ = nullptr;
};
