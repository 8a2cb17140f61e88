/*
 * Keeps a rectangle as four decimal numbers with commas between them under one key of the given
 * section. Reading refuses text of any other shape and a rectangle without area.
 */
#include "diag/Sondrel/WindowRect.h"

#include "platform/Profile.h"

#include <cstdio>
#include <string>

namespace sondrel {

namespace {
constexpr std::string_view kRectKey = "Rect";
}

std::optional<WindowRect> readWindowRect(const platform::Profile& profile, std::string_view section) {
    const std::string text = profile.getString(section, kRectKey, "");
    WindowRect rect;
    char extra = 0;
    // The fifth conversion catches trailing text: "1,2,3,4" converts 4 items and is taken,
    // "1,2,3,4x" converts 5 and is refused.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &rect.left, &rect.top, &rect.right, &rect.bottom,
                    &extra) != 4)
        return std::nullopt;
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return std::nullopt;
    return rect;
}

bool writeWindowRect(platform::Profile& profile, std::string_view section, const WindowRect& rect) {
    const std::string text = std::to_string(rect.left) + ',' + std::to_string(rect.top) + ',' +
                             std::to_string(rect.right) + ',' + std::to_string(rect.bottom);
    return profile.writeString(section, kRectKey, text);
}

} // namespace sondrel
