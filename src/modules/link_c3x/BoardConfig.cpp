#include "modules/link_c3x/BoardConfig.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace urdo {

namespace {

struct DeviceType {
    const char* prefix;
    std::size_t compared; // characters of the prefix that must match
    std::size_t length;   // of the whole word
    int suffixFrom;       // -1: no suffix
    int irBits;           // -1: the suffix
    std::uint32_t codeBase;
    std::uint32_t classCount;
    std::uint32_t classValue;
};

constexpr int LINKER_ROW = 16;

// Tried in this order. "TI470R1" shares 0x800 with "DBM" and "TI320C33" shares 0xE00 with "TI320C55": the
// drivers and the files already compiled know the devices by these codes.
constexpr DeviceType TYPES[] = {
    {"BYPASS", 6, 8, 6, -1, 0, 1, 0},
    {"TI320C4", 7, 8, 7, 8, 0x200, 16, 0x1400},
    {"TI320C5", 7, 8, 7, 8, 0x300, 16, 0x1400},
    {"TI320C6", 7, 8, 7, 8, 0x400, 16, 0x1400},
    {"TI320C8", 7, 8, 7, 8, 0x500, 16, 0x8300},
    {"TI320C2", 7, 9, 7, 8, 0x600, 16, 0x1400},
    {"TI320C5", 7, 9, 7, 8, 0x700, 16, 0x1400},
    {"DBM", 3, 3, -1, 8, 0x800, 16, 0x1400},
    {"BTT", 3, 3, -1, 8, 0x900, 16, 0x1400},
    {"TI370P08", 8, 11, 8, 8, 0xA00, 16, 0x1400},
    {"TI370P16", 8, 11, 8, 8, 0xB00, 16, 0x1400},
    {"TI470R1", 7, 8, 7, 4, 0x800, 16, 0x1400},
    {"TI320C27", 8, 10, 8, 38, 0xD00, 32, 0x1400},
    {"TI320C55", 8, 10, 8, 38, 0xE00, 32, 0x1400},
    {"TI320C61", 8, 9, 8, 46, 0xF00, 16, 0x1400},
    {"TI320C33", 8, 10, 8, 8, 0xE00, 16, 0x1400},
    {"SPL", 3, 3, -1, 8, 256, 1, 0},
};
constexpr std::size_t TYPE_COUNT = sizeof TYPES / sizeof TYPES[0];

constexpr std::size_t HEADER_SIZE = 12, CLASS_SIZE = 16, DEVICE_SIZE = 60, NAME_SIZE = 12;
constexpr std::size_t MAX_NAME = 8;

// The longest line the compiler reads at once; the rest of a longer line is read as a line of its own.
constexpr std::size_t MAX_LINE = 2000;

// Tokens of the text: quoted names, braces and type words, separated by blanks, tabs and line ends;
// ";" comments out the rest of its line. A brace is a token by itself, so "{" and "}" need no blanks
// around them: a type word ends at one, as the subpaths of a linker are usually written
// {"a" TI320C4x "b" TI320C4x} {} {} {}.
class Tokens {
public:
    explicit Tokens(std::istream& text) : text_(text) {}

    std::optional<std::string> next() {
        for (;;) {
            while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t' || line_[at_] == '\r'))
                ++at_;
            if (at_ < line_.size() && line_[at_] != ';')
                break;
            if (!nextLine())
                return std::nullopt;
        }
        const std::size_t start = at_;
        if (line_[at_] == '"') {
            const std::size_t close = line_.find('"', at_ + 1);
            at_ = close == std::string::npos ? line_.size() : close + 1;
        } else if (line_[at_] == '{' || line_[at_] == '}') {
            ++at_;
        } else {
            while (at_ < line_.size() && line_[at_] != ' ' && line_[at_] != '\t' && line_[at_] != '\r' &&
                   line_[at_] != ';' && line_[at_] != '{' && line_[at_] != '}')
                ++at_;
        }
        return line_.substr(start, at_ - start);
    }

private:
    bool nextLine() {
        at_ = 0;
        if (rest_.empty() && !std::getline(text_, rest_)) {
            line_.clear();
            return false;
        }
        line_ = rest_.substr(0, MAX_LINE);
        rest_.erase(0, line_.size());
        return true;
    }

