#pragma once
// A dialog's rectangle kept in the program's profile under the dialog's own section, so that it opens
// where and as large as it was left.

#include <array>
#include <optional>
#include <string_view>

namespace platform {
class Profile;
}

namespace sondrel {

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Nothing when the section holds no rectangle or one without area.
std::optional<WindowRect> readWindowRect(const platform::Profile& profile, std::string_view section);
bool writeWindowRect(platform::Profile& profile, std::string_view section, const WindowRect& rect);

} // namespace sondrel
