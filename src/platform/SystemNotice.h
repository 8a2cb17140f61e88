#pragma once
// Notices of the platform's own services that the user should see but that no caller asks for (a settings
// file that is not one), said once each in the running program's system log. A program installs the sink
// that writes its log; without one the notice goes to standard error, and is kept for the log the
// program opens later (unloggedNotices), which then also tells what happened while the program started.

#include <functional>
#include <string>
#include <vector>

namespace platform {

using NoticeSink = std::function<void(const std::string& text)>;

// Installs the sink and returns the one it replaces.
NoticeSink setNoticeSink(NoticeSink sink);
// The notices said while no sink was installed, each given once.
std::vector<std::string> unloggedNotices();

// Where a notice goes besides the program's log.
enum class NoticeAlso {
    nowhere,
    console, // standard error too: what the user must learn even when no log window is looked at
};

// Says the text once for the key in this process: a later notice of the same key is dropped, so that a
// file read again and again is reported at its first reading.
void systemNoticeOnce(const std::string& key, const std::string& text, NoticeAlso also = NoticeAlso::nowhere);

} // namespace platform
