#pragma once
// The wait cursor for the length of a scope; shown and restored once each.

namespace ui {

class WaitCursor {
public:
    explicit WaitCursor(bool show = true);
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void set(bool show);
    void restore();
    bool isShowing() const { return showing; }

private:
    bool showing = false;
};

} // namespace ui
