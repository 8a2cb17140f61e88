/*
 * Finds the source files that a symbol server's records name and hands out their lines, keeping
 * one entry per record of its source table. Each query takes the symbol server's key, then lock_,
 * and calls refresh, which rebuilds the entries when the server or its age has changed. Queries
 * about a single file go through current, which runs lookup on first use and again once
 * generation_ has moved on, as it does when the source path changes. lookup tries the recorded
 * name, then the source path's elements, then two guesses from a source path without a semicolon.
 * A failed lookup is remembered like a successful one.
 */
#include "KivSymSourceServer/KivSymSourceServer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "KivDb/KivDbContent.h"
#include "KivSymSourceServer/OrvScanDir.h"
#include "core/KivframeDebug.h"
#include "core/PathFunctions.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

namespace {

constexpr std::array<const char*, 6> DefaultExtensions = {"c", "asm", "cpp", "h", "inc", "plc"};

// Any two path separators count as equal and case is ignored, so recorded names can be compared
// with a source path written in another style.
bool sameChar(char a, char b) {
    if (isPathSeparator(a) && isPathSeparator(b))
        return true;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool endsWithFolder(const std::string& path, std::string_view folder) {
    if (path.size() < folder.size() + 1)
        return false;
    // The folder must be a whole path component: "C:\proj\Debug" ends with Debug,
    // "C:\proj\MyDebug" does not.
    const std::size_t at = path.size() - folder.size();
    if (!isPathSeparator(path[at - 1]))
        return false;
    return std::equal(folder.begin(), folder.end(), path.begin() + std::ptrdiff_t(at), sameChar);
}

// A trailing separator of a directory longer than one character does not count.
std::string withoutTrailingSeparator(std::string directory) {
    if (directory.size() > 1 && isPathSeparator(directory.back()))
        directory.pop_back();
    return directory;
}

std::string trimmed(const std::string& text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), space);
    // The backward search stops at begin, so a text of blanks only gives an empty string and not a
    // reversed range.
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), space).base();
    return std::string(begin, end);
}

// The first occurrence, at or after from, of a source-path component (a separator and a name) in the
// recorded name; the name must be followed by a separator or the end.
std::size_t findComponent(const std::string& recorded, std::size_t from, const std::string& component) {
    // A component of separators only, as from a doubled or trailing separator in the source path,
    // matches nothing.
    std::size_t nameStart = component.find_first_not_of("\\/");
    if (nameStart == std::string::npos)
        return std::string::npos;
    const std::string_view name = std::string_view(component).substr(nameStart);
    for (std::size_t at = from; at < recorded.size(); ++at) {
        if (!isPathSeparator(recorded[at]))
            continue;
        std::size_t k = at;
        while (k < recorded.size() && isPathSeparator(recorded[k]))
            ++k;
        // Later positions leave even fewer characters, so the search can end here.
        if (recorded.size() - k < name.size())
            return std::string::npos;
        if (!std::equal(name.begin(), name.end(), recorded.begin() + std::ptrdiff_t(k), sameChar))
            continue;
        // In "D:\old\src\main.c" the component "\src" is found at 6, because the name ends at 10
        // on a separator. In "D:\old\src2\main.c" the character there is '2', and the search goes
        // on.
        const std::size_t after = k + name.size();
        if (after == recorded.size() || isPathSeparator(recorded[after]))
            return at;
    }
    return std::string::npos;
}

std::optional<std::string> resolveOnDisk(const std::string& candidate) {
    // Candidates are put together with backslashes, so they are turned into host paths before the
    // disk is searched.
    return platform::findExisting(platform::toHostPath(candidate));
}

} // namespace

KivSymSourceServer::KivSymSourceServer(std::string_view name)
    : KivServer(name), symbolGate_(std::string(name) + ".symServer"),
      stateGate_(std::string(name) + ".state"), resolver_(resolveOnDisk) {}

KivSymSourceServer::~KivSymSourceServer() {
    shutdown();
    std::lock_guard guard(lock_);
    files_.clear();
}

void KivSymSourceServer::setSysLog(SysLog sysLog) {
    std::lock_guard guard(lock_);
    sysLog_ = std::move(sysLog);
}

void KivSymSourceServer::setResolver(Resolver resolver) {
    std::lock_guard guard(lock_);
    // An empty function brings back the disk resolver, so resolver_ can be called without a check.
    resolver_ = resolver ? std::move(resolver) : Resolver(resolveOnDisk);
}

std::uint32_t KivSymSourceServer::getAge() {
    std::lock_guard guard(lock_);
    // Takes in both causes of change: generation_ moves with the source path, symbolAge_ with the
    // symbol server.
    return std::max(generation_, symbolAge_);
}

std::string KivSymSourceServer::getSourcePath() {
    std::lock_guard guard(lock_);
    return sourcePath_;
}

