// The MUFOM reader: the text form of the IEEE-695 object format as the ZiLOG tools write it. Comment
// records name the source files (modules) and sections; the sections tell which module owns a symbol
// index and which memory space an address lies in.

#include "Ieee695Readers.h"

#include "Ferrow.h"
#include "core/HexDigit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ferrow {

using namespace fst;

namespace {

constexpr size_t kMaxSections = 256;
constexpr int32_t kOpenEnd = 32767;
constexpr uint8_t kFormatMufom = 6;

struct Section {
    int32_t module = -1;
    uint8_t space = 6;
    int32_t firstI = 0, firstN = 0;
    int32_t lastI = kOpenEnd, lastN = kOpenEnd;
    uint32_t address = 0, size = 0;
};

bool startsWith(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The memory space of a section from the letters after the line's last colon.
uint8_t sectionSpace(const char* line) {
    const char* colon = std::strrchr(line, ':');
    const char* letters = colon ? colon + 1 : line;
    if (std::strchr(letters, 'X'))
        return 0;
    if (std::strchr(letters, 'Z'))
        return 2;
    if (std::strchr(letters, 'D') || std::strchr(letters, 'W'))
        return 1;
    return 6;
}

// The module name of a source path: after its last "\", "/" or ":", up to its first ".".
std::string moduleName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.find('.'));
}

class MufomReader {
public:
    explicit MufomReader(Ferrow& f) : f_(f), t_(f.tables), in_(f.tables.input) {}

    void run() {
        sections_.reserve(kMaxSections);
        t_.print("Compiling MUFOM file %s\n", f_.fileName.c_str());
        // The reader passes over records it does not know, so a file of another kind would read as a MUFOM
        // file without a single record: it is refused as the other formats refuse what they cannot read.
        if (!isText())
            notMufom();
        verbose("\nBOF:\n");
        std::string line;
        bool ended = false;
        while (!ended && in_.position() < in_.size()) {
            if (!read_line(line))
                t_.fatal_error("Error: cannot read object/symbol file\n");
            ended = !record(line.c_str());
        }
        if (!recognised_)
            notMufom();
        // Every module ends with its ME record: a file without one was cut short, and what was read
        // of it is not the program.
        if (!ended)
            t_.fatal_error("damaged MUFOM file: it ends at byte %ld before its module end record (ME)\n",
                           static_cast<long>(in_.size()));
        verbose("\nEOF:\n\n");
        t_.header.format = kFormatMufom;
    }

private:
    [[noreturn]] void notMufom() { t_.fatal_error("Error reading MUFOM file %s\n", f_.fileName.c_str()); }

    // MUFOM is a text form: no line holds a zero byte or a control character other than white space.
    bool isText() {
        bool text = true;
        for (int c; text && (c = in_.get_byte()) >= 0;)
            text = c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A;
        in_.seek(0, 0);
        return text;
    }

