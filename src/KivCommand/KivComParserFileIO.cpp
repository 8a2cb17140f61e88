/*
 * Holds the command patterns of the set, sends each command to its handler by tag, and carries
 * LOAD and VERIFY of a program from the typed name to the finished load. One Run per command takes
 * the evaluator, the address universe, the output stream and the progress record through the
 * helpers. A program load is a chain of steps that share one ProgramLoad: its file is found,
 * converted if needed, its symbols opened, then code and lines passed to the target. A step that
 * fails prints its own message and ends the chain. Pumped transfers and the line marks report
 * through loadProgress, which prints the dots and notices a break.
 */
#include "KivCommand/KivComParserFileIO.h"

#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <vector>

#include "KivCommand/KivComParserFileIORun.h"
#include "KivFiles/InputFileList.h"
#include "KivLo/KivGuiRequests.h"
#include "core/KivframeDebug.h"
#include "core/PathFunctions.h"

namespace {

// An entry is a tag, a colon, a pattern and, after '!', a help text; nullptr ends the list.
// executeCommand compares the tag, so patterns with the same tag reach one handler, which tells
// them apart by the parameters present. LOAD BIN boot.bin 0x1000 L 0x400 fills "len" and gives
// 0x400 bytes, while 0x1000 TO 0x1FFF fills "to" and gives 0x1FFF - 0x1000 + 1 = 0x1000.
const char* const fileCommands[] = {
    "verify: VERIFY   $name(string) $format[string*0-1] ! verify memory with given KDB or linker output file",
    "restart: RESTART|RST ! set initial value of PC",
    "loadh:  LOAD HEX  $name(string) $offset[value*0-1] /NOCODE(string) /VERIFY(string) /NORESTART(string) "
    "/RESTART(string) ! load hex file",
    "loads:  LOAD SREC $name(string) $offset[value*0-1] /NOCODE(string) /VERIFY(string) /NORESTART(string) "
    "/RESTART(string) ! load SREC file",
    "loadb:  LOAD BIN $name(string) $addr(value) /NOCODE(string) /VERIFY(string) /NORESTART(string) "
    "/RESTART(string)",
    "loadb:  LOAD BIN $name(string) $addr(value) $to[value*0-1] /NOCODE(string) /VERIFY(string) "
    "/NORESTART(string) /RESTART(string)",
    "loadb:  LOAD BIN $name(string) $addr(value) TO $to(value) /NOCODE(string) /VERIFY(string) "
    "/NORESTART(string) /RESTART(string) ! load binary file to specified memory location/range",
    "loadb:  LOAD BIN $name(string) $addr(value) L  $len(value) /NOCODE(string) /VERIFY(string) "
    "/NORESTART(string) /RESTART(string) ! load <len> bytes from binary file",
    "load:   LOAD     $name(string) $format[string*0-1] /NOCODE(string) /NOLINES(string) /VERIFY(string) "
    "/NOSYM(string) /FORCECONVERT(string) /RESTART(string) /NORESTART(string) $options[string*0-10] ! load "
    "KDB or linker output file",
    "saveb:  SAVE BIN $name(string) $from(value)    $to(value)",
    "saveb:  SAVE BIN $name(string) $from(value) TO $to(value)  ! save range of memory to binary file",
    "saveb:  SAVE BIN $name(string) $from(value) L  $len(value) ! save <len> bytes to file",
    nullptr,
};

// Symbols changed, and the main window refreshes with them.
constexpr std::uint32_t symbolsChanged = 0x80000200u;
// The memory layer's notifications around writing code.
constexpr int loadBegins = 2;
// The image commands send the same pair of values from constants of their own, so a change here
// has to be made there too.
constexpr int loadEnds = 3;
// Line marks go to the debug-resource layer in bitmaps of this many bytes.
constexpr std::uint32_t lineBitmapBytes = 240;
// At most one progress dot in this many milliseconds, and this many to a line.
constexpr std::int64_t dotInterval = 166;
// At the full rate a line of 60 dots spans 60 * 166 ms, close to ten seconds.
constexpr std::uint32_t dotsPerLine = 60;

// Presence alone counts: the text an option carries is not looked at.
bool given(const KivCommandParams& params, const char* option) {
    return params.getOption(option) != nullptr;
}

} // namespace

