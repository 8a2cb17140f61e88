#pragma once
// What the error window of a target that lost its emulator shows and does, without the window: a poll
// once a second that checks the target, counts healthy polls in a row and says what to show; and the
// three remedies, restart, configure the interface and deactivate. The window owns one and draws it.

#include <cstdint>
#include <functional>
#include <string>

#include "core/KivGate.h"

class KivTarget;

class KivTargetErrorModel {
public:
    // Colours as 0x00BBGGRR.
    static constexpr std::uint32_t red = 0x0000FF;
    static constexpr std::uint32_t yellow = 0x00FFFF;
    static constexpr std::uint32_t green = 0x00FF00;

    // What the window asks of the program; each may be left empty.
    struct Host {
        std::function<void(const std::string& name)> openWindow;
        // Closes the windows whose names match the pattern, this one among them.
        std::function<void(const std::string& pattern)> closeWindows;
        std::function<void()> rebuildTargetList;
    };

    // What one poll asks of the window.
    struct PollResult {
        bool close = false;
        bool flash = false;     // flash the caption
        bool stopFlash = false; // stop flashing it
        bool repaint = false;   // the colour changed
    };

    explicit KivTargetErrorModel(Host host);

    // The opener connects it to the target.
    KivGate<KivTarget>& targetGate() { return target_; }

    PollResult poll();
    // `shown` runs once the wait text is set and before the reset, which can take long: the window shows
    // the text while the user waits, not afterwards.
    void restartTarget(const std::function<void()>& shown = {});
    void configureInterface();
    void deactivateTarget();

    const std::string& message() const { return message_; }
    std::uint32_t colour() const { return colour_; }
    int healthyPolls() const { return healthyPolls_; }

private:
    // True when the colour changed.
    bool setColour(std::uint32_t colour);

    Host host_;
    KivGate<KivTarget> target_{"KivTargetError-target"};
    std::string message_;
    int healthyPolls_ = 0;
    std::uint32_t colour_ = red;
};
