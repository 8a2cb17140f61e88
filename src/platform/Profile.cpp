#include "platform/Profile.h"
#include "platform/ProfileBatch.h"
#include "platform/SystemNotice.h"
#include "platform/UserFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Every byte counts, a zero byte too (strncasecmp would stop there), as the index's hash counts it.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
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

// Names hashed without regard to case, as sameName compares them; a key's hash goes on from its
// section's over a line feed, which no name holds.
constexpr std::uint64_t hashStart = 14695981039346656037ULL;

std::uint64_t hashName(std::uint64_t hash, std::string_view name) {
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ULL;
    return hash;
}

std::uint64_t keyHash(std::uint64_t sectionHash, std::string_view key) {
    return hashName(hashName(sectionHash, "\n"), key);
}

// A profile holds some kilobytes of settings. One far beyond it is none this program wrote: reading it
// whole would cost a multiple of its size, and writing it back at every change as long.
constexpr std::uint64_t largestProfile = std::uint64_t{64} << 20;

// The file's bytes, read once, and its lines as places in them. A line written in memory goes into bytes
// of its own, so a change costs the line and neither a copy nor a larger block of the file's bytes.
class Text {
public:
    // The top bit of a place tells a line written in memory; the file's bytes are far fewer.
    struct Span {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    static constexpr std::uint32_t inMemory = std::uint32_t{1} << 31;

    const char* lineEnd = "\n"; // the file's own line end, kept when it is rewritten
    bool byteOrderMark = false; // the file begins with one, which it keeps
    bool exists = false;
    std::string refused; // why the file is neither read nor written (its size); empty when it is read

    std::size_t count() const { return lines_.size(); }
    std::string_view line(std::size_t i) const { return lineAt(lines_[i]); }

    void readFrom(std::string bytes, std::size_t first);
    void setLine(std::size_t i, std::string_view text) { lines_[i] = add(text); }
    void insertLine(std::size_t at, std::string_view text) {
        const Span span = add(text);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), span);
    }
    void pushLine(std::string_view text) { insertLine(lines_.size(), text); }
    void eraseLines(std::size_t from, std::size_t to) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from),
                     lines_.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // The size of the file as it is written: every line with the file's line end.
    std::uint64_t joinedSize() const;
    // Writes the file, in pieces; false with errno set.
    bool writeJoined(int fd) const;

private:
    std::string_view lineAt(Span span) const {
        return (span.at & inMemory) != 0 ? std::string_view(added_.data() + (span.at & ~inMemory), span.size)
                                         : std::string_view(bytes_.data() + span.at, span.size);
    }
    Span add(std::string_view text);

    std::string bytes_;
    std::string added_; // the lines written in memory
    std::vector<Span> lines_;
};

// Lines end in a line feed, a carriage return and a line feed, or a carriage return alone (as an old
// editor writes them): a file of the last kind is otherwise one line, and not one of its keys is read.
void Text::readFrom(std::string bytes, std::size_t first) {
    bytes_ = std::move(bytes);
    lines_.clear();
    // Made to measure: a table grown line by line would hold up to twice the lines while it grows.
    const auto feeds = static_cast<std::size_t>(std::count(bytes_.begin(), bytes_.end(), '\n'));
    lines_.reserve(
        1 + (feeds > 0 ? feeds : static_cast<std::size_t>(std::count(bytes_.begin(), bytes_.end(), '\r'))));
    bool crlf = false;
    bool crOnly = false;
    std::size_t at = first;
    while (at < bytes_.size()) {
        const std::size_t end = bytes_.find_first_of("\r\n", at);
        const std::size_t stop = end == std::string::npos ? bytes_.size() : end;
        lines_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(stop - at)});
        if (end == std::string::npos)
            break;
        if (bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n') {
            crlf = true;
            at = end + 2;
        } else {
            crOnly = crOnly || bytes_[end] == '\r';
            at = end + 1;
        }
    }
    lineEnd = crlf ? "\r\n" : crOnly ? "\r" : "\n";
}

Text::Span Text::add(std::string_view text) {
    // Lines written over and over in memory are gathered anew before their places run out.
    if (added_.size() + text.size() >= inMemory) {
        const std::string kept(text);
        std::string packed;
        for (Span& span : lines_)
            if ((span.at & inMemory) != 0) {
                const std::size_t at = packed.size();
                packed.append(lineAt(span));
                span.at = static_cast<std::uint32_t>(at) | inMemory;
            }
        added_ = std::move(packed);
        return add(kept);
    }
    const Span span{static_cast<std::uint32_t>(added_.size()) | inMemory,
                    static_cast<std::uint32_t>(text.size())};
    added_.append(text);
    return span;
}

