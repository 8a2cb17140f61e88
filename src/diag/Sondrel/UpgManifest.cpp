/*
 * Reads an update manifest in stages: a raw look at the first bytes, the INI reader for the
 * section's entries, then a check of each file name against the manifest's folder. A name must
 * pass both as text (upgFileAllowed) and as a real place on the disk (insideFolder) before its
 * full path is handed out. A refusal writes one line to the log and leaves the manifest as a fresh
 * one, so a caller never gets half of it.
 */
#include "diag/Sondrel/UpgManifest.h"

#include "OrvJtag/IniConfigFile.h"
#include "platform/Paths.h"
#include "platform/TextLines.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <strings.h>
#include <vector>

namespace sondrel {

namespace {

constexpr const char* kSection = "OrvaneSystemsStrovikUPG";
// The 23 characters of the section name and its two brackets.
constexpr std::size_t kHeadLength = 25;
constexpr int kEntrySize = 512; // an entry is cut to 511 characters

// The keys passed in include the equals sign, so "FLASH=" matches "flash=a.bin" but not
// "FLASHX=a.bin".
bool startsWithKey(const std::string& entry, const char* key) {
    return strncasecmp(entry.c_str(), key, std::strlen(key)) == 0;
}

// "%u" as the manifest's writer meant it: kept only when it reads and is above 0 as a signed value.
// A number a model cannot be (negative, or beyond what a signed 32-bit model holds, such as 4294967299,
// which modulo 2^32 would read as model 3) is out of range, and so said.
enum : int { NoModel = -1, ModelOutOfRange = -2 };
// White space and sign are handled here because from_chars accepts neither blanks nor a plus.
// Digits are read up to the first other character: " +3x" gives 3, "0", "-0" and "abc" give
// NoModel, "-1" gives ModelOutOfRange.
int modelOf(const std::string& value) {
    std::size_t at = value.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos)
        return NoModel;
    const bool negative = value[at] == '-';
    if (value[at] == '+' || negative)
        ++at;
    std::uint64_t number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data() + at, end, number);
    if (error == std::errc::result_out_of_range)
        return ModelOutOfRange;
    if (error != std::errc())
        return NoModel;
    // Compared while still 64 bits wide, so 4294967299 is caught here before the cast could cut it
    // down to 3.
    if ((negative && number != 0) || number > 0x7FFFFFFFu)
        return ModelOutOfRange;
    return number > 0 ? static_cast<int>(number) : NoModel;
}

enum class Head { Ok, Unreadable, WrongFormat };

Head checkHead(const std::string& path) {
    // A FIFO would block the dialog until something wrote to it, a device feed it without end.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::openFileStream(path, "rb"), std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return Head::Unreadable;
    const long size = std::ftell(file.get());
    char head[kHeadLength];
    // A file shorter than the section line counts as unreadable, not as one of the wrong format.
    if (size < long(kHeadLength) || std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(head, 1, kHeadLength, file.get()) != kHeadLength)
        return Head::Unreadable;
    // The section has to start at the very first byte; a blank line or a remark before it makes
    // the format wrong.
    if (head[0] != '[' || std::memcmp(head + 1, kSection, std::strlen(kSection)) != 0)
        return Head::WrongFormat;
    return Head::Ok;
}

// A name that stays inside the folder as written may still lead out of it through a link on the disk.
bool insideFolder(const std::string& path, const std::string& folder) {
    std::error_code error;
    // weakly_canonical follows the links in the part of the path that exists and keeps the rest,
    // so a file that is missing can be judged too. An error counts as outside.
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const std::filesystem::path base =
        std::filesystem::weakly_canonical(folder.empty() ? "." : folder, error);
    if (error)
        return false;
    // Compares whole path parts, so "/up2/x" is not inside "/up". A base that ends in a separator
    // has an empty last part, which matches nothing in the file's path; the second condition
    // accepts exactly that case.
    const auto [end, ignored] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    return end == base.end() || (std::next(end) == base.end() && end->empty());
}

} // namespace

std::string upgFolder(const std::string& manifestPath) {
    // Either kind of separator counts, so "up\a.upg" gives "up\" and "a.upg" gives an empty
    // folder.
    const std::size_t slash = manifestPath.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : manifestPath.substr(0, slash + 1);
}

bool upgFileAllowed(const std::string& value) {
    const std::string path = platform::toHostPath(value);
    if (path.empty() || path[0] == '/')
        return false;
    // A drive letter is refused with or without a separator after it, "C:a.bin" as well as
    // "C:/a.bin".
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return false;
    int depth = 0;
    std::size_t at = 0;
    // Counts how deep the path is after each part. "a/../b" goes 1, 0, 1 and is allowed;
    // "a/../../b" goes 1, 0, -1 and is refused at once, whatever follows. The loop includes at ==
    // size, so an ending slash gives one empty part, which is skipped.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        at = end + 1;
    }
    // A path that ends at the folder itself, such as "." or "a/..", names no file.
    return depth > 0;
}

bool readUpgManifest(const std::string& path, std::ostream& log, UpgManifest& manifest) {
    manifest = UpgManifest{};
    switch (checkHead(path)) {
    case Head::Unreadable:
        log << "ERROR: Cannot access selected UPG file.\n";
        return false;
    case Head::WrongFormat:
        log << "ERROR: UPG file has invalid format\n";
        return false;
    case Head::Ok:
        break;
    }

    std::vector<std::string> entries;
    {
        IniConfigFile reader;
        if (!reader.Open(path.c_str(), 1) || !reader.SelectSection(kSection)) {
            log << "ERROR: Cannot access selected UPG file.\n";
            return false;
        }
        entries = reader.keyNames(1, kEntrySize);
    }

    std::string flash, eeprom, etm;
    // When a key is repeated the last one counts, and an empty value takes back an earlier file
    // name. A MODEL of 0 or without a number leaves an earlier model in place.
    for (const std::string& entry : entries) {
        if (startsWithKey(entry, "FLASH="))
            flash = entry.substr(6);
        else if (startsWithKey(entry, "EEPROM="))
            eeprom = entry.substr(7);
        else if (startsWithKey(entry, "ETM="))
            etm = entry.substr(4);
        else if (startsWithKey(entry, "MODEL=")) {
            const int model = modelOf(entry.substr(6));
            if (model == ModelOutOfRange) {
                log << "ERROR: Device Model id " << entry.substr(6) << " in UPG file is out of range\n";
                manifest = UpgManifest{};
                return false;
            }
            if (model > 0)
                manifest.model = model;
        }
    }

    const std::string folder = upgFolder(path);
    for (auto [value, target] :
         {std::pair{&flash, &manifest.flash}, {&eeprom, &manifest.eeprom}, {&etm, &manifest.etm}}) {
        if (value->empty())
            continue;
        std::string full = folder + platform::toHostPath(*value);
        if (std::optional<std::string> found = platform::findExisting(full))
            full = *found;
        // The first check looks at the value as written, the second at the path found on the disk,
        // which is the one stored. Checking before findExisting would judge a path other than the
        // one used.
        if (!upgFileAllowed(*value) || !insideFolder(full, folder)) {
            log << "ERROR: File " << *value << " in UPG file is not allowed\n";
            // Also drops the files already accepted in earlier rounds of this loop.
            manifest = UpgManifest{};
            return false;
        }
        *target = full;
    }
    return true;
}

} // namespace sondrel
