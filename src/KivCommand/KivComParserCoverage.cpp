/*
 * Runs the coverage commands along two paths. Most tags are rebuilt by commandText into one line
 * of text, with addresses already resolved to linear hex, and the target's coverage server
 * executes that line. The set, fscan, fread and fadd tags call the server's range methods
 * directly, and the last two first pull bits out of emulator memory page by page and granule by
 * granule. executeCommand keeps the target key until the command ends, so the server is used only
 * while the target is held. The FSCAN position outlives a command and is guarded by its own lock.
 */
#include "KivCommand/KivComParserCoverage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include "KivDrm/KivLoDrm.h"
#include "KivManager/KivCoverage186.h"
#include "KivManager/KivCoverageLookup.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivTrace/coverage/OrvCvrgServerCommands.h"
#include "core/StopWatch.h"

namespace {

// The word before the colon, without a leading "!", is the tag that executeCommand compares, so
// renaming it here cuts the row off from its branch. For commands the server runs itself, the tag
// is also the first word of the text sent to it.
const char* const coverageTable[] = {
    "load: COVERAGE LOAD $filename(string) /ADD(string)!load coverage data (only physical addresses) from "
    "file\n  filename    - name of file to be loaded\n  /ADD        - data from file will be appended to "
    "current data",
    "refresh: COVERAGE REFRESH /ADD(string)!load coverage data from an emulator\n  /ADD        - data will "
    "be "
    "appended to current data",
    "save: COVERAGE SAVE $filename(string) /NOTIME(string) /NOADDR(string) /NOFILES(string) /SOURCES(string) "
    "/SYM(string) /SPLIT(string) /OLDSTYLE(string) /NEG(string)!save coverage data to file\n  filename    - "
    "name of file to be created\n  /NOTIME     - creation time will not be appended to file\n  /NOADDR     - "
    "no physical addresses will be written to file\n  /NOFILES    - no file name and lines will be written "
    "to "
    "file\n  /SOURCES    - source lines will be written to file\n  /SYM        - global symbol names will be "
    "written to file\n  /SPLIT      - symols/lines will split address range\n  /OLDSTYLE   - old style used "
    "(for compatibility only - cannot be loaded)\n  /NEG        - negative (not-executed) report",
    "list: COVERAGE LIST $from[value*0-1] $to[value*0-1]!list physical addresses from specified address "
    "range\n  from        - starting address (all if not specified)\n  to          - ending address (only "
    "single address if not specified)",
    "stat: COVERAGE STAT $from[value*0-1] $to[value*0-1]!displays statistics in specified address range\n  "
    "from        - starting address (all if not specified)\n  to          - ending address (only single "
    "address if not specified)",
    "enable: COVERAGE ENABLE /ADD(string)!enable coverage analysis\n  /ADD        - append new data to "
    "currently known values",
    "disable: COVERAGE DISABLE!disable coverage analysis",
    "clear:   COVERAGE CLEAR!clear coverage data",
    "!add:  COVERAGE ADD $from(value) $to[value*0-1]!add physical addresses to coverage data\n  from        "
    "- "
    "starting address\n  to          - ending address (only single address if not specified)",
    "!delete:  COVERAGE DELETE $from(value) $to[value*0-1]!delete physical addresses ranges from coverage "
    "data\n  from        - starting address\n  to          - ending address (only single address if not "
    "specified)",
    "!fread:  COVERAGE FREAD $from[value*0-1] $to[value*0-1]!read coverage data from firmware Brisel3\n  "
    "from "
    "       - starting address\n  to          - ending address (only single address if not specified)",
    "!fadd:   COVERAGE FADD  $from[value*0-1] $to[value*0-1]!read coverage data from firmware Brisel3\n  "
    "from "
    "       - starting address\n  to          - ending address (only single address if not specified)",
    "!flush: COVERAGE FLUSH!flush all data known by the debugger\n",
    "!set:  COVERAGE SET $size[value*0-1] $dist[value*0-1]!set (fill) physical addresses to coverage data\n  "
    "size        - size of single chunk (default is 1)\n  dist        - distance between chunks (default is "
    "1)",
    "!fscan:   COVERAGE FSCAN  $from[value*0-1] $to[value*0-1]!scan coverage data\n  from        - starting "
    "address\n  to          - ending address (0xfffff if not specified)",
    nullptr,
};

// Where FSCAN goes on from, kept for the whole run and shared by every target.
struct ScanPosition {
    // Guards both fields below; scan holds it from reading the position until the new one is
    // stored.
    std::mutex lock;
    std::uint32_t nextStart = 0;
    // With the start at 0, a first FSCAN without addresses covers the whole space.
    std::uint32_t lastEnd = KivComParserCoverage::spaceTop;
};

ScanPosition& scanPosition() {
    // The object is created on the first call, and the language makes that creation safe between
    // threads.
    static ScanPosition position;
    return position;
}

// The save options in the order the coverage server reads them, whatever order they were typed in.
constexpr const char* saveOptions[] = {"NOTIME", "NOADDR", "NOFILES",  "SOURCES",
                                       "NEG",    "SPLIT",  "OLDSTYLE", "SYM"};

// The text carries no "0x"; callers write the prefix themselves.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The bits of a coverage dump, eight addresses a byte, covered ones underlined.
void dumpBits(std::ostream& out, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t base) {
    // Remembers whether underlining is on, so that an escape code is written only where the state
    // changes. The byte 0x0F gives one start code, 1111, one end code and 0000, as the lowest bit
    // is printed first.
    bool underline = false;
    char address[16];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % 8 == 0) {
            // Underlining must end before the line break, or the address at the head of the next
            // row would be underlined too.
            if (underline) {
                out << "\033[24m";
                underline = false;
            }
            if (i != 0)
                out << "\n";
            // Each byte stands for eight addresses, so a row of eight bytes advances the printed
            // address by 0x40.
            std::snprintf(address, sizeof address, "0x%05X: ", base + 8 * i);
            out << address;
        }
        for (int bit = 0; bit < 8; ++bit) {
            const bool set = (bytes[i] >> bit & 1) != 0;
            if (set != underline) {
                out << (set ? "\033[4m" : "\033[24m");
                underline = set;
            }
            out << (set ? '1' : '0');
        }
        out << " ";
    }
    if (underline)
        out << "\033[24m";
    out << "\n";
}

