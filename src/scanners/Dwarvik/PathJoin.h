#pragma once
// Joining a folder and a name the way the converter does: separators folded, "." and ".." resolved,
// the folder's own separator kept ('\' when it has none).

#include <string>

bool IsAbsolutePath(const char* path);
std::string JoinPath(const char* folder, const char* name);