    std::istream& text_;
    std::string line_;
    // What is left of a line longer than MAX_LINE.
    std::string rest_;
    std::size_t at_ = 0;
};

// The name inside a quoted token, in lower case, when it is a valid device name.
std::optional<std::string> deviceName(const std::string& token) {
    if (token.size() < 3 || token.front() != '"' || token.back() != '"')
        return std::nullopt;
    const std::string name = token.substr(1, token.size() - 2);
    if (name.size() > MAX_NAME || !std::isalpha(static_cast<unsigned char>(name[0])))
        return std::nullopt;
    std::string lower;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_')
            return std::nullopt;
        lower += char(std::tolower(u));
    }
    return lower;
}

std::uint32_t hexSuffix(const std::string& word, std::size_t from) {
    std::uint32_t value = 0;
    for (std::size_t i = from; i < word.size() && std::isxdigit(static_cast<unsigned char>(word[i])); ++i)
        value =
            value * 16 + std::uint32_t(std::isdigit(static_cast<unsigned char>(word[i]))
                                           ? word[i] - '0'
                                           : std::toupper(static_cast<unsigned char>(word[i])) - 'A' + 10);
    return value;
}

class Parser {
public:
    Parser(std::istream& text, BoardScanPath& path) : tokens_(text), path_(path) {}

    int run() {
        std::uint32_t last = 0;
        for (;;) {
            const auto token = tokens_.next();
            if (!token)
                break;
            const auto name = deviceName(*token);
            if (!name)
                break;
            if (const int error = entry(*name, 0, 0, last))
                return error;
        }
        if (path_.devices.empty())
            return BOARD_NO_DEVICE;
        closeChain(last, 0);
        return BOARD_OK;
    }

private:
    BoardDevice& device(std::uint32_t number) { return path_.devices[number - 1]; }

    // One device entry whose name has been read, appended to the chain that ends with `last`.
    int entry(const std::string& name, std::uint32_t linker, std::uint32_t subpath, std::uint32_t& last) {
        // A board may list many devices: a set keeps the check from growing with the square of them.
        if (!names_.insert(name).second)
            return BOARD_DUPLICATE_NAME;
        const auto typeWord = tokens_.next();
        if (!typeWord)
            return BOARD_MISSING_TYPE;
        std::string word = *typeWord;
        for (char& c : word)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        std::size_t row = 0;
        for (; row < TYPE_COUNT; ++row) {
            const DeviceType& t = TYPES[row];
            if (word.size() == t.length && word.compare(0, t.compared, t.prefix) == 0)
                break;
        }
        if (row == TYPE_COUNT || (row == LINKER_ROW && linker != 0))
            return BOARD_UNKNOWN_TYPE;
        const DeviceType& type = TYPES[row];
        const std::uint32_t suffix = type.suffixFrom < 0 ? 0 : hexSuffix(word, std::size_t(type.suffixFrom));
        if (type.irBits < 0 && suffix == 0)
            return BOARD_UNKNOWN_TYPE;

        if (firstClass_[row] < 0) {
            firstClass_[row] = int(path_.classes.size());
            for (std::uint32_t i = 0; i < type.classCount; ++i)
                path_.classes.push_back({i, type.classValue});
        }
        BoardDevice d;
        d.name = name;
        d.code = type.codeBase + suffix;
        d.words[BoardDevice::NUMBER] = std::uint32_t(path_.devices.size() + 1);
        d.words[BoardDevice::FIRST_CLASS] = std::uint32_t(firstClass_[row]);
        d.words[BoardDevice::LINKER] = linker;
        d.words[BoardDevice::SUBPATH] = subpath;
        d.words[BoardDevice::IR_BITS] = type.irBits < 0 ? suffix : std::uint32_t(type.irBits);
        path_.devices.push_back(std::move(d));
        const std::uint32_t number = std::uint32_t(path_.devices.size());

        if (row == LINKER_ROW) {
            device(number).words[BoardDevice::KIND] = 1;
            for (std::uint32_t k = 0; k < 4; ++k)
                if (const int error = subpathOf(number, k))
                    return error;
        }
        // A linker joins its own chain only now, after its subpaths.
        BoardDevice& self = device(number);
        self.words[BoardDevice::PREDECESSOR] = last;
        if (last) {
            const BoardDevice& before = device(last);
            self.words[BoardDevice::BITS_BEFORE] =
                before.words[BoardDevice::IR_BITS] + before.words[BoardDevice::BITS_BEFORE];
            self.words[BoardDevice::DEVICES_BEFORE] = before.words[BoardDevice::DEVICES_BEFORE] + 1;
        }
        last = number;
        return BOARD_OK;
    }

