/*
 * These free functions serve the target module with path handling, file tests, lookups in a
 * definition tree, link descriptions and message boxes. They share one piece of state, the start
 * folder, which stays empty until setStartFolder is called; the program folder is worked out on
 * first use and then kept. The definition helpers build on one another, with handle 0 standing for
 * "nothing found". The link and emulator helpers read text into zeroed fixed-size buffers, so a
 * call that writes nothing yields an empty string.
 */
#include "KivManager/KivTargetUtil.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "core/KivframeDebug.h"
#include "core/PathFunctions.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvProtocol.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"

namespace {

bool endsWithFolder(std::string_view folder, const char* name) {
    // folder ends with a separator; compare "<sep>name<sep>" ignoring case.
    const std::size_t length = std::strlen(name);
    // The two extra characters are the separators around the name. Without this test the unsigned
    // subtraction below would wrap for a short folder.
    if (folder.size() < length + 2)
        return false;
    const std::size_t start = folder.size() - length - 2;
    return isPathSeparator(folder[start]) && strncasecmp(folder.data() + start + 1, name, length) == 0;
}

std::string startFolder;

} // namespace

// The result has no trailing separator if a folder was found. "/opt/kiv/Debug/app" gives the
// folder "/opt/kiv/Debug/", and cutting 7 characters ("Debug" and both its separators) leaves
// "/opt/kiv"; "Release" takes 9 in the same way. Only one such folder is removed.
std::string exeFolderOf(std::string_view programFile) {
    std::size_t slash = programFile.find_last_of("\\/");
    if (slash == std::string_view::npos)
        return "./";
    std::string_view folder = programFile.substr(0, slash + 1);
    if (endsWithFolder(folder, "Debug"))
        return std::string(folder.substr(0, folder.size() - 7));
    if (endsWithFolder(folder, "Release"))
        return std::string(folder.substr(0, folder.size() - 9));
    // A lone separator is the root folder and must stay, or the result would be empty.
    if (folder.size() > 1)
        folder.remove_suffix(1);
    return std::string(folder);
}

const std::string& getExeFolder() {
    static const std::string folder = [] {
        char buffer[PATH_MAX];
        // readlink does not terminate what it writes, so the view below is built from the returned
        // length.
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0)
            return std::string("./");
        return exeFolderOf(std::string_view(buffer, static_cast<std::size_t>(length)));
    }();
    return folder;
}

void setStartFolder(std::string folder) {
    startFolder = std::move(folder);
}

const std::string& getStartFolder() {
    return startFolder;
}

