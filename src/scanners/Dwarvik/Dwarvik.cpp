// The library's three exports: the converter calls SetOptions (when it has extra options), Check and
// Convert once each, then frees the library.

#include "CodeAttrMap.h"
#include "CoffReader.h"
#include "Dwarf2Types.h"
#include "Dwarf2Units.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "ElfReader.h"
#include "ElfSymbols.h"
#include "NameMap.h"
#include "OxfWriter.h"
#include "PathMap.h"
#include "TypeMaps.h"

#include "ExportGuard.h"
#include "KivFiles/FilePaths.h"
#include "KivFiles/InputFileList.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <strings.h>

#define DWARVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* const kVersion = "2.82";

// The position behind "-word" in the text, where the word is followed by neither a letter nor a digit.
const char* FindOptionWord(const char* text, const char* word) {
    size_t length = std::strlen(word);
    for (const char* p = std::strchr(text, '-'); p; p = std::strchr(p + 1, '-')) {
        if (strncasecmp(p + 1, word, length) == 0 && !std::isalnum(static_cast<unsigned char>(p[1 + length])))
            return p + 1 + length;
    }
    return nullptr;
}

// Whatever happens to a file, its maps are released and the output is closed before Convert returns.
struct FileResources {
    std::unique_ptr<NameMap> names;
    std::unique_ptr<PathMap> paths;
    ~FileResources() {
        SetOxfPathMap(nullptr);
        SetCurrentNameMap(nullptr);
    }
};

void resetFileState() {
    DwarvikState& s = dwarvik();
    s.bigEndian = false;
    s.sections = DebugSections{};
    s.dwarfFormat = 0;
    s.addressUnitFactor = 0;
    s.hasLoadableSections = false;
    s.placedAtZero = false;
    s.damagedPart = nullptr;
    TypeMap().clear();
    SizeMap().reset();
    ResetBlockStack();
    ResetDwarf2State();
    // Each file's labels give its own range of global symbols; a file without a symbol table has none.
    SetGlobalSymbolsRange(0xFFFFFFFF, 0);
}

// A test level of a hundred or more turns the attribute check on; the layout check names the inputs.
int readTestLevel(const char* inputs, int testLevel) {
    DwarvikState& s = dwarvik();
    if (testLevel % 100 == 0) {
        testLevel /= 100;
        if (testLevel & 8) {
            s.attributeCheck = true;
            testLevel &= ~8;
        }
    }
    if (testLevel & 2) {
        std::fprintf(stderr, "ELFNAME=%s\n", inputs ? inputs : "");
        s.layoutCheck = true;
    }
    return testLevel;
}

void startRun(int testLevel) {
    DwarvikState& s = dwarvik();
    std::printf("ELF/DWARF converter version %s is running ...\n", kVersion);
    s.warnings = 0;
    s.notes = 0;
    s.unitsSeen = 0;
    s.unitsSkipped = 0;
    s.unitsDamaged = 0;
    s.image.clear();
    s.imageSize = 0;
    s.testLevel = testLevel;
    s.codeRecord = 0;
    ResetGeneratedNames();
}

int countFiles(InputFileList& list, const char* inputs) {
    int fileCount = 0;
    while (list.nextFile())
        ++fileCount;
    list.parse(inputs ? inputs : "");
    return fileCount;
}

// The file's name and load offset as the converter's records of a run over several files.
std::string startFile(InputFileList& list, int n, int fileCount) {
    DwarvikState& s = dwarvik();
    s.fileNumber = n;
    s.bigEndian = false;
    const char* next = list.nextFile();
    std::string fileName = next ? next : "";
    uint32_t offset = list.getOffset();
    if (fileCount > 1) {
        std::printf("Converting file \"%s\" ...\n", fileName.c_str());
        WriteOxfComment("Converting file \"%s\"", fileName.c_str());
    }
    SetOxfAddressBase(static_cast<int32_t>(offset));
    s.listOffset = offset;
    char text[32];
    std::snprintf(text, sizeof text, "0x%X", offset);
    WriteOxfAttrib(("MULTI_NAME" + std::to_string(n)).c_str(), fileName.c_str());
    WriteOxfAttrib(("MULTI_OFFSET" + std::to_string(n)).c_str(), text);
    return fileName;
}

void reportPaths(const FileResources& resources) {
    WriteOxfComment("Number of names in NameMap = %d", resources.names ? resources.names->count() : 0);
    if (resources.paths && resources.paths->entryCount() > 0) {
        int changed = resources.paths->changedCount();
        if (changed == 0)
            std::printf("No source paths changed.\n");
        else if (changed == 1)
            std::printf("1 source path changed.\n");
        else
            std::printf("%d source paths changed.\n", changed);
    }
}

