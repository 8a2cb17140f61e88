/*
 * Turns a definition name or a file with an embedded section into a compiled tree that the caller
 * owns. Both ways run the same stages: find the text, compile it through a scanner, then let the
 * checker walk the result; a failure at any stage yields null. Messages of all stages meet in one
 * place, which feeds the log sink and the caller's error text. The program folder, fixed at
 * construction, is the base for the search and is handed to the checker.
 */
#include "core/DefManager.h"

#include "platform/Paths.h"

#include "core/DefCheck.h"
#include "core/TxtScan.h"
#include "core/TxtScanFile.h"
#include "platform/UserFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const SectionStart = "//DefStart";
const char* const SectionEnd = "//DefEnd";

std::string hostPath(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Keeps a missing file apart from one that exists but has no readable content, since loadSection
// words its message differently for the two.
enum class ReadResult { Read, CannotOpen, CannotRead };

// The whole file; a folder, a FIFO or a device is there but cannot be read as a file.
ReadResult readWhole(const std::string& given, std::string& content) {
    if (given.empty() || given.size() >= PATH_MAX)
        return ReadResult::CannotOpen;
    // When no existing path is found, the given one is still tried, so that the open call sets the
    // errno tested below.
    std::string path = platform::findExisting(given).value_or(given);
    int fd = platform::openFileForReading(path);
    if (fd < 0)
        return errno == EISDIR || errno == EINVAL ? ReadResult::CannotRead : ReadResult::CannotOpen;
    // Closes the descriptor on every way out of the loop, including an exception from append.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    content.clear();
    char block[65536];
    for (;;) {
        ssize_t got = ::read(fd, block, sizeof block);
        // A signal interrupted the read before any data arrived; nothing is lost, so it is simply
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadResult::CannotRead;
        if (got == 0)
            return ReadResult::Read;
        content.append(block, static_cast<size_t>(got));
    }
}

} // namespace

std::string defProgramFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return ".";
    std::string folder(buffer, static_cast<size_t>(length));
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    folder.resize(slash);
    // "/opt/tool/Release/app" has become "/opt/tool/Release" and now becomes "/opt/tool". A
    // program directly in "/" leaves an empty folder, which the return turns back into "/".
    size_t last = folder.rfind('/');
    if (last != std::string::npos) {
        const char* name = folder.c_str() + last + 1;
        if (strcasecmp(name, "Debug") == 0 || strcasecmp(name, "Release") == 0)
            folder.resize(last);
    }
    return folder.empty() ? "/" : folder;
}

DefManager::DefManager(std::string folder)
    : programFolder(folder.empty() ? defProgramFolder() : std::move(folder)) {}

DefManager& DefManager::program() {
    // Built on the first call, with initialisation guarded by the language; later calls return the
    // same object.
    static DefManager manager;
    return manager;
}

void DefManager::reportMessage(const std::string& message, std::string* errorText) const {
    if (logSink)
        logSink("DefManager", message);
    if (errorText)
        *errorText = message;
}

// Static so that it can be passed as a plain function; the manager and the error text come back
// through `context`. A nonzero result stops the check.
int DefManager::report(int level, void* context, DefCheck* checker) {
    if (level == DefCheckProgress)
        return 0;
    auto* target = static_cast<ReportContext*>(context);
    if (target && target->manager && checker)
        target->manager->reportMessage(checker->getMessage(), target->errorText);
    return 1;
}

std::unique_ptr<DefComp> DefManager::load(const char* name, std::string* errorText,
                                          std::string* openedPath) const {
    if (!name)
        name = "";
    txtSetSearchPath(programFolder.c_str());
    std::string fileName = name;
    // A dot anywhere in the name, even in a folder part, suppresses the extension: "cpu" becomes
    // "cpu.def", but "../cpu" stays as it is.
    if (std::strchr(name, '.') == nullptr)
        fileName += ".def";

    // As named (or in the program folder), then beside the program folder, then in its "def" folder.
    const std::string candidates[] = {fileName, programFolder + "/../" + fileName,
                                      programFolder + "/def/" + fileName};
    TxtScanFile scan;
    const std::string* opened = nullptr;
    for (const std::string& candidate : candidates) {
        if (scan.open(candidate.c_str()) == TxtReadOk) {
            opened = &candidate;
            break;
        }
    }
    if (openedPath)
        *openedPath = opened != nullptr ? *opened : std::string();
    if (!opened) {
        reportMessage(fileName + " file cannot be opened", errorText);
        return nullptr;
    }

    auto file = std::make_unique<DefComp>();
    // The error text may belong to the scanner or to the compiled file, so the message is put
    // together while both are alive. The scanner still stands where compiling stopped, which
    // supplies the line and column.
    if (const char* error = file->Compile(&scan)) {
        char place[64];
        std::snprintf(place, sizeof place, "(%d): (col=%d) ", scan.line, scan.column);
        reportMessage(*opened + place + " - syntax error: " + error, errorText);
        return nullptr;
    }

    DefCheck checker;
    // The checker gets only a pointer to this context, which must therefore outlive the check()
    // call.
    ReportContext context{this, errorText};
    checker.setReportFunction(&DefManager::report, &context);
    // No message is added here, because the report function has already passed on the checker's
    // own.
    if (!checker.check(file.get(), opened->c_str(), programFolder.c_str()))
        return nullptr;
    return file;
}

std::unique_ptr<DefComp> DefManager::loadSection(const char* fileName, std::string* errorText) const {
    if (!fileName)
        fileName = "";
    std::string content;
    switch (readWhole(hostPath(fileName), content)) {
    case ReadResult::CannotOpen:
        reportMessage(std::string(fileName) + " file cannot be opened", errorText);
        return nullptr;
    case ReadResult::CannotRead:
        reportMessage(std::string(fileName) + " file cannot be read", errorText);
        return nullptr;
    case ReadResult::Read:
        break;
    }

    size_t start = content.find(SectionStart);
    if (start == std::string::npos)
        return nullptr;
    // The search begins behind the start marker. The section excludes the end marker, and its
    // length must fit the scanner's 32-bit signed size.
    size_t stop = content.find(SectionEnd, start + std::strlen(SectionStart));
    if (stop == std::string::npos || stop - start > static_cast<size_t>(INT32_MAX))
        return nullptr;

    // The start marker is an ordinary comment to the compiler; lines count from it.
    TxtScan scan(content.data() + start, static_cast<int32_t>(stop - start));
    auto file = std::make_unique<DefComp>();
    if (const char* error = file->Compile(&scan)) {
        reportMessage(std::string(fileName) + " - syntax error: " + error, errorText);
        return nullptr;
    }

    // An empty tree has root 0, which findField would report as a wrong selection, hence the test
    // first. A section without "Ident" is returned compiled but unchecked.
    DefHandle root = file->getRoot();
    if (root && file->findField(root, "Ident")) {
        DefCheck checker;
        ReportContext context{this, errorText};
        checker.setReportFunction(&DefManager::report, &context);
        if (!checker.check(file.get(), fileName, programFolder.c_str()))
            return nullptr;
    }
    return file;
}
