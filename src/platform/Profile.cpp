#include "platform/Profile.h"
#include "platform/ProfileBatch.h"
#include "platform/UserFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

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

struct Text {
    std::vector<std::string> lines; // without their line ends
    const char* lineEnd = "\n";     // the file's own line end, kept when it is rewritten
    bool exists = false;
};

// Lines end in a line feed, a carriage return and a line feed, or a carriage return alone (as an old
// editor writes them): a file of the last kind is otherwise one line, and not one of its keys is read.
// A byte-order mark is no part of the first line.
Text readText(const std::string& path) {
    Text text;
    // A profile that is no file (a folder, a FIFO) reads as none; start-up refuses it for what it is.
    std::ifstream in;
    if (!openFileForReading(in, path, std::ios::binary))
        return text;
    text.exists = true;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = all.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    bool crlf = false;
    bool crOnly = false;
    while (at < all.size()) {
        const std::size_t end = all.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            text.lines.push_back(all.substr(at));
            break;
        }
        text.lines.push_back(all.substr(at, end - at));
        if (all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') {
            crlf = true;
            at = end + 2;
        } else {
            crOnly = crOnly || all[end] == '\r';
            at = end + 1;
        }
    }
    text.lineEnd = crlf ? "\r\n" : crOnly ? "\r" : "\n";
    return text;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string keyOf(std::string_view section, std::string_view key) {
    std::string result = lowered(section);
    result += '\n';
    result += lowered(key);
    return result;
}

// The text with what a lookup needs, made once per version of the file: reading every key of a
// profile of thousands of entries must not scan the file once per key.
struct Parsed {
    Text text;
    std::unordered_map<std::string, std::size_t> keys; // section and key lowered: the line of the first match
};

std::shared_ptr<const Parsed> parse(Text text) {
    auto parsed = std::make_shared<Parsed>();
    parsed->text = std::move(text);
    const std::vector<std::string>& lines = parsed->text.lines;
    std::unordered_map<std::string, bool> seenSections;
    bool current = false; // inside the first section of its name
    std::string section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionOf(lines[i])) {
            section = lowered(*name);
            current = seenSections.emplace(section, true).second;
            continue;
        }
        if (!current)
            continue;
        if (auto entry = entryOf(lines[i]))
            parsed->keys.emplace(keyOf(section, entry->key), i);
    }
    return parsed;
}

// What a file held when it was last read, kept while the file shows no sign of a change. A file changed
// within the clock's step of being read cannot be told from the version read, so it is read again.
struct Cached {
    struct stat status {};
    bool trusted = false;
    std::shared_ptr<const Parsed> parsed;
};

std::mutex cacheMutex;

std::map<std::string, Cached>& cache() {
    static auto* files = new std::map<std::string, Cached>;
    return *files;
}

bool sameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// True when the file's last change lies far enough before now that a later change shows in its times.
bool settled(const struct stat& status) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec& changed =
        status.st_ctim.tv_sec > status.st_mtim.tv_sec || (status.st_ctim.tv_sec == status.st_mtim.tv_sec &&
                                                          status.st_ctim.tv_nsec > status.st_mtim.tv_nsec)
            ? status.st_ctim
            : status.st_mtim;
    const long long age = (static_cast<long long>(now.tv_sec) - changed.tv_sec) * 1000000000LL +
                          (now.tv_nsec - changed.tv_nsec);
    return age > 100000000LL; // 0.1 s, well above the file times' step
}

std::shared_ptr<const Parsed> parsedFile(const std::string& path) {
    struct stat status {};
    const bool present = ::stat(path.c_str(), &status) == 0;
    {
        std::lock_guard lock(cacheMutex);
        auto found = cache().find(path);
        if (found != cache().end() && present && found->second.trusted &&
            sameVersion(found->second.status, status))
            return found->second.parsed;
    }
    auto parsed = parse(readText(path));
    std::lock_guard lock(cacheMutex);
    if (!present || !parsed->text.exists) {
        cache().erase(path);
        return parsed;
    }
    if (cache().size() >= 64)
        cache().clear();
    Cached& entry = cache()[path];
    entry.status = status;
    entry.trusted = settled(status);
    entry.parsed = parsed;
    return parsed;
}

void forget(const std::string& path) {
    std::lock_guard lock(cacheMutex);
    cache().erase(path);
}

bool writeText(const std::string& path, const std::vector<std::string>& lines, const char* end) {
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append(end);
    forget(path);
    // A reader never sees half a file, and a profile reached through a link is written where the link leads.
    return replaceFileContent(path, text);
}

struct Change {
    enum Kind { Write, DeleteKey, DeleteSection } kind;
    std::string section;
    std::string key;
    std::string value;
};

// Makes the change in the lines; false when there was nothing to change (a key or a section to delete
// that is not there), so the file need not be written.
bool applyChange(std::vector<std::string>& lines, const Change& change) {
    auto range = findSection(lines, change.section);
    switch (change.kind) {
    case Change::Write: {
        std::string line = change.key + "=" + change.value;
        if (!range) {
            if (!lines.empty() && !trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + change.section + "]");
            lines.push_back(line);
            return true;
        }
        if (auto index = findKey(lines, *range, change.key)) {
            lines[*index] = line;
            return true;
        }
        // A new key goes behind the last non-blank line of its section, before the blank lines that part
        // it from the next one.
        std::size_t at = range->second;
        while (at > range->first + 1 && trim(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
        return true;
    }
    case Change::DeleteKey: {
        auto index = range ? findKey(lines, *range, change.key) : std::nullopt;
        if (!index)
            return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*index));
        return true;
    }
    case Change::DeleteSection:
        if (!range)
            return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                    lines.begin() + static_cast<std::ptrdiff_t>(range->second));
        return true;
    }
    return false;
}

