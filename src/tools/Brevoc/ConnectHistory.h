#pragma once
// The recently used specifications and the last choice of the "About to Connect" dialog, kept in the
// module's profile ("Orvane Systems", application "Brevoc", section "Settings").

#include <string>
#include <vector>

namespace brevoc {

constexpr int HISTORY_SIZE = 5;

// "Recent0" on, up to the first empty entry, at most five.
std::vector<std::string> readHistory();
// "Recent0" on, up to and including the first empty entry.
void writeHistory(const std::vector<std::string>& entries);
int readAutoMode();
void writeAutoMode(int mode);

// Puts `specification` first (moved when present, compared exactly), the fifth dropped; true when the
// list changed.
bool putFirst(std::vector<std::string>& entries, const std::string& specification);

// The network server host the "KivServer" button fills in: the "ServerHost" setting of the module, the
// loopback host when it is not set.
std::string defaultServerHost();

} // namespace brevoc
