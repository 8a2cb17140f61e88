// Performance files: an INI-like text of the settings and the last results. Numbers are written and read
// in the C locale's form whatever the user's locale says, so that files travel between machines.

#include "KivTrace/perf/PrfAnl.h"
#include "KivTrace/perf/PrfAnlTimeText.h"
#include "platform/UserFiles.h"

#include <strings.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char* fileNotSupported = PRF_ANL_NOT_SUPPORTED;
constexpr const char* invalidFormat = "Invalid file format";
constexpr const char* fileHeading = "[OrvaneSystemsPerformanceAnalysis]";
constexpr std::size_t maxItemLine = 511;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// "%lf" of the C locale.
std::string fixed(double value) {
    return formatFixed(value, 0, 6);
}

// What "%lf" reads at p: blanks skipped, an optional sign; p moves past the number.
bool readDouble(const char*& p, const char* end, double& value) {
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char* start = p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    double parsed = 0;
    const auto result = std::from_chars(p, end, parsed);
    if (result.ec != std::errc{} && result.ec != std::errc::result_out_of_range) {
        p = start;
        return false;
    }
    p = result.ptr;
    value = negative ? -parsed : parsed;
    return true;
}

bool readUnsigned(const char* text, std::uint32_t& value) {
    unsigned parsed = 0;
    if (std::sscanf(text, "%u", &parsed) != 1)
        return false;
    value = parsed;
    return true;
}

bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// One line of any length, without its line end (LF or CR LF).
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Reads up to and including the line that is the heading; false where the file ends first.
bool skipToHeading(std::FILE* file, std::string& line, const char* heading) {
    while (readLine(file, line))
        if (line == heading)
            return true;
    return false;
}

// An item's name, start, end and state; returns the index of the last field the value reached.
std::size_t splitItemFields(const std::string& value, std::string (&fields)[4]) {
    std::size_t field = 0;
    // A comma inside brackets belongs to its expression (a call or a cast's template arguments), so
    // such an expression comes back whole; names cannot hold a comma at all.
    int depth = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '(' || value[i] == '[')
            ++depth;
        else if ((value[i] == ')' || value[i] == ']') && depth > 0)
            --depth;
        if (value[i] == ',' && depth == 0 && field < 3) {
            ++field;
            while (i + 1 < value.size() && value[i + 1] == ' ')
                ++i;
            continue;
        }
        fields[field].push_back(value[i]);
    }
    return field;
}

// A result line's value: the calls, then the total, minimum, maximum, average and share, each after
// a comma; what does not read leaves the rest as it was.
void readResult(PrfAnlItem& item, const char* p, const char* end) {
    if (!readUnsigned(p, item.calls))
        return;
    double* times[] = {&item.total, &item.min, &item.max, &item.avg, &item.share};
    for (double* time : times) {
        const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        if (comma == nullptr)
            break;
        p = comma + 1;
        if (!readDouble(p, end, *time))
            break;
    }
}

} // namespace

bool PrfAnl::save(const std::string& path, std::string& error) {
    const std::lock_guard lock(mutex_);
    if (!connected_) {
        error = fileNotSupported;
        return false;
    }
    std::string text = std::string(fileHeading) + "\n\n[Settings]\n";
    text += "NofPasses=" + std::to_string(passes_) + "\n";
    text += "NofRanges=" + std::to_string(rangeCount_) + "\n";
    for (std::uint32_t i = 0; i < rangeCount_; ++i) {
        const PrfAnlItem& item = items_[i];
        std::string line = "Item" + std::to_string(i) + "=" + item.name + ", " + item.startExpr + ", " +
                           item.endExpr + ", " + (item.enabled ? "enabled" : "disabled");
        text += line.substr(0, maxItemLine) + "\n";
    }
    text += "\n[Results]\n";
    text += "TotalTime=" + fixed(totalTime_) + "\n";
    for (std::uint32_t i = 0; i < rangeCount_; ++i) {
        const PrfAnlItem& item = items_[i];
        text += "Result" + std::to_string(i) + "=" + std::to_string(item.calls) + ", " + fixed(item.total) +
                ", " + fixed(item.min) + ", " + fixed(item.max) + ", " + fixed(item.avg) + ", " +
                fixed(item.share) + "\n";
    }
    // Written whole where a link leads, and never in place of a folder, a FIFO or a device; where the
    // name cannot be written, the name with the files' extension.
    std::string used = path;
    std::string reason;
    if (!platform::replaceFileContent(used, text, 0666, &reason)) {
        used = path + ".prf";
        std::string withExtension;
        if (!platform::replaceFileContent(used, text, 0666, &withExtension)) {
            error = "Cannot create \"" + path + "\" file: " + reason;
            return false;
        }
    }
    fileName_ = used;
    modified_ = 0;
    return true;
}

