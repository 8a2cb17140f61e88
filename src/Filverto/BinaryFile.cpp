#include "Filverto/BinaryFile.h"

#include "Filverto/ConverterErrors.h"
#include "Filverto/FilePaths.h"

#include <cerrno>
#include <sys/stat.h>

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
    close();
    errno = 0;
    const std::string host = hostFileName(name);
    file_ = std::fopen(host.c_str(), mode == Read ? "rb" : "wb");
    int error = errno;
    if (file_ && mode == Read) {
        // A folder opens for reading on this host but is no input file.
        struct stat info {};
        if (fstat(fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
            error = EISDIR;
            close();
        }
    }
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
    file_ = nullptr;
}

std::size_t BinaryFile::readWord(std::uint16_t* destination) {
    std::uint8_t raw[2] = {std::uint8_t(*destination), std::uint8_t(*destination >> 8)};
    std::size_t n = read(raw, 2);
    *destination = std::uint16_t(raw[0] | (raw[1] << 8));
    return n;
}

std::size_t BinaryFile::readDword(std::uint32_t* destination) {
    std::uint8_t raw[4];
    for (int i = 0; i < 4; ++i)
        raw[i] = std::uint8_t(*destination >> (8 * i));
    std::size_t n = read(raw, 4);
    *destination = std::uint32_t(raw[0]) | (std::uint32_t(raw[1]) << 8) | (std::uint32_t(raw[2]) << 16) |
                   (std::uint32_t(raw[3]) << 24);
    return n;
}

void BinaryFile::writeByte(std::uint32_t value) {
    std::uint8_t raw = std::uint8_t(value);
    write(&raw, 1);
}

void BinaryFile::writeWord(std::uint32_t value) {
    std::uint8_t raw[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    write(raw, 2);
}

void BinaryFile::writeDword(std::uint32_t value) {
    std::uint8_t raw[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                           std::uint8_t(value >> 24)};
    write(raw, 4);
}
