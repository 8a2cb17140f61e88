/*
 * Updates one unit over a link lent by the caller and records the outcome. legacyUpdateUnit opens
 * the image, reads the identifications of file and unit, compares them and hands the image to
 * LegacyProgrammer. Whatever the programmer reports arrives in updateProgressCallback, which
 * writes the log and the screen and passes raw unit text to parseBanner. That collects the fields
 * of the unit's start-up text for the production record, all of it through the one UpdateProgress
 * given as cookie.
 */
#include "diag/Sondrel/legacy/LegacyUpdate.h"

#include "core/HexDigit.h"
#include "diag/Sondrel/legacy/LegacyImageFile.h"
#include "diag/Sondrel/legacy/LegacyProgrammer.h"
#include "diag/Sondrel/legacy/ProductionLog.h"
#include "platform/UserFiles.h"

#include <array>
#include <cstring>
#include <ctime>
#include <vector>

namespace sondrel {

namespace {

// Keys are compared including their trailing blanks, nine characters each, so the value begins
// right after the padding.
constexpr std::array<const char*, 14> BannerKeys = {
    "MODEL:   ", "S/N:     ", "DATE:    ", "FREQ:    ", "FIRM:    ", "MEMORY:  ", "TRACE:   ",
    "XDM-51:  ", "SEQ-51:  ", "TRX-51:  ", "RBRK-51: ", "PERF-51: ", "CMON-51: ", "POD_ID:  "};
// Further characters of a longer value are dropped; the field is still recorded.
constexpr std::size_t BannerValueLimit = 100;
constexpr std::size_t IdBufferSize = 256;

const char* prefix(int level) {
    switch (level) {
    case 0:
        return "";
    case 1:
        return "I: ";
    case 2:
        return "S: ";
    case 3:
        return "W: ";
    case 4:
        return "E: ";
    case 5:
        return "F: ";
    default:
        return "?: ";
    }
}

// Takes the unit's text one character at a time. State 0 skips to the end of the line, state 1
// compares the start of a line with the keys, and state 2 collects the value. Being kept in
// progress, the state survives between callbacks, which may bring single characters.
void parseBanner(UpdateProgress& progress, char c) {
    const bool lineEnd = c == '\r' || c == '\n';
    switch (progress.bannerState) {
    case 0:
        if (lineEnd) {
            progress.bannerState = 1;
            progress.key.clear();
        }
        break;
    case 1:
        if (lineEnd) {
            progress.key.clear();
            progress.keyIndex = 0;
            break;
        }
        progress.key += c;
        // The index only moves forward, as a key that failed on a shorter prefix cannot match a
        // longer one. "S" stops at "S/N:", and "SE" moves on to "SEQ-51:".
        while (progress.keyIndex < int(BannerKeys.size()) &&
               std::strncmp(BannerKeys[std::size_t(progress.keyIndex)], progress.key.c_str(),
                            progress.key.size()) != 0)
            ++progress.keyIndex;
        if (progress.keyIndex == int(BannerKeys.size())) {
            // No key fits, so the rest of this line is skipped.
            progress.bannerState = 0;
            progress.keyIndex = 0;
        } else if (progress.key == BannerKeys[std::size_t(progress.keyIndex)]) {
            progress.bannerState = 2;
            progress.value.clear();
        }
        break;
    default:
        if (lineEnd) {
            // A value is recorded when its line ends. The "\n" that sendJump reports after a
            // successful start closes a last line that had no end of its own.
            if (progress.production)
                progress.production->addField(progress.key.c_str(), progress.value.c_str());
            progress.bannerState = 1;
            progress.key.clear();
            progress.keyIndex = 0;
        } else if (progress.value.size() < BannerValueLimit) {
            progress.value += c;
        }
        break;
    }
}

void dumpId(std::ostream& out, const char* title, const std::uint8_t* id, int length) {
    out << title;
    for (int i = 0; i < length; ++i) {
        if (i % 16 == 0)
            out << '\n';
        // Each character takes two columns, as wide as its two hexadecimal digits in the second
        // table, so both line up.
        if (id[i] >= 0x20 && id[i] <= 0x7F)
            out << ' ' << char(id[i]);
        else
            out << " .";
    }
    char hex[3];
    for (int i = 0; i < length; ++i) {
        if (i % 16 == 0)
            out << '\n';
        std::snprintf(hex, sizeof hex, "%02x", id[i]);
        out << hex;
    }
    out << "\n--------------------------------\n";
}

// The version written in hexadecimal from offset 45 of an identification, to 8 bits.
unsigned versionAt(const std::uint8_t* id, int length) {
    unsigned value = 0;
    // Stops at the first character that is not a digit: "28" gives 2 * 16 + 8 = 28 hexadecimal. An
    // identification of 45 bytes or fewer, or a negative length, gives 0.
    for (int i = 45; i < length && hexDigit(char(id[i])) >= 0; ++i)
        value = value * 16 + unsigned(hexDigit(char(id[i])));
    return value & 0xFF;
}

// The date, time and file of an update, in the progress log and the production record.
void stampStart(UpdateProgress& progress, ProductionLog& production, const char* path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char when[32], time[32];
    // tm_mon counts from 0 and tm_year from 1900, so a tm_year of 124 is written as 24.
    std::snprintf(when, sizeof when, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    std::snprintf(time, sizeof time, "%2d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    if (progress.progressLog) {
        std::fprintf(progress.progressLog, "**** START %s %s NAME = %s ****\n", when, time, path);
        std::fflush(progress.progressLog);
    }
    production.addField("WHEN:", when);
    production.addField("TIME:", time);
    production.addField("FILE:", path);
}

// The identification the update file carries and the one the unit gives.
struct Identities {
    std::uint8_t fileId[IdBufferSize] = {}, unitId[IdBufferSize] = {};
    int fileLength = 0, unitLength = 0;
    bool wex = false, qvt = false;

    // The programmer must already be in contact with the unit. Besides filling unitId,
    // getEmulatorInfo sets the unit kind that the later LOAD and JUMP rely on. A failed file read
    // becomes length 0, while unitLength keeps its -1 for check to report.
    void read(LegacyImageFile& image, LegacyProgrammer& programmer) {
        std::uint32_t idStart = 0;
        fileLength = std::max(0, image.readIdArea(fileId, sizeof fileId, &idStart));
        unitLength = programmer.getEmulatorInfo(unitId, int(sizeof unitId));
        wex = unitLength >= 3 && std::memcmp(unitId, "WEX", 3) == 0;
        qvt = unitLength >= 3 && std::memcmp(unitId, "QVT", 3) == 0;
    }

    // 0 when the file is for this unit, 2 (said) when not or when the unit gives no identification.
    int check(std::ostream& out) const {
        if (unitLength < 0) {
            out << "\nERROR: Cannot read an emulator ID\n";
            return 2;
        }
        // A WEX unit has to agree with the file in its first five characters, a QVT unit in the
        // three letters alone. An identification shorter than three bytes is neither kind and is
        // refused.
        if (!(wex && fileLength >= 5 && std::memcmp(fileId, unitId, 5) == 0) &&
            !(qvt && fileLength >= 3 && std::memcmp(fileId, "QVT", 3) == 0)) {
            out << "\nERROR: UPG file does not match an emulator\n";
            return 2;
        }
        return 0;
    }

    void dump(std::ostream& out) const {
        dumpId(out, "\n-------- ID FROM FILE ----------", fileId, fileLength);
        dumpId(out, "\n-------- ID FROM UNIT ----------", unitId, std::max(0, unitLength));
    }
};

// Firmware on either side of version 28 may not fit the other's hardware: the user decides.
bool confirmedAcrossHardware(const QuestionSink& ask, unsigned unitVersion, unsigned fileVersion) {
    // Asks when just one of the two versions is below 28 hexadecimal: 27 to 30 asks, 28 to 30 does
    // not. A version of 70 or above on either side skips the question.
    if (unitVersion < 0x70 && fileVersion < 0x70 && ((unitVersion < 0x28) != (fileVersion < 0x28))) {
        char question[256];
        std::snprintf(question, sizeof question,
                      "Replacing firmware %02X by %02X can cause firmware/hardware incompatibility.\n\n"
                      "The unit may be not fully operational after that.\n\n"
                      "Are you sure you want to update the firmware?",
                      unitVersion, fileVersion);
        // Without anyone to ask, the answer counts as no.
        if (!ask || !ask(question))
            return false;
    }
    return true;
}

// 0 when programmed, 99 when the user declines, 2 when programming fails. A WEX unit keeps its own
// identification past the file's first 64 bytes.
int updateFirmware(LegacyProgrammer& programmer, LegacyImageFile& image, const Identities& ids,
                   std::ostream& out, const QuestionSink& ask) {
    const unsigned unitVersion = versionAt(ids.unitId, ids.unitLength),
                   fileVersion = versionAt(ids.fileId, ids.fileLength);
    char line[32];
    std::snprintf(line, sizeof line, "%02X to %02X", unitVersion, fileVersion);
    out << "\nUPDATING FW " << line << "\n";
    std::vector<std::uint8_t> patch;
    if (ids.wex) {
        // For 256 bytes read from the unit, bytes 0 to 63 come from the file and 64 to 255 stay
        // the unit's own. The minimum keeps the copy inside a shorter patch.
        patch.assign(ids.unitId, ids.unitId + ids.unitLength);
        std::memcpy(patch.data(), ids.fileId, std::size_t(std::min(ids.unitLength, 64)));
    } else if (!confirmedAcrossHardware(ask, unitVersion, fileVersion)) {
        return 99;
    }
    // Clears a dry run, which would report success without sending a block.
    programmer.setFlags(0);
    if (programmer.legacyProgram(image, patch.empty() ? nullptr : patch.data(), int(patch.size())) != 0)
        return 2;
    return 0;
}
} // namespace

// Serves as the programmer's callback, with an UpdateProgress as cookie; a null cookie writes
// nothing. Levels 4 and 5 are answered with 2, not 1, so questions about a retry are declined and
// the update ends at the first such failure.
std::int32_t updateProgressCallback(void* cookie, int level, const char* text) {
    auto* progress = static_cast<UpdateProgress*>(cookie);
    if (!text)
        text = "";
    if (progress && progress->progressLog) {
        // Raw unit text arrives in fragments and is logged as it is; a prefix or line end would
        // tear it apart.
        if (level == 0)
            std::fputs(text, progress->progressLog);
        else
            std::fprintf(progress->progressLog, "%s%s\n", prefix(level), text);
        std::fflush(progress->progressLog);
    }
    if (progress && level == 0)
        for (const char* c = text; *c; ++c)
            parseBanner(*progress, *c);
    std::ostream* out = progress && progress->out ? progress->out : nullptr;
    if (out) {
        if (progress->previousLevel == 1 && level != 4 && level != 5)
            *out << '\r'; // status lines overwrite each other
        if (level >= 3 && level <= 5)
            *out << '\n';
        if (level >= 4)
            *out << "\nERROR: ";
        *out << text;
        if (level >= 2 && level <= 5)
            *out << '\n';
        out->flush();
    }
    if (progress)
        progress->previousLevel = level;
    return level == 4 || level == 5 ? 2 : 0;
}

// The result is 0 when programmed, 1 when no loader answers, 2 for a mismatch, an unreadable
// identification or failed programming, and 99 when the file cannot be opened or the user
// declines. The link stays the caller's and is not closed here.
int legacyUpdateUnit(IOrvCom* link, const char* path, std::ostream& out, int internalLevel,
                     const QuestionSink& ask, LegacyClock& clock) {
    LegacyImageFile image;
    if (image.open(path) != 0) {
        out << "ERROR: Cannot open UPG file " << path << "\n";
        return 99;
    }
    ProductionLog production("orvflash.csv", "orvflash.prn");
    UpdateProgress progress;
    progress.production = &production;
    progress.out = &out;
    // Logs go through to a device or to a FIFO that a program reads, and never wait for one.
    progress.progressLog = platform::openFileStream("orvflash.log", "a", platform::OtherFiles::writeThrough);
    // Closes the log on every return below. It refers to progress, so it must be declared after it
    // and is destroyed before it. A log that could not be opened is null, and the update runs
    // without one.
    struct CloseLog {
        std::FILE*& file;
        ~CloseLog() {
            if (file)
                std::fclose(file);
        }
    } closeLog{progress.progressLog};
    stampStart(progress, production, path);

    LegacyProgrammer programmer(&progress, updateProgressCallback, clock);
    if (programmer.InitProtocol(link) != 0) {
        production.markError();
        return 1;
    }
    Identities ids;
    ids.read(image, programmer);
    int result = ids.check(out);
    // Both identifications are shown when the check refuses the file, or on request through
    // internalLevel.
    if (result == 2 || internalLevel != 0)
        ids.dump(out);
    if (result == 0)
        result = updateFirmware(programmer, image, ids, out, ask);
    image.close();
    programmer.closePort();
    if (result == 0)
        production.markOk();
    else
        production.markError();
    return result;
}

} // namespace sondrel