KivComParserFileIO::KivComParserFileIO(std::string_view name, Clock clock)
    : KivComParser(name), clock_(clock) {
    addCommands(fileCommands);
    setTitle("File I/O");
}

KivComParserFileIO::~KivComParserFileIO() {
    // Called here because the base destructor runs only after servers_, the mutex and the
    // overrides of this class are gone.
    shutdown();
    servers_.disconnect();
}

void KivComParserFileIO::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    servers_.connect(links.target);
}

// A null stream is replaced by the Run's own null stream, so the helpers write to run.out without
// a check. The keys to the evaluator and the universe may fail to open, and users test them as
// booleans.
KivComParserFileIO::Run::Run(KivComParserFileIO& set, KivCommandInput* commandInput, std::ostream* stream)
    : eval(set.evalGate), universe(set.addrUnivGate), input(commandInput),
      out(stream != nullptr ? *stream : null), clock(set.clock_) {}

// Must run before the record's address is handed to a transfer, because loadProgress writes
// through progress.out without testing it. Starting from a blank record also keeps the dot count,
// the time and the last address of an earlier transfer out of the next one.
void KivComParserFileIO::Run::resetProgress() {
    progress = LoadProgress{};
    progress.input = input;
    progress.out = &out;
    progress.clock = clock;
}

// The second number is the address just after the last reported piece: address 0x1000 with count
// 0x100 gives "0x001000 .. 0x001100".
std::string KivComParserFileIO::Run::range() const {
    char text[64];
    std::snprintf(text, sizeof text, "0x%06lX .. 0x%06lX", static_cast<unsigned long>(progress.lastAddress),
                  static_cast<unsigned long>(progress.lastAddress + progress.lastCount));
    return text;
}

std::int32_t KivComParserFileIO::executeCommand(const char* tag, KivCommandParams& params,
                                                KivCommandInput* input, std::ostream* out) {
    Run run(*this, input, out);
    // A missing evaluator is only logged, since a program load does not use it; the range commands
    // test for it themselves.
    if (!run.eval)
        KIV_LOG(2, "No KivEval available");
    // Without the universe no command goes on, because the range helpers use run.universe
    // unchecked.
    if (!run.universe) {
        KIV_LOG(2, "No CpuAddressUniverse available");
        run.out << "Address handling not available\n";
        return -1;
    }
    // A string_view must not be built from a null pointer, so a null tag becomes an empty one and
    // ends in the "not implemented" message below.
    const std::string_view command = tag != nullptr ? tag : "";
    if (command == "load" || command == "verify") {
        // The load servers keep the pass of one load at a time; a load from another shell of the
        // target is refused rather than mixed into it.
        std::unique_lock loading(loadMutex_, std::try_to_lock);
        if (!loading.owns_lock()) {
            run.out << "ERROR: Different loading in progress\n";
            return -1;
        }
        // The result is computed before the lock object is destroyed, so the lock covers the load
        // from the file search to its last message.
        return loadProgram(run, command == "verify", params);
    }
    if (command == "loadh")
        return loadImage(run, Source::hex, params);
    if (command == "loads")
        return loadImage(run, Source::srec, params);
    if (command == "loadb")
        return loadBinary(run, params);
    if (command == "saveb")
        return saveBinary(run, params);
    if (command == "restart")
        return restart(run);
    // Reached by a tag that has no branch above, so a new tag in fileCommands needs its branch
    // here as well.
    KIV_LOG(2, "Not implemented command");
    run.out << "Command with tag " << command << " defined but not implemented\n";
    return -1;
}

