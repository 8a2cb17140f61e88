#pragma once
// The registry of named colours, as far as the frames and start-up need it: a colour is registered under
// a name with its default and then read by that name; every change advances a counter, so that windows
// that cache colours know when to look again.

#include <cstdint>
#include <string_view>

class ColorScheme {
public:
    // The colour stored under the name; registers the default first when the name is new.
    static std::uint32_t registerColor(std::string_view name, std::uint32_t defaultColor);
    static void setColor(std::string_view name, std::uint32_t color);
    static int getVersion();
};
