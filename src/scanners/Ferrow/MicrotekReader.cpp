/*
 * Reads a MICROTEK symbol file, plain or extended, into the FST tables. The first byte tells the
 * two forms apart; modules follow, each a name and a run of symbols, up to the end byte. Fields
 * follow one another without any index, so each byte must be consumed in order, and an early end
 * or a wrong mark is fatal. The header's format and family are set after the last module.
 */
#include "SymbolFileReaders.h"

#include "Ferrow.h"

namespace ferrow {

using namespace fst;

namespace {

// The first two values serve both as the file's first byte and as the mark that ends a module's
// symbols, so neither can be the length of a symbol name; likewise kEnd cannot be the length of a
// module name.
constexpr int kExtended = 0xF0, kPlain = 0xFE, kEnd = 0xFF;
// What a name buffer of 40 bytes holds; the tables cut symbol names further.
constexpr size_t kMicrotekNameLimit = 39;

class MicrotekReader {
public:
    explicit MicrotekReader(Ferrow& f) : f_(f), t_(f.tables), in_(f.tables.input) {}

    void run() {
        const bool verbose = t_.options.verbose;
        const int kind = byte();
        if (kind != kExtended && kind != kPlain)
            fail();
        const bool extended = kind == kExtended;
        t_.print(extended ? "Compiling Extended MICROTEK file %s\n" : "Compiling MICROTEK file %s\n",
                 f_.fileName.c_str());
        if (verbose)
            t_.print("\nBOF:\n");
        for (int length; (length = byte()) != kEnd;) {
            std::string module = name(length);
            if (verbose)
                t_.print("Begin of module=\"%s\"\n", module.c_str());
            // These three bytes are read only to stay in step; the byte after them must be 2.
            for (int i = 0; i < 3; ++i)
                byte();
            if (byte() != 2)
                fail();
            for (int n; (n = byte()) != kExtended && n != kPlain;)
                symbol(n, extended);
            if (verbose)
                t_.print("End of module\n");
        }
        if (verbose)
            t_.print("\nEOF:\n");
        t_.header.format = 18;
        // "51" is tested first and wins if both texts occur; with neither, the family already in
        // the header stays.
        t_.header.family = f_.processor.find("51") != std::string::npos   ? 1
                           : f_.processor.find("Z8") != std::string::npos ? 3
                                                                          : t_.header.family;
    }

private:
    [[noreturn]] void fail() {
        t_.fatal_error("Error reading Extended MICROTEK file %s\n", f_.fileName.c_str());
    }

    // A file that ends before its end byte is damaged wherever it ends.
    int byte() {
        int c = in_.get_byte();
        if (c < 0)
            fail();
        return c;
    }

    // The length byte allows 255 bytes: all of them are read so the reader stays in step, the part
    // that fits a name is kept.
    std::string name(int length) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            char c = static_cast<char>(byte());
            if (text.size() < kMicrotekNameLimit)
                text.push_back(c);
        }
        // Cuts the name at its first zero byte; without one, find gives npos and the whole text is
        // kept.
        text.resize(std::min(text.size(), text.find('\0')));
        return text;
    }

    void symbol(int length, bool extended) {
        std::string text = name(length);
        // The low byte comes first: 0x34 then 0x12 give 0x1234.
        int low = byte(), high = byte();
        FstSymbol s;
        s.value = static_cast<uint32_t>(high << 8 | low);
        // For an extended file this is only the starting value given to apply_type_code; a plain
        // file has no type byte and keeps 6.
        s.space = extended ? 2 : 6;
        if (extended) {
            TypeAndSpace applied = apply_type_code(static_cast<uint8_t>(byte()), s.value, {s.type, s.space});
            s.type = applied.type;
            s.space = applied.space;
            if (s.space == 0)
                s.value |= (static_cast<uint32_t>(f_.bank) & 0xFFFF) << 16;
        }
        t_.add_symbol(s, text);
        if (t_.options.verbose)
            t_.print("Symbol: [%u] \"%s\" addr=%08lX mem=%d, type=%d\n", static_cast<unsigned>(length),
                     text.c_str(), static_cast<unsigned long>(s.value), s.space, static_cast<int>(s.type));
    }

    Ferrow& f_;
    FstTables& t_;
    PagedBuffer& in_;
};

} // namespace

void compile_microtek(Ferrow& ferrow) {
    MicrotekReader(ferrow).run();
}

} // namespace ferrow
