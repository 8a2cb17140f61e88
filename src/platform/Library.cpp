/*
 * Loads a shared library from a list of candidate paths and looks up its exports, and tells which
 * file or folder a code address belongs to. A Library owns at most one loader handle: open() drops
 * the previous one first, and close(), the destructor and move assignment give it back.
 */
#include "platform/Library.h"

#include "platform/Paths.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace platform {

Library::~Library() {
    close();
}

// The source is left with a null handle, so its destructor does not close the library that now
// belongs here.
Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool Library::open(std::string_view name, const std::vector<std::string>& folders) {
    close();
    std::string file = libraryFileName(toHostPath(name));
    std::vector<std::string> candidates;
    if (file.find('/') != std::string::npos) {
        candidates.push_back(file);
    } else if (folders.empty()) {
        // Code is found beside the program, never through the loader's own search path or the folder
        // the user happens to stand in.
        candidates.push_back(joinFolder(programFolder(), file));
    } else {
        // The order of the folders is the order of the attempts; the first library that loads
        // wins.
        for (const std::string& folder : folders)
            candidates.push_back(joinFolder(folder, file));
    }

    error_.clear();
    for (const std::string& candidate : candidates) {
        // When nothing is found the candidate itself is still tried, so the loader supplies the
        // reason for the error text.
        std::string path = findExisting(candidate).value_or(candidate);
        ::dlerror();
        // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
        // keeps the exports from resolving symbols of libraries loaded later.
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            path_ = path;
            error_.clear();
            return true;
        }
        const char* text = ::dlerror();
        // The reasons of all failed candidates are joined, so with two folders the text reads
        // "first reason; second reason".
        if (!error_.empty())
            error_ += "; ";
        error_ += text ? text : ("cannot open " + path);
    }
    return false;
}

// The error text is kept; only the handle and path are reset, and a second call does nothing.
void Library::close() {
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

void* Library::symbol(std::string_view name) {
    if (!handle_) {
        error_ = "library not open";
        return nullptr;
    }
    // dlsym needs a terminated string, which a string_view does not promise.
    std::string exportName(name);
    ::dlerror();
    void* address = ::dlsym(handle_, exportName.c_str());
    if (!address) {
        const char* text = ::dlerror();
        error_ = text ? text : ("export " + exportName + " not found in " + path_);
    }
    return address;
}

std::string fileOfCode(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    // Besides the file name this asks for the loader's link map, whose empty name marks the main
    // program.
    if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fname)
        return {};
    // The loader names the program itself as it was started (argv[0]: a path relative to the folder it
    // started in, or a bare name found on PATH); the system names its file wholly.
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0') {
        std::vector<char> buffer(4096);
        // readlink adds no terminator, so the string is built from the returned length.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (length > 0)
            return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    return info.dli_fname;
}

// Cuts the path at its last slash: "/opt/a/x.so" gives "/opt/a", and "/x.so" gives "/" rather than
// an empty string. A name without a slash falls back to the program's folder.
std::string folderOfCode(const void* address) {
    if (const std::string path = fileOfCode(address); !path.empty()) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return programFolder();
}

} // namespace platform
