#pragma once
// What lies under the scan-controller interface: the controller functions that touch the controller
// (reset, scan, state, status, revision, instruction-status scan and the ones without effect here),
// the port initialisation and the port check. Each driver has its own.

#include "ScRequest.h"

#include <cstdint>

class ScBottom {
public:
    virtual ~ScBottom() = default;
    // Controller function `function` (0-7, 18-23) on the port; `memory` is the port's scan memory of
    // SC_SCAN_MEMORY_WORDS words. 0 or an error.
    virtual int call(int function, int portId, ScRequest& request, std::uint16_t* memory,
                     std::uint16_t options) = 0;
    virtual int portInit() = 0;
    // 0, 1 or 2 when the port is usable.
    virtual int portCheck() = 0;
    // The port's option bits turned on or off; a controller whose registers stand for them follows.
    virtual void setPortOptions(std::uint16_t /*bits*/, bool /*on*/) {}
};
