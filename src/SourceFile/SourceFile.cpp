/*
 * Loads a source text whole into one buffer, serves it line by line as zero-terminated strings,
 * and classes its characters as C or C++ syntax. Opening builds a table of line starts, and the
 * current line selects from it the stretch of buffer that the getters return. Line ends are
 * overwritten with zeros only as lines are asked for. The attribute map is made on first request
 * by running the tokenizer over the lines in order, and uses the same offsets as the text. Access
 * by number moves the current line first.
 */
#include "SourceFile/SourceFile.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 48> keywords = {
    "do",      "if",       "asm",      "for",      "int",      "new",      "try",      "auto",
    "case",    "char",     "else",     "enum",     "goto",     "long",     "this",     "void",
    "break",   "catch",    "class",    "const",    "float",    "short",    "throw",    "union",
    "while",   "delete",   "double",   "extern",   "friend",   "inline",   "public",   "return",
    "signed",  "sizeof",   "static",   "struct",   "switch",   "default",  "private",  "typedef",
    "virtual", "continue", "operator", "register", "template", "unsigned", "volatile", "protected"};
// Stored without the '#', which the tokenizer strips before the lookup. The array size must equal
// the number of entries: a spare element would be an empty view, and a lone '#' would then match
// it.
constexpr std::array<std::string_view, 12> directives = {"define",  "elif", "else",   "endif",
                                                         "error",   "if",   "ifdef",  "ifndef",
                                                         "include", "line", "pragma", "undef"};

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordPart(char c) {
    return isLetter(c) || isDigit(c) || c == '_';
}

template <std::size_t N> bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    for (std::string_view entry : list)
        if (entry == word)
            return true;
    return false;
}

bool extraKeyword(const char* const* extra, std::string_view word) {
    for (; extra != nullptr && *extra != nullptr; ++extra)
        if (word == *extra)
            return true;
    return false;
}

// Closes the file on each way out of open; unique_ptr skips the deleter when fopen gave null.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

int tokenizeLine(int state, const char* text, std::uint8_t* attributes, const char* const* extraKeywords) {
    // A comment carried in from the line before is a block comment; a line comment ends with its line.
    bool block = state == SourceComment;
    std::size_t i = 0;
    while (text[i] != 0) {
        const char c = text[i];
        // Readable even at the last character, since text[i] is not zero and the terminator
        // follows at the latest.
        const char next = text[i + 1];
        if (state == SourceComment) {
            attributes[i] = SourceComment;
            if (block && c == '*' && next == '/') {
                attributes[++i] = SourceComment;
                state = SourcePlain;
                block = false;
            }
            ++i;
            continue;
        }
        if (state == SourceString || state == SourceChar) {
            attributes[i] = static_cast<std::uint8_t>(state);
            // The character after a backslash is taken along unexamined, so \" does not end a
            // string. The zero test keeps a backslash at the line's end from stepping over the
            // terminator.
            if (c == '\\' && next != 0) {
                attributes[++i] = static_cast<std::uint8_t>(state);
            } else if ((state == SourceString && c == '"') || (state == SourceChar && c == '\'')) {
                state = SourcePlain;
            }
            ++i;
            continue;
        }
        // Letters continue a number, so 0x1F and 10L are one run. A point does not: 1.5 becomes
        // number, plain, number.
        if (state == SourceNumber && isWordPart(c)) {
            attributes[i++] = SourceNumber;
            continue;
        }
        state = SourcePlain;
        if (isDigit(c)) {
            attributes[i++] = SourceNumber;
            state = SourceNumber;
        } else if (c == '#' || c == '_' || isLetter(c)) {
            std::size_t end = i + 1;
            while (isWordPart(text[end]))
                ++end;
            const std::string_view word(text + i, end - i);
            bool keyword = false;
            // Only words starting with a lower-case letter are looked up, so an extra keyword
            // beginning with a capital or an underscore never matches.
            if (c >= 'a' && c <= 'z')
                keyword = listed(keywords, word) || extraKeyword(extraKeywords, word);
            else if (c == '#')
                keyword = listed(directives, word.substr(1));
            std::memset(attributes + i, keyword ? SourceKeyword : SourcePlain, end - i);
            i = end;
        } else if (c == '/' && (next == '/' || next == '*')) {
            attributes[i] = attributes[i + 1] = SourceComment;
            state = SourceComment;
            block = next == '*';
            i += 2;
        } else if (c == '"' || c == '\'') {
            state = c == '"' ? SourceString : SourceChar;
            attributes[i++] = static_cast<std::uint8_t>(state);
        } else {
            // The loop condition rules out a zero here, which strchr would find as the list's own
            // terminator.
            attributes[i++] = std::strchr("!%&()*+-/:<=>?[]^|~", c) != nullptr ? SourceOperator : SourcePlain;
        }
    }
    // Only an open block comment reaches the next line; an unfinished string or character literal
    // is dropped at the line's end.
    return state == SourceComment && block ? SourceComment : SourcePlain;
}