// Bits that never came from the emulator would read as nothing covered, so a failed read ends the command.
std::int32_t unreadable(std::ostream& out, std::uint32_t address) {
    // The leading line break ends the "SCANNING ..." line that a failed read leaves unfinished.
    out << "\nERROR: Cannot read coverage memory at 0x" << hex(address) << "\n";
    return -1;
}

void doneLine(std::ostream& out, const StopWatch& watch) {
    out << "DONE, \033[5m (" << watch.elapsedMicroseconds() << "us)\033[25m\n";
}

} // namespace

KivComParserCoverage::KivComParserCoverage(std::string_view name) : KivComParser(name) {
    addCommands(coverageTable);
    setTitle("Coverage control");
}

KivComParserCoverage::~KivComParserCoverage() {
    shutdown();
}

void KivComParserCoverage::setScanPosition(std::uint32_t nextStart, std::uint32_t lastEnd) {
    // Both fields change under one lock, so a scan cannot pair a new start with an old end.
    std::lock_guard hold(scanPosition().lock);
    scanPosition().nextStart = nextStart;
    scanPosition().lastEnd = lastEnd;
}

// This method and coverageMap are virtual, so a derived class can supply another server or map
// while the command logic stays as it is.
IOrvCvrgServer* KivComParserCoverage::coverageServer(KivTarget& target) {
    return coverageServerOf(target);
}

std::unique_ptr<CvrMap186> KivComParserCoverage::coverageMap(KivLoDrm& drm) {
    return std::make_unique<CvrMap186Reader>(drm);
}

