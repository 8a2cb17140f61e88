#pragma once
// Krestovan on a virtual display with the widget probe loaded into it, for tests that read what its
// windows show.

#include "KrestovanOnDisplay.h"
#include "WindowProbe.h"

class KrestovanWithProbe : public KrestovanOnDisplay {
protected:
    void SetUp() override {
        KrestovanOnDisplay::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        probe.environment();
    }
    void TearDown() override { unsetenv("QT_QPA_GENERIC_PLUGINS"); }

    WindowProbe probe{dir.file("probe")};
};