// The record must be the address of a live LoadProgress. Address and count are stored before the
// time check, so range() names the latest piece even when no dot was due for it.
std::int32_t KivComParserFileIO::loadProgress(std::uint32_t address, std::uint32_t count,
                                              std::uintptr_t record) {
    auto& progress = *reinterpret_cast<LoadProgress*>(record);
    progress.lastAddress = address;
    progress.lastCount = count;
    // Without a clock the time stays 0: the first call prints a dot and moves nextTime to 166, and
    // later calls print none and no longer look for a break.
    const std::int64_t now = progress.clock != nullptr ? progress.clock() : 0;
    if (now < progress.nextTime)
        return 0;
    // Counted from now and not from the previous due time, so a slow piece is not followed by a
    // burst of dots. After a dot at 1000 a piece at 1100 prints nothing; one at 1400 prints and
    // moves the next time to 1566.
    progress.nextTime = now + dotInterval;
    std::ostream& out = *progress.out;
    // The count is 0 at the start and again after every 60th dot, so each line of dots opens with
    // the address reached, such as "at 0x01000 ".
    if (progress.dotCount == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "at 0x%05X ", address);
        out << text;
    }
    // Flushed because a dot ends no line and could otherwise sit in the stream's buffer.
    out << '.' << std::flush;
    // A break is looked for only when a dot is due, so pieces within the 166 ms do not query the
    // input.
    if (progress.input != nullptr && progress.input->isBreak() != 0) {
        progress.interrupted = 1;
        return 1;
    }
    if (++progress.dotCount == dotsPerLine) {
        progress.dotCount = 0;
        out << "\n";
    }
    return 0;
}

bool KivComParserFileIO::browseForFile(std::string& name, const std::string& defaultExtension) {
    // Tested before the GUI gate is tried, so a plain name works where there is no window.
    if (name.find('*') == std::string::npos)
        return true;
    // The dialog belongs to the GUI thread; the manager runs it there while this thread waits, and the
    // process's working folder is never touched.
    KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
    if (!gui)
        return false;
    const std::optional<std::string> chosen =
        gui->browseForFile("BROWSE FOR " + name, name, defaultExtension);
    if (!chosen)
        return false;
    // Written only after a choice was made; on false the caller still has its pattern.
    name = *chosen;
    return true;
}

std::string KivComParserFileIO::resolve(Run& run, const std::string& name) {
    // Without an input the name stays as it is, and a relative one then counts from the working
    // folder of the process.
    return run.input != nullptr ? run.input->resolvePath(name) : name;
}

void KivComParserFileIO::printFlashLog(Run& run) {
    const std::string log = run.flashLog.str();
    if (!log.empty())
        run.out << "\nFlash log:\n" << log << "\n";
    // Emptied so that the same text is not printed twice in one command.
    run.flashLog.str({});
}

// Turns a transfer result into its message. -1 has two meanings, and flashRefused tells the flash
// programmer's refusal from the pump's own error. The texts start with a line break because the
// dots have left a line open.
void KivComParserFileIO::reportPassFailure(Run& run, std::int32_t result, bool flashRefused, Source source) {
    switch (result) {
    case -1:
        if (flashRefused)
            run.out << "\nError: " << servers_.flashError() << "\n";
        else
            run.out << (source == Source::program ? "\nFile format error.\n"
                                                  : "\nNo data in an input file\n");
        break;
    case -5:
        if (source == Source::hex || source == Source::srec)
            run.out << "\nCannot read " << (source == Source::hex ? "HEX" : "SREC") << " file "
                    << run.fileName << ". Incorrect file format.\n";
        else
            run.out << "\nCannot open an input file \n";
        break;
    case -2:
        run.out << "\nMemory write error in " << run.range() << "\n";
        break;
    case -3:
        run.out << "\nMemory read error in " << run.range() << "\n";
        break;
    case -4: {
        char text[32];
        std::snprintf(text, sizeof text, "0x%06lX", static_cast<unsigned long>(run.progress.lastAddress));
        run.out << "\nMemory verification error in " << text << "\n";
        break;
    }
    case 1:
        run.out << "\nAborted in " << run.range() << "\n";
        break;
    default:
        run.out << "\nMemory access error\n";
        break;
    }
}

// What LOAD or VERIFY was asked for, and the names of the program and of its symbol database.
struct KivComParserFileIO::ProgramLoad {
    // Kept as the user wrote it for messages, while name and fileName change along the way.
    const char* typed = nullptr;
    const char* format = nullptr;
    bool code = false;
    bool lines = false;
    bool verify = false;
    bool restart = false;
    bool dropSymbols = false;
    bool force = false;
    // The whole input, resolved, with whatever follows '+' or '('; the converter and the source
    // path search take it.
    std::string name;
    // First the leading input file alone, later the symbol database that is opened and reported.
    std::string fileName;