    // One physical line of any length with its newline; false at the end of the input. A record is
    // read whole however long it is: its bytes are the program's.
    bool physical_line(std::string& line) {
        line.clear();
        if (in_.position() >= in_.size())
            return false;
        for (int c; (c = in_.get_byte()) >= 0;) {
            line += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        return true;
    }

    template <class... Args> void verbose(const char* format, Args... args) {
        if (t_.options.verbose)
            t_.print(format, args...);
    }

    // One logical line: a line of code bytes stands alone, any other takes the following lines that
    // begin with a blank as its continuation. The first line that does not is left for the next read.
    bool read_line(std::string& line) {
        if (!physical_line(line))
            return false;
        if (startsWith(line.c_str(), "LR") || startsWith(line.c_str(), "  "))
            return true;
        std::string piece;
        for (;;) {
            const int32_t start = in_.position();
            if (!physical_line(piece))
                return true;
            if (piece[0] != ' ') {
                in_.seek(start, 0);
                return true;
            }
            line += piece;
        }
    }

    // False at the end of the module.
    bool record(const char* line) {
        recognised_ = recognised_ || known(line);
        if (startsWith(line, "CO01,")) {
            if (const char* file = std::strstr(line, "FILE"))
                source_file(file + 4);
            else if (const char* sect = std::strstr(line, "SECT"))
                section(line, sect + 4);
        } else if (startsWith(line, "CO0101")) {
            symbolIndex_ = -1;
        } else if (startsWith(line, "NI") || startsWith(line, "NN")) {
            name_record(line);
        } else if (startsWith(line, "ASI") || startsWith(line, "ASN")) {
            unsigned long value = 0;
            if (std::sscanf(line + 3, "%*x,%lx", &value) == 1)
                symbol(static_cast<uint32_t>(value));
        } else if (startsWith(line, "ASP")) {
            unsigned long value = 0;
            if (std::sscanf(line, "ASP%*x,%lx", &value) == 1)
                codeAddress_ = bankBase() | (static_cast<uint32_t>(value) & 0xFFFF);
        } else if (startsWith(line, "LR") || startsWith(line, "  ")) {
            code(line + 2);
        } else if (startsWith(line, "ME")) {
            return false;
        }
        return true;
    }

    static bool known(const char* line) {
        for (const char* name : {"CO01,", "CO0101", "NI", "NN", "ASI", "ASN", "ASP", "LR", "  ", "ME"})
            if (startsWith(line, name))
                return true;
        return false;
    }

    uint32_t bankBase() const { return static_cast<uint32_t>(f_.bank) << 16; }

    void source_file(const char* text) {
        unsigned first = 0, firstLocal = 0;
        std::vector<char> path(std::strlen(text) + 1, '\0');
        if (std::sscanf(text, " I%x N%x %*s %s", &first, &firstLocal, path.data()) < 2)
            return;
        fileI_ = static_cast<int32_t>(first);
        fileN_ = static_cast<int32_t>(firstLocal);
        FstModule module;
        module.language = 1;
        module.firstStatic = -1;
        std::string name = moduleName(path.data());
        module_ = t_.add_module(module, name, nullptr);
        verbose("Module: \"%s\", mod_idx=%ld\n", name.c_str(), static_cast<long>(module_));
        for (size_t k : sinceFile_) {
            sections_[k].lastI = fileI_ - 1;
            sections_[k].lastN = fileN_ - 1;
        }
        sinceFile_.clear();
    }

    void section(const char* line, const char* text) {
        unsigned long address = 0, size = 0;
        std::sscanf(text, "%*x %*x L=%lx S=%lx", &address, &size);
        if (sections_.size() >= kMaxSections)
            t_.fatal_error("Internal error: %s\nPlease contact Orvane Systems Technical Support\n",
                           "section table overflow");
        Section s;
        s.module = module_;
        s.space = sectionSpace(line);
        s.firstI = fileI_;
        s.firstN = fileN_;
        s.address = static_cast<uint32_t>(address);
        s.size = static_cast<uint32_t>(size);
        const size_t k = sections_.size();
        sections_.push_back(s);
        sinceFile_.push_back(k);
        verbose("Section_%d: mod_idx=%ld, from_i_sym=%d from_n_sym=%d\n", static_cast<int>(k),
                static_cast<long>(module_), fileI_, fileN_);
        if (s.space != 0)
            return;
        t_.rangeSwitches.ignoreCode = true;
        t_.rangeSwitches.skipLines = true;
        t_.rangeSwitches.skipSymbols = true;
        FstBlock block;
        block.start = bankBase() | (s.address & 0xFFFF);
        block.length = s.size;
        block.enclosing = -1;
        block.module = static_cast<uint32_t>(module_);
        const int number = t_.add_block(block);
        verbose("Block_%ld: mod_idx=%ld, addr=%#lx, length=%#lx\n", static_cast<long>(number),
                static_cast<long>(module_), static_cast<unsigned long>(block.start),
                static_cast<unsigned long>(block.length));
    }

    bool owns(const Section& s, int32_t index) const {
        return external_ ? s.firstI <= index && index <= s.lastI : s.firstN <= index && index <= s.lastN;
    }

    void name_record(const char* line) {
        unsigned index = 0, length = 0;
        std::vector<char> text(std::strlen(line) + 1, '\0');
        if (std::sscanf(line + 2, "%x,%2x%s", &index, &length, text.data()) < 2)
            return;
        external_ = line[1] == 'I';
        symbolIndex_ = static_cast<int32_t>(index);
        name_.assign(text.data(), std::min<size_t>(length, std::strlen(text.data())));
        for (size_t k = 0; k < sections_.size(); ++k) {
            if (owns(sections_[k], symbolIndex_)) {
                module_ = sections_[k].module;
                verbose("symbol_%d \"%s\" find in module=%ld (sect=%d)\n", symbolIndex_, name_.c_str(),
                        static_cast<long>(module_), static_cast<int>(k));
                return;
            }
        }
        verbose("*** Cannot find module for symbol \"%s\"\n", name_.c_str());
    }

    void symbol(uint32_t value) {
        FstSymbol s;
        s.space = 6;
        for (const Section& section : sections_) {
            if (owns(section, symbolIndex_) && value >= section.address &&
                value - section.address < section.size) {
                s.space = section.space;
                if (s.space == 0)
                    value = (value & 0xFFFF) + bankBase();
                break;
            }
        }
        s.value = value;
        s.module = module_;
        s.block = -1;
        s.storageClass = external_ ? 0 : 1;
        verbose("%s symbol: \"%s\" addr=%08lX mem=%d\n", external_ ? "Global" : "Local", name_.c_str(),
                static_cast<unsigned long>(s.value), s.space);
        std::string name = name_;
        t_.add_symbol(s, name);
        // A static symbol before any module has no module whose first static it could be; it stays a
        // symbol without module.
        if (external_ || module_ < 0)
            return;
        uint8_t record[FstModule::kSize];
        t_.read_staged(Staged::Modules, static_cast<uint32_t>(module_), record, FstModule::kSize);
        FstModule module = FstModule::decode(record);
        if (module.firstStatic != -1)
            return;
        module.firstStatic = static_cast<int32_t>(t_.header.staticCount) - 1;
        module.encode(record);
        t_.write_staged(Staged::Modules, static_cast<uint32_t>(module_), record, FstModule::kSize);
    }

    // Pairs of hexadecimal digits for as long as they read, each after any white space, as "%2x" reads
    // them; walked here because a scan per pair would measure the whole rest of a long record each time.
    void code(const char* digits) {
        std::vector<uint8_t> bytes;
        bytes.reserve(std::strlen(digits) / 2);
        for (;;) {
            while (std::isspace(static_cast<unsigned char>(*digits)))
                ++digits;
            int byte = 0, used = 0;
            for (int value; used < 2 && (value = hexDigit(*digits)) >= 0; ++used, ++digits)
                byte = byte * 16 + value;
            if (used == 0)
                break;
            bytes.push_back(static_cast<uint8_t>(byte));
        }
        // The code table counts a piece's bytes in 16 bits.
        for (size_t at = 0; at < bytes.size(); at += 0xFFFF) {
            const uint16_t count = static_cast<uint16_t>(std::min<size_t>(0xFFFF, bytes.size() - at));
            t_.add_code(0, bytes.data() + at, codeAddress_, count, -1);
            codeAddress_ += count;
        }
    }

    Ferrow& f_;
    FstTables& t_;
    PagedBuffer& in_;
    std::vector<Section> sections_;
    std::vector<size_t> sinceFile_;
    int32_t fileI_ = 0, fileN_ = 0;
    int32_t module_ = -1;
    int32_t symbolIndex_ = -1;
    bool external_ = true;
    std::string name_;
    uint32_t codeAddress_ = 0;
    bool recognised_ = false;
};

} // namespace

void compile_mufom(Ferrow& ferrow) {
    MufomReader(ferrow).run();
}

} // namespace ferrow