void KivSymSourceServer::setSourcePath(const char* path) {
    const std::string text = path ? path : "";
    std::lock_guard guard(lock_);
    // Setting the same path again keeps the generation, and with it every file already looked up.
    if (text == sourcePath_)
        return;
    sourcePath_ = text;
    renewGeneration();
}

void KivSymSourceServer::addSourcePath(const char* element) {
    if (element == nullptr)
        return;
    std::lock_guard guard(lock_);
    // A path starting with '@' names a list file and cannot be extended, so the new element
    // replaces it. Otherwise "C:\a" plus "C:\b" gives "C:\a;C:\b".
    if (sourcePath_.starts_with('@'))
        sourcePath_.clear();
    if (!sourcePath_.empty() && !sourcePath_.ends_with(';'))
        sourcePath_ += ';';
    sourcePath_ += element;
    renewGeneration();
}

// Call with lock_ held. The entries are not touched here: current sees that their age differs from
// generation_ and looks each one up again when it is next asked for. If the state gate yields no
// key, generation_ keeps its value.
void KivSymSourceServer::renewGeneration() {
    if (KivKey<KivState> state{stateGate_})
        generation_ = state->change(0);
}

int KivSymSourceServer::getFileCount() {
    KivKey<KivSymBase> symbols{symbolGate_};
    std::lock_guard guard(lock_);
    if (!refresh(symbols.get()))
        return -1;
    return int(files_.size());
}

bool KivSymSourceServer::getLineText(int file, int line, std::string& text,
                                     std::vector<std::uint8_t>* attributes) {
    // The symbol key comes before lock_ in every query that uses symbols; new queries should keep
    // that order. The key also has to outlive the use of the symbols pointer it gives.
    KivKey<KivSymBase> symbols{symbolGate_};
    std::lock_guard guard(lock_);
    Entry* entry = current(symbols.get(), file);
    if (entry == nullptr || entry->state != Found)
        return false;
    const char* found = entry->file.lineText(line);
    if (found == nullptr)
        return false;
    // Copied while lock_ is held, because a later refresh or lookup can close the file the pointer
    // leads into.
    text = found;
    if (attributes != nullptr) {
        const std::uint8_t* bytes = entry->file.lineAttributes(line);
        // One attribute byte per character of the text.
        attributes->assign(bytes, bytes + text.size());
    }
    return true;
}

int KivSymSourceServer::getLineCount(int file) {
    KivKey<KivSymBase> symbols{symbolGate_};
    std::lock_guard guard(lock_);
    Entry* entry = current(symbols.get(), file);
    if (entry == nullptr || entry->state != Found)
        return -1;
    return entry->file.getLineCount();
}

int KivSymSourceServer::getFileState(int file) {
    KivKey<KivSymBase> symbols{symbolGate_};
    std::lock_guard guard(lock_);
    const Entry* entry = current(symbols.get(), file);
    // 0 means that there is no such file or no symbol server; otherwise the number is the entry's
    // state.
    return entry == nullptr ? 0 : static_cast<int>(entry->state);
}

std::optional<std::string> KivSymSourceServer::getFilePath(int file) {
    KivKey<KivSymBase> symbols{symbolGate_};
    std::lock_guard guard(lock_);
    Entry* entry = current(symbols.get(), file);
    if (entry == nullptr)
        return std::nullopt;
    // For a file that was not found this is the name as recorded, so a caller can still show what
    // is missing.
    return entry->name;
}

int KivSymSourceServer::findSource(std::uint32_t address, std::uint32_t* file, std::uint32_t* line,
                                   std::uint32_t* lineAddress) {
    KivKey<KivSymBase> symbols{symbolGate_};
    std::lock_guard guard(lock_);
    if (!refresh(symbols.get()))
        return 0;
    KivDbTable* lines = symbols->getTable(kivdb::LINE);
    const int found = lines->find(kivdb::line::address, address, KIVDB_EQUAL | KIVDB_LESS | KIVDB_LOWEST);
    std::uint32_t record[kivdb::line::COLUMNS];
    if (found < 0 || lines->get(found, record) < 0)
        return 0;
    if (file)
        *file = record[kivdb::line::source];
    // Records count lines from 1, callers from 0: record number 10 is reported as 9.
    if (line)
        *line = record[kivdb::line::number] - 1;
    if (lineAddress)
        *lineAddress = record[kivdb::line::address];
    return 1;
}

int KivSymSourceServer::findFile(const char*) const {
    return -1;
}

