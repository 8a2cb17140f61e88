#pragma once
// File names as the system writes them (backslashes, any case, ".dll" and ".exe") mapped onto this host.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Backslashes become slashes; nothing else changes.
std::string toHostPath(std::string_view path);

// The path as it exists on disk: as written when it exists, otherwise looked up once more folder by
// folder without regard to case (the first match in directory order wins). Empty when nothing matches.
std::optional<std::string> findExisting(std::string_view path);

// "X.dll" names the shared library "X.so"; any other name is kept.
std::string libraryFileName(std::string_view name);

// "X.exe" names the program "X"; any other name is kept.
std::string programFileName(std::string_view name);

// The folder of the running program, with no trailing slash.
std::string programFolder();

// Joins a folder and a name with one slash; a name that is absolute is returned as it is.
std::string joinFolder(std::string_view folder, std::string_view name);

} // namespace platform
