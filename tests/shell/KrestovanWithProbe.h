#pragma once
// Krestovan on a virtual display with the widget probe loaded into it, for tests that read what its
// windows show; under a window manager where focus, placement or typing matter.

#include "KrestovanOnDisplay.h"
#include "WindowProbe.h"

class KrestovanWithProbe : public KrestovanOnDisplay {
protected:
    enum class Desktop { Bare, WindowManager };
    explicit KrestovanWithProbe(Desktop desktop = Desktop::Bare, int width = VirtualDisplay::width,
                                int height = VirtualDisplay::height)
        : KrestovanOnDisplay(width, height), desktop_(desktop) {}

    void SetUp() override {
        KrestovanOnDisplay::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (desktop_ == Desktop::WindowManager) {
            ASSERT_NO_FATAL_FAILURE(startWindowManager());
            if (IsSkipped())
                return;
        }
        probe.environment();
    }
    void TearDown() override { unsetenv("QT_QPA_GENERIC_PLUGINS"); }

    WindowProbe probe{dir.file("probe")};

    // A new register window offers to add registers, also one a command opened: the offer answered with
    // the button of that text, as a user clicks it.
    void answerAddRegisterOffer(const std::string& button) {
        const ProbeView offer = probe.readUntil(
            [&](const ProbeView& view) { return view.button("Add Register", button) != nullptr; },
            "the new register window did not offer to add registers");
        click(offer.button("Add Register", button)->screen);
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil([](const ProbeView& view) { return view.dialogs.empty(); }, "the offer stayed open");
    }

private:
    Desktop desktop_;
};
