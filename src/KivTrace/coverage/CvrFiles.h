#pragma once
// The files coverage reads and writes (coverage reports, the firmware log and what is made of it), as
// every file a user names is read and written: only a file is read, so that a folder, FIFO or device
// given as a file name is refused with what it is instead of waited on or read without end, and a file
// is written whole where its link leads, never in place of a folder, a FIFO or a device.

#include <cstdio>
#include <memory>
#include <string>

struct CvrFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CvrFile = std::unique_ptr<std::FILE, CvrFileCloser>;

// Opens the file for reading; null with the reason ("a folder, not a file", "a FIFO, not a file", or
// the system's words).
CvrFile openCoverageFile(const std::string& path, std::string& reason);

// Makes the text the file's whole content; false with the reason.
bool writeCoverageFile(const std::string& path, const std::string& text, std::string& reason);