// The open batches by profile path. A profile object is made wherever one is needed, so the batch
// belongs to the file's path and not to an object.
struct OpenBatch {
    int depth = 0;
    bool loaded = false; // text holds the file as first touched inside the batch, changes made
    Text text;
    std::shared_ptr<const Parsed> parsed; // of text; made again after a change
    std::vector<Change> changes;          // made again on the file as it is when the batch ends
};

std::mutex batchesMutex;

// Never destroyed: a profile may still be written while the program's statics go.
std::map<std::string, OpenBatch>& openBatches() {
    static auto* batches = new std::map<std::string, OpenBatch>;
    return *batches;
}

// What a reader of the profile sees: the file, or what a batch will make of it.
std::shared_ptr<const Parsed> visibleText(const std::string& path) {
    {
        std::lock_guard lock(batchesMutex);
        auto batch = openBatches().find(path);
        if (batch != openBatches().end() && batch->second.loaded) {
            if (!batch->second.parsed)
                batch->second.parsed = parse(batch->second.text);
            return batch->second.parsed;
        }
    }
    return parsedFile(path);
}

// True when a batch holds the path and took the change.
bool deferChange(const std::string& path, Change change) {
    std::lock_guard lock(batchesMutex);
    auto found = openBatches().find(path);
    if (found == openBatches().end())
        return false;
    OpenBatch& batch = found->second;
    if (!batch.loaded) {
        batch.text = readText(path);
        batch.loaded = true;
    }
    if (applyChange(batch.text.lines, change)) {
        batch.changes.push_back(std::move(change));
        batch.parsed.reset();
    }
    return true;
}

} // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {}

Profile::Content Profile::read() const {
    std::shared_ptr<const Parsed> parsed = visibleText(path_);
    return Content{parsed->text.lines, parsed->text.lineEnd, parsed->text.exists};
}

bool Profile::write(const Content& content) {
    return writeText(path_, content.lines, content.lineEnd);
}

std::string Profile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    std::shared_ptr<const Parsed> parsed = visibleText(path_);
    auto index = parsed->keys.find(keyOf(section, key));
    if (index == parsed->keys.end())
        return std::string(defaultValue);
    std::string_view value = entryOf(parsed->text.lines[index->second])->value;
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
    Change change{Change::Write, std::string(section), std::string(key), std::string(value)};
    if (deferChange(path_, change))
        return true;
    Content content = read();
    return !applyChange(content.lines, change) || write(content);
}

bool Profile::deleteKey(std::string_view section, std::string_view key) {
    Change change{Change::DeleteKey, std::string(section), std::string(key), {}};
    if (deferChange(path_, change))
        return true;
    Content content = read();
    return !applyChange(content.lines, change) || write(content);
}

bool Profile::deleteSection(std::string_view section) {
    Change change{Change::DeleteSection, std::string(section), {}, {}};
    if (deferChange(path_, change))
        return true;
    Content content = read();
    return !applyChange(content.lines, change) || write(content);
}

bool Profile::removeFile() {
    forget(path_);
    const std::optional<std::string> file = replaceableFile(path_);
    return file && (::unlink(file->c_str()) == 0 || errno == ENOENT);
}

std::string Profile::problem() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    std::string reason;
    if (!replaceableFile(path_, &reason))
        return reason;
    return fileReadProblem(path_);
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

std::vector<Profile::UnreadLine> Profile::unreadLines() const {
    std::vector<UnreadLine> unread;
    std::shared_ptr<const Parsed> parsed = visibleText(path_);
    const std::vector<std::string>& lines = parsed->text.lines;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = trim(lines[i]);
        if (sectionOf(text)) {
            inSection = true;
            continue;
        }
        if (text.empty() || text.front() == ';')
            continue;
        if (inSection && entryOf(text))
            continue;
        unread.push_back({static_cast<int>(i + 1), lines[i]});
    }
    return unread;
}

ProfileBatch::ProfileBatch(const Profile& profile) : ProfileBatch(&profile) {}

ProfileBatch::ProfileBatch(const Profile* profile) : open_(profile != nullptr) {
    if (!open_)
        return;
    path_ = profile->path();
    std::lock_guard lock(batchesMutex);
    ++openBatches()[path_].depth;
}

ProfileBatch::~ProfileBatch() {
    finish();
}

bool ProfileBatch::finish() {
    if (!open_)
        return true;
    open_ = false;
    std::lock_guard lock(batchesMutex);
    auto found = openBatches().find(path_);
    if (--found->second.depth > 0)
        return true;
    std::vector<Change> changes = std::move(found->second.changes);
    openBatches().erase(found);
    if (changes.empty())
        return true;
    // Made again on the file as it is now, so that what was written past this batch meanwhile stays.
    // Under the lock: a batch opened meanwhile on the same file starts from what this one writes.
    Text text = readText(path_);
    for (const Change& change : changes)
        applyChange(text.lines, change);
    return writeText(path_, text.lines, text.lineEnd);
}

} // namespace platform