// One input file read whole and converted as ELF or COFF; its image and maps are gone on return.
const char* convertFile(InputFileList& list, int n, int fileCount) {
    DwarvikState& s = dwarvik();
    std::string fileName = startFile(list, n, fileCount);
    resetFileState();

    struct ImageRelease {
        ~ImageRelease() {
            dwarvik().image.clear();
            dwarvik().imageSize = 0;
        }
    } release;
    if (const char* error = s.image.load(hostFileName(fileName)))
        return error;
    s.imageSize = s.image.size();

    FileResources resources;
    const uint8_t* image = s.image.data();
    if (s.imageSize >= 4 && image[0] == 0x7F && image[1] == 'E' && image[2] == 'L' && image[3] == 'F') {
        if (const char* error = ConvertElfFile(fileName.c_str(), n, resources.names, resources.paths))
            return error;
    } else if (const char* error = ConvertCoffFile(fileName.c_str(), n, resources.names, resources.paths)) {
        return error;
    }
    reportPaths(resources);
    return nullptr;
}

void finishRun() {
    DwarvikState& s = dwarvik();
    if (!s.compilerWritten && !s.compilerIdentified && s.dwarfFormat != 0) {
        WriteOxfAttrib("COMPILER", s.dwarfFormat == 1 ? "GreenHills" : "GNU");
        s.compilerWritten = true;
    }
    if (s.unitsSkipped > 0)
        std::printf("Warning: %u of %u compilation units not read: their variables, types and lines are "
                    "missing\n",
                    s.unitsSkipped, s.unitsSeen);
    WriteArmAttrMap(s.testLevel);
    if (s.warnings > 0)
        WriteOxfComment("**** Scan_finished with %u warnings (%u)", s.warnings, s.notes);
    else
        WriteOxfComment("Scan_finished without warnings (%u)", s.notes);
}

const char* convertRun(const char* inputs, const char* oxfName, int testLevel) {
    startRun(readTestLevel(inputs, testLevel));

    InputFileList list;
    if (list.parse(inputs ? inputs : ""))
        return "Command line syntax error";
    if (!OpenOxfOutput(oxfName))
        return "cannot create output file";
    // The converter reads the text as it is written: smaller chunks reach it sooner and keep less of
    // the text in memory at once.
    SetOxfFlushSize(0x40000);
    // Copying the text into the file would take the scanner a fifth of its time on large programs.
    WriteOxfOutputBehind();
    struct OutputCloser {
        ~OutputCloser() { CloseOxfOutput(); }
    } closer;

    const int fileCount = countFiles(list, inputs);
    InitCodeAttrMap();
    WriteOxfAttrib("MULTI_CNT", std::to_string(fileCount).c_str());
    for (int n = 0; n < fileCount; ++n)
        if (const char* error = convertFile(list, n, fileCount))
            return error;

    finishRun();
    // A text cut short by a full disk would otherwise read as damaged text, far from the cause.
    if (!CloseOxfOutput()) {
        static std::string message;
        message = std::string("cannot write output file: ") + OxfOutputError();
        return message.c_str();
    }
    return nullptr;
}

void setOptions(const char* options) {
    DwarvikState& s = dwarvik();
    if (const char* comp = FindOptionWord(options, "comp")) {
        s.compilerText = *comp != 0 && comp[1] != 0 ? comp + 1 : "";
    }
    if (FindOptionWord(options, "fixgnu"))
        s.fixGnu = true;
    if (FindOptionWord(options, "nodir"))
        s.includeDirectories = 0;
    if (FindOptionWord(options, "dir"))
        s.includeDirectories = 1;
    if (FindOptionWord(options, "noiar"))
        s.iarFix = false;
}

int check(const char* inputs) {
    InputFileList list;
    if (const char* error = list.parse(inputs ? inputs : "")) {
        std::printf("ERROR: %s\n", error);
        return 0;
    }
    while (const char* name = list.nextFile()) {
        std::ifstream in;
        uint8_t head[52];
        if (!platform::openFileForReading(in, hostFileName(name), std::ios::binary) ||
            !in.read(reinterpret_cast<char*>(head), sizeof head))
            return 0;
        if (!(head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') &&
            CheckCoffDwarf(head, sizeof head, &in) != CoffVerdict::Accepted)
            return 0;
    }
    return 1;
}

} // namespace

DWARVIK_EXPORT void SetOptions(const char* options) {
    if (!options)
        return;
    scanner::guardedCall(0, [options] {
        setOptions(options);
        return 0;
    });
}

DWARVIK_EXPORT int Check(const char*, const char* inputs) {
    return scanner::guardedCall(0, [inputs] { return check(inputs); });
}

DWARVIK_EXPORT const char* Convert(const char*, const char* inputs, const char* oxfName, int testLevel) {
    return scanner::guardedConvert("sorry, no memory", "internal error",
                                   [&] { return convertRun(inputs, oxfName, testLevel); });
}
