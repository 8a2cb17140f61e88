#pragma once
// A view that keeps settings of its own (a register list, watch expressions) in the profile's current
// section, written when it goes. A saved view asks each such view for them while the view's own section
// is the current one, so that restoring the view brings back what its windows held.

namespace ui {

class KeepsSettings {
public:
    virtual void storeSettings() = 0;

protected:
    ~KeepsSettings() = default;
};

} // namespace ui