std::int32_t KivComParserCoverage::executeCommand(const char* tag, KivCommandParams& params,
                                                  KivCommandInput* input, std::ostream* out) {
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    {
        // This key is only a test and is released at the end of the block; linearAddress takes the
        // universe again when it needs it.
        KivKey<CpuAddressUniverse> universe(addrUnivGate);
        if (!universe) {
            stream << "ERROR: No access to address universe\n";
            return -1;
        }
    }
    KivKey<KivTarget> target(targetGate);
    // The lookup goes through the held target key; without a target, or for a target without
    // coverage, the result is null and the command ends here.
    IOrvCvrgServer* server = target ? coverageServer(*target) : nullptr;
    if (server == nullptr) {
        stream << "ERROR: COVERAGE command is not available for this target.\n";
        return -1;
    }
    const std::string word = tag != nullptr ? tag : "";
    // These tags must branch off before commandText, which would otherwise turn them into text for
    // the server.
    if (word == "set")
        return fill(*server, params, stream);
    if (word == "fscan")
        return scan(*server, params, stream);
    if (word == "fread" || word == "fadd")
        return readMemory(*server, *target, word == "fadd", params, stream);
    std::string text;
    if (!commandText(word, params, input, text, stream))
        return -1;
    // The text begins with the tag, so it is empty only for a null or empty tag; then nothing is
    // run and the result is still 1.
    if (!text.empty()) {
        // A null result means success; otherwise the server hands back the error text to print.
        if (const char* error = server->execute(text.c_str(), &stream); error != nullptr) {
            stream << "ERROR: " << error << "\n";
            return -1;
        }
    }
    return 1;
}

bool KivComParserCoverage::linearAddress(const char* text, std::uint32_t& linear, std::ostream& out) {
    CpuAddress address;
    std::optional<std::uint32_t> found;
    {
        // A missing evaluator, a missing universe and a text that does not resolve all leave found
        // empty and end in the same error line. Both keys are released before anything is printed.
        KivKey<KivCommandEval> eval(evalGate);
        KivKey<CpuAddressUniverse> universe(addrUnivGate);
        if (eval && universe && eval->evaluateAddr(text, &address) == 0)
            found = universe->getLinearAddress(address);
    }
    if (!found) {
        out << "ERROR: Unknown address " << text << "\n";
        return false;
    }
    // Written only on success, so a caller's default survives a failed lookup.
    linear = *found;
    return true;
}

bool KivComParserCoverage::commandText(const std::string& tag, KivCommandParams& params,
                                       KivCommandInput* input, std::string& text, std::ostream& out) {
    // Tags without a branch below, such as disable, clear and flush, go out as the bare word. A
    // LIST whose two addresses resolve to 0x100 and 0x1FF becomes "list 0x100 0x1ff".
    text = tag;
    if (tag == "load" || tag == "save") {
        const char* given = params.getString("filename", 0);
        std::string file = given != nullptr ? given : "";
        // The size test keeps a lone quote character, which is both front and back, from passing
        // as a quoted name.
        const bool quoted = file.size() >= 2 && file.front() == '"' && file.back() == '"';
        if (quoted)
            file = file.substr(1, file.size() - 2);
        // The quotes are already off, so the path is resolved from the bare name; they are put
        // back when the text is assembled. Without an input the name stays as it was given.
        if (input != nullptr)
            file = input->resolvePath(file);
        // The server reads a name with blanks only between quotes; the shell's folder may hold some.
        text += quoted || file.find_first_of(" \t") != std::string::npos ? " \"" + file + "\"" : " " + file;
    }
    if (tag == "load" || tag == "enable" || tag == "refresh") {
        if (params.getOption("ADD") != nullptr)
            text += " /ADD";
    } else if (tag == "save") {
        // With /SYM typed before /NOTIME the text still ends in "/NOTIME /SYM".
        for (const char* option : saveOptions)
            if (params.getOption(option) != nullptr)
                text += std::string(" /") + option;
    } else if (tag == "list" || tag == "stat" || tag == "add" || tag == "delete") {
        for (const char* name : {"from", "to"}) {
            const char* value = params.getString(name, 0);
            // Stopping at the first absent name means that an end address is never sent without a
            // start, where the server would take it for the start.
            if (value == nullptr)
                break;
            std::uint32_t linear = 0;
            if (!linearAddress(value, linear, out))
                return false;
            text += " 0x" + hex(linear);
        }
    }
    return true;
}

