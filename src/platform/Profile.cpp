#include "platform/Profile.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace platform {

namespace {

std::string_view trim(std::string_view text) {
    const char* blanks = " \t\r";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    // A blank name ("[]", "=v") trims to a view without data, which strncasecmp must never be given.
    return a.size() == b.size() && (a.empty() || ::strncasecmp(a.data(), b.data(), a.size()) == 0);
}

// "[name]" gives the name; any other line gives nothing.
std::optional<std::string_view> sectionOf(std::string_view line) {
    std::string_view text = trim(line);
    if (text.size() < 2 || text.front() != '[')
        return std::nullopt;
    auto close = text.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(text.substr(1, close - 1));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

// "key=value" outside comments gives both parts, trimmed.
std::optional<Entry> entryOf(std::string_view line) {
    std::string_view text = trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '[')
        return std::nullopt;
    auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return Entry{trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

// Lines [begin, end) of the first section with that name; begin is the header line. Nothing when absent.
std::optional<std::pair<std::size_t, std::size_t>> findSection(const std::vector<std::string>& lines,
                                                               std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionOf(lines[i]);
        if (!name || !sameName(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !sectionOf(lines[end]))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<std::string>& lines,
                                   std::pair<std::size_t, std::size_t> range, std::string_view key) {
    for (std::size_t i = range.first + 1; i < range.second; ++i) {
        auto entry = entryOf(lines[i]);
        if (entry && sameName(entry->key, key))
            return i;
    }
    return std::nullopt;
}

} // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {}

Profile::Content Profile::read() const {
    Content content;
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return content;
    content.exists = true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            content.crlf = true;
        }
        content.lines.push_back(line);
    }
    return content;
}

bool Profile::write(const Content& content) {
    const char* end = content.crlf ? "\r\n" : "\n";
    std::string text;
    for (const std::string& line : content.lines)
        text.append(line).append(end);

    // A reader never sees half a file: the new text goes to a temporary file that replaces the old one.
    static std::atomic<unsigned> counter{0};
    std::string temporary = path_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char* data = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), path_.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

std::string Profile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    Content content = read();
    auto range = findSection(content.lines, section);
    if (!range)
        return std::string(defaultValue);
    auto index = findKey(content.lines, *range, key);
    if (!index)
        return std::string(defaultValue);
    std::string_view value = entryOf(content.lines[*index])->value;
    // A value written in quotes is read without them, as the profile functions do.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

long Profile::getInt(std::string_view section, std::string_view key, long defaultValue) const {
    const std::string missing = "\x01";
    std::string value = getString(section, key, missing);
    if (value == missing)
        return defaultValue;
    return std::strtol(value.c_str(), nullptr, 10);
}

bool Profile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    Content content = read();
    std::string line = std::string(key) + "=" + std::string(value);
    auto range = findSection(content.lines, section);
    if (!range) {
        if (!content.lines.empty() && !trim(content.lines.back()).empty())
            content.lines.emplace_back();
        content.lines.push_back("[" + std::string(section) + "]");
        content.lines.push_back(line);
        return write(content);
    }
    if (auto index = findKey(content.lines, *range, key)) {
        content.lines[*index] = line;
        return write(content);
    }
    // A new key goes behind the last non-blank line of its section, before the blank lines that part it from
    // the next one.
    std::size_t at = range->second;
    while (at > range->first + 1 && trim(content.lines[at - 1]).empty())
        --at;
    content.lines.insert(content.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    return write(content);
}

bool Profile::deleteKey(std::string_view section, std::string_view key) {
    Content content = read();
    auto range = findSection(content.lines, section);
    if (!range)
        return true;
    auto index = findKey(content.lines, *range, key);
    if (!index)
        return true;
    content.lines.erase(content.lines.begin() + static_cast<std::ptrdiff_t>(*index));
    return write(content);
}

bool Profile::deleteSection(std::string_view section) {
    Content content = read();
    auto range = findSection(content.lines, section);
    if (!range)
        return true;
    content.lines.erase(content.lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                        content.lines.begin() + static_cast<std::ptrdiff_t>(range->second));
    return write(content);
}

std::vector<std::string> Profile::sectionNames() const {
    std::vector<std::string> names;
    for (const std::string& line : read().lines)
        if (auto name = sectionOf(line))
            names.emplace_back(*name);
    return names;
}

std::vector<std::string> Profile::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    Content content = read();
    auto range = findSection(content.lines, section);
    if (!range)
        return names;
    for (std::size_t i = range->first + 1; i < range->second; ++i)
        if (auto entry = entryOf(content.lines[i]))
            names.emplace_back(entry->key);
    return names;
}

} // namespace platform
