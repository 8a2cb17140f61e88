#include "DriverLog.h"
#include "platform/UserFiles.h"

bool DriverLog::open(const std::string& path) {
    stream_.close();
    stream_.clear();
    // A log goes through to a device or to a FIFO that a program reads, and never waits for one.
    return platform::openFileForWriting(stream_, path, std::ios::binary | std::ios::trunc,
                                        platform::OtherFiles::writeThrough);
}

int DriverLog::LogText(const char* text) {
    if (isOpen() && text) {
        stream_ << text;
        stream_.flush();
    }
    return 0;
}

void DriverLog::logFun(void* context, int, const char* text) {
    if (context)
        static_cast<DriverLog*>(context)->LogText(text);
}
