/*
 * Splits a list text into file names and load offsets, checking names against the file system as
 * it scans. parse runs nextFile over the whole text first, so errors surface up front, then
 * rewinds. The caller walks the same text with nextFile and reads the offset after each call,
 * because the next call clears it.
 */
#include "InputFileList.h"

#include <cctype>
#include <sys/stat.h>

namespace {

// Whatever stat can reach counts, a directory included. The empty name is refused, so a leading
// '+' or '(' becomes part of a name.
bool exists(const std::string& name) {
    struct stat info;
    return !name.empty() && ::stat(name.c_str(), &info) == 0;
}

} // namespace

const char* InputFileList::parse(const char* text) {
    text_ = text ? text : "";
    position_ = 0;
    offset_ = 0;
    current_.clear();
    while (nextFile()) {
    }
    // The end of the list leaves current_ empty while a failure leaves its message there, which
    // tells the two null results apart.
    if (!current_.empty())
        return current_.c_str();
    // The pass ended with position_ at -1, from where nextFile only answers "No more files".
    position_ = 0;
    offset_ = 0;
    return nullptr;
}

const char* InputFileList::nextFile() {
    current_.clear();
    offset_ = 0;
    if (position_ < 0) {
        current_ = "No more files";
        return nullptr;
    }
    size_t p = static_cast<size_t>(position_);
    if (p >= text_.size()) {
        position_ = -1;
        return nullptr;
    }
    bool afterOffset = false;
    auto fail = [this](const char* text) -> const char* {
        current_ += text;
        position_ = -1;
        return nullptr;
    };
    for (;;) {
        if (p >= text_.size()) {
            if (exists(current_)) {
                position_ = static_cast<int>(p);
                return current_.c_str();
            }
            return fail(" - no such file");
        }
        char c = text_[p];
        if (c == '+' && exists(current_)) {
            ++p;
            if (p >= text_.size()) {
                current_ = "No file after + on the end";
                position_ = -1;
                return nullptr;
            }
            position_ = static_cast<int>(p);
            return current_.c_str();
        }
        if (afterOffset)
            return fail(" only + is allowed after offset");
        if (c == '(' && exists(current_)) {
            if (p + 2 >= text_.size() || text_[p + 1] != '0' || (text_[p + 2] != 'x' && text_[p + 2] != 'X'))
                return fail(" - offset must start from 0x");
            for (p += 3;; ++p) {
                if (p >= text_.size())
                    return fail(" - Invalid offset");
                char d = text_[p];
                if (d == ')')
                    break;
                if (d == '_')
                    continue;
                if (!std::isxdigit(static_cast<unsigned char>(d)))
                    return fail(" - Invalid offset");
                // Each hex digit shifts in four bits and '_' is skipped: "(0x1_F)" gives 1, then 1
                // << 4 | 15 = 31.
                offset_ = offset_ << 4 | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(d))
                                                                   ? d - '0'
                                                                   : (std::tolower(d) - 'a' + 10));
            }
            ++p;
            afterOffset = true;
            continue;
        }
        current_ += c;
        ++p;
    }
}
