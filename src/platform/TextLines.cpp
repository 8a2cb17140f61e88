#include "platform/TextLines.h"

#include <sys/stat.h>

namespace platform {

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readBoundedLine(std::istream& in, std::size_t limit, std::string& text, std::size_t& length) {
    text.clear();
    length = 0;
    std::streambuf* buffer = in.rdbuf();
    if (!buffer || !in.good())
        return false;
    using Traits = std::streambuf::traits_type;
    bool any = false;
    // A CR is held back until the next character shows whether it ends the line.
    bool carriageReturn = false;
    const auto keep = [&](char c) {
        if (text.size() < limit)
            text.push_back(c);
        ++length;
    };
    for (Traits::int_type c = buffer->sbumpc();; c = buffer->sbumpc()) {
        if (Traits::eq_int_type(c, Traits::eof())) {
            // A CR before the end of the input ends the last line as well.
            in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return any;
        }
        any = true;
        const char ch = Traits::to_char_type(c);
        if (ch == '\n')
            return true;
        if (carriageReturn)
            keep('\r');
        carriageReturn = ch == '\r';
        if (!carriageReturn)
            keep(ch);
    }
}

} // namespace platform