constexpr std::string_view byteOrderMarkBytes = "\xEF\xBB\xBF";

std::uint64_t Text::joinedSize() const {
    std::uint64_t size = byteOrderMark ? byteOrderMarkBytes.size() : 0;
    const std::size_t endSize = std::char_traits<char>::length(lineEnd);
    for (const Span& span : lines_)
        size += span.size + endSize;
    return size;
}

bool Text::writeJoined(int fd) const {
    std::string piece(byteOrderMark ? byteOrderMarkBytes : std::string_view());
    const auto flush = [&] {
        for (std::string_view rest = piece; !rest.empty();) {
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        piece.clear();
        return true;
    };
    for (const Span& span : lines_) {
        piece.append(lineAt(span)).append(lineEnd);
        if (piece.size() >= 65536 && !flush())
            return false;
    }
    return flush();
}

std::string refusedSize(std::uint64_t size) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(largestProfile) +
           " bytes a settings file may hold";
}

// A byte-order mark is no part of the first line; a file written back keeps it.
Text readText(const std::string& path) {
    Text text;
    // A profile that is no file (a folder, a FIFO) reads as none; start-up refuses it for what it is.
    const int fd = openFileForReading(path);
    if (fd < 0)
        return text;
    text.exists = true;
    std::string bytes;
    std::uint64_t size = 0;
    const bool fits = readFileWithin(fd, largestProfile, bytes, &size);
    ::close(fd);
    if (!fits) {
        text.refused = refusedSize(size);
        return text;
    }
    text.byteOrderMark = bytes.rfind(byteOrderMarkBytes, 0) == 0;
    text.readFrom(std::move(bytes), text.byteOrderMark ? byteOrderMarkBytes.size() : 0);
    return text;
}

// The text with what a lookup needs, made once per version of the file and kept through the changes made
// to it: reading every key of a profile of thousands of entries must not scan the file once per key, and a
// batch that reads what it wrote must not index the file again after every write. A key's place takes 16
// bytes whatever its names, so the index of a large profile costs a fraction of its text.
struct KeyPlace {
    std::uint64_t hash = 0;
    std::uint32_t line = 0;
    std::uint32_t section = 0; // the line of the key's section header
    bool operator<(const KeyPlace& other) const {
        return hash != other.hash ? hash < other.hash : line < other.line;
    }
};

using Range = std::pair<std::size_t, std::size_t>; // a section's lines [header, end)

class Parsed {
public:
    explicit Parsed(Text read) : text_(std::move(read)) { index(); }

    const Text& text() const { return text_; }
    // The line of the first match.
    std::optional<std::size_t> find(std::string_view section, std::string_view key) const;
    // The lines of the first section with that name.
    std::optional<Range> findSection(std::string_view section) const;

    // Changes of the text that keep the index.
    void setLine(std::size_t i, std::string_view line) { text_.setLine(i, line); }
    void insertLine(std::size_t at, std::string_view line);
    void eraseLines(std::size_t from, std::size_t to);

private:
    void index();
    // The line numbers from `at` on moved by `by`.
    void shift(std::size_t at, long by);

    Text text_;
    std::vector<KeyPlace> keys_;         // of the first section of each name, by hash and then by line
    std::vector<KeyPlace> sections_;     // the first header of each name, by hash
    std::vector<std::uint32_t> headers_; // the line of every section header, in order
};

void Parsed::index() {
    keys_.clear();
    sections_.clear();
    headers_.clear();
    keys_.reserve(text_.count());
    // Only the first section of a name is read: its header is told from the later ones by name, among
    // the headers of the same hash.
    std::vector<KeyPlace> all;
    for (std::size_t i = 0; i < text_.count(); ++i)
        if (auto name = sectionOf(text_.line(i))) {
            all.push_back({hashName(hashStart, *name), static_cast<std::uint32_t>(i),
                           static_cast<std::uint32_t>(all.size())});
            headers_.push_back(static_cast<std::uint32_t>(i));
        }
    std::vector<bool> first(all.size(), false);
    {
        std::vector<KeyPlace> byName = all;
        std::sort(byName.begin(), byName.end());
        std::vector<std::string_view> seen;
        for (std::size_t i = 0; i < byName.size(); ++i) {
            if (i == 0 || byName[i].hash != byName[i - 1].hash)
                seen.clear();
            const std::string_view name = *sectionOf(text_.line(byName[i].line));
            if (std::none_of(seen.begin(), seen.end(),
                             [&](std::string_view s) { return sameName(s, name); })) {
                seen.push_back(name);
                first[byName[i].section] = true;
                sections_.push_back({byName[i].hash, byName[i].line, byName[i].line});
            }
        }
    }
    std::size_t header = 0;
    bool reading = false;
    std::uint64_t sectionHash = 0;
    std::uint32_t sectionLine = 0;
    for (std::size_t i = 0; i < text_.count(); ++i) {
        if (header < all.size() && all[header].line == i) {
            reading = first[header];
            sectionHash = all[header].hash;
            sectionLine = all[header].line;
            ++header;
            continue;
        }
        if (!reading)
            continue;
        if (auto entry = entryOf(text_.line(i)))
            keys_.push_back({keyHash(sectionHash, entry->key), static_cast<std::uint32_t>(i), sectionLine});
    }
    std::sort(keys_.begin(), keys_.end());
}