    // False, after saying so, when no name was given.
    bool readOptions(Run& run, bool verifyOnly, KivCommandParams& params) {
        typed = params.getString("name", 0);
        if (typed == nullptr) {
            run.out << "No name is specified\n";
            return false;
        }
        format = params.getString("format", 0);
        // VERIFY starts with only verify set. LOAD starts with code, lines and restart set, and
        // its options then switch single parts off or on; /NOCODE with /NOLINES leaves just the
        // symbols.
        code = !verifyOnly;
        lines = !verifyOnly;
        verify = verifyOnly;
        restart = !verifyOnly;
        dropSymbols = false;
        if (!verifyOnly) {
            code = code && !given(params, "NOCODE");
            lines = lines && !given(params, "NOLINES");
            verify = verify || given(params, "VERIFY");
            dropSymbols = given(params, "NOSYM");
            // With both options given, /RESTART wins. The image commands differ: they restart only
            // on request, and there /NORESTART wins.
            restart = (restart && !given(params, "NORESTART")) || given(params, "RESTART");
        }
        force = given(params, "FORCECONVERT");
        return true;
    }
};

std::int32_t KivComParserFileIO::loadProgram(Run& run, bool verifyOnly, KivCommandParams& params) {
    ProgramLoad load;
    // The || chain fixes the order and stops at the first failure, so each step can rely on what
    // the one before it left in load.
    if (!load.readOptions(run, verifyOnly, params) || !findProgram(run, load) ||
        !convertProgram(run, load, params) || !openProgramSymbols(run, load) || !passProgram(run, load))
        return -1;
    return finishLoad(run, load);
}

bool KivComParserFileIO::findProgram(Run& run, ProgramLoad& load) {
    load.name = load.typed;
    if (!browseForFile(load.name, "")) {
        run.out << "Cancelled ...\n";
        return false;
    }
    // Cuts the name at the first '+' or '(': "main.elf+extra.elf" gives "main.elf". A name with
    // neither is kept whole, as substr then takes everything.
    load.fileName = load.name.substr(0, load.name.find_first_of("+("));
    load.name = resolve(run, load.name);
    std::error_code ignored;
    // Only the leading file is looked for. The overload with an error code does not throw, and a
    // path that cannot be queried counts as not found.
    if (!std::filesystem::exists(resolve(run, load.fileName), ignored)) {
        run.out << "Cannot find a linker output file \"" << load.fileName << "\".\n";
        return false;
    }
    return true;
}

bool KivComParserFileIO::convertProgram(Run& run, ProgramLoad& load, KivCommandParams& params) {
    // A symbol database, in upper or lower case, skips the converter and needs only its path
    // resolved.
    if (strcasecmp(extensionPart(load.fileName.c_str()), ".KDB") == 0) {
        load.fileName = resolve(run, load.fileName);
        return true;
    }
    // A format "elf" becomes "-felf", while one that already starts with '-' is passed on
    // unchanged; the further options follow in the order typed.
    std::vector<std::string> switches;
    if (load.format != nullptr)
        switches.push_back(load.format[0] == '-' ? std::string(load.format)
                                                 : std::string("-f") + load.format);
    for (std::int32_t i = 0; i < params.getCount("options"); ++i)
        switches.emplace_back(params.getString("options", i));
    // The database stays open while the converter runs: the converter replaces its file by renaming
    // a complete one over it, so a failed conversion leaves the target with the symbols it had.
    std::string kdbName;
    std::string error;
    const int converted = servers_.convert(load.name, kdbName, error, load.force, switches);
    // What the converter left out of the database, or why it made none, comes first.
    for (const std::string& message : servers_.converterMessages())
        run.out << message << "\n";
    // Only 1 is success; with any other result kdbName is not used.
    if (converted != 1) {
        run.out << "ERROR: " << load.fileName << " - " << error << "\n";
        return false;
    }
    load.fileName = kdbName;
    return true;
}

