/*
 * Walks a directory tree depth first, keeping the current folder in path_ and the device and inode
 * of each visited folder in entered_. start() resets both and calls scan(), which reads one folder
 * completely, then reports its entries and calls itself for subfolders. findRecursive() runs the
 * same walk with a found() that matches one file name, then takes the hit's folder from path_.
 */
#include "KivSymSourceServer/OrvScanDir.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "platform/Paths.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Entry {
    std::string name;
    bool directory;
    std::uint64_t device;
    std::uint64_t inode;
};

// The directory's entries in name order; links are followed, entries that cannot be examined are
// left out.
bool readEntries(const std::string& path, std::vector<Entry>& entries) {
    // An empty path means the root, because start() strips the slash from "/".
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.empty() ? "/" : path.c_str()));
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::stat((path + "/" + name).c_str(), &info) != 0)
            continue;
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
            continue;
        entries.push_back({name, S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_dev),
                           static_cast<std::uint64_t>(info.st_ino)});
    }
    // Names compare byte by byte, so "Zoo" precedes "alpha". Files and folders share one order:
    // folder "lib" is searched to its bottom before "main.c" beside it is reported.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

class MyScanDir : public OrvScanDir {
public:
    explicit MyScanDir(const char* name) : name_(name) {}
    std::uint32_t found(const char*, const char* name) override {
        return name != nullptr && ::strcasecmp(name, name_) == 0 ? 1 : 0;
    }

private:
    // Borrowed from the caller, so the string must outlive the scan.
    const char* name_;
};

} // namespace

std::uint32_t OrvScanDir::found(const char*, const char*) {
    return 0;
}

std::uint32_t OrvScanDir::start(const char* directory, std::uint32_t depth) {
    path_ = platform::toHostPath(directory != nullptr ? directory : "");
    if (!path_.empty() && path_.back() == '/')
        path_.pop_back();
    entered_.clear();
    struct stat info {};
    // The starting folder counts as entered too, otherwise a link back to it would be scanned once
    // more.
    if (::stat(path_.empty() ? "/" : path_.c_str(), &info) == 0)
        entered_.insert({static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
    return scan(depth);
}

std::uint32_t OrvScanDir::scan(std::uint32_t depth) {
    std::vector<Entry> entries;
    if (!readEntries(path_, entries))
        return 0;
    // A copy is needed because the recursion changes path_; each pass of the loop restores it from
    // here.
    const std::string directory = path_;
    for (const Entry& entry : entries) {
        path_ = directory;
        if (!entry.directory) {
            if (const std::uint32_t answer = found(path_.c_str(), entry.name.c_str()))
                return answer;
            continue;
        }
        // At depth 0 files are still reported, so start(d, 1) covers d and its direct subfolders.
        // Folders with a leading dot are passed over, files with one are not.
        if (depth == 0 || entry.name[0] == '.')
            continue;
        if (!entered_.insert({entry.device, entry.inode}).second)
            continue;
        path_ = directory + "/" + entry.name;
        if (found(path_.c_str(), nullptr) != 0) {
            path_ = directory;
            // Returning 0 ends this folder only; the caller's loop goes on with its next entry.
            return 0;
        }
        if (const std::uint32_t answer = scan(depth - 1))
            return answer;
    }
    path_ = directory;
    return 0;
}

bool OrvScanDir::findRecursive(std::string& directory, const char* name) {
    if (name == nullptr || *name == 0)
        return false;
    MyScanDir scanner(name);
    if (scanner.start(directory.c_str(), std::numeric_limits<std::uint32_t>::max()) == 0)
        return false;
    directory = scanner.getPath() + "/" + name;
    return true;
}
