/*
 * Turns the text of a memory map into a list of RAM and flash regions. parseMemoryMap() picks the
 * entry form by its keyword and hands one shared Reader to readRam() or readFlash(), which
 * continue where the last step stopped. The Reader moves only past what it has accepted, so the
 * text before its position is what an error message quotes. The first syntax error ends the parse.
 */
#include "tools/Quorra/MemoryMapSyntax.h"

#include <cctype>
#include <strings.h>

namespace {

constexpr const char* ramHint = " Correct syntax: ram=<size>@<addr>.";
constexpr const char* dashRamHint = " Correct syntax: -ram <size>@<addr>.";
constexpr const char* flashHint = " Correct syntax: flash=<type>[@<addr>][,<param>...[,<param>]].";
constexpr const char* dashFlashHint = " Correct syntax: -flash <type>[@<addr>][,<param>...[,<param>]].";

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A digit too large for the radix gives -1, as 'a' does in decimal, while in hexadecimal it is 10.
int digitValue(char c, unsigned radix) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

// Holds only a view, so the text must outlive it. As used here, at_ moves forward and does not
// pass the end, which keeps the length subtraction in takeKeyword() from wrapping.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }
    // The end reads as '\0', which matches none of the characters the parser looks for, so its
    // callers need no end test of their own.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    std::size_t position() const { return at_; }
    void skipBlanks() {
        while (!atEnd() && isBlank(text_[at_]))
            ++at_;
    }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++at_;
        return true;
    }
    // The length is compared first because a view need not end in a zero byte. No word boundary is
    // asked for: "ramx=" takes "ram" and then fails at the missing '='.
    bool takeKeyword(std::string_view keyword) {
        if (text_.size() - at_ < keyword.size() ||
            ::strncasecmp(text_.data() + at_, keyword.data(), keyword.size()) != 0)
            return false;
        at_ += keyword.size();
        return true;
    }
    // A number with its "_" separators and scale suffix; false, with nothing taken, when there is none
    // or its value does not fit in 32 bits (a wrapped value would put a region somewhere else).
    bool takeNumber(std::uint32_t& value) {
        std::size_t at = at_;
        unsigned radix = 10;
        // Without a hexadecimal digit after it the prefix is not taken: "0xg" reads as 0 and
        // leaves "xg" behind.
        if (text_.size() - at >= 3 && text_[at] == '0' && (text_[at + 1] == 'x' || text_[at + 1] == 'X') &&
            digitValue(text_[at + 2], 16) >= 0) {
            radix = 16;
            at += 2;
        }
        if (at >= text_.size() || digitValue(text_[at], radix) < 0)
            return false;
        std::uint64_t number = 0;
        while (at < text_.size()) {
            const char c = text_[at];
            // A separator counts only when a digit follows: "1_000" is 1000, while "1_" gives 1
            // and leaves the "_" unread.
            if (c == '_' && at + 1 < text_.size() && digitValue(text_[at + 1], radix) >= 0) {
                ++at;
                continue;
            }
            const int digit = digitValue(c, radix);
            if (digit < 0)
                break;
            number = number * radix + static_cast<unsigned>(digit);
            // Checking at each digit keeps the 64-bit product from wrapping, however long the
            // number.
            if (number > 0xFFFFFFFFull)
                return false;
            ++at;
        }
        if (at < text_.size()) {
            std::uint64_t scale = 1;
            switch (text_[at]) {
            case 'K':
            case 'k':
                scale = 1024;
                break;
            case 'M':
            case 'm':
                scale = 1048576;
                break;
            case 'G':
            case 'g':
                scale = 1073741824;
                break;
            default:
                break;
            }
            if (scale != 1) {
                // 64K gives 65536; 4G gives 4294967296, one more than fits, and is refused. A
                // 32-bit number times the largest scale still fits in 64 bits.
                number *= scale;
                ++at;
                if (number > 0xFFFFFFFFull)
                    return false;
            }
        }
        value = static_cast<std::uint32_t>(number);
        at_ = at;
        return true;
    }
    bool takeName(std::string& name) {
        const char first = peek();
        if (!(std::isalpha(static_cast<unsigned char>(first)) || first == '_'))
            return false;
        const std::size_t start = at_;
        while (!atEnd() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        name.assign(text_.substr(start, at_ - start));
        return true;
    }
    // From a "," up to the next white space or the end.
    std::string takeParameters() {
        // The opening comma stays in the result, and since white space ends it, a parameter list
        // cannot hold blanks.
        const std::size_t start = at_;
        while (!atEnd() && !isBlank(text_[at_]))
            ++at_;
        return std::string(text_.substr(start, at_ - start));
    }
    // The message: its prefix, the text so far, the closing quote and full stop, and the hint.
    std::string message(const char* prefix, const char* hint = "") const {
        return std::string(prefix) + std::string(text_.substr(0, at_)) + "\"." + hint;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// "<size>@<addr>" of a RAM entry.
bool readRam(Reader& in, MemRegion& region, const char* hint, std::string& error) {
    in.skipBlanks();
    if (!in.takeNumber(region.size)) {
        error = in.message("RAM size (a number) expected after \"", hint);
        return false;
    }
    in.skipBlanks();
    if (!in.take('@')) {
        error = in.message("Expected '@' after \"", hint);
        return false;
    }
    in.skipBlanks();
    if (!in.takeNumber(region.address)) {
        error = in.message("RAM address (a number) expected after \"", hint);
        return false;
    }
    region.hasAddress = true;
    return true;
}

// "<type>[@<addr>][,<param>...]" of a flash entry.
bool readFlash(Reader& in, MemRegion& region, const char* hint, std::string& error) {
    in.skipBlanks();
    if (!in.takeName(region.type)) {
        error = in.message("Flash type name expected after \"", hint);
        return false;
    }
    in.skipBlanks();
    if (in.take('@')) {
        in.skipBlanks();
        if (!in.takeNumber(region.address)) {
            error = in.message("Flash address (a number) expected after \"", hint);
            return false;
        }
        region.hasAddress = true;
        in.skipBlanks();
    }
    if (in.peek() == ',')
        region.parameters = in.takeParameters();
    return true;
}

} // namespace

// An empty or blank text gives no regions and no error. After an error, the regions read before it
// are still in the result, so callers must look at the error first.
MemoryMapParse parseMemoryMap(std::string_view text) {
    MemoryMapParse result;
    Reader in(text);
    in.skipBlanks();
    while (!in.atEnd()) {
        MemRegion region;
        bool read = false;
        if (in.takeKeyword("ram")) {
            in.skipBlanks();
            if (!in.take('=')) {
                result.error = in.message("Expected '=' after \"");
                return result;
            }
            read = readRam(in, region, ramHint, result.error);
        } else if (in.takeKeyword("-ram")) {
            // The dash forms take a blank where the others take '='. "-ram" at the very end of the
            // text fails here too, since the end does not count as a blank.
            if (!isBlank(in.peek())) {
                result.error = in.message("Expected space separator after \"");
                return result;
            }
            read = readRam(in, region, dashRamHint, result.error);
        } else if (in.takeKeyword("flash")) {
            in.skipBlanks();
            if (!in.take('=')) {
                result.error = in.message("Expected '=' after \"");
                return result;
            }
            region.kind = MemRegion::Flash;
            read = readFlash(in, region, flashHint, result.error);
        } else if (in.takeKeyword("-flash")) {
            if (!isBlank(in.peek())) {
                result.error = in.message("Expected space separator after \"");
                return result;
            }
            region.kind = MemRegion::Flash;
            read = readFlash(in, region, dashFlashHint, result.error);
        } else {
            result.error = in.message("Illegal memory type after \"");
            return result;
        }
        if (!read)
            return result;
        region.flash = region.kind == MemRegion::Flash;
        // Entries past the limit are still parsed, so a syntax error after them is reported too,
        // but they add a message to dropped instead of a region.
        if (static_cast<int>(result.regions.size()) < MemoryMapParse::maxRegions)
            result.regions.push_back(std::move(region));
        else
            result.dropped.push_back("Flash config error : too many regions defined (max=" +
                                     std::to_string(MemoryMapParse::maxRegions) + ").");
        in.skipBlanks();
    }
    return result;
}