std::optional<std::size_t> Parsed::find(std::string_view section, std::string_view key) const {
    const std::uint64_t hash = keyHash(hashName(hashStart, section), key);
    for (auto at = std::lower_bound(keys_.begin(), keys_.end(), KeyPlace{hash, 0, 0});
         at != keys_.end() && at->hash == hash; ++at)
        if (sameName(*sectionOf(text_.line(at->section)), section) &&
            sameName(entryOf(text_.line(at->line))->key, key))
            return at->line;
    return std::nullopt;
}

std::optional<Range> Parsed::findSection(std::string_view section) const {
    const std::uint64_t hash = hashName(hashStart, section);
    for (auto at = std::lower_bound(sections_.begin(), sections_.end(), KeyPlace{hash, 0, 0});
         at != sections_.end() && at->hash == hash; ++at) {
        if (!sameName(*sectionOf(text_.line(at->line)), section))
            continue;
        const auto next = std::upper_bound(headers_.begin(), headers_.end(), at->line);
        return Range{at->line, next == headers_.end() ? text_.count() : *next};
    }
    return std::nullopt;
}

void Parsed::shift(std::size_t at, long by) {
    const auto moved = [&](std::uint32_t& line) {
        if (line >= at)
            line = static_cast<std::uint32_t>(static_cast<long>(line) + by);
    };
    for (KeyPlace& place : keys_) {
        moved(place.line);
        moved(place.section);
    }
    for (KeyPlace& place : sections_) {
        moved(place.line);
        place.section = place.line;
    }
    for (std::uint32_t& line : headers_)
        moved(line);
}

// A line is put in only where a change puts it: a key into the first section of its name, or the header
// and the key of a section that was not there.
void Parsed::insertLine(std::size_t at, std::string_view line) {
    text_.insertLine(at, line);
    shift(at, 1);
    const auto here = static_cast<std::uint32_t>(at);
    if (auto name = sectionOf(line)) {
        headers_.insert(std::upper_bound(headers_.begin(), headers_.end(), here), here);
        const KeyPlace place{hashName(hashStart, *name), here, here};
        sections_.insert(std::upper_bound(sections_.begin(), sections_.end(), place), place);
        return;
    }
    const auto entry = entryOf(line);
    const auto after = std::upper_bound(headers_.begin(), headers_.end(), here);
    if (!entry || after == headers_.begin())
        return;
    const std::uint32_t header = *(after - 1);
    const std::string_view section = *sectionOf(text_.line(header));
    const KeyPlace place{keyHash(hashName(hashStart, section), entry->key), here, header};
    keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), place), place);
}

void Parsed::eraseLines(std::size_t from, std::size_t to) {
    std::vector<std::string> goneSections;
    for (std::size_t i = from; i < to; ++i)
        if (auto name = sectionOf(text_.line(i)))
            goneSections.emplace_back(*name);
    const auto inside = [&](std::uint32_t line) { return line >= from && line < to; };
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [&](const KeyPlace& p) { return inside(p.line); }),
                keys_.end());
    sections_.erase(
        std::remove_if(sections_.begin(), sections_.end(), [&](const KeyPlace& p) { return inside(p.line); }),
        sections_.end());
    headers_.erase(std::remove_if(headers_.begin(), headers_.end(), inside), headers_.end());
    text_.eraseLines(from, to);
    shift(to, -static_cast<long>(to - from));
    // A later section of a name whose first one went becomes the first, whose keys are read now.
    for (const std::string& name : goneSections)
        for (const std::uint32_t header : headers_)
            if (sameName(*sectionOf(text_.line(header)), name)) {
                index();
                return;
            }
}

