/*
 * Keeps the current page of a sequence and moves on only when the page's own callbacks agree. A
 * move checks its button, then leave, then for Next also next, and only then enters the new page.
 * start() must come first: before it current_ is -1 and no button is enabled, which also keeps
 * leave() from indexing without a page.
 */
#include "KivSheetWizard.h"

#include <utility>

KivSheetWizard::KivSheetWizard(std::vector<Page> pages) : pages_(std::move(pages)) {}

void KivSheetWizard::start() {
    if (!pages_.empty())
        enter(0);
}

bool KivSheetWizard::backEnabled() const {
    return (asked_ & WizardBack) != 0 && current_ > 0;
}

bool KivSheetWizard::nextEnabled() const {
    return (asked_ & WizardNext) != 0 && current_ >= 0 && !onLastPage();
}

bool KivSheetWizard::finishEnabled() const {
    return current_ >= 0 && onLastPage();
}

// A page without a leave callback can be left freely.
bool KivSheetWizard::leave() {
    const Page& page = pages_[static_cast<std::size_t>(current_)];
    return !page.leave || page.leave();
}

void KivSheetWizard::enter(int index) {
    // Set before the callback runs, so a page being entered already sees itself as current.
    current_ = index;
    const Page& page = pages_[static_cast<std::size_t>(current_)];
    if (page.enter)
        page.enter();
}

bool KivSheetWizard::back() {
    if (!backEnabled() || !leave())
        return false;
    enter(current_ - 1);
    return true;
}

bool KivSheetWizard::next() {
    if (!nextEnabled() || !leave())
        return false;
    // A page that is checked but cannot be applied keeps the user where the fault can be mended.
    const Page& page = pages_[static_cast<std::size_t>(current_)];
    if (page.next && !page.next())
        return false;
    enter(current_ + 1);
    return true;
}

// Runs the last page's leave but not its next, and current_ stays put.
bool KivSheetWizard::finish() {
    return finishEnabled() && leave();
}
