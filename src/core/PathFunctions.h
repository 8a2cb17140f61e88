#pragma once
// File-name helpers shared by the file commands, the load window, the converter runner, the code-image
// readers, the module list and the symbol cache. Backslashes and slashes are both separators; joined
// names keep the separator the caller wrote, and the first one seen sets the style of any that is added.

#include <cstddef>
#include <string>

bool isPathSeparator(char c);
// True when the path begins with a separator, or with a letter, a colon and a separator.
bool isAbsolutePath(const char* path);
// Just behind the last separator, or the start.
const char* fileNamePart(const char* path);
// The last "." of the file name, or its terminating NUL when it has none; null for null.
const char* extensionPart(const char* path);
// The folder with its trailing separator; empty when there is none.
std::string directoryPart(const char* path);
std::string pathWithoutExtension(const char* path);

// Appends a part, collapsing doubled separators and removing "./" and "dir/../" steps (never above a
// drive root); returns the new length.
std::size_t appendPathPart(std::string& output, const char* part);
// The path joined to the base folder; an absolute path or an empty base gives the path unchanged.
std::string joinPath(const char* base, const char* path);

// Copies at most size characters and always terminates within size bytes.
void strCopyN(char* destination, std::size_t size, const char* source);
// Just behind the last backslash, slash or colon, or the start.
const char* pathFileName(const char* path);
