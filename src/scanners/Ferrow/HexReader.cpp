/*
 * Reads Intel HEX text line by line and files its code, modules, symbols and start address in the
 * FST tables. run cuts the input into lines, and handle sends each one by its first characters to
 * symbols, module or record. State carries over between lines: the module named last owns the
 * symbols that follow, and the last segment record sets the base of later data records. Whether
 * data and an end record were seen is judged only after the last line.
 */
#include "HexReader.h"

#include "Ferrow.h"

#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace ferrow {

using namespace fst;

namespace {

// Gives a value only when all count digits are present and valid, so a field cut off by the line's
// end is not read short. "1A" gives 1 * 16 + 10 = 26. Eight digits are the most that fit in the
// result.
std::optional<uint32_t> hexDigits(std::string_view line, size_t at, size_t count) {
    if (at + count > line.size())
        return std::nullopt;
    uint32_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
        int c = static_cast<unsigned char>(line[i]);
        if (!std::isxdigit(c))
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return value;
}

class HexReader {
public:
    explicit HexReader(Ferrow& f) : f_(f), t_(f.tables) {}

    void run() {
        t_.print("Compiling HEX file %s\n", f_.fileName.c_str());
        if (t_.options.verbose)
            t_.print("BOF:\n");
        PagedBuffer& input = t_.input;
        std::string line;
        while (input.position() < input.size()) {
            line.clear();
            // A whole line, however long: a piece of a long one is never read as a record of its own.
            for (int c; (c = input.get_byte()) >= 0 && c != '\n';)
                line.push_back(static_cast<char>(c));
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Counted before the line is handled, so messages number lines from 1.
            ++lineNumber_;
            handle(line);
        }
        // Records end with their end record: without it the file was cut short after the last one read.
        if (dataRecords_ && !ended_)
            t_.fatal_error("damaged HEX file %s: it ends at line %ld without its end record (:00000001FF)\n",
                           f_.fileName.c_str(), lineNumber_);
        if (t_.options.verbose)
            t_.print("EOF:\n");
    }

private:
    void handle(std::string_view line) {
        // The third character must be printable and not a blank, so a line of blanks or one
        // indented further is not taken for symbols.
        if (line.size() >= 3 && line[0] == ' ' && line[1] == ' ' &&
            std::isgraph(static_cast<unsigned char>(line[2])))
            symbols(line.substr(2));
        else if (line.substr(0, 2) == "$$")
            module(line.substr(2));
        else if (!line.empty() && line[0] == ':')
            record(line);
    }

    void symbols(std::string_view text) {
        std::istringstream words{std::string(text)};
        std::string name, address;
        // Words are taken in pairs, so one line can hold several symbols; a last name without an
        // address is dropped.
        while (words >> name >> address) {
            FstSymbol symbol;
            // Conversion stops at the first character that is no hexadecimal digit: "1F2Ch" gives
            // 0x1F2C, and a word without digits gives 0.
            symbol.value = static_cast<uint32_t>(std::strtoul(address.c_str(), nullptr, 16));
            // Filed as globals of their module, as every other reader files them.
            symbol.module = module_;
            symbol.block = -1;
            std::string shown = name;
            t_.add_symbol(symbol, name);
            if (t_.options.verbose)
                t_.print("Symbol %s: %lx\n", shown.c_str(), static_cast<unsigned long>(symbol.value));
        }
    }

    void module(std::string_view text) {
        std::istringstream words{std::string(text)};
        std::string name;
        // A "$$" line without a name leaves the current module in force.
        if (!(words >> name))
            return;
        FstModule record;
        std::string shown = name;
        module_ = t_.add_module(record, name, nullptr);
        if (t_.options.verbose)
            t_.print("Module %s:\n", shown.c_str());
    }

    // The count stands at characters 1 and 2, the offset at 3 to 6, the type at 7 and 8, and the
    // data from 9. A line that begins ":02001000" carries 2 bytes for offset 0x0010.
    void record(std::string_view line) {
        // The shortest record, the count, the offset and the type, is nine characters.
        if (line.size() < 9)
            t_.fatal_error("damaged HEX file %s: the record at line %ld is cut short\n", f_.fileName.c_str(),
                           lineNumber_);
        std::optional<uint32_t> count = hexDigits(line, 1, 2);
        // Noted before the test of the count, because an end record has a count of 0 and would
        // leave the method there.
        if (count && line[7] == '0' && line[8] == '1')
            ended_ = true;
        if (!count || *count == 0 || line[7] != '0')
            return;
        switch (line[8]) {
        case '0': {
            std::optional<uint32_t> offset = hexDigits(line, 3, 4);
            if (!offset)
                return;
            dataRecords_ = true;
            std::vector<uint8_t> bytes(*count);
            for (uint32_t i = 0; i < *count; ++i) {
                std::optional<uint32_t> byte = hexDigits(line, 9 + 2 * i, 2);
                // A record shorter than its count holds code the file has lost.
                if (!byte)
                    t_.fatal_error(
                        "damaged HEX file %s: the record at line %ld holds fewer than its %u bytes\n",
                        f_.fileName.c_str(), lineNumber_, *count);
                bytes[i] = static_cast<uint8_t>(*byte);
            }
            // The segment counts in paragraphs of 16 bytes, as an 80x86 reads it; the bank stands in
            // its top nibble.
            uint32_t paragraph = (segment_ & 0xFFF) | (static_cast<uint32_t>(f_.bank) << 12);
            // Segment 0x0123 in bank 2 gives paragraph 0x2123; with offset 0x0010 the address is
            // 0x21230 + 0x10 = 0x21240.
            uint32_t address = (paragraph << 4) + *offset;
            t_.add_code(0, bytes.data(), address, static_cast<uint16_t>(*count), -1);
            if (t_.options.verbose)
                t_.print("Code: Addr=%lx, Len=%x\n", static_cast<unsigned long>(address), *count);
            break;
        }
        case '2':
            if (std::optional<uint32_t> segment = hexDigits(line, 9, 4)) {
                // Stays in force for the data records that follow, until another segment record
                // replaces it.
                segment_ = *segment;
                if (t_.options.verbose)
                    t_.print("Segment (186 style): %x\n", segment_ & 0xFFFF);
            }
            break;
        case '3': {
            // At most eight digits, as many as stand there.
            size_t digits = 0;
            while (digits < 8 && 9 + digits < line.size() &&
                   std::isxdigit(static_cast<unsigned char>(line[9 + digits])))
                ++digits;
            if (std::optional<uint32_t> start = digits ? hexDigits(line, 9, digits) : std::nullopt) {
                t_.header.startAddress = *start;
                // Set beside the address so that a start address of 0 can be told from none.
                t_.header.startKnown = 1;
                if (t_.options.verbose)
                    t_.print("Start address: %lx\n", static_cast<unsigned long>(*start));
            }
            break;
        }
        default:
            break;
        }
    }

    Ferrow& f_;
    FstTables& t_;
    int32_t module_ = -1;
    uint32_t segment_ = 0;
    long lineNumber_ = 0;
    // While this is false no end record is demanded, so a file of symbol and module lines alone is
    // accepted.
    bool dataRecords_ = false;
    bool ended_ = false;
};

} // namespace

void compile_hex(Ferrow& ferrow) {
    // A new reader for each call, so module, segment and line number start afresh with every file.
    HexReader(ferrow).run();
}

} // namespace ferrow