bool KivComParserFileIO::openProgramSymbols(Run& run, ProgramLoad& load) {
    IKivLoadTarget::OpenResult opened = servers_.openSymbols(load.fileName, true);
    // A first -1 earns one more try with ".kdb" added to the whole name, so "prog.KDB" becomes
    // "prog.KDB.kdb". The longer name stays in load.fileName and is the one reported later.
    if (opened.haveServer && opened.result == -1) {
        load.fileName += ".kdb";
        opened = servers_.openSymbols(load.fileName, true);
    }
    if (!opened.haveServer) {
        KIV_LOG(2, "No kivSymKey available");
        run.out << "ERROR: Cannot access symbol server\n";
        return false;
    }
    // A banking error does not stop the load: it is printed and the opened symbols are used.
    if (opened.result >= 0 && opened.banksFailed)
        run.out << "ERROR: " << opened.bankError << "\nBanking disabled.\n";
    // Sent before the result is tested, so the windows refresh after a failed open too.
    servers_.changeState(symbolsChanged);
    if (opened.result < 0) {
        if (opened.result == -1)
            run.out << "Can't open " << load.typed << " file\n";
        else if (opened.result == -3)
            run.out
                << "Not compatible version of KDB file detected.\nPlease load linker output file again.\n";
        else
            run.out << "Can't read " << load.typed << " file\n";
        return false;
    }
    return true;
}

bool KivComParserFileIO::passProgram(Run& run, const ProgramLoad& load) {
    // With neither code nor verify this reads "Verifying", but then codePasses, which prints it,
    // is not called.
    const std::string operation = std::string(!load.code    ? "Verifying"
                                              : load.verify ? "Loading and verifying"
                                                            : "Loading") +
                                  " KDB file " + load.fileName;
    bool failed = false;
    {
        // Held over both the code and the line passes; the inner block releases it before
        // closeSymbols() is called below.
        KivKey<KivSymBase> reading{servers_.kivSym};
        if (!reading) {
            run.out << "ERROR: Different loading in progress\n";
            return false;
        }
        // Code goes first, and its failure skips the lines. Without code and verify the passes are
        // left out altogether.
        failed = ((load.code || load.verify) &&
                  codePasses(run, load.code, load.verify, load.restart, operation) != 0) ||
                 (load.lines && loadLines(run) != 0);
    }
    // A program that did not reach the target completely takes its symbols with it.
    if (failed) {
        servers_.closeSymbols();
        servers_.changeState(symbolsChanged);
        return false;
    }
    return true;
}

std::int32_t KivComParserFileIO::finishLoad(Run& run, const ProgramLoad& load) {
    const char* outcome = load.code && load.verify ? " loaded and verified"
                          : load.code              ? " loaded"
                          : load.verify            ? " verified"
                                                   : " only symbols loaded";
    servers_.updateRanges();
    // The PC moves only when code was written, so /NOCODE leaves it alone even with /RESTART.
    if (load.code && load.restart) {
        servers_.loadStartPc();
        servers_.refreshAfterLoad();
    }
    run.out << "KDB file " << load.fileName << outcome << "\n";
    // /NOSYM opens the database like any load and drops it only here, after the passes and the PC
    // are done. The source path is then left as it was.
    if (load.dropSymbols) {
        servers_.closeSymbols();
        servers_.changeState(symbolsChanged);
        return 1;
    }
    InputFileList list;
    // parse() returns null when it succeeds. If the list cannot be parsed or is empty, the folder
    // of the database is used instead.
    const char* first = list.parse(load.name) == nullptr ? list.nextFile() : nullptr;
    const std::string firstFile = first != nullptr ? resolve(run, first) : load.fileName;
    std::string folder = directoryPart(firstFile.c_str());
    // The name can still be relative when no input was there to resolve it, so it is joined to the
    // working folder before its folder is taken.
    if (!isAbsolutePath(firstFile.c_str())) {
        std::error_code ignored;
        const std::string here = std::filesystem::current_path(ignored).string();
        folder = directoryPart(joinPath(here.c_str(), firstFile.c_str()).c_str());
    }
    if (servers_.setSourcePath(folder))
        run.out << "Path is: " << servers_.sourcePath() << "\n";
    return 1;
}

// One pass per code space when the target has several, else one over all memory.
struct KivComParserFileIO::CodePass {
    // -1 stands for one pass over all memory; address is then left at its default and not read.
    std::int32_t space;
    CpuAddress address;
};

