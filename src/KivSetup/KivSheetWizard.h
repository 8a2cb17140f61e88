#pragma once
// A property sheet run as a wizard: one page at a time, Back and Next move between the pages and Finish on
// the last one ends the sheet as OK would. What a page checks before it is left and what it applies on
// Next are the page's own; this holds the order of those steps and which buttons may be pressed.

#include <cstdint>
#include <functional>
#include <vector>

// The buttons a page asks its sheet for when it is entered.
enum KivWizardButton : std::uint32_t {
    WizardBack = 0x1,
    WizardNext = 0x2,
};

// What a sheet running as a wizard offers its pages: a page asks for its buttons when it becomes active.
class KivWizardButtonsHost {
public:
    virtual void setWizardButtons(std::uint32_t buttons) = 0;

protected:
    ~KivWizardButtonsHost() = default;
};

class KivSheetWizard {
public:
    struct Page {
        // The page becomes the shown one; it may ask for its buttons.
        std::function<void()> enter;
        // The page is about to be left by Back, Next or Finish; false keeps the wizard on it.
        std::function<bool()> leave;
        // Next applies the page before the next one is entered; false keeps the wizard on it.
        std::function<bool()> next;
    };

    explicit KivSheetWizard(std::vector<Page> pages);

    // Enters the first page.
    void start();
    int current() const { return current_; }
    int count() const { return static_cast<int>(pages_.size()); }
    bool onLastPage() const { return current_ + 1 >= count(); }

    // What the shown page asked for; it holds until a page asks for other buttons.
    void setButtons(std::uint32_t buttons) { asked_ = buttons; }
    std::uint32_t buttons() const { return asked_; }
    // Back needs a page before this one, Next one after it; on the last page Finish stands in for Next.
    bool backEnabled() const;
    bool nextEnabled() const;
    bool finishEnabled() const;

    // Each moves only when its button is enabled and the shown page lets itself be left (and, for Next,
    // applied); true when it moved.
    bool back();
    bool next();
    // True when the sheet may now end as with OK.
    bool finish();

private:
    bool leave();
    void enter(int index);

    std::vector<Page> pages_;
    int current_ = -1;
    std::uint32_t asked_ = WizardBack | WizardNext;
};
