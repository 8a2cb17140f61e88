#pragma once
// How the user moves through a code window and takes text out of it, without widgets: scrolling by
// lines, pages, the wheel and the keys; the code focus the window sends and hears; the text search of
// source mode and the coverage stepping of Find Next and Find Previous; the text of a rubber-band
// selection and the word under a cell; and the tip's text. The window turns its events into these calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KivCode/KivCodeViewModel.h"

class KivCodeNavigation {
public:
    explicit KivCodeNavigation(KivCodeViewModel& model, KivCodeViewModel::Host* host = nullptr)
        : model_(model), host_(host) {}

    // --- Scrolling -----------------------------------------------------------------------------------
    void lineUp();
    void lineDown();
    void pageUp();
    void pageDown();
    // The scroll bar's thumb position.
    void thumbPosition(std::uint32_t position);
    void firstLine();
    void lastLine();
    // delta as the wheel reports it (120 a notch, less for a smooth wheel); middle: the middle button is
    // held, which pages.
    void wheel(int delta, bool middle);
    enum Key { KeyPageUp, KeyPageDown, KeyHome, KeyEnd, KeyUp, KeyDown };
    void key(Key key, bool control);

    // --- Code focus ----------------------------------------------------------------------------------
    // The address a press on the row sends as the code focus: that row's or the first below it with one.
    std::optional<std::uint32_t> focusAddressAt(int row) const;
    // The windows the code focus goes to: the target's windows ("Demo:*"), or all ("*").
    std::string focusPattern() const;
    // The code focus heard (kind 1, a linear address at full width); other kinds are ignored.
    void codeFocusHeard(std::uintptr_t kind, std::uint32_t linear);
    // Set while the breakpoints dialog this window opened is open: the focus it sends moves this window
    // even without codeFocus.
    bool breakpointsOwner = false;
    // An entered or dropped address expression shown (showAddress flags); false, with the message
    // "Unknown address!", when it does not evaluate or nothing evaluates. With sayUnreadable an address
    // whose memory cannot be read is shown and said so.
    bool showAddressText(const std::string& text, int flags, bool sayUnreadable = false);

    // --- Selection -----------------------------------------------------------------------------------
    // The text between two cells of the rows (columns of the row text; either order).
    std::string selectionText(int startColumn, int startRow, int endColumn, int endRow) const;
    // The word of letters, digits and "_" around the column of the row: its first column and the column
    // after it; nothing beyond the row's text or off a word.
    std::optional<std::pair<int, int>> wordAt(int row, int column) const;

    // --- Find ----------------------------------------------------------------------------------------
    // Matches a line text under the find dialog's options.
    using Matcher = std::function<bool(const std::string& text)>;
    std::string findText;
    int findDown = 1;
    // Find Next (down) or Find Previous: coverage stepping while coverage is shown, else the text search.
    void findAgain(bool down, const Matcher& matches);
    // The text search from the cursor row in the direction findDown; false when it is not in source mode.
    bool searchText(const Matcher& matches);
    // Steps to the edge of the executed or not executed run of rows the cursor row is in.
    void coverageStep(bool down);
    // Whether Find Next and Find Previous are enabled.
    bool canFindAgain() const;

    // --- Tip -----------------------------------------------------------------------------------------
    // The tip at a cell (column counted from the window's left edge); selection: the present selection's
    // text when the mouse lies within it. Empty: no tip.
    std::string tipText(int column, int row, const std::string* selection) const;
    // The tip's value part for an expression that evaluated: "=" and the value's text, then its number.
    static std::string tipValue(const std::string& valueText, std::optional<std::uint32_t> number);

private:
    // Whether one unit of code memory at the address reads.
    bool readable(const CpuAddress& address);
    void refill();
    void scrolled();
    int coverageState() const;

    KivCodeViewModel& model_;
    KivCodeViewModel::Host* host_;
};

inline constexpr const char* cannotFindString = "Cannot find string";
inline constexpr const char* unknownAddress = "Unknown address!";
inline constexpr const char* cannotReadMemory = "Cannot read memory at ";
inline constexpr const char* errorCaption = "Error!";
inline constexpr const char* toggleBreakpointTip = "Click to toggle a breakpoint";
