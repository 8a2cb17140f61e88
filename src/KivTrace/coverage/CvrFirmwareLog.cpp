#include "KivTrace/coverage/CvrFirmwareLog.h"

#include "KivTrace/coverage/CvrFiles.h"
#include "core/HexDigit.h"
#include "core/KivframeDebug.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr std::uint32_t spaceSize = 0x100000;
constexpr std::size_t imageSize = spaceSize / 8;
constexpr std::size_t granuleBytes = 128;
constexpr std::size_t linesPerGranule = 8;
constexpr std::size_t bytesPerLine = 16;
// The firmware wrote its log in lines of at most 99 characters; a longer one counts as several.
constexpr std::size_t maxLine = 99;
constexpr const char* marker = "= 12 A3 02 ";
// The names the firmware's tools used, at the root of the drive there; here in the user's data folder.
constexpr const char* logName = "cvrfw.log";
constexpr const char* coverageFileName = "fw.cvr";

// A log of the whole space, every granule with its eight lines, holds well under 1 MB.
constexpr std::size_t largestLog = 16u << 20;

// The whole of a file already open; false when it is larger than a log can be.
bool contents(std::FILE* file, std::string& text) {
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        if (text.size() + got > largestLog)
            return false;
        text.append(block, got);
    }
    return true;
}

struct ProcessImage {
    std::mutex lock;
    std::shared_ptr<const CvrCoverageImage> image;
};

ProcessImage& processImage() {
    static ProcessImage held;
    return held;
}

// Whitespace-separated hexadecimal byte values, each 0 to FF: false unless there are `count` of them, and
// exactly as many unless the rest of the text may be anything.
bool hexBytes(const std::string& text, std::size_t count, std::uint8_t* out, bool restFree = false) {
    std::istringstream words(text);
    std::size_t taken = 0;
    for (std::string word; words >> word;) {
        if (taken == count)
            return restFree;
        if (word.size() > 2)
            return false;
        unsigned value = 0;
        for (char c : word) {
            if (hexDigit(c) < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(hexDigit(c));
        }
        out[taken++] = static_cast<std::uint8_t>(value);
    }
    return taken == count;
}

// The log's lines as the firmware wrote them, cut at maxLine characters.
class LogLines {
public:
    explicit LogLines(std::istream& in) : in_(in) {}
    bool next(std::string& line) {
        if (rest_.empty()) {
            if (!std::getline(in_, rest_))
                return false;
            if (!rest_.empty() && rest_.back() == '\r')
                rest_.pop_back();
            if (rest_.empty()) {
                line.clear();
                return true;
            }
        }
        line = rest_.substr(0, maxLine);
        rest_.erase(0, line.size());
        return true;
    }

private:
    std::istream& in_;
    std::string rest_;
};

} // namespace

CvrCoverageImage readFirmwareLog(std::istream& log) {
    CvrCoverageImage image(imageSize, 0);
    LogLines lines(log);
    std::string line;
    bool have = lines.next(line);
    while (have) {
        const std::size_t at = line.find(marker);
        std::uint8_t address[4];
        if (at == std::string::npos ||
            !hexBytes(line.substr(at + std::string_view(marker).size()), 4, address, true)) {
            have = lines.next(line);
            continue;
        }
        const std::uint32_t granule = std::uint32_t(address[0]) << 24 | std::uint32_t(address[1]) << 16 |
                                      std::uint32_t(address[2]) << 8 | address[3];
        // A granule outside the space would be written past the image.
        const bool inside = granule / 8 + granuleBytes <= imageSize;
        have = lines.next(line);
        for (std::size_t row = 0; row < linesPerGranule && have; ++row) {
            std::uint8_t bytes[bytesPerLine];
            // A line that is no data line may name the next granule.
            if (!hexBytes(line, bytesPerLine, bytes))
                break;
            if (inside)
                std::copy(bytes, bytes + bytesPerLine, image.begin() + granule / 8 + row * bytesPerLine);
            have = lines.next(line);
        }
    }
    return image;
}

std::string firmwareCoverageText(const CvrCoverageImage& image) {
    auto covered = [&](std::uint32_t a) {
        return a / 8 < image.size() && (image[a / 8] >> (a % 8) & 1) != 0;
    };
    std::string text;
    for (std::uint32_t a = 0; a < spaceSize;) {
        if (!covered(a)) {
            // Whole empty bytes at once.
            a = a % 8 == 0 && (a / 8 >= image.size() || image[a / 8] == 0) ? a + 8 : a + 1;
            continue;
        }
        std::uint32_t last = a;
        while (last + 1 < spaceSize && covered(last + 1))
            ++last;
        char row[32];
        std::snprintf(row, sizeof row, "0x%05X,0x%05X\n", a, last);
        text += row;
        a = last + 1;
    }
    return text;
}

std::string importFirmwareLog(const std::string& logPath, const std::string& outputPath,
                              std::shared_ptr<const CvrCoverageImage>* image) {
    std::string reason;
    const CvrFile log = openCoverageFile(logPath, reason);
    if (!log)
        return "Cannot open " + logPath + ": " + reason;
    std::string text;
    if (!contents(log.get(), text))
        return "Cannot read " + logPath + ": it is larger than a firmware log can be";
    std::istringstream lines(text);
    auto read = std::make_shared<const CvrCoverageImage>(readFirmwareLog(lines));
    if (image != nullptr)
        *image = read;
    const std::string coverage = firmwareCoverageText(*read);
    if (!writeCoverageFile(outputPath, coverage, reason))
        return "Cannot write " + outputPath + ": " + reason;
    return {};
}

std::string firmwareLogPath() {
    return platform::joinFolder(platform::userDataFolder(), logName);
}

std::string firmwareCoverageFilePath() {
    return platform::joinFolder(platform::userDataFolder(), coverageFileName);
}

std::shared_ptr<const CvrCoverageImage> initFirmwareCoverageImage() {
    const std::string log = firmwareLogPath();
    std::shared_ptr<const CvrCoverageImage> image;
    // Normal operation: no log, no image, nothing said.
    struct stat there {};
    if (::stat(log.c_str(), &there) == 0) {
        const std::string problem = importFirmwareLog(log, firmwareCoverageFilePath(), &image);
        KIV_LOG(2, problem.empty() ? "coverage: read from the firmware log " + log + ", written as " +
                                         firmwareCoverageFilePath()
                                   : "coverage: firmware log: " + problem);
    }
    ProcessImage& held = processImage();
    const std::lock_guard hold(held.lock);
    held.image = image;
    return image;
}

std::shared_ptr<const CvrCoverageImage> firmwareCoverageImage() {
    ProcessImage& held = processImage();
    const std::lock_guard hold(held.lock);
    return held.image;
}
