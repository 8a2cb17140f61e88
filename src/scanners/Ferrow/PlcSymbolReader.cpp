// The PLC tool chain's symbol file: its first line names the source, seg lines declare the module's
// sections and def/val/scl/endef groups its symbols, in the manner of COFF debug directives. Section
// addresses and memory spaces come from the linker's map file, loaded whole into the map buffer.

#include "SymbolFileReaders.h"

#include "Ferrow.h"
#include "FstFileNames.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace ferrow {

using namespace fst;

namespace {

constexpr int kSymbolLineCapacity = 80; // lines of at most 79 characters
constexpr int kMapLineCapacity = 256;
// Section numbers in seg and def lines index a table of this size, so 0 to 63 are valid.
constexpr int kSections = 64;

// The first `count` blank- or tab-separated words of a line.
std::vector<std::string> words(const char* line, size_t count = 3) {
    // Gives fewer words when the line runs out, and none for a blank line, which callers rely on
    // to find the end of a table. Line ends count as blanks and so never stick to the last word.
    std::vector<std::string> out;
    const char* p = line;
    while (out.size() < count) {
        p += std::strspn(p, " \t\r\n");
        if (!*p)
            break;
        const size_t n = std::strcspn(p, " \t\r\n");
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}

void dropLineEnd(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
}

// An address range with both ends included. The default is empty: no address is at least
// 0xFFFFFFFF and at most 0, so holds() is false until a range has been read.
struct Range {
    uint32_t low = 0xFFFFFFFFu, high = 0;
    bool holds(uint32_t address) const { return low <= address && address <= high; }
};

// Looks up one section in the map file. The memory ranges gathered on the way to the module help
// to place segments whose line names no memory space.
class MapReader {
public:
    explicit MapReader(FstTables& t) : t_(t), map_(t.map) {}

    void find(const std::string& module, const std::string& section, PlcSection& entry) {
        // A previous search leaves the buffer somewhere in the middle, and the memory table must
        // be seen again, so each search starts from the top with empty ranges.
        map_.seek(0, 0);
        ram_ = rom_ = Range{};
        char line[kMapLineCapacity];
        for (;;) {
            next(line);
            std::vector<std::string> w = words(line);
            if (w.size() >= 2 && w[0] == "Space" && w[1] == "Base") {
                memory_spaces(line);
                continue;
            }
            // Names are compared without extension and without regard to case, so "Module:
            // MAIN.OBJ" matches main. The loop has no other way out than a match: for a module
            // that is not in the map, next() ends the run at the end of the file.
            if (w.size() >= 2 && w[0] == "Module:") {
                std::string name = w[1];
                strip_extension(name);
                if (strcasecmp(name.c_str(), module.c_str()) == 0)
                    break;
            }
        }
        // Three lines between the module's heading and its segment list are skipped unseen.
        for (int i = 0; i < 3; ++i)
            next(line);
        for (;;) {
            next(line);
            std::vector<std::string> w = words(line);
            // A line of fewer than three words ends the segment list. The entry then keeps what
            // the caller put in it, so a missing section, unlike a missing module, is not an
            // error.
            if (w.size() < 3)
                return;
            // The third word is the address; a colon in it, as in C:0100, means that the memory
            // space is given with it.
            if (candidate(line, w[2].find(':') != std::string::npos, section, entry))
                return;
        }
    }

private:
    void next(char* line) {
        if (!map_.get_line(line, kMapLineCapacity))
            t_.fatal_error("Error: cannot read map file\n");
    }

    // Reads rows up to a blank line into the caller's buffer, whose old content is lost. When
    // several rows set the same range, the last one counts.
    void memory_spaces(char* line) {
        next(line); // the table's underline
        for (;;) {
            next(line);
            std::vector<std::string> w = words(line);
            if (w.empty())
                return;
            unsigned long low = 0, high = 0;
            if (std::strncmp(line, "RAM", 3) == 0) {
                if (std::sscanf(line, "%*s %lx %lx", &low, &high) == 2)
                    ram_ = {static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
            } else if (std::strncmp(line, "ROM", 3) == 0) {
                // ROM rows come as plain numbers or as C:0000 C:7FFF; the format skips the letter
                // and the colon. If either number is missing, the range stays as it was.
                const bool colon = w.size() >= 2 && w[1].find(':') != std::string::npos;
                if (std::sscanf(line, colon ? "%*s %*c:%lx %*c:%lx" : "%*s %lx %lx", &low, &high) == 2)
                    rom_ = {static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
            } else if (std::strncmp(line, "XDAT", 4) == 0) {
                if (std::sscanf(line, "%*s %*c:%lx %*c:%lx", &low, &high) == 2)
                    ram_ = {static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
            }
            // RDATA lines are read and not used; any other line is passed over.
        }
    }

    // Fills the entry and returns true if the line describes the wanted segment, whose name must
    // match exactly, case included. Otherwise the entry is untouched.
    bool candidate(const char* line, bool colon, const std::string& wanted, PlcSection& entry) {
        char name[kMapLineCapacity];
        unsigned long address = 0;
        char letter = 0;
        if (colon) {
            if (std::sscanf(line, " Segment: %255s %c:%lx", name, &letter, &address) != 3 || wanted != name)
                return false;
            entry.base = static_cast<uint32_t>(address);
            // "Segment: MAIN C:0100" gives base 0x100 and space 0. R gives 2, X gives 1 and any
            // other letter 6.
            entry.space = letter == 'C' ? 0 : letter == 'R' ? 2 : letter == 'X' ? 1 : 6;
            if (t_.options.verbose)
                t_.print("Segment1: %s, base=%lx, mem=%d\n", name, address, entry.space);
            return true;
        }
        if (std::sscanf(line, " Segment: %255s %lx", name, &address) != 2 || wanted != name)
            return false;
        entry.base = static_cast<uint32_t>(address);
        const std::string text = name;
        auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
        // The name decides before the address does: TEXT1 gets 0 wherever it lies. With ROM 0 to
        // 1FFF and RAM 2000 to 3FFF, a segment STACK at 2000 gets 2, and at 5000, outside both, 6.
        // An address in both ranges counts as ROM.
        entry.space = has("CODE") || has("TEXT")  ? 0
                      : has("DATA") || has("BSS") ? 2
                      : rom_.holds(entry.base)    ? 0
                      : !ram_.holds(entry.base)   ? 6
                                                  : 2;
        if (t_.options.verbose)
            t_.print("Segment2: %s, base=%lx, mem=%d\n", name, address, entry.space);
        return true;
    }

    FstTables& t_;
    PagedBuffer& map_;
    Range ram_, rom_;
};

// Reads the symbol file line by line and collects one symbol at a time in symbol_. A seg line has
// to come before the def lines that use its number, because def copies the section's space and val
// adds its base.
class PlcSymbolReader {
public:
    explicit PlcSymbolReader(Ferrow& f) : f_(f), t_(f.tables), in_(f.tables.input) {}

    void run() {
        const bool verbose = t_.options.verbose;
        t_.print("Compiling PLC file %s\n", f_.fileName.c_str());
        if (verbose)
            t_.print("BOF:\n");
        char line[kSymbolLineCapacity];
        if (!in_.get_line(line, kSymbolLineCapacity))
            t_.fatal_error("Error: cannot read object/symbol file\n");
        // Looks at the line as read; the line end is removed further down from a copy only.
        endsLine(line);
        // The line end stays out of the source path, where it would end up inside the OXF string.
        std::string path = line;
        dropLineEnd(path);
        module_ = path;
        strip_extension(module_);
        if (verbose)
            t_.print("Module %s: file %s\n", module_.c_str(), path.c_str());
        FstModule record;
        std::string name = module_;
        // The module is added before any symbol because each symbol carries its number.
        moduleNumber_ = t_.add_module(record, name, path.c_str());
        while (in_.get_line(line, kSymbolLineCapacity)) {
            endsLine(line);
            directive(line);
        }
        // The tools end every line and every definition: a file without was cut short, and the symbols
        // it lost would be missed without a word.
        if (!lineEnded_)
            t_.fatal_error("damaged PLC symbol file: its last line has no line end - cut short\n");
        if (defining_)
            t_.fatal_error("damaged PLC symbol file: it ends inside the definition of %s - cut short\n",
                           name_.c_str());
        if (verbose)
            t_.print("EOF:\n");
    }

private:
    // Overwritten with every line read, so after the loop in run() it speaks of the last line
    // alone.
    void endsLine(const char* line) {
        const size_t length = std::strlen(line);
        lineEnded_ = length > 0 && line[length - 1] == '\n';
    }

    // Also reached when a seg or def line cannot be parsed, not just when its section number is
    // out of range.
    [[noreturn]] void too_many() { t_.fatal_error("Fatal: too many sections in module %s", module_.c_str()); }

    // Acts on the first word of the line. Blank lines and words not listed here are passed over
    // without a message.
    void directive(const char* line) {
        std::vector<std::string> w = words(line, 1);
        if (w.empty())
            return;
        const std::string& kind = w[0];
        if (kind == "seg") {
            char name[kSymbolLineCapacity];
            int n = -1;
            // The number is checked before it is used as an index. The width of 79 leaves room for
            // the terminator in the 80-byte buffer.
            if (std::sscanf(line, "%*s %79s %d", name, &n) != 2 || n < 0 || n >= kSections)
                too_many();
            // If the map's module part does not list the section, the entry keeps its present
            // values, which are base 0 and space 6 unless an earlier seg line filled it.
            plc_map_section(t_, module_, name, sections_[static_cast<size_t>(n)]);
            if (t_.options.verbose)
                t_.print("Section %s: address=%lx, mem=%d\n", name,
                         static_cast<unsigned long>(sections_[static_cast<size_t>(n)].base),
                         sections_[static_cast<size_t>(n)].space);
        } else if (kind == "def") {
            char name[kSymbolLineCapacity];
            int n = -1;
            // A section outside the table has no base to add: the file is damaged.
            if (std::sscanf(line, " def %79[^,],%d", name, &n) != 2 || n < 0 || n >= kSections)
                too_many();
            section_ = n;
            name_ = name;
            defining_ = true;
            // Starts from a fresh record so that a definition without a val or scl line does not
            // inherit these from the symbol before it.
            symbol_ = FstSymbol{};
            symbol_.module = moduleNumber_;
            symbol_.block = -1;
            symbol_.space = sections_[static_cast<size_t>(n)].space;
        } else if (kind == "val") {
            long value = 0;
            // Values are relative to the section of the current def: 16 in a section at 0x100
            // becomes 0x110. A negative value wraps in 32 bits, so -1 there gives 0xFF.
            if (std::sscanf(line, "%*s %ld", &value) == 1)
                symbol_.value = static_cast<uint32_t>(value) + sections_[static_cast<size_t>(section_)].base;
        } else if (kind == "scl") {
            int storage = 0;
            // Storage 1 becomes class 2, 3 becomes 1 and 4 becomes 3; any other number gives 0. A
            // line without a number leaves the class as def set it.
            if (std::sscanf(line, "%*s %d", &storage) == 1)
                symbol_.storageClass = storage == 1 ? 2 : storage == 3 ? 1 : storage == 4 ? 3 : 0;
        } else if (kind == "endef") {
            if (t_.options.verbose)
                t_.print("Symbol %s: value=%08lx, type_index=%u, mem=%d\n", name_.c_str(),
                         static_cast<unsigned long>(symbol_.value), static_cast<unsigned>(symbol_.type),
                         symbol_.space);
            // The symbol enters the tables only here, so val and scl may come in either order
            // between def and endef.
            std::string name = name_;
            t_.add_symbol(symbol_, name);
            defining_ = false;
        }
    }

    Ferrow& f_;
    FstTables& t_;
    PagedBuffer& in_;
    std::string module_;
    int32_t moduleNumber_ = -1;
    // Indexed by the number in seg lines. A number no seg line declared stays at base 0, so values
    // in it are not shifted.
    std::array<PlcSection, kSections> sections_{};
    // Set by def and used by the val lines that follow it.
    int section_ = 0;
    std::string name_;
    bool defining_ = false; // between a def line and its endef
    bool lineEnded_ = true;
    FstSymbol symbol_;
};

} // namespace

void plc_map_section(FstTables& tables, const std::string& module, const std::string& section,
                     PlcSection& entry) {
    // A new reader for each call, so no memory range survives from an earlier lookup. The call
    // moves the read position of the map buffer.
    MapReader(tables).find(module, section, entry);
}

void compile_plc(Ferrow& ferrow) {
    PlcSymbolReader(ferrow).run();
}

} // namespace ferrow
