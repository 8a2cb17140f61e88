// A library that asks a box, as a module does: it carries its own copy of the platform library.

#include "platform/MessageSink.h"

extern "C" __attribute__((visibility("default"))) int probeBox(int buttons) {
    return platform::showMessage({"Asked by a library", "Probe",
                                  static_cast<platform::MessageButtons>(buttons),
                                  platform::MessageIcon::Question});
}
