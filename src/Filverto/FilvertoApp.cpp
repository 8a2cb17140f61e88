/*
 * The input reaches the database in two phases. selectFormat offers it to the scanner libraries,
 * and a conversion through convertToOxf replaces inputList_ and formatKey_, so that what follows
 * sees an OXF file. scanObjectFile comes afterwards: it reports on a follower that read the text
 * during the conversion, or else tries AXE86, OMF86 and OXF in that order. An empty formatKey_
 * asks for detection, where a step that does not fit passes the input on; with a named format the
 * same mismatch is an error.
 */
#include "Filverto/FilvertoApp.h"

#include "Filverto/AddressTable.h"
#include "Filverto/ConverterErrors.h"
#include "Filverto/ConverterSettings.h"
#include "Filverto/IntermediateText.h"
#include "Filverto/OxfReader.h"
#include "Filverto/QuietOutput.h"
#include "Filverto/ScannerDll.h"
#include "Filverto/axe86/Axe86Reader.h"
#include "Filverto/omf86/Omf86Reader.h"
#include "KivFiles/FilePaths.h"
#include "KivFiles/InputFileList.h"
#include "KivFiles/ReplacingFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace {

bool sameOption(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// These keys share the library loaded as FST, which is handed the key itself. An empty key matches
// none, so detection does not try them.
bool isFstKey(const std::string& key) {
    for (const char* k : {"2500AD", "PLCIEEE695", "COD", "MICROTEK", "MUFOM", "PLC"})
        if (sameOption(key, k))
            return true;
    return false;
}

// The bytes of the files the list names; a file that cannot be looked at counts nothing.
std::uint64_t listedBytes(const std::string& inputList) {
    InputFileList list;
    if (list.parse(inputList))
        return 0;
    std::uint64_t bytes = 0;
    while (const char* name = list.nextFile()) {
        // Given an error code, file_size does not throw but returns the largest value of its type,
        // which would wrap the sum if it were added.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(name, error);
        if (!error)
            bytes += size;
    }
    return bytes;
}

// A list-file name given with a leading at sign names the file without it.
void dropAtSign(std::string& name) {
    if (name.empty() || name[0] != '@')
        return;
    // In "@ prog.lst" the first non-blank after the sign is at 2, so two characters go and
    // "prog.lst" is left. A sign with only blanks behind it leaves an empty name.
    const std::size_t start = name.find_first_not_of(' ', 1);
    name.erase(0, start == std::string::npos ? name.size() : start);
}

// Control bytes other than the white space and end-of-file marker of text files never stand in OXF text.
bool looksLikeText(const std::uint8_t* bytes, std::size_t length) {
    // Bytes from 0x20 up pass, those above 0x7F included, and so does an empty file.
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] < 0x20 && bytes[i] != '\t' && bytes[i] != '\n' && bytes[i] != '\r' && bytes[i] != '\f' &&
            bytes[i] != '\v' && bytes[i] != 0x1A)
            return false;
    return true;
}

} // namespace

FilvertoApp::FilvertoApp() {
    programName_ = "Filverto";
    versionMajor = 3;
    versionMinor = 11;
    versionBuild = 0;
}

// With forced unset, a missing library or a refused input gives Skipped and the caller may try the
// next format; with it set, the same two cases are reported and give Failed.
FilvertoApp::Step FilvertoApp::scannerStep(const char* loadKey, const char* libraryKey, bool forced,
                                           const char* missing, const char* refused, bool elfStep) {
    ConverterSettings& settings = converterSettings();
    ScannerDll scanner;
    if (!scanner.load(loadKey)) {
        if (!forced)
            return Step::Skipped;
        converterSay("%s", missing);
        return Step::Failed;
    }
    if (!settings.extraOptions.empty())
        scanner.setOptions(settings.extraOptions.c_str());
    // A scanner given a folder reads it as a file of no sense and blames its memory.
    if (std::error_code error; std::filesystem::is_directory(hostFileName(inputList_), error)) {
        converterSay("Cannot open input file %s\n", inputList_.c_str());
        throw FileError(FileErrorAccessDenied, EISDIR);
    }
    if (!scanner.check(libraryKey, inputList_.c_str())) {
        if (!forced)
            return Step::Skipped;
        // The message is itself the format string. One without a %s ignores the extra argument, as
        // C allows; the FST one prints the key.
        converterSay(refused, formatKey_.c_str());
        return Step::Failed;
    }
    std::string oxfName;
    if (cacheActive_) {
        oxfName = symCache_.getOxfName(inputList_);
    } else if (elfStep) {
        // An ELF input may list several files, and the first one names the text: a.elf followed by
        // b.elf gives a.oxf.
        InputFileList list;
        if (const char* error = list.parse(inputList_)) {
            converterSay("ERROR: %s\n", error);
            return Step::Failed;
        }
        const char* first = list.nextFile();
        oxfName = first ? first : "";
        RemoveExtension(oxfName);
        oxfName += ".oxf";
    } else {
        oxfName = inputList_;
        RemoveExtension(oxfName);
        oxfName += ".oxf";
    }
    // The symbol-file library writes a name given with an at sign without it, as the list is then read.
    const bool atSign = sameOption(loadKey, "FST") && inputList_[0] == '@' && oxfName[0] == '@';
    // Two names are needed for an FST list: oxfName keeps the at sign and becomes the next
    // inputList_, while written is the plain name of the file on disk.
    std::string written = oxfName;
    if (atSign)
        dropAtSign(written);
    // An input named as its text would be (prog.oxf holding an ELF program) is never written over.
    if (writesOverInput(written))
        return Step::Failed;
    // The cache keeps no text: it passes through memory the reading gives back.
    std::unique_ptr<IntermediateText> output =
        cacheActive_ ? IntermediateText::passing(written) : IntermediateText::kept(written);
    // The reference stays good after output is moved below, as only the pointer changes hands and
    // not the object.
    const IntermediateText& created = *output;
    return convertToOxf(
        oxfName,
        [&] {
            // The name is asked for here, when the conversion runs, because create() decides
            // between memory and a temporary file and convertToOxf calls it just before.
            const std::string scannerOutput = (atSign ? "@" : "") + created.name();
            // The library knows nothing of the quiet level: its banner and progress lines are held back
            // here.
            QuietOutput quiet(settings.quietLevel != 0);
            return scanner.convert(libraryKey, inputList_.c_str(), scannerOutput.c_str(), settings.testLevel);
        },
        std::move(output), written, elfStep);
}

