#pragma once
// The errors that end a conversion and reach the console frame's reporters: each kind prints its own
// text there and the process ends with exit code 1.

#include <cstdint>

struct ConverterError {
    virtual ~ConverterError() = default;
};

// Cause codes of a file error, as the reporter names them.
enum FileErrorCause : int {
    FileErrorNone = 0,
    FileErrorGeneric = 1,
    FileErrorNotFound = 2,
    FileErrorBadPath = 3,
    FileErrorTooManyOpen = 4,
    FileErrorAccessDenied = 5,
    FileErrorInvalidFile = 6,
    FileErrorRemoveCurrentDir = 7,
    FileErrorDirectoryFull = 8,
    FileErrorBadSeek = 9,
    FileErrorHardIO = 10,
    FileErrorSharingViolation = 11,
    FileErrorLockViolation = 12,
    FileErrorDiskFull = 13,
    FileErrorEndOfFile = 14
};

struct FileError : ConverterError {
    FileError(int c, std::int32_t os) : cause(c), osError(os) {}
    int cause;
    std::int32_t osError;
};

struct ArchiveError : ConverterError {
    explicit ArchiveError(int c) : cause(c) {}
    int cause;
};

// The cause that a failed open of a file reports for a system error number.
int fileErrorCause(int systemError);
