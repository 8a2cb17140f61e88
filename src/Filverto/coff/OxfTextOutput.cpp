#include "Filverto/coff/OxfTextOutput.h"

#include "KivFiles/FilePaths.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

OxfTextOutput::~OxfTextOutput() {
    abandon();
}

bool OxfTextOutput::create(const std::string& outputName) {
    abandon();
    // The text goes where a link of the name leads; a folder, a FIFO or a device is never replaced.
    const std::optional<std::string> target = platform::replaceableFile(hostOutputName(outputName));
    if (!target)
        return false;
    outputName_ = *target;
    std::string pattern = platform::sidePath(outputName_, ".XXXXXX");
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
        return false;
    // The file gets the rights an ordinary created file would have, not the private ones of mkstemp.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    file_ = ::fdopen(descriptor, "wb");
    if (!file_) {
        ::close(descriptor);
        ::unlink(pattern.c_str());
        return false;
    }
    temporaryName_ = pattern;
    buffer_.clear();
    failed_ = false;
    return true;
}

void OxfTextOutput::line(std::string_view text) {
    buffer_.append(text);
    buffer_.append("\r\n");
    flushIfFull();
}

void OxfTextOutput::append(std::string_view text) {
    buffer_.append(text);
    flushIfFull();
}

void OxfTextOutput::flushIfFull() {
    if (buffer_.size() < FlushSize)
        return;
    if (discard_ || !file_) {
        buffer_.clear();
        return;
    }
    // Whole 256 KB pieces go out; the rest stays at the start of the buffer.
    std::size_t whole = buffer_.size() - buffer_.size() % FlushSize;
    if (!writeOut(whole))
        failed_ = true;
}

bool OxfTextOutput::writeOut(std::size_t count) {
    const bool written = std::fwrite(buffer_.data(), 1, count, file_) == count;
    buffer_.erase(0, count);
    return written;
}

bool OxfTextOutput::commit() {
    if (!file_)
        return discard_;
    bool ok = !failed_ && writeOut(buffer_.size());
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok && std::rename(temporaryName_.c_str(), outputName_.c_str()) == 0) {
        temporaryName_.clear();
        return true;
    }
    abandon();
    return false;
}

void OxfTextOutput::abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporaryName_.empty()) {
        std::remove(temporaryName_.c_str());
        temporaryName_.clear();
    }
    buffer_.clear();
}