// On failure inputList_ and formatKey_ stay as they were. An early return destroys the follower, a
// local, before the output, a parameter, so the text outlives its reader.
FilvertoApp::Step FilvertoApp::convertToOxf(const std::string& oxfName,
                                            const std::function<const char*()>& convert,
                                            std::unique_ptr<IntermediateText> output,
                                            const std::string& written, bool follow) {
    const std::time_t start = std::time(nullptr);
    converterSay("Converting %s to OXF format ...\n", inputList_.c_str());
    if (output && !output->create()) {
        converterSay("ERROR: Cannot create %s: %s\n", written.c_str(), output->error().c_str());
        return Step::Failed;
    }
    std::unique_ptr<OxfFollower> follower;
    if (follow && output) {
        // The follower holds a reference to the database, so that must exist first.
        createDatabase(oxfName);
        const std::uint64_t inputBytes = listedBytes(inputList_);
        const OxfFollower::Sharing sharing = OxfFollower::sharingFor(inputBytes);
        follower = std::make_unique<OxfFollower>(*database_, OxfFollower::DefaultStretch, sharing.threads,
                                                 sharing.stretchesEach);
        // Only a text in memory may be given back as it is read; a kept one must still be whole
        // when it takes its final name.
        if (output->passes())
            follower->giveBackBehind();
        // Reading starts before convert() begins to write. If it cannot start, the conversion
        // still goes on: followed_ ends up null and scanObjectFile reads the finished text in the
        // ordinary way.
        if (!follower->start(output->name(), OxfFollower::wayFor(inputBytes))) {
            follower.reset();
            database_.reset();
        }
    }
    const char* error = convert();
    // The follower is told of the end on failure too, before the error is reported, as no more
    // text will come either way.
    if (follower)
        follower->finish(error == nullptr);
    if (error) {
        converterSay("%s: ERROR: %s\n", inputList_.c_str(), error);
        return Step::Failed;
    }
    converterSay("File %s converted to OXF format ...\n", inputList_.c_str());
    if (statistics_)
        converterSay("CONVERTING time = %3ld seconds\n", long(std::time(nullptr) - start));
    // This ends the search: the later tests in selectFormat no longer match, and scanObjectFile
    // passes over the AXE86, OMF86 and plain-text checks.
    formatKey_ = "oxf";
    inputList_ = oxfName;
    // The text takes its name once the database made from it is known to hold something.
    pendingText_ = std::move(output);
    followed_ = std::move(follower);
    return Step::Converted;
}

