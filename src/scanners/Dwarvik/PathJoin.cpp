/*
 * Joins paths purely as text, without asking the file system. JoinPath feeds the folder, a
 * separator and the name to one PathBuilder, which resolves "." and ".." when the separator behind
 * them arrives; dots at the very end of the name therefore stay.
 */
#include "PathJoin.h"

#include <cctype>

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

struct PathBuilder {
    std::string buffer;
    char separator = 0;

    bool endsWith(const char* tail) const {
        std::string t = tail;
        return buffer.size() >= t.size() && buffer.compare(buffer.size() - t.size(), t.size(), t) == 0;
    }

    bool hasDriveRootOnly() const {
        return buffer.size() == 2 && std::isalpha(static_cast<unsigned char>(buffer[0])) && buffer[1] == ':';
    }

    void append(const std::string& text) {
        size_t i = 0;
        if (buffer.empty()) {
            // Two separators at the very start are both kept, as they begin a network path;
            // elsewhere a run shrinks to one.
            if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
                buffer.push_back(text[0]);
                if (!separator)
                    separator = text[0];
                i = 1;
                buffer.push_back(text[1]);
                i = 2;
            } else if (text.size() >= 2 && text[0] == '.' && isSeparator(text[1])) {
                if (!separator)
                    separator = text[1];
                i = 2;
            }
        }
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (!isSeparator(c)) {
                buffer.push_back(c);
                continue;
            }
            if (!separator)
                separator = c;
            if (i + 1 < text.size() && isSeparator(text[i + 1]))
                continue;
            size_t n = buffer.size();
            if (n >= 2 && buffer[n - 1] == '.' && isSeparator(buffer[n - 2])) {
                buffer.pop_back();
                continue;
            }
            // At the separator behind "/a/b/.." the buffer is cut to "/a/b", then back to "/a/". A
            // ".." that follows another ".." has no folder to remove and stays.
            if (n >= 3 && buffer[n - 1] == '.' && buffer[n - 2] == '.' && isSeparator(buffer[n - 3]) &&
                !(n >= 5 && buffer[n - 4] == '.' && buffer[n - 5] == '.')) {
                buffer.resize(n - 3);
                while (!buffer.empty() && !isSeparator(buffer.back()) && !hasDriveRootOnly())
                    buffer.pop_back();
                // Going up from the root of a drive stays at that root, so the separator cut off
                // is put back.
                if (hasDriveRootOnly())
                    buffer.push_back(separator ? separator : '\\');
                continue;
            }
            buffer.push_back(c);
        }
    }
};

} // namespace

bool IsAbsolutePath(const char* path) {
    if (!path)
        return false;
    if (isSeparator(path[0]))
        return true;
    // The tests run in order and stop at the terminating zero, so a short text is not read past
    // its end. "C:x" is not absolute.
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isSeparator(path[2]);
}

std::string JoinPath(const char* folder, const char* name) {
    if (!name)
        return {};
    if (!folder || !*folder || IsAbsolutePath(name))
        return name;
    PathBuilder b;
    b.append(folder);
    // Going through append lets this separator resolve a ".." at the end of the folder.
    if (!b.buffer.empty() && !isSeparator(b.buffer.back()))
        b.append(std::string(1, b.separator ? b.separator : '\\'));
    b.append(name);
    if (b.buffer.size() > 2 && isSeparator(b.buffer.back()))
        b.buffer.pop_back();
    return b.buffer;
}