    int subpathOf(std::uint32_t linker, std::uint32_t k) {
        auto token = tokens_.next();
        if (!token)
            return BOARD_END_FOR_BRACE;
        if (*token != "{")
            return BOARD_TOKEN_FOR_BRACE;
        std::uint32_t last = 0;
        for (;;) {
            token = tokens_.next();
            if (!token)
                return BOARD_END_FOR_BRACE;
            if (*token == "}")
                break;
            const auto name = deviceName(*token);
            if (!name)
                return BOARD_TOKEN_FOR_BRACE;
            const std::size_t before = path_.devices.size();
            if (const int error = entry(*name, linker, k, last))
                return error;
            if (device(linker).words[BoardDevice::SUBPATH0_FIRST + k] == 0)
                device(linker).words[BoardDevice::SUBPATH0_FIRST + k] = std::uint32_t(before + 1);
        }
        // The linker's own bit follows the subpath, hence the extra one.
        closeChain(last, 1);
        return BOARD_OK;
    }

    void closeChain(std::uint32_t last, std::uint32_t extra) {
        if (!last)
            return;
        const BoardDevice& end = device(last);
        const std::uint32_t bits = end.words[BoardDevice::IR_BITS] + end.words[BoardDevice::BITS_BEFORE];
        const std::uint32_t devices = end.words[BoardDevice::DEVICES_BEFORE];
        for (std::uint32_t n = last; n; n = device(n).words[BoardDevice::PREDECESSOR]) {
            auto& w = device(n).words;
            w[BoardDevice::BITS_AFTER] = bits + extra - w[BoardDevice::IR_BITS] - w[BoardDevice::BITS_BEFORE];
            w[BoardDevice::DEVICES_AFTER] = devices + extra - w[BoardDevice::DEVICES_BEFORE];
        }
    }

    Tokens tokens_;
    BoardScanPath& path_;
    std::unordered_set<std::string> names_;
    int firstClass_[TYPE_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(in[at + std::size_t(i)]) << (8 * i);
    return value;
}

} // namespace

int parseBoardConfig(std::istream& text, BoardScanPath& path) {
    path = {};
    try {
        return Parser(text, path).run();
    } catch (const std::bad_alloc&) {
        return BOARD_NO_MEMORY;
    }
}