std::int32_t KivComParserFileIO::codePasses(Run& run, bool code, bool verify, bool restart,
                                            const std::string& operation) {
    // Done once for all passes, so the dot count and the dot timing run on from one space to the
    // next.
    run.resetProgress();
    // Every announced load is also ended, on failure too, so the memory layer never stays in it.
    const bool announced = restart && servers_.notifyLoad(loadBegins);
    if (announced)
        run.out << "Initializing CPU.\n";
    run.out << operation << "\n";
    const auto finish = [&] {
        if (announced)
            servers_.notifyLoad(loadEnds);
    };

    std::vector<CodePass> passes;
    const std::vector<CpuAddress> spaces = servers_.codeSpaces();
    // A single code space is treated like none: one pass, with no space name printed.
    if (spaces.size() <= 1) {
        passes.push_back({-1, {}});
    } else {
        for (const CpuAddress& address : spaces)
            passes.push_back({static_cast<std::int32_t>(address.space), address});
    }
    for (const CodePass& pass : passes) {
        if (pass.space >= 0) {
            std::string spaceName;
            // A space the servers do not confirm is passed over without failing the load; an empty
            // name only drops the heading.
            if (servers_.spaceOf(pass.address, spaceName) != true)
                continue;
            if (!spaceName.empty())
                run.out << spaceName << " memory\n";
        }
        // The first failing space ends the load, and the spaces after it are not tried.
        if (!codePass(run, pass, code, verify)) {
            finish();
            return -1;
        }
        run.out << "\n";
    }
    finish();
    return 0;
}

// The code written (through the flash programmer where there is one) and compared; false after the
// failure is reported.
bool KivComParserFileIO::codePass(Run& run, const CodePass& pass, bool code, bool verify) {
    std::int32_t result = 0;
    bool flashRefused = false;
    if (code) {
        // Exists from before beforeLoad() until after afterLoad(), so the log spans the whole
        // write. It is printed only on failure.
        FlashTerminal terminal(servers_, run.flashLog);
        if (servers_.beforeLoad()) {
            result = servers_.pumpImage(0, 0, loadFlags(verify), pass.space, &loadProgress,
                                        reinterpret_cast<std::uintptr_t>(&run.progress));
        } else {
            // The pump has not run here. afterLoad() below is still called, and is told that the
            // load failed.
            result = -1;
            flashRefused = true;
        }
        // Flash writes are held back to the end: a load whose last writes fail did not load.
        if (!servers_.afterLoad(result == 0) && result == 0) {
            // Only a result of 0 is replaced, so an error from the pump itself stays the one that
            // is reported.
            result = -1;
            flashRefused = true;
        }
    }
    // A separate pass once the flash programmer has finished. With /NOCODE /VERIFY the write block
    // is skipped and result is still 0, so this is the only pass.
    if (result == 0 && verify)
        result = servers_.pumpImage(0, 0, 0x02, pass.space, &loadProgress,
                                    reinterpret_cast<std::uintptr_t>(&run.progress));
    if (result != 0) {
        reportPassFailure(run, result, flashRefused, Source::program);
        printFlashLog(run);
        return false;
    }
    return true;
}

std::uint32_t KivComParserFileIO::loadFlags(bool verify) {
    // Read back during a load into flash, the first piece would make the programmer write its sector
    // at once and again as the load goes on there, and a failed write would read as a failed read; the
    // verify pass after the load reads it all.
    return verify && !servers_.loadsIntoFlash() ? 0x21 : 0x01;
}

std::int32_t KivComParserFileIO::loadLines(Run& run) {
    // A target that cannot hold line marks is no failure: 0 lets the load finish without them.
    if (!servers_.haveDrm() || !servers_.drmSupports(IKivLoadWorkerTarget::HardwareLines))
        return 0;
    run.resetProgress();
    run.out << "Loading lines\n";
    // Clears the marks of an earlier program first, since the loop only sets bitmaps for the new
    // one.
    servers_.drmClear(IKivLoadWorkerTarget::HardwareLines);
    // When no bitmap starts are available the loop runs over an empty list and the load still
    // succeeds.
    for (std::uint32_t start : servers_.lineBitmapStarts().value_or(std::vector<std::uint32_t>{})) {
        servers_.drmSetLineBitmap(start);
        // Called directly, as no pump runs here, to get the same dots and the same check for a
        // break.
        if (loadProgress(start, lineBitmapBytes, reinterpret_cast<std::uintptr_t>(&run.progress)) != 0) {
            run.out << "\nLoading cancelled\n";
            // Counts as a failed load, so passProgram closes the symbols although the code is
            // already in memory.
            return -1;
        }
    }
    run.out << "\n";
    return 0;
}
