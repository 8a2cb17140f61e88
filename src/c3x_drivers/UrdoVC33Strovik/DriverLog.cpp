#include "DriverLog.h"

bool DriverLog::open(const std::string& path) {
    stream_.close();
    stream_.clear();
    stream_.open(path, std::ios::binary | std::ios::trunc);
    return stream_.is_open();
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
