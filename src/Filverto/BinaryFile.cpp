/*
 * Wraps one C stream and turns the system's error numbers into the converter's cause codes. A
 * failed open is returned to the caller, while a short write is thrown as a FileError. With no
 * stream open, reads, sizes and positions give zero, seeks fail and writes do nothing.
 */
#include "Filverto/BinaryFile.h"

#include "Filverto/ConverterErrors.h"
#include "KivFiles/FilePaths.h"
#include "platform/UserFiles.h"

#include <cerrno>
#include <sys/stat.h>

// Several system errors share one cause, and an unlisted number, zero included, becomes the
// generic one.
int fileErrorCause(int systemError) {
    switch (systemError) {
    case ENOENT:
        return FileErrorNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return FileErrorBadPath;
    case EMFILE:
    case ENFILE:
        return FileErrorTooManyOpen;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return FileErrorAccessDenied;
    case ENOSPC:
        return FileErrorDiskFull;
    case EIO:
        return FileErrorHardIO;
    default:
        return FileErrorGeneric;
    }
}

bool BinaryFile::open(const std::string& name, Mode mode, int* cause, int* systemError) {
    // The earlier stream is closed first, so it is gone even when the new open fails. Clearing
    // errno keeps an old error from being reported as this one's.
    close();
    errno = 0;
    const std::string host = hostFileName(name);
    // Only a file: a folder is no input, a FIFO would hold the converter until something wrote to it.
    file_ = platform::openFileStream(host, mode == Read ? "rb" : "wb");
    const int error = errno;
    if (!file_) {
        if (cause)
            *cause = fileErrorCause(error);
        if (systemError)
            *systemError = error;
        return false;
    }
    return true;
}

std::size_t BinaryFile::read(void* buffer, std::size_t count) {
    if (count == 0 || !file_)
        return 0;
    return std::fread(buffer, 1, count, file_);
}

void BinaryFile::write(const void* buffer, std::size_t count) {
    if (count == 0 || !file_)
        return;
    if (std::fwrite(buffer, 1, count, file_) != count)
        throw FileError(FileErrorDiskFull, errno);
}

bool BinaryFile::seek(std::int64_t offset, int origin) {
    return file_ && fseeko(file_, off_t(offset), origin) == 0;
}

std::uint64_t BinaryFile::length() {
    if (!file_)
        return 0;
    // The size is found by seeking to the end, so the position is saved and restored for the next
    // read or write.
    off_t here = ftello(file_);
    fseeko(file_, 0, SEEK_END);
    off_t size = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    return size < 0 ? 0 : std::uint64_t(size);
}

std::uint64_t BinaryFile::position() {
    if (!file_)
        return 0;
    off_t here = ftello(file_);
    return here < 0 ? 0 : std::uint64_t(here);
}

void BinaryFile::close() {
    if (file_)
        std::fclose(file_);
    // Clearing the pointer makes a second close harmless, as when the destructor follows an
    // explicit one.
    file_ = nullptr;
}
