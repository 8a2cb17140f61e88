/*
 * Opens coverage files as self-closing streams and replaces their content whole, leaving path
 * handling to the platform layer.
 */
#include "KivTrace/coverage/CvrFiles.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/UserFiles.h"

CvrFile openCoverageFile(const std::string& path, std::string& reason) {
    const int fd = platform::openFileForReading(path, &reason);
    if (fd < 0)
        return nullptr;
    CvrFile file(::fdopen(fd, "r"));
    if (!file) {
        // The reason is taken before close, which may change errno.
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

bool writeCoverageFile(const std::string& path, const std::string& text, std::string& reason) {
    return platform::replaceFileContent(path, text, 0666, &reason);
}