bool PrfAnl::load(const std::string& path, std::string& error) {
    const std::lock_guard lock(mutex_);
    if (!connected_) {
        error = fileNotSupported;
        return false;
    }
    // Only a file is read: a FIFO would hold the window until something wrote to it.
    std::string used = path;
    std::string reason;
    File file(platform::openFileStream(used, "r", platform::OtherFiles::refuse, &reason));
    if (!file) {
        const bool nothing = errno == ENOENT;
        used = path + ".prf";
        std::string withExtension;
        file.reset(platform::openFileStream(used, "r", platform::OtherFiles::refuse, &withExtension));
        if (nothing)
            reason = withExtension;
    }
    if (!file) {
        error = "Cannot open \"" + path + "\" file: " + reason;
        fileName_.clear();
        return false;
    }
    if (!readFile(file.get(), error))
        return false;
    error.clear();
    fileName_ = used;
    modified_ = 0;
    return true;
}

bool PrfAnl::readFile(std::FILE* file, std::string& error) {
    std::string line;
    if (!readLine(file, line) || line != fileHeading || !skipToHeading(file, line, "[Settings]")) {
        error = invalidFormat;
        return false;
    }
    clearAll();
    bool more = false;
    if (!readSettings(file, line, more)) {
        error = invalidFormat;
        return false;
    }
    // The line that ended the settings may be the results' heading itself.
    if (!(more && line == "[Results]") && !skipToHeading(file, line, "[Results]")) {
        error = invalidFormat;
        return false;
    }
    clearResults();
    readResults(file, line);
    return true;
}

bool PrfAnl::readSettings(std::FILE* file, std::string& line, bool& more) {
    std::uint32_t declared = 0;
    for (more = readLine(file, line); more && !startsWith(line, "["); more = readLine(file, line)) {
        const SettingsLine read = readSettingsLine(line, declared);
        if (read == SettingsLine::invalid)
            return false;
        if (read == SettingsLine::last)
            break;
    }
    return true;
}

PrfAnl::SettingsLine PrfAnl::readSettingsLine(const std::string& line, std::uint32_t& declared) {
    const std::size_t equals = line.find('=');
    const bool passesLine = startsWith(line, "NofPasses");
    const bool rangesLine = startsWith(line, "NofRanges");
    if (!passesLine && !rangesLine && !startsWith(line, "Item"))
        return SettingsLine::next;
    if (equals == std::string::npos)
        return SettingsLine::invalid;
    if (!passesLine && !rangesLine)
        return readItemLine(line, equals, declared);
    std::uint32_t number = 0;
    if (!readUnsigned(line.c_str() + equals + 1, number))
        return SettingsLine::invalid;
    if (passesLine)
        passes_ = number == 0 ? 1 : number;
    else
        declared = number;
    return SettingsLine::next;
}

PrfAnl::SettingsLine PrfAnl::readItemLine(const std::string& line, std::size_t equals,
                                          std::uint32_t declared) {
    std::uint32_t index = 0;
    if (!readUnsigned(line.substr(4, equals - 4).c_str(), index))
        return SettingsLine::invalid;
    if (index >= declared)
        return SettingsLine::last;
    std::string fields[4];
    if (splitItemFields(line.substr(equals + 1), fields) < 2)
        return SettingsLine::next;
    std::string ignored;
    if (addRange(fields[0], fields[1], fields[2], false, ignored) &&
        ::strcasecmp(fields[3].c_str(), "disabled") == 0)
        disableRange(fields[0]);
    return SettingsLine::next;
}

void PrfAnl::readResults(std::FILE* file, std::string& line) {
    while (readLine(file, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const char* p = line.c_str() + equals + 1;
        const char* end = line.c_str() + line.size();
        if (startsWith(line, "TotalTime")) {
            readDouble(p, end, totalTime_);
            continue;
        }
        if (!startsWith(line, "Result"))
            continue;
        std::uint32_t index = 0;
        if (!readUnsigned(line.substr(6, equals - 6).c_str(), index))
            continue;
        if (index >= rangeCount_)
            break;
        readResult(items_[index], p, end);
    }
}
