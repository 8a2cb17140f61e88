#pragma once
// The texts the main dialog's log commands write (the saved log file and the clipboard text), and the
// help files it opens.

#include <string>
#include <vector>

namespace sondrel {

// The log file: a header with the connection status, every line, and an end line.
std::string savedLogText(const std::string& status, const std::vector<std::string>& lines);

// Every line followed by a line feed alone.
std::string clipboardLogText(const std::vector<std::string>& lines);

// Opens the first of "Sondrel.htm", "Sondrel.pdf", "Docs/Sondrel.htm" and "Docs/Sondrel.pdf" (relative
// to the current folder, the program folder) that the desktop opens. False when none opened.
bool openHelpFile();

} // namespace sondrel
