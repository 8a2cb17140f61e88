#include "KivFiles/SymCache.h"

#include "KivFiles/FilePaths.h"
#include "KivFiles/InputFileList.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const int fd = ::open(hostName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<unsigned char, 1 << 20> buffer;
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
// one cache take it once.
class SymCache::IndexLock {
public:
    explicit IndexLock(SymCache& cache) : cache_(cache) {
        if (cache_.lockDepth_++ > 0 || cache_.directory_.empty())
            return;
        cache_.lockFile_ = ::open(hostFileName(JoinPath(cache_.directory_, LockFile)).c_str(),
                                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A folder that takes no lock file takes no index either: the write then fails as it would.
        if (cache_.lockFile_ >= 0)
            while (::flock(cache_.lockFile_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~IndexLock() {
        if (--cache_.lockDepth_ > 0 || cache_.lockFile_ < 0)
            return;
        ::close(cache_.lockFile_);
        cache_.lockFile_ = -1;
    }
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

private:
    SymCache& cache_;
};

SymCache::~SymCache() {
    if (writtenCount_ != changeCount_)
        writeIndex();
}

bool SymCache::changeIndex(const std::function<bool()>& edit) {
    IndexLock lock(*this);
    // Changes an earlier write could not store stay as they are, for this write to try again.
    if (lockDepth_ == 1 && writtenCount_ == changeCount_)
        readIndex();
    if (!edit())
        return true;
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
    // Read, or made where there is none, under one lock: a program making the index between the two
    // would otherwise have its entries written over by an empty one.
    IndexLock lock(*this);
    if (!readIndex() && !writeIndex())
        return "Invalid directory";
    return nullptr;
}

bool SymCache::readIndex() {
    IndexLock lock(*this);
    writtenCount_ = 0;
    changeCount_ = 0;
    // The index read is the whole truth: what another program changed replaces what was held.
    entries_.clear();
    std::ifstream in(hostFileName(indexName()), std::ios::binary);
    if (!in)
        return false;
    version_ = -1;
    clearDays_ = 0;
    SymCacheEntry entry;
    std::string raw, value;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        std::size_t start = raw.find_first_not_of(" \t");
        if (start == std::string::npos || raw[start] == ';')
            continue;
        const std::string line = raw.substr(start);
        if (version_ < 0) {
            std::uint32_t number = 0;
            version_ = matchKey(line, "Version", value) && readNumber(value, number) ? int(number) : 0;
            if (version_ != 1)
                break;
            continue;
        }
        std::uint32_t number = 0;
        if (matchKey(line, "SymFile", value)) {
            if (!entry.key.empty())
                entries_.push_back(entry);
            entry = SymCacheEntry{};
            entry.key = value;
        } else if (matchKey(line, "ClearDays", value)) {
            if (readNumber(value, number) && number != Unset)
                clearDays_ = int(number);
        } else if (matchKey(line, "Cache", value)) {
            // The index is a file anyone may edit: a name that reaches out of the cache folder is
            // dropped, and the entry gets a fresh one when it is used.
            entry.cacheName = isPlainCacheName(value) ? value : std::string();
        } else if (matchKey(line, "TStamp", value)) {
            if (readNumber(value, number) && number != 0)
                entry.lastUseDay = number;
        } else if (matchKey(line, "FSize", value)) {
            if (readNumber(value, number) && number != Unset)
                entry.sizeSum = number;
        } else if (matchKey(line, "FTime", value)) {
            if (readNumber(value, number) && number != Unset)
                entry.timeSum = number;
        } else if (matchKey(line, "FCheck", value)) {
            // A line programs before it ignore: their indexes read as they did, their entries converted
            // once more since they hold no check.
            const bool hex = !value.empty() && value.size() <= 16 &&
                             std::all_of(value.begin(), value.end(),
                                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            entry.check = hex ? value : std::string();
        }
    }
    if (!entry.key.empty())
        entries_.push_back(entry);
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
    const std::string written = hostFileName(JoinPath(directory_, NewIndexFile));
    std::FILE* out = std::fopen(written.c_str(), "wb");
    if (!out)
        return false;
    dump(nullptr, out);
    const bool ok = std::fflush(out) == 0 && !std::ferror(out);
    if (std::fclose(out) != 0 || !ok ||
        std::rename(written.c_str(), hostFileName(indexName()).c_str()) != 0) {
        ::unlink(written.c_str());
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
        std::fprintf(out, "SymFile  =%s\n", e.key.c_str());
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
        ::unlink(hostFileName(JoinPath(directory_, entry.cacheName) + extension).c_str());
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
    if (!isPlainCacheName(base))
        base = "symbols"; // an input list without a usable file name part
    std::string candidate = base;
    for (int n = 1;; ++n) {
        bool taken = std::any_of(entries_.begin(), entries_.end(), [&](const SymCacheEntry& other) {
            return &other != &entry && other.key != entry.key && other.cacheName == candidate;
        });
        if (!taken)
            break;
        candidate = base + "_" + std::to_string(n);
    }
    if (entry.cacheName == candidate)
        return false;
    entry.cacheName = candidate;
    return true;
}

const char* SymCache::fileName(const std::string& inputList, const char* extension) {
    // Chosen from the index as it is on disk and written before the lock goes: another program naming
    // a file of the same name at the same time gets another name.
    std::string name;
    changeIndex([&] {
        const bool added = find(inputList) == nullptr;
        SymCacheEntry& entry = findOrAdd(inputList);
        const bool renamed = makeCacheName(entry);
        name = entry.cacheName;
        return added || renamed;
    });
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
    int result = 0;
    changeIndex([&] {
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
        const std::uint32_t day = today();
        if (entry.lastUseDay != day) {
            entry.lastUseDay = day;
            changed = true;
        }
        return changed;
    });
    return result;
}

bool SymCache::recordConversion(const std::string& inputList, const std::string& kdbName,
                                const SymCacheStamp& before, const std::function<bool()>& commit) {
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

void SymCache::invalidate(const std::string& inputList) {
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
