#pragma once
// The texts the main dialog's log commands write: the saved log file and the clipboard text.

#include <string>
#include <vector>

namespace sondrel {

// The log file: a header with the connection status, every line, and an end line.
std::string savedLogText(const std::string& status, const std::vector<std::string>& lines);

// Every line followed by a line feed alone.
std::string clipboardLogText(const std::vector<std::string>& lines);

} // namespace sondrel
