#pragma once
// The root of every low-level layer of a target (CPU, debug resources, memory, trace): the gates to the
// target's run state and log stream, and the two operations every layer answers: numbered requests and
// feature queries, whose codes each layer kind defines.

#include <cstdint>
#include <string>
#include <string_view>

#include "KivLo/KivState.h"
#include "core/KivGate.h"
#include "core/KivOStream.h"

class KivLo {
public:
    // The gates are named by the layer name followed by ".state" and ".log".
    explicit KivLo(std::string_view name);

    virtual std::int32_t control(std::int32_t code, std::uint32_t value, std::uint32_t p, std::uint32_t q,
                                 std::uint32_t r) = 0;
    // Non-zero when the layer offers the feature.
    virtual std::int32_t isSupported(std::int32_t feature) = 0;
    // Declared after the two requests so that they keep the first slots.
    virtual ~KivLo();

    KivGate<KivState>& stateGate() { return stateGate_; }
    KivGate<KivOStream>& logGate() { return logGate_; }

private:
    KivGate<KivState> stateGate_;
    KivGate<KivOStream> logGate_;
};
