#pragma once
// Finds and loads the module broker library "OrvAPI.dll" once per deliverable and hands out its object.
// The locator takes no lock: the first getOrvAPI of a process must not race with another.

#include "interfaces/IOrvAPI.h"

#include <string>

// The folders below the base folder in which the broker library is looked for, in order.
inline constexpr const char* ORV_API_SUBFOLDERS[] = {"/Orvane", "/bin", "", "/..", "/release", "/../release"};
constexpr const char* ORV_API_FILE = "OrvAPI.dll";

// Sets the base folder; null means the program's own folder. One trailing "\" or "/" is removed.
// Returns the base folder.
const std::string& setOrvAPIFolder(const char* folder);

// The broker: the one already loaded, else the one the host handed in, else the library found first
// below the base folder (the program's folder unless set). Null when none can be had.
IOrvAPI* getOrvAPI();

// Forgets the loaded broker and frees its library; the next getOrvAPI searches again.
void releaseOrvAPI();

// What a module record's SetAPI keeps: null, or an object whose InterfaceName is "IOrvAPI" without
// regard to case; anything else is ignored and the previous object stays. True when kept.
bool setHostOrvAPI(IOrvAPI* api);
