#include "KivFiles/SymCache.h"

#include "KivFiles/FilePaths.h"
#include "KivFiles/InputFileList.h"
#include "core/HexDigit.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const char* const IndexFile = "symcache.txt";
// The index is written whole under this name and renamed over the index, so that a reader never finds
// half an index; only the holder of the lock writes it.
const char* const NewIndexFile = "symcache.new";
const char* const LockFile = "symcache.lock";
constexpr std::uint32_t Unset = 4294967295u;

// FNV-1a over 64-bit words: not a guard against anyone, only a value that changes with the content.
constexpr std::uint64_t CheckBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t CheckPrime = 0x100000001b3ull;

void mixCheck(std::uint64_t& check, std::uint64_t value) {
    check = (check ^ value) * CheckPrime;
}

// The file's bytes into the check; false when the file cannot be read.
bool mixContent(const std::string& hostName, std::uint64_t& check) {
    // A program's file may have become a FIFO since it was looked at: that is never read.
    const int fd = platform::openFileForReading(hostName);
    if (fd < 0)
        return false;
    // A few pages read over and over: a megabyte of them weighed on a small program's conversion.
    std::array<unsigned char, 1 << 17> buffer;
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        std::size_t at = 0;
        for (; at + 8 <= std::size_t(got); at += 8) {
            std::uint64_t word = 0;
            for (int i = 7; i >= 0; --i)
                word = word << 8 | buffer[at + std::size_t(i)];
            mixCheck(check, word);
        }
        for (; at < std::size_t(got); ++at)
            mixCheck(check, buffer[at]);
        total += std::uint64_t(got);
    }
    ::close(fd);
    mixCheck(check, total);
    return ok;
}

// A line "Key = value": the key matches without regard to case when optional blanks and '=' or the end
// of the line follow it. The value is everything after '='.
bool matchKey(const std::string& line, const char* key, std::string& value) {
    std::size_t n = std::char_traits<char>::length(key);
    if (line.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    std::size_t at = n;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (at == line.size()) {
        value.clear();
        return true;
    }
    if (line[at] != '=')
        return false;
    value = line.substr(at + 1);
    return true;
}

bool readNumber(const std::string& text, std::uint32_t& number) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return false;
    std::uint64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + std::uint64_t(text[at] - '0');
        if (value > Unset)
            value = Unset + 1ull;
    }
    number = value > Unset ? Unset : std::uint32_t(value);
    return true;
}