std::optional<std::size_t> findKey(const Text& text, Range range, std::string_view key) {
    for (std::size_t i = range.first + 1; i < range.second; ++i) {
        auto entry = entryOf(text.line(i));
        if (entry && sameName(entry->key, key))
            return i;
    }
    return std::nullopt;
}

std::shared_ptr<Parsed> parse(Text text) {
    return std::make_shared<Parsed>(std::move(text));
}

// What a file held when it was last read, kept while the file shows no sign of a change. A file changed
// within the clock's step of being read cannot be told from the version read, so it is read again.
struct Cached {
    struct stat status {};
    bool trusted = false;
    std::shared_ptr<Parsed> parsed;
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

std::shared_ptr<Parsed> parsedFile(const std::string& path) {
    struct stat status {};
    const bool present = ::stat(path.c_str(), &status) == 0;
    {
        std::lock_guard lock(cacheMutex);
        auto found = cache().find(path);
        if (found != cache().end() && present && found->second.trusted &&
            sameVersion(found->second.status, status))
            return found->second.parsed;
    }
    std::shared_ptr<Parsed> parsed = parse(readText(path));
    std::lock_guard lock(cacheMutex);
    if (!present || !parsed->text().exists) {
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

// The file's text to change: the cache's own when nobody else reads it, so that a change of a large
// profile does not first copy it.
std::shared_ptr<Parsed> fileToChange(const std::string& path) {
    std::shared_ptr<Parsed> parsed = parsedFile(path);
    forget(path);
    if (parsed.use_count() > 1)
        parsed = std::make_shared<Parsed>(*parsed);
    return parsed;
}

// Said once a file, on the console as well as in the program's log: the user learns why the settings
// of this run will be gone at the next.
void sayNotKept(const std::string& path, const std::string& why) {
    systemNoticeOnce("profile:" + path,
                     "Settings file " + path + " " + why + ": the settings will not be kept.",
                     NoticeAlso::console);
}

void sayRefused(const std::string& path, const Text& text) {
    if (!text.refused.empty())
        sayNotKept(path, "is " + text.refused + " and is not read");
}

bool writeText(const std::string& path, const Text& text, std::string* why) {
    if (!text.refused.empty()) {
        *why = "is " + text.refused + " and is not read";
        return false;
    }
    forget(path);
    // A reader never sees half a file, and a profile reached through a link is written where the link
    // leads; a folder that takes no new file has the file written in place.
    std::string reason;
    if (replaceFileContent(
            path, text.joinedSize(), [&text](int fd) { return text.writeJoined(fd); }, 0666, &reason))
        return true;
    *why = "cannot be written (" + reason + ")";
    return false;
}

struct Change {
    enum Kind { Write, DeleteKey, DeleteSection } kind;
    std::string section;
    std::string key;
    std::string value;
};

// Makes the change in the lines; false when there was nothing to change (a key or a section to delete
// that is not there), so the file need not be written.
bool applyChange(Parsed& parsed, const Change& change) {
    const Text& text = parsed.text();
    auto range = parsed.findSection(change.section);
    switch (change.kind) {
    case Change::Write: {
        const std::string line = change.key + "=" + change.value;
        if (!range) {
            if (text.count() > 0 && !trim(text.line(text.count() - 1)).empty())
                parsed.insertLine(text.count(), {});
            parsed.insertLine(text.count(), "[" + change.section + "]");
            parsed.insertLine(text.count(), line);
            return true;
        }
        if (auto index = findKey(text, *range, change.key)) {
            parsed.setLine(*index, line);
            return true;
        }
        // A new key goes behind the last non-blank line of its section, before the blank lines that part
        // it from the next one.
        std::size_t at = range->second;
        while (at > range->first + 1 && trim(text.line(at - 1)).empty())
            --at;
        parsed.insertLine(at, line);
        return true;
    }
    case Change::DeleteKey: {
        auto index = range ? findKey(text, *range, change.key) : std::nullopt;
        if (!index)
            return false;
        parsed.eraseLines(*index, *index + 1);
        return true;
    }
    case Change::DeleteSection:
        if (!range)
            return false;
        parsed.eraseLines(range->first, range->second);
        return true;
    }
    return false;
}

// The open batches by profile path. A profile object is made wherever one is needed, so the batch
// belongs to the file's path and not to an object.
struct OpenBatch {
    int depth = 0;
    std::shared_ptr<Parsed> parsed; // the file as first touched inside the batch, changes made; null before
    std::vector<Change> changes;    // made again on the file as it is when the batch ends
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
        if (batch != openBatches().end() && batch->second.parsed)
            return batch->second.parsed;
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
    // A reader may still hold the text as it was before the change.
    if (!batch.parsed)
        batch.parsed = fileToChange(path);
    else if (batch.parsed.use_count() > 1)
        batch.parsed = std::make_shared<Parsed>(*batch.parsed);
    if (applyChange(*batch.parsed, change))
        batch.changes.push_back(std::move(change));
    return true;
}

// One change made in the file at once, or by the batch that holds the file.
bool changeFile(const std::string& path, const Change& change) {
    if (deferChange(path, change))
        return true;
    std::shared_ptr<Parsed> parsed = fileToChange(path);
    if (!parsed->text().refused.empty()) {
        sayRefused(path, parsed->text());
        return false;
    }
    if (!applyChange(*parsed, change))
        return true;
    std::string why;
    if (writeText(path, parsed->text(), &why))
        return true;
    sayNotKept(path, why);
    return false;
}

} // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {}

std::string Profile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    std::shared_ptr<const Parsed> parsed = visibleText(path_);
    sayRefused(path_, parsed->text());
    auto index = parsed->find(section, key);
    if (!index)
        return std::string(defaultValue);
    std::string_view value = entryOf(parsed->text().line(*index))->value;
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
    return changeFile(path_, {Change::Write, std::string(section), std::string(key), std::string(value)});
}

bool Profile::deleteKey(std::string_view section, std::string_view key) {
    return changeFile(path_, {Change::DeleteKey, std::string(section), std::string(key), {}});
}

bool Profile::deleteSection(std::string_view section) {
    return changeFile(path_, {Change::DeleteSection, std::string(section), {}, {}});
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
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > largestProfile)
        return refusedSize(static_cast<std::uint64_t>(info.st_size));
    return fileReadProblem(path_);
}