std::vector<std::uint8_t> encodeBoardScanPath(const BoardScanPath& path, int& error) {
    error = BOARD_OK;
    const std::uint64_t names = HEADER_SIZE + CLASS_SIZE * std::uint64_t(path.classes.size()) +
                                DEVICE_SIZE * std::uint64_t(path.devices.size());
    if (names >= 0x1000000) {
        error = BOARD_TOO_LARGE;
        return {};
    }
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(names) + NAME_SIZE * path.devices.size());
    out.push_back(std::uint8_t(names));
    out.push_back(std::uint8_t(names >> 8));
    out.push_back(std::uint8_t(names >> 16));
    out.push_back(1);
    put32(out, std::uint32_t(path.devices.size()));
    put32(out, std::uint32_t(path.classes.size()));
    for (const BoardClassEntry& c : path.classes) {
        put32(out, c.index);
        put32(out, c.value);
        put32(out, 0);
        put32(out, 0);
    }
    static constexpr int ORDER[BoardDevice::WORDS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 14};
    for (const BoardDevice& d : path.devices)
        for (int word : ORDER)
            put32(out, d.words[std::size_t(word)]);
    for (const BoardDevice& d : path.devices) {
        put32(out, d.code);
        for (std::size_t i = 0; i < MAX_NAME; ++i)
            out.push_back(i < d.name.size() ? std::uint8_t(d.name[i]) : 0);
    }
    return out;
}

bool verifyBoardScanPath(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < HEADER_SIZE || bytes[3] != 1)
        return false;
    const std::uint64_t offset = bytes[0] | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16;
    const std::uint64_t tables = HEADER_SIZE + CLASS_SIZE * std::uint64_t(get32(bytes, 8)) +
                                 DEVICE_SIZE * std::uint64_t(get32(bytes, 4));
    return tables <= bytes.size() && tables == offset;
}

namespace {

// The file is marked incomplete (its fourth byte 0) until all of it is written, so that a driver never
// takes a file cut short for a board.
bool writeMarked(int fd, std::vector<std::uint8_t> bytes) {
    bytes[3] = 0;
    if (!platform::writeWholeOpenFile(
            fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return false;
    const std::uint8_t complete = 1;
    return ::pwrite(fd, &complete, 1, 3) == 1 && ::fsync(fd) == 0;
}

bool readsBackWhole(const std::string& path) {
    std::ifstream back;
    if (!platform::openFileForReading(back, path, std::ios::binary))
        return false;
    std::vector<std::uint8_t> reread((std::istreambuf_iterator<char>(back)),
                                     std::istreambuf_iterator<char>());
    return (back.good() || back.eof()) && verifyBoardScanPath(reread);
}

// The folder takes no new file for this user, or lies on a read-only mount.
bool folderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// A data file that is there is written where it stands where its folder takes no new file.
int rewriteInPlace(const std::string& target, const std::vector<std::uint8_t>& bytes) {
    const int fd = platform::openFileForWriting(target, O_WRONLY, platform::OtherFiles::refuse);
    if (fd < 0)
        return 0;
    bool written = writeMarked(fd, bytes);
    written = ::close(fd) == 0 && written;
    return written && readsBackWhole(target) ? 1 : 0;
}

} // namespace

int compileBoardConfig(const std::string& textPath, const std::string& dataPath) {
    std::ifstream text;
    if (!platform::openFileForReading(text, textPath, std::ios::binary))
        return 0;
    // The data file goes where a link of its name leads; anything but a file there is never replaced.
    const std::optional<std::string> target = platform::replaceableFile(dataPath);
    if (!target)
        return 0;
    BoardScanPath path;
    if (parseBoardConfig(text, path) != BOARD_OK)
        return 0;
    int error = BOARD_OK;
    std::vector<std::uint8_t> bytes = encodeBoardScanPath(path, error);
    if (error != BOARD_OK)
        return 0;

    // Written beside the data file and put in its place only once it reads back whole: a failed
    // compile leaves the file the drivers used last time as it was.
    std::string temporary = platform::sidePath(*target, ".XXXXXX");
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return folderRefuses(errno) ? rewriteInPlace(*target, bytes) : 0;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    bool written = writeMarked(fd, bytes);
    written = ::close(fd) == 0 && written;
    if (!written || !readsBackWhole(temporary) || ::rename(temporary.c_str(), target->c_str()) != 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    return 1;
}

} // namespace urdo