std::int32_t KivComParserCoverage::fill(IOrvCvrgServer& server, KivCommandParams& params, std::ostream& out) {
    std::uint32_t size = 1;
    std::uint32_t dist = 1;
    // Each name is paired with the variable it fills, so a parameter that was not given leaves its
    // default of 1.
    for (auto [name, value] : {std::pair{"size", &size}, std::pair{"dist", &dist}}) {
        const char* text = params.getString(name, 0);
        if (text == nullptr)
            continue;
        KivKey<KivCommandEval> eval(evalGate);
        if (!eval || eval->evaluate(text, value) != 0) {
            out << "ERROR: Unknown size " << text << "\n";
            return -1;
        }
    }
    // A chunk of no addresses would be added backwards, and with no distance either the fill would
    // never move on.
    if (size == 0) {
        out << "ERROR: Size of chunk must not be 0\n";
        return -1;
    }
    // The sum is taken in 64 bits because two large 32-bit values could wrap to a small step or to
    // 0, and the loop would not end. Size 16 and distance 16 give a step of 32, filling 0x0-0xF,
    // 0x20-0x2F and so on; distance 0 joins the chunks into one solid fill.
    const std::uint64_t step = std::uint64_t{size} + dist;
    for (std::uint64_t at = 0; at <= spaceTop; at += step)
        server.addRange(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + size - 1), 1);
    return 1;
}

std::int32_t KivComParserCoverage::scan(IOrvCvrgServer& server, KivCommandParams& params, std::ostream& out) {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    const char* fromText = params.getString("from", 0);
    const char* toText = params.getString("to", 0);
    // Both addresses are resolved before the shared position is locked, so a bad address ends the
    // command with the position unchanged.
    if (fromText != nullptr && !linearAddress(fromText, start, out))
        return -1;
    if (toText != nullptr && !linearAddress(toText, end, out))
        return -1;
    ScanPosition& position = scanPosition();
    // Held across the search as well, so two scans cannot both go on from the same start.
    std::lock_guard hold(position.lock);
    if (fromText == nullptr)
        start = position.nextStart;
    if (toText == nullptr)
        end = position.lastEnd;
    out << "FSCAN 0x" << hex(start) << " to 0x" << hex(end) << " = " << std::flush;
    // The end is remembered even when the search fails, while nextStart moves only after a hit.
    position.lastEnd = end;
    // A start above the end means a backward search, which also decides on which side of the hit
    // the next scan begins.
    const bool forward = start <= end;
    std::uint32_t foundStart = start;
    std::uint32_t foundEnd = end;
    // The two variables carry the bounds in and the range that was found out. A negative result
    // prints FAILED, yet the command still returns 1.
    if (server.findRange(-1, &foundStart, &foundEnd) < 0) {
        out << "FAILED\n";
        return 1;
    }
    out << "0x" << hex(foundStart) << " to 0x" << hex(foundEnd) << "\n";
    // After a forward hit of 0x100-0x1FF the next FSCAN starts at 0x200; after a backward hit it
    // starts at 0xFF. A hit that touches the edge of the space leaves nextStart alone, as one step
    // further would leave the space or wrap below 0.
    if (forward && foundEnd < spaceTop)
        position.nextStart = foundEnd + 1;
    else if (!forward && foundStart > 0)
        position.nextStart = foundStart - 1;
    return 1;
}

