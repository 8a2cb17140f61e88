#include "modules/frame/FormatString.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats into a buffer of `size` bytes; what does not fit is cut rather than written past the end.
void formatInto(std::string& text, std::size_t size, std::size_t limit, const char* format, va_list args) {
    std::string buffer(size, '\0');
    int written = std::vsnprintf(buffer.data(), size, format ? format : "", args);
    if (written < 0)
        written = 0;
    std::size_t length = static_cast<std::size_t>(written);
    if (length >= limit)
        length = limit - 1;
    buffer.resize(length);
    text = std::move(buffer);
}

} // namespace

void formatString(std::string& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatInto(text, FORMAT_STRING_LIMIT, FORMAT_STRING_LIMIT, format, args);
    va_end(args);
}

void formatText(std::string& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatInto(text, FORMAT_TEXT_BUFFER, FORMAT_TEXT_LIMIT, format, args);
    va_end(args);
}
