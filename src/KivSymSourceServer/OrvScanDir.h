#pragma once
// Walks a directory tree and reports every file and every subdirectory to found(), which can stop the
// walk. Entries are visited in name order, so the first hit does not depend on the file system.
//
//     std::string folder = "/src/project";
//     if (OrvScanDir::findRecursive(folder, "Main.C"))
//         open(folder);   // "/src/project/lib/Main.C", the folder of the first main.c found
//
// A folder reached a second time through a symbolic link is not entered again, so a link to a parent
// cannot make the walk endless.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

class OrvScanDir {
public:
    OrvScanDir() = default;
    virtual ~OrvScanDir() = default;

    // Scans the directory (one trailing slash or backslash removed) down to depth levels below it;
    // the first non-zero answer of found() for a file, else 0.
    std::uint32_t start(const char* directory, std::uint32_t depth);
    // Called with the directory and the name of each file, and with the full path and a null name for
    // each subdirectory about to be entered: non-zero for a file ends the whole scan with that value,
    // non-zero for a subdirectory skips it and the rest of its parent directory.
    virtual std::uint32_t found(const char* path, const char* name);
    // During a scan the directory being scanned; after a scan stopped by a file, that file's folder.
    const std::string& getPath() const { return path_; }

    // Looks below directory, at any depth, for a file of that name (compared without regard to case);
    // on success directory becomes the hit's folder, a slash and the name as given.
    static bool findRecursive(std::string& directory, const char* name);

private:
    std::uint32_t scan(std::uint32_t depth);

    std::string path_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered_;
};