bool Profile::announceIfNotKept() const {
    const std::optional<std::string> file = replaceableFile(path_);
    if (!file)
        return true; // start-up refuses what is no file for what it is
    struct stat info {};
    if (::stat(file->c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > largestProfile) {
        sayNotKept(path_, "is " + refusedSize(static_cast<std::uint64_t>(info.st_size)) + " and is not read");
        return false;
    }
    const std::string folder = std::filesystem::path(*file).parent_path().string();
    if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    const int folderError = errno;
    std::string why = "the folder " + (folder.empty() ? std::string(".") : folder) + " takes no new file (" +
                      std::strerror(folderError) + ")";
    if (S_ISREG(info.st_mode)) {
        if (::faccessat(AT_FDCWD, file->c_str(), W_OK, AT_EACCESS) == 0)
            return true;
        why += std::string(" and the file cannot be written (") + std::strerror(errno) + ")";
    }
    sayNotKept(path_, "cannot be written (" + why + ")");
    return false;
}

std::vector<std::string> Profile::sectionNames() const {
    std::shared_ptr<const Parsed> parsed = visibleText(path_);
    sayRefused(path_, parsed->text());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < parsed->text().count(); ++i)
        if (auto name = sectionOf(parsed->text().line(i)))
            names.emplace_back(*name);
    return names;
}

std::vector<std::string> Profile::keyNames(std::string_view section) const {
    std::shared_ptr<const Parsed> parsed = visibleText(path_);
    sayRefused(path_, parsed->text());
    std::vector<std::string> names;
    auto range = parsed->findSection(section);
    if (!range)
        return names;
    for (std::size_t i = range->first + 1; i < range->second; ++i)
        if (auto entry = entryOf(parsed->text().line(i)))
            names.emplace_back(entry->key);
    return names;
}

std::vector<Profile::UnreadLine> Profile::unreadLines() const {
    std::vector<UnreadLine> unread;
    std::shared_ptr<const Parsed> parsed = visibleText(path_);
    sayRefused(path_, parsed->text());
    const Text& text = parsed->text();
    bool inSection = false;
    for (std::size_t i = 0; i < text.count(); ++i) {
        const std::string_view line = trim(text.line(i));
        if (sectionOf(line)) {
            inSection = true;
            continue;
        }
        if (line.empty() || line.front() == ';')
            continue;
        if (inSection && entryOf(line))
            continue;
        unread.push_back({static_cast<int>(i + 1), std::string(text.line(i))});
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
    std::string why;
    {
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
        Parsed file(readText(path_));
        for (const Change& change : changes)
            applyChange(file, change);
        if (writeText(path_, file.text(), &why))
            return true;
    }
    sayNotKept(path_, why);
    return false;
}

} // namespace platform