bool testFileIn(std::string_view folder, std::string_view name, std::string_view extension,
                std::string& out) {
    std::string candidate(folder);
    // An empty folder gets no separator; otherwise a relative name would turn into one under the
    // root.
    if (!candidate.empty() && !isPathSeparator(candidate.back()))
        candidate += '/';
    candidate += name;
    candidate += extension;
    // The caller opens what it is given: the file as it lies on disk, not the name as it was written.
    const auto existing = platform::findExisting(candidate);
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is refused like the folder itself. The
    // caller's out changes only on success.
    if (!existing || ::stat(existing->c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    out = *existing;
    return true;
}

bool checkBoardCfg(IOrvIParam* object) {
    if (object == nullptr)
        return true;
    char cfg[ORV_TEXT_BUFFER_SIZE] = {};
    char did[ORV_TEXT_BUFFER_SIZE] = {};
    // An object that lacks either parameter has nothing to compare and passes, as does a null
    // object.
    if (!object->ParamGetValue("BoardCfg", cfg) || !object->ParamGetValue("BoardDID", did))
        return true;
    // Only emptiness is compared, not content: two filled or two empty texts pass, one of each
    // fails.
    return (cfg[0] == 0) == (did[0] == 0);
}

std::uint16_t registerAccessBits(const DefTree& tree, DefHandle record) {
    const DefHandle access = tree.findField(record, "Access");
    // A missing field means read and write (2 + 4). A field that is present but holds none of the
    // known words gives 0 instead.
    if (access == 0)
        return 6;
    std::uint16_t bits = 0;
    for (std::int32_t i = 0; i < tree.getValueCount(access); ++i) {
        const DefHandle value = tree.getValue(access, i);
        // Values of other classes are skipped, so getIdent is asked only about identifiers. The
        // words are case-sensitive and add up: read with volatile gives 2 + 32 = 34.
        if (tree.getValueType(value) != DefClassIdent)
            continue;
        const char* word = tree.getIdent(value);
        if (std::strcmp(word, "read") == 0)
            bits |= 2;
        else if (std::strcmp(word, "write") == 0)
            bits |= 4;
        else if (std::strcmp(word, "volatile") == 0)
            bits |= 32;
    }
    return bits;
}

DefHandle defFirstRecord(const DefTree& tree, DefHandle record, const char* name) {
    DefHandle found = 0;
    // Returning false from the visitor ends the walk at the first record.
    defForEachRecord(tree, record, name, [&](DefHandle child) {
        found = child;
        return false;
    });
    return found;
}

const char* defGetName(const DefTree& tree, DefHandle record, const char* defaultText) {
    // The text reading is evaluated first and serves as the default of the identifier reading, so
    // an identifier wins over a text and a text over defaultText.
    return defGetIdent(tree, record, "Name", defGetText(tree, record, "Name", defaultText));
}

// The return value only says whether the object was found; its index goes to out, which may be
// null and is left untouched on failure. The first object with a matching name wins.
std::int32_t getEmuIndex(const char* kind, const char* name, std::int32_t* out, const DefTree& tree) {
    const DefHandle root = tree.getRoot();
    const DefHandle field = kind != nullptr && root != 0 ? tree.findField(root, kind) : 0;
    if (field == 0) {
        KIV_LOG(2, "getEmuIndex: Unknown objKind");
        return 0;
    }
    for (DefHandle object = tree.findField(field, "Object"); object != 0; object = tree.getNextSame(object)) {
        if (name != nullptr && std::strcmp(defGetText(tree, object, "Name", ""), name) == 0) {
            if (out != nullptr)
                *out = defGetNumber(tree, object, "Index", 0);
            return 1;
        }
    }
    return 0;
}

void showStopBox(std::string_view caption, std::string_view text) {
    platform::MessageRequest request;
    request.caption = caption;
    request.text = text;
    request.icon = platform::MessageIcon::Error;
    platform::showMessage(request);
}

void showConfigError(std::string_view text) {
    platform::MessageRequest request;
    request.caption = "Krestovan configuration error";
    request.text = "Fatal Krestovan configuration error:\n\n" + std::string(text) +
                   "\nPlease contact Orvane Systems customer support!\n";
    request.buttons = platform::MessageButtons::Ok;
    request.icon = platform::MessageIcon::Error;
    platform::showMessage(request);
}

std::int32_t askRetry(std::string_view a, std::string_view b, std::string_view text) {
    platform::MessageRequest request;
    request.caption = std::string(a) + ": " + std::string(b);
    request.text = text;
    request.buttons = platform::MessageButtons::RetryCancel;
    request.icon = platform::MessageIcon::Error;
    // Any answer other than Retry counts as 0.
    return platform::showMessage(request) == platform::AnswerRetry ? 1 : 0;
}

namespace {

// The fallback applies only when the parameter cannot be read; a parameter that is present but
// empty stays empty.
std::string param(IOrvIParam* object, const char* name, const char* fallback) {
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    return object->ParamGetValue(name, value) ? std::string(value) : std::string(fallback);
}

} // namespace

// A serial link with port 1 and baud 9600 becomes "COM1,9600". A parallel link starts with "LPT"
// and its port, and for families other than WEX186 a mode follows.
std::string linkDescription(IOrvCom* link, std::string_view family) {
    const char* kind = link != nullptr ? link->Name() : nullptr;
    if (kind != nullptr && strcasecmp(kind, "SPORT") == 0)
        return "COM" + param(link, "port", "") + "," + param(link, "baud", "");
    if (kind == nullptr || strcasecmp(kind, "PPORT") != 0)
        return {};
    // This system is of the NT family: the port's address is not part of the text.
    std::string text = "LPT" + param(link, "port", "");
    if (family == "WEX186")
        return text;
    char epp[ORV_TEXT_BUFFER_SIZE] = {};
    if (!link->ParamGetValue("epp", epp))
        return text + ",MODE=" + param(link, "mode", "???");
    // Bit 0 selects EPP over Standard and bit 1 adds "-Auto": "3" gives ",MODE=EPP-Auto" and "2"
    // gives ",MODE=Standard-Auto". Text that is not a number reads as 0, hence Standard.
    const long bits = std::strtol(epp, nullptr, 10);
    text += (bits & 1) ? ",MODE=EPP" : ",MODE=Standard";
    if (bits & 2)
        text += "-Auto";
    return text;
}

// The link must not be null here, unlike in linkDescription.
std::string linkError(IOrvCom* link) {
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    link->LastError(text);
    return text;
}

std::string emulatorError(IOrvEmu* emu) {
    char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
    emu->KivGetError(text);
    return text;
}

void* emulatorLink(IOrvProtocol* protocol, IOrvCom* link) {
    // Both branches convert to IOrvInterface before the type is lost. A base class can lie at
    // another address than the whole object, so the receiver of the void pointer must get the same
    // kind of pointer either way.
    return protocol != nullptr ? static_cast<void*>(static_cast<IOrvInterface*>(protocol))
                               : static_cast<void*>(static_cast<IOrvInterface*>(link));
}

bool emulatorImplements(IOrvEmu* emu, const char* function) {
    std::uint8_t flag = 0;
    // The query itself must succeed and also set the flag; the flag starts at 0, so a module that
    // leaves it alone counts as not implementing the function.
    return emu != nullptr && emu->KivIsImplemented(function, &flag) == ORV_EMU_OK && flag != 0;
}
