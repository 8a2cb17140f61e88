#pragma once
// The Strovik firmware stand-in's link with the test's hand on it: each reply may be changed or replaced
// before it goes back, and the link reset can be made to fail.

#include "StrovikFirmware.h"

#include <deque>
#include <functional>
#include <vector>

namespace sondreltest {

using Bytes = std::vector<std::uint8_t>;

class TamperedLink final : public sim::StrovikFirmwareLink {
public:
    using Tamper = std::function<void(const Bytes& request, Bytes& reply)>;

    explicit TamperedLink(sim::StrovikFirmware& firmware, const char* linkName = "OrvComUSB")
        : sim::StrovikFirmwareLink(firmware, linkName) {
        setRawHandler([this, &firmware](const Bytes& request) {
            Bytes reply = firmware.answer(request);
            if (!script.empty()) {
                reply = script.front();
                script.pop_front();
            } else if (tamper) {
                tamper(request, reply);
            }
            return reply;
        });
    }
    int Reset() override { return resetWorks ? sim::StrovikFirmwareLink::Reset() : 0; }
    // What the link's LastError tells.
    void failWith(const char* text) { setErrorText(text); }

    // Replies given in place of the firmware's, one per request, before the tamper function applies.
    std::deque<Bytes> script;
    Tamper tamper;
    bool resetWorks = true;
};

} // namespace sondreltest
