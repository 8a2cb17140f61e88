#include "core/TxtScanFile.h"

#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string& searchPath() {
    static std::string folders;
    return folders;
}

// Names come from users and files written on Windows: a backslash separates folders.
std::string hostPath(std::string_view name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

class FileHandle {
public:
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }

private:
    int fd;
};

// Only regular files count: a folder or a pipe of the same name is not the file asked for.
int openRegular(const std::string& given) {
    if (given.empty() || given.size() >= PATH_MAX)
        return -1;
    // Names in definition files were written for a file system that ignores case.
    std::string path = platform::findExisting(given).value_or(given);
    return platform::openFileForReading(path);
}

int openInSearchPath(const std::string& name) {
    int fd = openRegular(hostPath(name));
    if (fd >= 0)
        return fd;
    std::string_view folders = searchPath();
    while (!folders.empty()) {
        size_t cut = folders.find(';');
        std::string_view folder = folders.substr(0, cut);
        folders = cut == std::string_view::npos ? std::string_view() : folders.substr(cut + 1);
        if (folder.empty())
            continue;
        std::string path(folder);
        if (path.back() != '\\' && path.back() != '/')
            path += '/';
        path += name;
        fd = openRegular(hostPath(path));
        if (fd >= 0)
            return fd;
    }
    return -1;
}

} // namespace

void txtSetSearchPath(const char* folders) {
    searchPath() = folders ? folders : "";
}

const char* txtGetSearchPath() {
    return searchPath().c_str();
}

int32_t txtReadFile(const char* name, std::unique_ptr<char[]>& text, int32_t* length) {
    if (!name || !*name)
        return TxtReadNoName;
    FileHandle file(openInSearchPath(name));
    if (file.get() < 0)
        return TxtReadCannotOpen;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return TxtReadShort;
    // The scanner addresses its text with a signed 32-bit length.
    if (info.st_size < 0 || info.st_size >= INT32_MAX)
        return TxtReadNoMemory;
    const size_t size = static_cast<size_t>(info.st_size);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (!buffer)
        return TxtReadNoMemory;
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(file.get(), buffer.get() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return TxtReadShort;
        done += static_cast<size_t>(got);
    }
    buffer[size] = '\0';
    text = std::move(buffer);
    if (length)
        *length = static_cast<int32_t>(size);
    return TxtReadOk;
}

int32_t TxtScanFile::open(const char* name) {
    close();
    int32_t length = 0;
    int32_t result = txtReadFile(name, fileText, &length);
    if (result == TxtReadOk)
        Init(fileText.get(), length);
    return result;
}

void TxtScanFile::close() {
    // The scanner must not keep pointing into the freed text.
    fileText.reset();
    Init(nullptr, 0);
}
