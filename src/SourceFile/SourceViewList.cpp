/*
 * Tracks source windows by plain pointers it never deletes, and routes a request for a line to a
 * window already showing the file, to the current window, or to the installed opener.
 */
#include "SourceFile/SourceViewList.h"

#include <algorithm>

void SourceViewList::addView(SourceView* view) {
    if (view == nullptr)
        return;
    // Without this check a second entry would survive removeView, which erases just one.
    if (std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
    current_ = view;
}

void SourceViewList::removeView(SourceView* view) {
    const auto at = std::find(views_.begin(), views_.end(), view);
    if (at == views_.end())
        return;
    views_.erase(at);
    // Runs after the erase, so the view being removed cannot be chosen again.
    if (current_ == view)
        current_ = views_.empty() ? nullptr : views_.front();
}

int SourceViewList::findView(const std::string& file) const {
    for (std::size_t i = 0; i < views_.size(); ++i)
        if (views_[i]->getSourceFileName() == file)
            return static_cast<int>(i);
    return -1;
}

bool SourceViewList::showLine(const std::string& file, int line, bool newWindow) {
    const int index = findView(file);
    // A window already showing the file is used even when a new one was requested.
    if (index >= 0) {
        SourceView* view = views_[static_cast<std::size_t>(index)];
        return view->showSourceLine(view->getSourceFileName(), line);
    }
    if (!newWindow && current_ != nullptr)
        return current_->showSourceLine(current_->getSourceFileName(), line);
    // Without a window service, or when it cannot open the window, no window shows the file: the caller
    // must be able to say so.
    return opener_ && opener_("source", {"-new", "-file", file, std::to_string(line)}) != 0;
}
