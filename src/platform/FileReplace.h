#pragma once
// A file written anew as a whole: the text goes to a temporary file beside it, which then replaces it, so
// that a write that fails (a full disk, a lost link) leaves the file as it was and a reader never sees
// half of it. A link is written through: the file it names is replaced and the link stays. What stands
// at the path and is no regular file (a FIFO, a device, a folder) is never replaced.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Why a file was not replaced, beside the system's own texts.
constexpr const char* NOT_A_REGULAR_FILE = "is not a regular file";
constexpr const char* LINK_TO_NOTHING = "is a link to nothing";

// False, with the reason in `why` when given (one of the two above, or the system's text), when the file
// was not replaced. A new file gets `mode` (less the umask); a file replaced keeps its own.
bool replaceFile(const std::string& path, std::string_view text, mode_t mode = 0666,
                 std::string* why = nullptr);

} // namespace platform
