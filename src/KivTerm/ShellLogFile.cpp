/*
 * An output stream that gathers text in its own buffer and writes it to a file descriptor when the
 * buffer fills, on a flush and on close. The first error is kept and stops further writing until
 * the next open, while the stream goes on accepting text. takeFailure hands that error out once.
 */
#include "KivTerm/ShellLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/UserFiles.h"

ShellLogFile::ShellLogFile() : std::ostream(&buffer_) {}

ShellLogFile::~ShellLogFile() {
    close();
}

bool ShellLogFile::open(const std::string& path, bool append, std::string& reason) {
    close();
    buffer_.fd = platform::openFileForWriting(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC),
                                              platform::OtherFiles::writeThrough, 0666, &reason);
    buffer_.error = 0;
    told_ = false;
    clear();
    return buffer_.fd >= 0;
}

void ShellLogFile::close() {
    if (buffer_.fd < 0)
        return;
    // Must come before the descriptor is closed, or the buffered tail would be lost.
    buffer_.writeOut();
    if (::close(buffer_.fd) != 0 && buffer_.error == 0)
        buffer_.error = errno;
    buffer_.fd = -1;
}

std::string ShellLogFile::takeFailure() {
    if (buffer_.error == 0 || told_)
        return {};
    told_ = true;
    return std::strerror(buffer_.error);
}

bool ShellLogFile::Buffer::writeOut() {
    // The range is noted before setp empties the buffer; the bytes themselves stay in place for
    // the loop.
    const char* at = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    setp(bytes.data(), bytes.data() + bytes.size());
    if (fd < 0 || error != 0)
        return error == 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        // A write may take only part: 60 of 100 bytes leaves 40 for the next round.
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

ShellLogFile::Buffer::int_type ShellLogFile::Buffer::overflow(int_type c) {
    // Even after an error this empties the buffer, so there is room for c.
    writeOut();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    // A failed write is told through takeFailure: the terminal that shares the tee goes on regardless.
    return traits_type::not_eof(c);
}

int ShellLogFile::Buffer::sync() {
    writeOut();
    return 0;
}
