/*
 * Walks a '+'-joined list one name per call, asking at each '(' or '+' whether the text gathered
 * so far exists. The check in parse is the same walk run to its end and then rewound, so a
 * caller's nextFile loop starts at the first name. Name and message share one string, so each call
 * overwrites the last result.
 */
#include "KivFiles/InputFileList.h"

#include "KivFiles/FilePaths.h"
#include "core/HexDigit.h"

const char* InputFileList::parse(const std::string& text) {
    text_ = text;
    position_ = 0;
    const char* error = nullptr;
    std::string message;
    while (nextFile()) {
    }
    if (getMessage() && current_ != "No more files") {
        message = current_;
    }
    position_ = 0;
    offset_ = 0;
    current_ = message;
    if (!message.empty())
        error = current_.c_str();
    return error;
}

const char* InputFileList::fail(const char* appended) {
    current_ += appended;
    // A negative position ends the walk: later calls return null with "No more files" until parse
    // runs again.
    position_ = -1;
    return nullptr;
}

const char* InputFileList::nextFile() {
    current_.clear();
    offset_ = 0;
    if (position_ < 0) {
        current_ = "No more files";
        return nullptr;
    }
    const int size = int(text_.size());
    if (position_ >= size) {
        position_ = -1;
        return nullptr;
    }
    bool afterOffset = false;
    for (;;) {
        if (position_ >= size) {
            if (afterOffset || fileOrFolderExists(current_))
                return current_.c_str();
            return fail(" - no such file");
        }
        const char c = text_[position_];
        if (c == '+' && (afterOffset || fileOrFolderExists(current_))) {
            ++position_;
            if (position_ >= size) {
                current_ = "No file after + on the end";
                position_ = -1;
                return nullptr;
            }
            return current_.c_str();
        }
        if (afterOffset)
            return fail(" only + is allowed after offset");
        if (c == '(' && fileOrFolderExists(current_)) {
            ++position_;
            // Both characters after '(' must lie inside the text before either is read.
            if (position_ + 1 >= size || text_[position_] != '0' ||
                (text_[position_ + 1] != 'x' && text_[position_ + 1] != 'X'))
                return fail(" - offset must start from 0x");
            position_ += 2;
            for (;;) {
                if (position_ >= size)
                    return fail(" - Invalid offset"); // the list ended before ')'
                const char d = text_[position_++];
                if (d == ')')
                    break;
                if (d == '_')
                    continue;
                const int value = hexDigit(d);
                if (value < 0)
                    return fail(" - Invalid offset");
                // Each digit shifts the earlier ones up by four bits: "(0x1_0)" gives 1, then
                // 0x10, the '_' being skipped.
                offset_ = (offset_ << 4) + std::uint32_t(value);
            }
            // From here only '+' or the end of the list is accepted.
            afterOffset = true;
            continue;
        }
        current_ += c;
        ++position_;
    }
}
