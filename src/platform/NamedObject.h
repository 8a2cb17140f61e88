#pragma once
// What every named system object (mutex, event, shared memory) shares on this host: a per-user folder
// that only its owner can enter, a file name for each object name, and a lifetime that ends with the
// last handle, also when the processes that held the handles died without closing them.
//
// Each handle keeps a shared lock on the object's reference file; the kernel drops it when the process
// ends, however it ends. An object "exists" while somebody holds such a lock, so a leftover of a crashed
// process never counts as a living object.

#include <string>
#include <string_view>

namespace platform {

// The folder of the named objects: $KIV_NAMED_OBJECTS when set (tests move it), else a folder of the
// user's own under /dev/shm (or the temporary folder). Created owner-only; refused when it belongs to
// another user or others may write into it.
std::string namedObjectFolder();

// The folder chosen for the named objects, whether or not it can be used (empty when its name is too long).
std::string chosenNamedObjectFolder();

// Why the folder cannot serve for named objects, in words for the user; empty when it can.
std::string namedObjectFolderProblem(const std::string& folder);

// The file name for an object name and kind ("mutex", "event", "shm"): characters other than letters,
// digits, '.', '-' and '_' are written as %XX, so no name can reach outside the folder.
std::string namedObjectPath(std::string_view name, std::string_view kind, std::string_view suffix);

// Serialises creating, opening and closing named objects across processes, so that the test "does it
// exist" and what follows from it are one step.
class NamedObjectGuard {
public:
    NamedObjectGuard();
    ~NamedObjectGuard();
    NamedObjectGuard(const NamedObjectGuard&) = delete;
    NamedObjectGuard& operator=(const NamedObjectGuard&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// One handle's reference on a named object. Call only while holding a NamedObjectGuard.
class NamedObjectReference {
public:
    NamedObjectReference() = default;
    ~NamedObjectReference();
    NamedObjectReference(const NamedObjectReference&) = delete;
    NamedObjectReference& operator=(const NamedObjectReference&) = delete;

    // Whether some handle, in this or another process, refers to the object.
    static bool exists(std::string_view name, std::string_view kind);
    // Takes this handle's reference. False when the reference file cannot be made.
    bool take(std::string_view name, std::string_view kind);
    // Gives the reference back; true when it was the last one, so the caller removes the object's files.
    bool release();

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