std::int32_t KivComParserCoverage::readMemory(IOrvCvrgServer& server, KivTarget& target, bool add,
                                              KivCommandParams& params, std::ostream& out) {
    std::uint32_t start = 0;
    std::uint32_t end = spaceTop;
    const char* fromText = params.getString("from", 0);
    const char* toText = params.getString("to", 0);
    // A start alone means just that address. Without a start, FADD takes the whole space and FREAD
    // only address 0, and an end given by itself is ignored.
    if (fromText != nullptr) {
        if (!linearAddress(fromText, start, out))
            return -1;
        end = start;
        if (toText != nullptr && !linearAddress(toText, end, out))
            return -1;
    } else if (!add) {
        end = 0;
    }
    KivLoDrm* drm = target.parts().loDrm;
    if (drm == nullptr) {
        out << "ERROR: No access to KivLoDrm\n";
        return -1;
    }
    std::unique_ptr<CvrMap186> map = coverageMap(*drm);
    // The map has to be initialised before a page is scanned, and nothing has been added to the
    // server if that fails.
    if (map == nullptr || !map->init())
        return unreadable(out, start);
    // Level 2, used by FREAD, dumps the bits; FADD prints only the progress lines and its totals.
    const int verbosity = add ? 1 : 2;
    // The end is clamped first and the start then against it, so a reversed pair such as 0x500
    // 0x100 reads just the granule holding 0x100.
    end = std::min(end, spaceTop);
    start = std::min(start, end);

    StopWatch total;
    total.start();
    std::uint32_t ranges = 0;
    // Reading is by whole granules, so the first one may begin below start and the last may run
    // past end; covered addresses there are shown or added as well.
    std::uint32_t granule = start / CvrMap186::granuleSize;
    while (granule * CvrMap186::granuleSize <= end) {
        const std::uint32_t page = granule / CvrMap186::granulesPerPage;
        out << "SCANNING 64K block #0x" << hex(page) << " ..." << std::flush;
        StopWatch watch;
        watch.start();
        // The page scan comes before its granules are loaded, as its flags tell FADD which of them
        // are worth reading.
        const bool scanned = map->scanPage(page);
        watch.stop();
        if (!scanned) {
            return unreadable(out, page * 0x10000);
        }
        doneLine(out, watch);
        // A copy: the granules read below may move what the map handed out.
        std::array<std::uint8_t, CvrMap186::pageFlagBytes> flags{};
        // Without a summary the flags stay zero, so FADD skips every granule of the page.
        if (const std::uint8_t* summary = map->pageFlags(page))
            std::copy_n(summary, flags.size(), flags.begin());
        if (verbosity == 2)
            dumpBits(out, flags.data(), CvrMap186::pageFlagBytes, page * 0x10000);
        const std::uint32_t pageEnd = (page + 1) * CvrMap186::granulesPerPage;
        for (; granule < pageEnd && granule * CvrMap186::granuleSize <= end; ++granule) {
            const std::uint32_t inPage = granule % CvrMap186::granulesPerPage;
            // One flag bit stands for one granule. FADD passes over those with a clear bit, while
            // FREAD loads each granule in range.
            if (add && (flags[inPage / 8] >> (inPage % 8) & 1) == 0)
                continue;
            out << "SCANNING  1K block #0x" << hex(granule) << " ..." << std::flush;
            watch.reset();
            watch.start();
            const bool loaded = map->loadGranule(granule);
            watch.stop();
            if (!loaded) {
                return unreadable(out, granule * CvrMap186::granuleSize);
            }
            doneLine(out, watch);
            const std::uint8_t* bits = map->granuleBits(granule);
            if (bits == nullptr) {
                return unreadable(out, granule * CvrMap186::granuleSize);
            }
            const std::uint32_t base = granule * CvrMap186::granuleSize;
            if (verbosity == 2)
                dumpBits(out, bits, CvrMap186::granuleBytes, base);
            if (!add)
                continue;
            // Runs of covered addresses become ranges; a run never reaches past its granule.
            bool open = false;
            // Range ends are inclusive: with only offsets 4 to 7 covered, the run opens at 4, the
            // clear bit at 8 closes it, and base+4 to base+7 is added.
            std::uint32_t first = 0;
            for (std::uint32_t offset = 0; offset < CvrMap186::granuleSize; ++offset) {
                const bool covered = (bits[offset / 8] >> (offset % 8) & 1) != 0;
                if (covered && !open) {
                    open = true;
                    first = base + offset;
                } else if (!covered && open) {
                    open = false;
                    server.addRange(first, base + offset - 1, 1);
                    ++ranges;
                }
            }
            // No clear bit follows a run that reaches the last offset, so it is closed here. A
            // stretch crossing into the next granule therefore becomes two ranges and counts
            // twice.
            if (open) {
                server.addRange(first, base + CvrMap186::granuleSize - 1, 1);
                ++ranges;
            }
        }
        // If the inner loop stopped early because end was passed, granule is still inside the
        // page. Moving it to the page end makes the outer condition fail, so the page is not
        // scanned again.
        granule = std::max(granule, pageEnd);
    }
    total.stop();
    if (add)
        out << ranges << (ranges == 1 ? " range added\n" : " ranges added\n");
    out << "Total time = \033[5m" << total.elapsedMicroseconds() << "us\033[25m\n";
    return 1;
}