bool KivSymSourceServer::refresh(KivSymBase* symbols) {
    if (symbols == nullptr)
        return false;
    const std::uint32_t age = symbols->getAge();
    // A replaced server may sit at the old one's address, but it was opened later, so its age differs.
    if (symbols == symbols_ && age == symbolAge_)
        return true;
    files_.clear();
    symbols_ = symbols;
    // Fresh entries start out not looked up, so generation_ can restart from the symbol server's
    // age without an old entry passing for current.
    generation_ = symbolAge_ = age;
    const std::uint32_t count = symbols->getTable(kivdb::SORC)->header.nofRecords;
    try {
        files_.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k)
            files_.push_back(std::make_unique<Entry>());
    } catch (const std::bad_alloc&) {
        // The result is still true, with no files: the count is 0 and each index is refused until
        // the server or its age changes.
        files_.clear();
        KIV_LOG(2, "No memory for files");
    }
    return true;
}

// Call with lock_ held and use the entry only while it is held, since refresh may destroy it.
// Entries that were not found are not retried while generation_ stays the same, so a file that
// appears on disk later shows up only after a change of path or symbols.
KivSymSourceServer::Entry* KivSymSourceServer::current(KivSymBase* symbols, int file) {
    if (!refresh(symbols) || file < 0 || std::size_t(file) >= files_.size())
        return nullptr;
    Entry& entry = *files_[std::size_t(file)];
    if (entry.state == NotLookedUp || entry.age != generation_)
        lookup(symbols, entry, file);
    return &entry;
}

// Changes state, name and age only on success, so lookup can try one candidate after another on
// the same entry. The name becomes the resolved path, not the candidate.
bool KivSymSourceServer::tryOpen(Entry& entry, const std::string& candidate) {
    const std::optional<std::string> path = resolver_(candidate);
    // A candidate that leads to a FIFO or a device is no source: its open would wait, its text never end.
    if (!path || !platform::fileReadProblem(*path).empty() || entry.file.open(*path) != 0)
        return false;
    entry.state = Found;
    entry.name = *path;
    entry.age = generation_;
    return true;
}

// Splits the source path into directories in search order; "C:\a;;!C:\b\" gives C:\a and, marked
// recursive, C:\b. No value means an unreadable list file, as opposed to a path without elements.
std::optional<std::vector<KivSymSourceServer::Element>> KivSymSourceServer::elements() const {
    std::vector<Element> result;
    if (sourcePath_.starts_with('@')) {
        const std::optional<std::string> name = resolver_(sourcePath_.substr(1));
        std::ifstream list;
        if (!name || !platform::openFileForReading(list, *name))
            return std::nullopt;
        std::string line;
        while (std::getline(list, line)) {
            line = trimmed(line);
            if (!line.empty() && isPathSeparator(line.back()))
                line.pop_back();
            // Lines starting with ';' are comments. A leading '!' has no special meaning in a list
            // file; its directories are never recursive.
            if (!line.empty() && !line.starts_with(';'))
                result.push_back({line, false});
        }
        return result;
    }
    std::size_t start = 0;
    while (start <= sourcePath_.size()) {
        std::size_t end = sourcePath_.find(';', start);
        if (end == std::string::npos)
            end = sourcePath_.size();
        std::string element = sourcePath_.substr(start, end - start);
        start = end + 1;
        if (element.empty())
            continue;
        const bool recursive = element.starts_with('!');
        if (recursive)
            element.erase(0, 1);
        result.push_back({withoutTrailingSeparator(element), recursive});
    }
    return result;
}

