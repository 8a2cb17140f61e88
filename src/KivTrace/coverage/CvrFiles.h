#pragma once
// The files coverage reads and writes (coverage reports, the firmware log and what is made of it): a
// path is used only when it names a regular file, or a link to one, so that a folder, FIFO or device
// given as a file name is refused with what it is instead of waited on, truncated or read without end.

#include <cstdio>
#include <memory>
#include <string>

struct CvrFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CvrFile = std::unique_ptr<std::FILE, CvrFileCloser>;

// Opens the file for reading, or for writing from its start (made when it is not there); null with the
// reason ("it is a folder", "it is a FIFO", "it is a device", or the system's text).
CvrFile openCoverageFile(const std::string& path, bool write, std::string& reason);
