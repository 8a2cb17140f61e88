/*
 * Formats one line of comment text straight into a caller's buffer, going through the format
 * string once and taking each argument as its conversion is met. formatAll does the walk,
 * putNumber writes the numeric conversions, and both append through a Line, which holds the write
 * position and drops what does not fit. When formatAll meets something it does not write itself,
 * it gives up with false, and FormatComment redoes the whole text with vsnprintf from an untouched
 * copy of the arguments.
 */
#include "CommentFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// last_ is the buffer's final byte, kept free for the terminator that FormatComment stores at
// end(). A size of 0 would put last_ before the buffer, so size must be at least 1.
class Line {
public:
    Line(char* out, std::size_t size) : at_(out), last_(out + size - 1) {}
    // Past the room, characters are dropped, as vsnprintf drops them.
    void put(char c) {
        if (at_ < last_)
            *at_++ = c;
    }
    void put(const char* text, std::size_t length) {
        const std::size_t room = std::min(length, std::size_t(last_ - at_));
        std::copy(text, text + room, at_);
        at_ += room;
    }
    void pad(char c, int count) {
        for (; count > 0; --count)
            put(c);
    }
    char* end() const { return at_; }

private:
    char* at_;
    char* const last_;
};

struct Conversion {
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int longs = 0; // 1 for l, 2 for ll
    bool size = false;
};

// A number with its sign or prefix, padded to the width with zeros after them or with blanks before.
void putNumber(Line& line, const Conversion& conversion, unsigned long long value, bool negative,
               unsigned base, bool upper) {
    // Digits are gathered lowest first and written backwards. A 64-bit value needs at most 20 of
    // them in decimal and 16 in hexadecimal.
    char digits[24];
    int n = 0;
    const char* const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    char prefix[2];
    int prefixLength = 0;
    // As in printf, a zero value gets no 0x prefix even with the # flag.
    if (negative)
        prefix[prefixLength++] = '-';
    else if (conversion.alternate && base == 16 && !(n == 1 && digits[0] == '0')) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    // For %#06x and 0x1f there are 2 digits and 2 prefix characters, so fill is 2 and the text is
    // 0x001f; without the 0 flag two blanks come before 0x1f. A negative fill pads nothing.
    const int fill = conversion.width - n - prefixLength;
    if (!conversion.zero)
        line.pad(' ', fill);
    line.put(prefix, std::size_t(prefixLength));
    if (conversion.zero)
        line.pad('0', fill);
    while (n > 0)
        line.put(digits[--n]);
}

// False where vsnprintf is needed: a conversion, flag or precision not written here.
bool formatAll(Line& line, const char* format, va_list args) {
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            const char* const next = std::strchr(f, '%');
            const std::size_t length = next ? std::size_t(next - f) : std::strlen(f);
            line.put(f, length);
            // Stops on the last plain character, because the loop's own ++f makes the final step.
            f += length - 1;
            continue;
        }
        Conversion conversion;
        for (++f;; ++f) {
            if (*f == '#')
                conversion.alternate = true;
            else if (*f == '0')
                conversion.zero = true;
            else
                break;
        }
        for (; *f >= '0' && *f <= '9'; ++f) {
            conversion.width = conversion.width * 10 + (*f - '0');
            // Checked after each digit, so the width cannot overflow however many digits follow.
            if (conversion.width > 512)
                return false;
        }
        for (; *f == 'l'; ++f)
            ++conversion.longs;
        if (*f == 'z') {
            conversion.size = true;
            ++f;
        }
        if (conversion.longs > 2 || (conversion.size && conversion.longs > 0))
            return false;
        switch (*f) {
        case 'd':
        case 'i': {
            if (conversion.alternate)
                return false;
            long long value = conversion.size         ? static_cast<long long>(va_arg(args, std::ptrdiff_t))
                              : conversion.longs == 2 ? va_arg(args, long long)
                              : conversion.longs == 1 ? va_arg(args, long)
                                                      : va_arg(args, int);
            const bool negative = value < 0;
            // Negating as unsigned also works for the lowest long long, whose magnitude does not
            // fit the signed type.
            const unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                                          : static_cast<unsigned long long>(value);
            putNumber(line, conversion, magnitude, negative, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            if (conversion.alternate && *f == 'u')
                return false;
            const unsigned long long value = conversion.size         ? va_arg(args, std::size_t)
                                             : conversion.longs == 2 ? va_arg(args, unsigned long long)
                                             : conversion.longs == 1 ? va_arg(args, unsigned long)
                                                                     : va_arg(args, unsigned);
            putNumber(line, conversion, value, false, *f == 'u' ? 10 : 16, *f == 'X');
            break;
        }
        case 's':
        case 'c': {
            if (conversion.alternate || conversion.zero || conversion.longs > 0 || conversion.size)
                return false;
            char one = 0;
            const char* text = &one;
            std::size_t length = 1;
            if (*f == 'c') {
                one = static_cast<char>(va_arg(args, int));
            } else {
                text = va_arg(args, const char*);
                if (!text)
                    text = "(null)";
                length = std::strlen(text);
            }
            // The length is capped at 512, the largest width let through, so the cast to int
            // cannot overflow and longer text gets no padding.
            line.pad(' ', conversion.width - int(std::min<std::size_t>(length, 512)));
            line.put(text, length);
            break;
        }
        case '%':
            // Only a bare %% is written here; with a flag, width or length between the signs,
            // f[-1] is not a percent sign.
            if (f[-1] != '%')
                return false;
            line.put('%');
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

std::size_t FormatComment(char* out, std::size_t size, const char* format, va_list args) {
    va_list again;
    // formatAll uses up args even when it gives up halfway, so the copy for vsnprintf has to be
    // taken first.
    va_copy(again, args);
    Line line(out, size);
    std::size_t written = 0;
    if (formatAll(line, format, args)) {
        *line.end() = '\0';
        written = std::size_t(line.end() - out);
    } else {
        // Starts again at out, over whatever formatAll had written. The result is the length the
        // full text would have had, so it is cut to what fits.
        const int n = std::vsnprintf(out, size, format, again);
        written = n < 0 ? 0 : std::min(std::size_t(n), size - 1);
        if (n < 0)
            *out = '\0';
    }
    va_end(again);
    return written;
}