// A key that a line of the index cannot hold as it stands: a line end would cut it, and a carriage
// return at its end would be taken for the line's.
bool needsHexKey(const std::string& key) {
    return std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The key as its "SymFile" line shows it where the line cannot hold it: what programs before this one
// read, which matches no input list, so that they pass over it.
std::string shownKey(std::string key) {
    for (char& c : key)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return key;
}

std::string hexOf(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// The bytes of an even run of hexadecimal digits; false for anything else.
bool bytesOf(const std::string& hex, std::string& text) {
    if (hex.empty() || hex.size() % 2 != 0)
        return false;
    std::string bytes;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const int high = hexDigit(hex[at]), low = hexDigit(hex[at + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    text = std::move(bytes);
    return true;
}

// Longest cache name: a name of the file system holds 255 bytes, ".kdb" among them.
constexpr std::size_t LongestCacheName = 251;

} // namespace

bool isPlainCacheName(const std::string& name) {
    // A control character (a zero above all, which would end the name where the system reads it) makes
    // no name of a file.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Held while the index is read, changed and written. An advisory lock on a file of its own: the system
// drops it with the process that held it, so a crashed run never blocks the next one. Nested uses in
// one cache take it once. Where the lock cannot be had, nothing changes the index: held() says so, and
// the cache's error why. In a folder the program may not write (read-only, another user's) no lock can
// be made and none is needed to read: the index is only ever replaced whole, by a rename.
class SymCache::IndexLock {
public:
    explicit IndexLock(SymCache& cache) : cache_(cache) {
        if (cache_.lockDepth_++ > 0 || cache_.directory_.empty())
            return;
        cache_.readOnlyReason_.clear();
        const std::string name = JoinPath(cache_.directory_, LockFile);
        // Never followed where a link points, nor opened as anything but a file of its own: a lock
        // file made at a link's target would be made wherever the link says.
        const int fd = ::open(hostOutputName(name).c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        const int opened = errno;
        struct stat info {};
        if (fd < 0) {
            if (opened == EACCES || opened == EROFS)
                cache_.readOnlyReason_ = "Cannot lock the symbol cache: " + name + ": " + fileError(opened);
            else if (opened != ENOENT && opened != ENOTDIR)
                cache_.failWith("Cannot lock the symbol cache: " + name + ": " +
                                (opened == ELOOP ? "a link, not a file" : fileError(opened)));
            else
                cache_.failWith("Invalid directory");
            cache_.lockFailed_ = true;
            return;
        }
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            cache_.failWith("Cannot lock the symbol cache: " + name + ": not a regular file");
            cache_.lockFailed_ = true;
            return;
        }
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int why = errno;
            ::close(fd);
            cache_.failWith("Cannot lock the symbol cache: " + name + ": " + fileError(why));
            cache_.lockFailed_ = true;
            return;
        }
        cache_.lockFile_ = fd;
    }
    ~IndexLock() {
        if (--cache_.lockDepth_ > 0)
            return;
        cache_.lockFailed_ = false;
        if (cache_.lockFile_ < 0)
            return;
        ::close(cache_.lockFile_);
        cache_.lockFile_ = -1;
    }
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

    // Whether the index may be changed: the lock is held (or the cache has no folder).
    bool held() const { return !cache_.lockFailed_; }
    // The lock could not be made because the folder takes no file: the index may still be read.
    bool readOnly() const { return !cache_.readOnlyReason_.empty(); }

private:
    SymCache& cache_;
};

std::string SymCache::fileError(int error) {
    if (error == EISDIR)
        return "a folder, not a file";
    return std::strerror(error);
}

bool SymCache::mayWrite(const IndexLock& lock) {
    if (lock.held())
        return true;
    if (lock.readOnly())
        failWith(readOnlyReason_);
    return false;
}

void SymCache::failWith(const std::string& message) {
    if (error_.empty())
        error_ = message;
}

std::string SymCache::takeError() {
    return std::exchange(error_, std::string());
}

SymCache::~SymCache() {
    if (writtenCount_ != changeCount_)
        writeIndex();
}

bool SymCache::changeIndex(const std::function<bool()>& edit) {
    IndexLock lock(*this);
    // Without the lock another program may be writing the index: nothing is changed. A folder the
    // program may not write is looked at as it is: what it holds is found, a change is refused.
    if (!lock.held() && !lock.readOnly())
        return false;
    // Changes an earlier write could not store stay as they are, for this write to try again.
    if (lockDepth_ == 1 && writtenCount_ == changeCount_)
        readIndex();
    if (!edit())
        return true;
    if (!mayWrite(lock))
        return false;
    ++changeCount_;
    return writeIndex();
}

std::uint32_t SymCache::today() {
    return std::uint32_t(std::time(nullptr) / 86400);
}

std::string SymCache::indexName() const {
    return JoinPath(directory_, IndexFile);
}

const char* SymCache::setDirectory(const char* directory, int) {
    if (directory)
        directory_ = directory;
    entries_.clear();
    error_.clear();
    // Read, or made where there is none, under one lock: a program making the index between the two
    // would otherwise have its entries written over by an empty one.
    IndexLock lock(*this);
    if ((lock.held() || lock.readOnly()) && (readIndex() || (indexMissing_ && lock.held() && writeIndex()))) {
        error_.clear();
        return nullptr;
    }
    // The reason, kept where the caller reads it.
    setDirectoryError_ = error_.empty() ? std::string("Invalid directory") : error_;
    error_.clear(); // said by the result
    return setDirectoryError_.c_str();
}

namespace {

// 0 when the whole file is read, else the error.
int readWholeFile(int fd, std::string& text) {
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        text.append(buffer, std::size_t(got));
    }
}

// The entry an index's lines are filling, and where it goes once the next one begins.
struct IndexReading {
    std::vector<SymCacheEntry>& entries;
    int& clearDays;
    SymCacheEntry entry{};
};

void readSymFile(IndexReading& reading, const std::string& value) {
    if (!reading.entry.key.empty())
        reading.entries.push_back(reading.entry);
    reading.entry = SymCacheEntry{};
    reading.entry.key = value;
}

void readClearDays(IndexReading& reading, const std::string& value) {
    std::uint32_t number = 0;
    if (readNumber(value, number) && number != Unset)
        reading.clearDays = int(number);
}

// The key of a name its "SymFile" line cannot hold, byte by byte.
void readFName(IndexReading& reading, const std::string& value) {
    std::string key;
    if (!reading.entry.key.empty() && bytesOf(value, key))
        reading.entry.key = key;
}

// The index is a file anyone may edit: a name that reaches out of the cache folder is dropped, and the
// entry gets a fresh one when it is used.
void readCache(IndexReading& reading, const std::string& value) {
    reading.entry.cacheName = isPlainCacheName(value) ? value : std::string();
}

void readTStamp(IndexReading& reading, const std::string& value) {
    std::uint32_t number = 0;
    if (readNumber(value, number) && number != 0)
        reading.entry.lastUseDay = number;
}

void readFSize(IndexReading& reading, const std::string& value) {
    std::uint32_t number = 0;
    if (readNumber(value, number) && number != Unset)
        reading.entry.sizeSum = number;
}

void readFTime(IndexReading& reading, const std::string& value) {
    std::uint32_t number = 0;
    if (readNumber(value, number) && number != Unset)
        reading.entry.timeSum = number;
}

// A line programs before it ignore: their indexes read as they did, their entries converted once more
// since they hold no check.
void readFCheck(IndexReading& reading, const std::string& value) {
    const bool hex = !value.empty() && value.size() <= 16 &&
                     std::all_of(value.begin(), value.end(),
                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    reading.entry.check = hex ? value : std::string();
}

struct IndexKey {
    const char* name;
    void (*read)(IndexReading&, const std::string& value);
};

constexpr IndexKey indexKeys[] = {
    {"SymFile", readSymFile}, {"ClearDays", readClearDays}, {"FName", readFName}, {"Cache", readCache},
    {"TStamp", readTStamp},   {"FSize", readFSize},         {"FTime", readFTime}, {"FCheck", readFCheck},
};

// An index of another version than 1 holds no entry this program reads.
void readEntries(const std::string& text, int& version, int& clearDays, std::vector<SymCacheEntry>& entries) {
    std::istringstream in(text);
    version = -1;
    clearDays = 0;
    IndexReading reading{entries, clearDays};
    std::string raw, value;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        std::size_t start = raw.find_first_not_of(" \t");
        if (start == std::string::npos || raw[start] == ';')
            continue;
        const std::string line = raw.substr(start);
        if (version < 0) {
            std::uint32_t number = 0;
            version = matchKey(line, "Version", value) && readNumber(value, number) ? int(number) : 0;
            if (version != 1)
                break;
            continue;
        }
        for (const IndexKey& key : indexKeys)
            if (matchKey(line, key.name, value)) {
                key.read(reading, value);
                break;
            }
    }
    if (!reading.entry.key.empty())
        entries.push_back(reading.entry);
}

} // namespace

bool SymCache::readIndex() {
    IndexLock lock(*this);
    writtenCount_ = 0;
    changeCount_ = 0;
    // The index read is the whole truth: what another program changed replaces what was held.
    entries_.clear();
    indexMissing_ = false;
    // Opened without waiting and looked at before it is read: a FIFO of that name would hold the
    // program for ever, a folder read as an empty index would have the next write lose nothing but
    // every entry after it.
    const std::string name = indexName();
    const int fd = ::open(hostOutputName(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        indexMissing_ = errno == ENOENT;
        if (!indexMissing_)
            failWith("Cannot read the index " + name + ": " + fileError(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failWith("Cannot read the index " + name + ": " +
                 (S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file"));
        return false;
    }
    std::string text;
    if (const int why = readWholeFile(fd, text); why != 0) {
        ::close(fd);
        failWith("Cannot read the index " + name + ": " + fileError(why));
        return false;
    }
    ::close(fd);
    readEntries(text, version_, clearDays_, entries_);
    bool purged = false;
    if (clearDays_ > 0) {
        purgeEntries(clearDays_, purged);
        if (purged)
            writeIndex();
    }
    return true;
}

bool SymCache::writeIndex() {
    IndexLock lock(*this);
    if (!mayWrite(lock))
        return false;
    // The index is replaced by renaming a whole new one over it. Where it is a link, the file the link
    // names is, beside itself; anything else than a file (a folder, a FIFO, a device) is never replaced.
    // The cache's own files go by their own names, whatever another file of another case is called.
    std::string target = hostOutputName(indexName());
    std::string written = hostOutputName(JoinPath(directory_, NewIndexFile));
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        const std::filesystem::path linked = std::filesystem::weakly_canonical(target, error);
        if (error) {
            failWith("Cannot write the index " + indexName() + ": " + error.message());
            return false;
        }
        target = linked.string();
        written = platform::sidePath(target, ".new");
    }
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        failWith("Cannot write the index " + indexName() + ": " +
                 (S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file"));
        return false;
    }
    // Made fresh: a file or a link left under the temporary name is removed first (the lock is held,
    // so it is no other program's), and nothing is written through a link that is put there meanwhile.
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 0 || ::unlink(written.c_str()) != 0))
            break;
    }
    if (fd < 0) {
        failWith("Cannot write the index " + indexName() + ": " + written + ": " + fileError(errno));
        return false;
    }
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(written.c_str());
        failWith("Cannot write the index " + indexName() + ": " + fileError(errno));
        return false;
    }
    dump(nullptr, out);
    const bool ok = std::fflush(out) == 0 && !std::ferror(out);
    const int wrote = errno;
    if (std::fclose(out) != 0 || !ok || std::rename(written.c_str(), target.c_str()) != 0) {
        const int why = ok ? errno : wrote;
        ::unlink(written.c_str());
        failWith("Cannot write the index " + indexName() + ": " + fileError(why));
        return false;
    }
    writtenCount_ = changeCount_;
    return true;
}

void SymCache::dump(const char* title, std::FILE* out) {
    if (!out)
        out = stdout;
    if (title)
        std::fprintf(out, "%s in %s (%zu entries):\n", title, directory_.c_str(), entries_.size());
    std::fprintf(out, "Version  =%d\n", 1);
    std::fprintf(out, "ClearDays=%d\n", clearDays_);
    for (const SymCacheEntry& e : entries_) {
        // Any name reads back as itself: one a line cannot hold follows in hexadecimal digits.
        if (needsHexKey(e.key)) {
            std::fprintf(out, "SymFile  =%s\n", shownKey(e.key).c_str());
            std::fprintf(out, "  FName  =%s\n", hexOf(e.key).c_str());
        } else {
            std::fprintf(out, "SymFile  =%s\n", e.key.c_str());
        }
        std::fprintf(out, "  Cache  =%s\n", e.cacheName.c_str());
        std::fprintf(out, "  TStamp =%u\n", unsigned(e.lastUseDay));
        std::fprintf(out, "  FSize  =%u\n", unsigned(e.sizeSum));
        std::fprintf(out, "  FTime  =%u\n", unsigned(e.timeSum));
        if (!e.check.empty())
            std::fprintf(out, "  FCheck =%s\n", e.check.c_str());
    }
}

void SymCache::removeFiles(const SymCacheEntry& entry) {
    // Only a plain name is ever joined to the folder, so a purge deletes nothing outside it.
    if (!isPlainCacheName(entry.cacheName))
        return;
    for (const char* extension : {".kdb", ".oxf"})
        ::unlink(hostOutputName(JoinPath(directory_, entry.cacheName) + extension).c_str());
}

int SymCache::purge(int days) {
    IndexLock lock(*this);
    if (lockDepth_ == 1 && writtenCount_ == changeCount_)
        readIndex();
    if (days == 0) {
        if (clearDays_ == 0)
            return 0;
        clearDays_ = 0;
        writeIndex();
        return 0;
    }
    bool changed = false;
    const int count = purgeEntries(days, changed);
    if (changed)
        writeIndex();
    return count;
}

int SymCache::purgeEntries(int days, bool& changed) {
    const std::int64_t now = today();
    const std::int64_t limit = days > 0 ? now - days : 0;
    int count = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (limit == 0 || std::int64_t(it->lastUseDay) <= limit) {
            removeFiles(*it);
            it = entries_.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    changed = !(count == 0 && (days < 0 || clearDays_ == days));
    if (changed && days >= 0)
        clearDays_ = days;
    return count;
}

SymCacheEntry* SymCache::find(const std::string& key) {
    for (SymCacheEntry& e : entries_)
        if (e.key == key)
            return &e;
    return nullptr;
}

SymCacheEntry& SymCache::findOrAdd(const std::string& key) {
    if (SymCacheEntry* e = find(key))
        return *e;
    SymCacheEntry entry;
    entry.key = key;
    entry.lastUseDay = today();
    entries_.push_back(entry);
    return entries_.back();
}

bool SymCache::makeCacheName(SymCacheEntry& entry) {
    std::string base = entry.key;
    for (std::size_t at = base.find('('); at != std::string::npos; at = base.find('(', at + 1))
        if (base.compare(at + 1, 2, "0x") == 0 || base.compare(at + 1, 2, "0X") == 0) {
            base.resize(at);
            break;
        }
    std::size_t separator = base.find_last_of("\\/");
    if (separator != std::string::npos)
        base.erase(0, separator + 1);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    // A control byte (a line end in a program's name) makes no file name of its own.
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '_';
    if (!isPlainCacheName(base))
        base = "symbols"; // an input list without a usable file name part
    // A name as long as a file system takes leaves the cache's files no room for their ending.
    const auto fitted = [&](const std::string& ending) {
        return base.substr(0, LongestCacheName - ending.size()) + ending;
    };
    std::string candidate = fitted("");
    for (int n = 1;; ++n) {
        // Names that differ in case only would be one file where case does not matter.
        bool taken = std::any_of(entries_.begin(), entries_.end(), [&](const SymCacheEntry& other) {
            return &other != &entry && other.key != entry.key &&
                   strcasecmp(other.cacheName.c_str(), candidate.c_str()) == 0;
        });
        if (!taken)
            break;
        candidate = fitted("_" + std::to_string(n));
    }
    if (entry.cacheName == candidate)
        return false;
    entry.cacheName = candidate;
    return true;
}

std::string SymCache::keyOf(const std::string& inputList) {
    InputFileList list;
    if (list.parse(inputList))
        return inputList;
    std::vector<std::pair<std::string, std::uint32_t>> files;
    bool relative = false;
    while (const char* file = list.nextFile()) {
        files.emplace_back(file, list.getOffset());
        relative = relative || !IsAbsolutePath(file);
    }
    if (!relative)
        return inputList;
    std::string key;
    for (const auto& [file, offset] : files) {
        if (!key.empty())
            key += '+';
        key += IsAbsolutePath(file.c_str()) ? file : GetFullPath(file);
        if (offset != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "(0x%x)", unsigned(offset));
            key += text;
        }
    }
    return key;
}

const char* SymCache::fileName(const std::string& givenList, const char* extension) {
    const std::string inputList = keyOf(givenList);
    // Chosen from the index as it is on disk and written before the lock goes: another program naming
    // a file of the same name at the same time gets another name.
    std::string name;
    const auto choose = [&] {
        const bool added = find(inputList) == nullptr;
        SymCacheEntry& entry = findOrAdd(inputList);
        const bool renamed = makeCacheName(entry);
        name = entry.cacheName;
        return added || renamed;
    };
    changeIndex(choose);
    // Without the lock the name is the one the entries held give, said to the caller as the error.
    if (name.empty())
        choose();
    lastName_ = JoinPath(directory_, name) + extension;
    return lastName_.c_str();
}

const char* SymCache::getOxfName(const std::string& inputList) {
    return fileName(inputList, ".oxf");
}

const char* SymCache::getKdbName(const std::string& inputList) {
    return fileName(inputList, ".kdb");
}

bool SymCache::measure(const std::string& inputList, SymCacheStamp& stamp) {
    InputFileList list;
    if (list.parse(inputList))
        return false;
    stamp = SymCacheStamp{};
    std::uint64_t check = CheckBasis;
    while (const char* file = list.nextFile()) {
        const std::string name = hostFileName(file);
        struct stat info {};
        if (::stat(name.c_str(), &info) != 0)
            return false;
        stamp.sizeSum += std::uint32_t(info.st_size);
        stamp.timeSum += std::uint32_t(info.st_mtime);
        mixCheck(check, std::uint64_t(info.st_size));
        mixCheck(check, std::uint64_t(info.st_mtim.tv_sec));
        mixCheck(check, std::uint64_t(info.st_mtim.tv_nsec));
        if (S_ISREG(info.st_mode) && !mixContent(name, check))
            return false;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(check));
    stamp.check = text;
    return true;
}

int SymCache::lookup(const std::string& inputList) {
    InputFileList list;
    if (list.parse(inputList))
        return -1;
    SymCacheStamp now;
    const bool measured = measure(inputList, now);
    return lookup(inputList, measured ? &now : nullptr);
}

int SymCache::lookup(const std::string& givenList, const SymCacheStamp* measured) {
    InputFileList list;
    if (list.parse(givenList))
        return -1;
    const std::string inputList = keyOf(givenList);
    const SymCacheStamp now = measured ? *measured : SymCacheStamp{};
    // Where the index cannot be looked at under its lock, the input is converted again.
    int result = 1;
    bool dayOnly = false;
    const bool failedBefore = !error_.empty();
    const bool written = changeIndex([&] {
        result = 0;
        bool changed = find(inputList) == nullptr;
        if (changed)
            result = 1;
        SymCacheEntry& entry = findOrAdd(inputList);
        changed = makeCacheName(entry) || changed;
        if (!measured) {
            result = 1;
            return changed;
        }
        if (entry.timeSum == 0 || entry.check.empty())
            result = 3;
        else if (entry.sizeSum != now.sizeSum)
            result = 4;
        else if (entry.timeSum != now.timeSum || entry.check != now.check)
            result = 5;
        // The day of use only helps the purge: a cache that cannot be written still serves what it holds.
        const std::uint32_t day = today();
        if (entry.lastUseDay != day && readOnlyReason_.empty()) {
            entry.lastUseDay = day;
            dayOnly = !changed;
            changed = true;
        }
        return changed;
    });
    if (dayOnly && !written) {
        changeCount_ = writtenCount_;
        if (!failedBefore)
            error_.clear();
    }
    // A conversion would have to write into a cache that takes nothing.
    if (result != 0 && !readOnlyReason_.empty())
        failWith(readOnlyReason_);
    return result;
}

bool SymCache::recordConversion(const std::string& givenList, const std::string& kdbName,
                                const SymCacheStamp& before, const std::function<bool()>& commit) {
    const std::string inputList = keyOf(givenList);
    bool committed = false;
    changeIndex([&] {
        committed = commit();
        SymCacheEntry* entry = find(inputList);
        // An entry purged or renamed meanwhile does not stand for the file written: it stays unstamped
        // and is converted again.
        if (!committed || !entry || JoinPath(directory_, entry->cacheName) + ".kdb" != kdbName)
            return false;
        entry->sizeSum = before.sizeSum;
        entry->timeSum = before.timeSum;
        entry->check = before.check;
        entry->lastUseDay = today();
        return true;
    });
    return committed;
}

void SymCache::invalidate(const std::string& givenList) {
    const std::string inputList = keyOf(givenList);
    changeIndex([&] {
        SymCacheEntry* entry = find(inputList);
        if (!entry || (entry->timeSum == 0 && entry->sizeSum == 0 && entry->check.empty()))
            return false;
        entry->timeSum = 0;
        entry->sizeSum = 0;
        entry->check.clear();
        return true;
    });
}

void SymCache::close() {
    if (writtenCount_ != changeCount_)
        writeIndex();
    entries_.clear();
    clearDays_ = 0;
    writtenCount_ = 0;
    changeCount_ = 0;
    directory_.clear();
    version_ = -1;
}