void KivSymSourceServer::lookup(KivSymBase* symbols, Entry& entry, int file) {
    // Set first, so that each early return below leaves a finished answer for this generation.
    entry.state = NotFound;
    entry.name.clear();
    entry.age = generation_;
    entry.file.close();
    std::uint32_t nameIndex = 0;
    if (symbols->getTable(kivdb::SORC)->get(file, kivdb::sorc::path, &nameIndex) < 0)
        return;
    const std::string recorded = symbols->getName(nameIndex);
    entry.name = recorded;

    const std::size_t lastSeparator = recorded.find_last_of("\\/");
    const std::size_t baseStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    const std::size_t dot = recorded.rfind('.');
    // A dot before the base name belongs to a directory: in "C:\proj.v2\main" the dot is at 7 and
    // the base starts at 11, so there is no extension.
    const bool hasExtension = dot != std::string::npos && dot >= baseStart;
    if (hasExtension && tryOpen(entry, recorded))
        return;

    const bool hasDirectory = lastSeparator != std::string::npos;
    const std::string directory = hasDirectory ? recorded.substr(0, lastSeparator) : std::string();
    const std::string base = recorded.substr(baseStart, hasExtension ? dot - baseStart : std::string::npos);
    const std::string extension = hasExtension ? recorded.substr(dot + 1) : std::string();

    const std::optional<std::vector<Element>> path = elements();
    if (!path)
        return; // a list file that cannot be read finds nothing, silently

    std::vector<std::string> extensions;
    if (hasExtension)
        extensions.push_back(extension);
    else
        extensions.assign(DefaultExtensions.begin(), DefaultExtensions.end());
    // Passes 0 and 1 serve names with an extension, 2 and 3 names without; the first of each pair
    // keeps the recorded directory, the second drops it. For "sub\main.c" and the path "D:\work"
    // the candidates are "D:\work\sub\main.c", then "D:\work\main.c". All elements are tried with
    // the directory before any is tried without it.
    for (int pass = 0; pass < 4; ++pass) {
        const bool withDirectory = pass == 0 || pass == 2;
        if (withDirectory && !hasDirectory)
            continue;
        if ((pass < 2) != hasExtension)
            continue;
        for (const Element& element : *path) {
            if (element.recursive) {
                // The recursive search needs a complete file name, so default extensions are not
                // tried there.
                if (!hasExtension)
                    continue;
                std::string folder = platform::toHostPath(element.directory);
                if (OrvScanDir::findRecursive(folder, (base + "." + extension).c_str()) &&
                    tryOpen(entry, folder))
                    return;
                continue;
            }
            for (const std::string& ext : extensions) {
                std::string candidate = element.directory + "\\";
                if (withDirectory)
                    candidate += directory + "\\";
                candidate += base + "." + ext;
                if (tryOpen(entry, candidate))
                    return;
            }
        }
    }

    // Both guesses treat sourcePath_ as a single directory, which a semicolon rules out.
    if (sourcePath_.find(';') == std::string::npos &&
        (autoPathMap(entry, recorded) || buildFolder(entry, base, extension)))
        return;
    if (!sourcePath_.empty())
        log("WARNING - source not found: " + recorded);
}

// Guesses that a source tree was moved, by finding a run of directories that both paths share.
// With recorded "C:\old\proj\src\app\main.c" and path "E:\new\proj\src\app", the shared run is
// "\proj\src\app". Cutting both at its last separator maps "C:\old\proj\src\" to
// "E:\new\proj\src\", and the candidate is "E:\new\proj\src\app\main.c".
bool KivSymSourceServer::autoPathMap(Entry& entry, const std::string& recorded) {
    const std::string& path = sourcePath_;
    const std::size_t recordedStart = recorded.find_first_of("\\/");
    std::size_t component = path.find_first_of("\\/");
    if (recordedStart == std::string::npos || component == std::string::npos)
        return false;
    while (component < path.size()) {
        std::size_t next = path.find_first_of("\\/", component + 1);
        if (next == std::string::npos)
            next = path.size();
        const std::size_t at =
            findComponent(recorded, recordedStart, path.substr(component, next - component));
        if (at != std::string::npos) {
            std::size_t r = at, p = component, separators = 0, lastR = 0, lastP = 0;
            while (r < recorded.size() && p < path.size() && sameChar(recorded[r], path[p])) {
                if (isPathSeparator(recorded[r])) {
                    ++separators;
                    lastR = r;
                    lastP = p;
                }
                ++r;
                ++p;
            }
            // A run with fewer than three separators is too weak a match, and the next component
            // is tried. The first run that is long enough decides: if its file does not open, the
            // search ends.
            if (separators >= 3) {
                if (!tryOpen(entry, path.substr(0, lastP + 1) + recorded.substr(lastR + 1)))
                    return false;
                const std::string from = recorded.substr(0, lastR + 1);
                const std::string to = path.substr(0, lastP + 1);
                // Many files usually share one mapping, so it is logged only when it differs from
                // the last one.
                if (from != mappedFrom_ || to != mappedTo_) {
                    mappedFrom_ = from;
                    mappedTo_ = to;
                    log("INFO - Auto PATHMAP " + from + " TO " + to);
                }
                return true;
            }
        }
        component = next;
    }
    return false;
}

// Looks beside a build folder: for the path "C:\proj\Debug" and main.c it tries "C:\proj\main.c".
// cut counts only the folder's name, so the separator before it stays.
bool KivSymSourceServer::buildFolder(Entry& entry, const std::string& base, const std::string& extension) {
    const std::string path = withoutTrailingSeparator(sourcePath_);
    std::size_t cut = 0;
    if (endsWithFolder(path, "Debug"))
        cut = 5;
    else if (endsWithFolder(path, "Release"))
        cut = 7;
    else
        return false;
    std::string candidate = path.substr(0, path.size() - cut) + base;
    if (!extension.empty())
        candidate += "." + extension;
    if (!tryOpen(entry, candidate))
        return false;
    log("WARNING - source found at: " + candidate);
    return true;
}

// The text is wrapped in the terminal sequences for blinking on and off. lookup and its helpers
// call this with lock_ held, so the sink runs under the lock; without a sink the message is
// dropped.
void KivSymSourceServer::log(const std::string& text) {
    if (sysLog_)
        sysLog_("\x1b[5m" + text + "\x1b[25m\n");
}
