#include "KivFiles/SymCache.h"

#include "KivFiles/FilePaths.h"
#include "KivFiles/InputFileList.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const IndexFile = "symcache.txt";
constexpr std::uint32_t Unset = 4294967295u;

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
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

SymCache::~SymCache() {
    if (writtenCount_ != changeCount_)
        writeIndex();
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
    if (!readIndex() && !writeIndex())
        return "Invalid directory";
    return nullptr;
}

bool SymCache::readIndex() {
    writtenCount_ = 0;
    changeCount_ = 0;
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
        }
    }
    if (!entry.key.empty())
        entries_.push_back(entry);
    if (clearDays_ > 0)
        purge(clearDays_);
    return true;
}

bool SymCache::writeIndex() {
    std::FILE* out = std::fopen(hostFileName(indexName()).c_str(), "wb");
    if (!out)
        return false;
    dump(nullptr, out);
    const bool ok = std::fclose(out) == 0;
    if (!ok)
        return false;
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
    if (days == 0) {
        if (clearDays_ == 0)
            return 0;
        clearDays_ = 0;
        writeIndex();
        return 0;
    }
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
    if (count == 0 && (days < 0 || clearDays_ == days))
        return 0;
    if (days >= 0)
        clearDays_ = days;
    writeIndex();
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

void SymCache::makeCacheName(SymCacheEntry& entry) {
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
    if (entry.cacheName != candidate) {
        entry.cacheName = candidate;
        ++changeCount_;
        writeIndex();
    }
}

const char* SymCache::fileName(const std::string& inputList, const char* extension) {
    SymCacheEntry& entry = findOrAdd(inputList);
    makeCacheName(entry);
    lastName_ = JoinPath(directory_, entry.cacheName) + extension;
    return lastName_.c_str();
}

const char* SymCache::getOxfName(const std::string& inputList) {
    return fileName(inputList, ".oxf");
}

const char* SymCache::getKdbName(const std::string& inputList) {
    return fileName(inputList, ".kdb");
}

int SymCache::lookup(const std::string& inputList) {
    InputFileList list;
    if (list.parse(inputList))
        return -1;
    int result = 0;
    if (!find(inputList)) {
        getKdbName(inputList);
        result = 1;
    }
    std::uint32_t sizeSum = 0, timeSum = 0;
    while (const char* file = list.nextFile()) {
        struct stat info {};
        if (::stat(hostFileName(file).c_str(), &info) != 0)
            return 1;
        sizeSum += std::uint32_t(info.st_size);
        timeSum += std::uint32_t(info.st_mtime);
    }
    SymCacheEntry& entry = *find(inputList);
    if (entry.timeSum == 0)
        result = 3;
    else if (entry.sizeSum != sizeSum)
        result = 4;
    else if (entry.timeSum != timeSum)
        result = 5;
    const std::uint32_t day = today();
    if (result != 0 || entry.lastUseDay != day) {
        entry.lastUseDay = day;
        entry.sizeSum = sizeSum;
        entry.timeSum = timeSum;
        ++changeCount_;
        writeIndex();
    }
    return result;
}

void SymCache::invalidate(const std::string& inputList) {
    SymCacheEntry* entry = find(inputList);
    if (!entry || (entry->timeSum == 0 && entry->sizeSum == 0))
        return;
    entry->timeSum = 0;
    entry->sizeSum = 0;
    ++changeCount_;
    writeIndex();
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