int SourceFile::open(const std::string& path) {
    if (open_)
        return -1;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return -2;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return -2;
    // Offsets are 32 bits wide.
    if (static_cast<unsigned long>(size) >= std::numeric_limits<std::uint32_t>::max())
        return -3;
    try {
        // The extra zero byte terminates a last line that has no line end.
        std::vector<char> text(static_cast<std::size_t>(size) + 1, 0);
        // A file that grows or shrinks while it is read has no consistent line table: refused.
        if (std::fread(text.data(), 1, static_cast<std::size_t>(size), file.get()) !=
                static_cast<std::size_t>(size) ||
            std::fgetc(file.get()) != EOF)
            return -2;
        std::vector<std::uint32_t> offsets{0};
        for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i)
            if (text[i] == '\n')
                offsets.push_back(static_cast<std::uint32_t>(i + 1));
        // Closes the table so that line n spans offsets n to n+1. "a\nbc" gives 0, 2, 4, thus two
        // lines; "a\n" gives 0, 2, thus one; an empty file keeps the single 0 and has none.
        if (offsets.back() != static_cast<std::uint32_t>(size))
            offsets.push_back(static_cast<std::uint32_t>(size));
        // The copy that may run out of memory comes before the moves, so a failure leaves the
        // members untouched.
        std::string kept = path;
        text_ = std::move(text);
        offsets_ = std::move(offsets);
        path_ = std::move(kept);
    } catch (const std::bad_alloc&) {
        return -3;
    }
    lineCount_ = static_cast<int>(offsets_.size() - 1);
    currentLine_ = 0;
    open_ = true;
    return 0;
}

int SourceFile::close() {
    if (!open_)
        return -1;
    text_ = {};
    offsets_ = {};
    // Must be emptied, because getLineAttributes takes a non-empty map as already built and would
    // serve the previous file's classes.
    attributes_ = {};
    path_.clear();
    currentLine_ = 0;
    lineCount_ = 0;
    open_ = false;
    return 0;
}

int SourceFile::gotoLine(int line) {
    if (!open_ || lineCount_ == 0) {
        currentLine_ = 0;
        return -1;
    }
    if (line < 0) {
        currentLine_ = 0;
        return 1;
    }
    if (line >= lineCount_) {
        currentLine_ = lineCount_ - 1;
        return 1;
    }
    currentLine_ = line;
    return 0;
}

const char* SourceFile::getLineText() {
    if (!open_)
        return nullptr;
    if (lineCount_ == 0) {
        text_[0] = 0;
        return text_.data();
    }
    const std::uint32_t start = offsets_[static_cast<std::size_t>(currentLine_)];
    const std::uint32_t end = offsets_[static_cast<std::size_t>(currentLine_) + 1];
    std::uint32_t at = start;
    // Stopping at zero makes repeated calls harmless: a line cut earlier ends at the same place.
    while (at < end && text_[at] != '\r' && text_[at] != '\n' && text_[at] != 0)
        ++at;
    text_[at] = 0;
    return text_.data() + start;
}

const std::uint8_t* SourceFile::getLineAttributes() {
    if (!open_)
        return nullptr;
    // The text holds at least its terminator, so a built map is never empty, even for an empty
    // file.
    if (attributes_.empty()) {
        attributes_.assign(text_.size(), 0);
        // getLineText works on the current line, so the pass moves it through the file and puts it
        // back afterwards.
        const int current = currentLine_;
        int state = 0;
        for (int line = 0; line < lineCount_; ++line) {
            currentLine_ = line;
            const char* text = getLineText();
            state = tokenizeLine(state, text, attributes_.data() + offsets_[static_cast<std::size_t>(line)],
                                 nullptr);
        }
        currentLine_ = current;
    }
    return attributes_.data() + (lineCount_ == 0 ? 0 : offsets_[static_cast<std::size_t>(currentLine_)]);
}

const char* SourceFile::lineText(int line) {
    // A clamped move returns 1 and yields null, not the text of the nearest line.
    return gotoLine(line) == 0 ? getLineText() : nullptr;
}

const std::uint8_t* SourceFile::lineAttributes(int line) {
    return gotoLine(line) == 0 ? getLineAttributes() : nullptr;
}
