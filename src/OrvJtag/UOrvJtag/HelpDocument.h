#pragma once
// Opens the devices page's help document with the desktop's opener.

#include <string>

// The document as found: an absolute name as given, else beside the module, in its "Docs" folder or
// its parent. Empty when none of them exists.
std::string findHelpDocument(const std::string& name, const std::string& moduleFolder);
// Opens only an existing regular file that is not executable, handing its path to the opener as one
// argument: a name from the host's option string must not start a program. Empty on success, else why not.
std::string openHelpDocument(const std::string& path);
// The opener program ("xdg-open"); returns the one it replaces. Tests put a recorder in its place.
std::string setHelpOpenProgram(std::string program);
