#pragma once
// The product version of the program, as the title bar, the About box and the communication log show it.

#include <string>

// "%d.%02d.%02d [SP %d]" from the four parts when the fourth is not 0, else "%d.%02d.%02d"; "?.??.??"
// when the program carries no version.
std::string versionText();
std::string formatVersion(const int parts[4]);
// The four parts of the program's version; false when the program carries none.
bool programVersionParts(int parts[4]);
