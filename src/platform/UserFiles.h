#pragma once
// Files named by a user (in a command, a profile, a converter's command line), opened as files and as
// nothing else. Such a name may lead to a folder, a FIFO, a device or a link: a reader must neither wait
// for ever on a FIFO nobody writes nor read a device without end, and a writer that renames a new file
// over the old one must never turn a device or a FIFO into a plain file, nor a link into a copy of what
// it named.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Why a file of this type is no file to read or to replace, in words for the user ("a folder, not a
// file", "a FIFO, not a file", ...); empty for a regular file.
std::string notAFileReason(mode_t mode);

// Opens the file for reading without waiting on it, and only when it is a regular file (a link to one
// counts). -1 otherwise, with the reason: the system's words for a failed open ("No such file or
// directory") or what the name leads to ("a FIFO, not a file").
int openFileForReading(const std::string& path, std::string* reason = nullptr);

// The same into a stream, which then reads the very file that was checked.
bool openFileForReading(std::ifstream& stream, const std::string& path,
                        std::ios::openmode mode = std::ios::in, std::string* reason = nullptr);

// Reads what is left of the open file into the bytes, held to the limit: false, with the size as far as it
// is known, when the file is or grows larger, which is then not read on. A failed read ends the bytes.
bool readFileWithin(int fd, std::uint64_t limit, std::string& bytes, std::uint64_t* size = nullptr);

// Empty when the path can be opened and read as a file, else why not (as above).
std::string fileReadProblem(const std::string& path);

// The file that a writer renaming a new file over the old one replaces: the path itself, or where its
// link (or chain of links) leads, so that the link stays and the file it names gets the text; a link to
// nothing yet leads to the name it holds. Nothing, with the reason, when that is a folder, a FIFO, a
// device or a socket.
std::optional<std::string> replaceableFile(const std::string& path, std::string* reason = nullptr);

// Makes the bytes the whole content of the file found by replaceableFile: written under a temporary
// name beside it, synced, and renamed over it, so that a reader sees the old file or the new one, never
// half of one. Where the folder takes no new name (read-only for the user, or a read-only mount) and the
// file is there, the file is written in place instead, as far as it can be. False with the reason when
// the path is refused or a step fails ("the folder /x takes no new file (Permission denied) and ...").
bool replaceFileContent(const std::string& path, std::string_view content, mode_t mode = 0666,
                        std::string* reason = nullptr);

// Writes a content of `size` bytes into the descriptor from where it stands; false with errno set.
using ContentWriter = std::function<bool(int fd)>;
// The same for a content too large to be put together first (a large profile): the writer gives it.
bool replaceFileContent(const std::string& path, std::uint64_t size, const ContentWriter& write,
                        mode_t mode = 0666, std::string* reason = nullptr);

// Makes the bytes the whole content of the open file where it stands, for where no new file can be put in
// its place. Room for a longer content is taken first, so that a full disk fails the write before any of
// the old content is lost; a reader may still meet the file half written. False with errno set.
bool writeWholeOpenFile(int fd, std::string_view content);

// What a writer does with a name that leads to something other than a regular file.
enum class OtherFiles {
    writeThrough, // a device is written as it is, a FIFO while a program reads it
    refuse,       // only a file (or a new one) is written
};

// Opens a file for writing (flags as for open(2): O_WRONLY with O_CREAT, O_TRUNC or O_APPEND) without
// waiting: a FIFO that no program reads is refused rather than waited on, and a folder or a socket
// always. The descriptor blocks as usual once open. -1 with the reason otherwise.
int openFileForWriting(const std::string& path, int flags, OtherFiles others, mode_t mode = 0666,
                       std::string* reason = nullptr);

// The same into a stream or a stream's buffer (std::ios::trunc or std::ios::app in the mode), which then
// writes where the descriptor was opened.
bool openFileForWriting(std::ofstream& stream, const std::string& path, std::ios::openmode mode,
                        OtherFiles others, std::string* reason = nullptr);
bool openFileForWriting(std::filebuf& buffer, const std::string& path, std::ios::openmode mode,
                        OtherFiles others, std::string* reason = nullptr);

// The same as a C stream, its mode as fopen takes it: "r" reads a file as openFileForReading does, "r+"
// reads and writes a file that is there, "w" empties or makes one and "a" appends, as openFileForWriting
// does ("b" is taken and means nothing here). Null with the reason.
std::FILE* openFileStream(const std::string& path, const char* mode, OtherFiles others = OtherFiles::refuse,
                          std::string* reason = nullptr);

} // namespace platform