// True does not mean that something was converted. If each step skipped the input, formatKey_ is
// still empty and scanObjectFile does the detecting.
bool FilvertoApp::selectFormat() {
    if (formatKey_.empty() || sameOption(formatKey_, "coff")) {
        if (tiCoffStep() == Step::Failed)
            return false;
    }
    if (formatKey_.empty() || sameOption(formatKey_, "coff")) {
        const Step step = coffStep();
        if (step == Step::Failed)
            return false;
        if (step == Step::Skipped && sameOption(formatKey_, "coff")) {
            converterSay("Unsupported file format %s\n", formatKey_.c_str());
            return false;
        }
    }
    if (formatKey_.empty() || sameOption(formatKey_, "elf")) {
        Step step = scannerStep("elf", "elf", !formatKey_.empty(), "Missing component \"Dwarvik.dll\"\n",
                                "Input file(s) not in ELF/DWARF file format\n", true);
        if (step == Step::Failed)
            return false;
    }
    if (formatKey_.empty() || sameOption(formatKey_, "ieee695")) {
        Step step =
            scannerStep("Ieee695", "Ieee695", !formatKey_.empty(), "Missing component \"HALVSCAN.dll\"\n",
                        "Input file not in IEEE695 file format\n", false);
        if (step == Step::Failed)
            return false;
    }
    if (sameOption(formatKey_, "omf166")) {
        if (scannerStep("OMF166", "OMF166", true, "Missing component \"Quillane.dll\"\n",
                        "Input file not in OMF166 file format\n", false) == Step::Failed)
            return false;
    }
    if (isFstKey(formatKey_)) {
        // A copy, because a successful conversion assigns formatKey_ while scannerStep still holds
        // the pointer to the key.
        const std::string key = formatKey_;
        if (scannerStep("FST", key.c_str(), true, "Missing component \"Ferrow.dll\"\n",
                        "Input file not in %s file format\n", false) == Step::Failed)
            return false;
        // A forced step never gives Skipped, so the conversion has succeeded here and inputList_
        // is the text's name: "@list.oxf" becomes "list.oxf", the file really written.
        dropAtSign(inputList_);
        dropAtSign(outputName_);
    }
    return true;
}

bool FilvertoApp::scanObjectFile(BinaryFile& input, KivDbMk& database, int testLevel, int quietLevel) {
    if (followed_) {
        // Read while it was written; what is left is to tell how that went.
        converterSay("Scanning OXF file %s...\n", inputList_.c_str());
        if (followed_->succeeded())
            return true;
        std::fprintf(stderr, "ERROR in line %lld: %s\n", static_cast<long long>(followed_->errorLine()),
                     followed_->message().c_str());
        converterSay("Error scanning OXF object file\n");
        return false;
    }
    std::uint8_t head[1024] = {};
    input.seek(0, SEEK_SET);
    const std::size_t headLength = input.read(head, sizeof head);
    input.seek(0, SEEK_SET);
    if (formatKey_.empty() || sameOption(formatKey_, "axe")) {
        if (Axe86Reader::check(head, headLength)) {
            Axe86Reader reader;
            reader.loadFrom(input);
            // If open() declines a file whose head looked right, the next format is tried, and it
            // needs the input back at its start. A failed scan, by contrast, is final, as scanning
            // writes into the database.
            input.seek(0, SEEK_SET);
            if (reader.open()) {
                converterSay("Scanning AXE86 file %s...\n", inputList_.c_str());
                database.addressTable = nullptr;
                if (!reader.scan(database, testLevel, quietLevel)) {
                    converterSay("Error scanning %s object file\n", reader.getFormatName());
                    return false;
                }
                database.addName(reader.getFormatName());
                return true;
            }
        }
    }
    if (formatKey_.empty() || sameOption(formatKey_, "omf")) {
        if (Omf86Reader::check(head, headLength)) {
            Omf86Reader reader;
            reader.setSourceExtension(sourceExtension_);
            reader.loadFrom(input);
            input.seek(0, SEEK_SET);
            if (reader.open()) {
                converterSay("Scanning OMF86 file %s...\n", inputList_.c_str());
                // Duplicate publics are found by address only while this reader runs.
                AddressTable addresses;
                database.addressTable = &addresses;
                const bool scanned = reader.scan(database, testLevel, quietLevel);
                // Cleared before either return, since the table is a local and storeSymbol would
                // otherwise insert into it after its end.
                database.addressTable = nullptr;
                if (!scanned) {
                    converterSay("Error scanning %s object file\n", reader.getFormatName());
                    return false;
                }
                database.addName(reader.getFormatName());
                return true;
            }
        }
    }
    // This catches unknown keys, and also "axe" or "omf" given for a file that its reader did not
    // accept.
    if (!formatKey_.empty() && !sameOption(formatKey_, "oxf")) {
        converterSay("Incorrect format %s specified\n", formatKey_.c_str());
        return false;
    }
    // Every file that nothing else took is read as OXF text; one holding bytes that no text holds is
    // of no format the converter knows, which says more than the reader's first complaint would.
    if (formatKey_.empty() && !looksLikeText(head, headLength)) {
        converterSay("Format of input file %s not recognised\n", inputList_.c_str());
        return false;
    }
    OxfReader reader;
    // Where the file cannot be mapped, the reader takes its contents by loading and is set back to
    // the first byte.
    if (!reader.map(input.descriptor(), input.length())) {
        reader.loadFrom(input);
        reader.seek(0, SEEK_SET);
    }
    converterSay("Scanning OXF file %s...\n", inputList_.c_str());
    if (!reader.scan(database, testLevel, quietLevel)) {
        converterSay("Error scanning OXF object file\n");
        return false;
    }
    return true;
}
