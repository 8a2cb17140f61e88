#pragma once
// One possible link of an events layout, from an output object to an input object.

#include <cstdint>

struct CevLink {
    std::int32_t from = 0; // object index of the output
    std::int32_t to = 0;   // object index of the input
    // The route of its line on the canvas, laid out by the window.
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, midX1 = 0, midX2 = 0, midY = 0;
    std::uint32_t state = 0; // 1: connected
    std::uint32_t defaultState = 0;
    std::uint32_t changeable = 1;
};
