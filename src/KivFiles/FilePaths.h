#pragma once
// File names and paths as the converter, the symbol cache and the scanners take them apart and join them.
// Both '\' and '/' separate folders wherever a name comes from the user or a file.

#include <string>

std::string& RemoveExtension(std::string& name);
bool HasExtension(const std::string& name);
std::string& AddDefaultExtension(std::string& name, const std::string& extension);
std::string GetFileName(const std::string& path);
std::string GetBaseName(const std::string& path);
std::string GetFullPath(const std::string& path);

bool IsAbsolutePath(const char* path);
const char* FileNamePart(const char* path);
const char* ExtensionPart(const char* path);
void DirectoryPart(std::string& result, const char* path);
void StemPart(std::string& result, const char* path);
void JoinPath(std::string& result, const char* folder, const char* name);
std::size_t NormalizeAppend(std::string& buffer, const char* text);

inline std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string result;
    JoinPath(result, folder.c_str(), name.c_str());
    return result;
}

// The name as this host opens it: backslashes become slashes and a name that does not exist as written
// is found without regard to case.
std::string hostFileName(const std::string& name);
// The name of a file the converter writes, as this host writes it: its folder found as hostFileName
// finds it, its own name as written, whatever file of another case lies there.
std::string hostOutputName(const std::string& name);
bool fileOrFolderExists(const std::string& name);
