// Absolute IEEE-695 files of the PLC tool chain for the 8051, Z8, Z380 and Z80, read in the strict form
// of the shared part rules: anything the format does not allow ends the run.

#include "Ferrow.h"
#include "Ieee695Readers.h"
#include "PlcIeee695Types.h"

#include "DebugPart.h"
#include "Decoding.h"
#include "Parts.h"
#include "PlcTypeMap.h"
#include "Records.h"
#include "SegmentTable.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace ferrow {

namespace {

using namespace ieee695;

// Stored in header.format by compile_plc_ieee695.
constexpr uint8_t kFormatPlc = 19;
// The next four constants are the memory spaces a symbol can be given here. They go into the
// output as numbers, so their values must stay as they are.
constexpr uint8_t kCode = 0;
constexpr uint8_t kXdata = 1;
constexpr uint8_t kData = 2;
constexpr uint8_t kUndetermined = 6;

// Reading a part a second time, to look something up, shows nothing.
class Quiet {
public:
    // Saves the current setting instead of assuming it was on, so the destructor also restores a
    // run that was quiet from the start. Leaving the scope early restores it too.
    explicit Quiet(fst::FstTables& t) : t_(t), verbose_(t.options.verbose) { t_.options.verbose = false; }
    ~Quiet() { t_.options.verbose = verbose_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    fst::FstTables& t_;
    bool verbose_;
};

// Reads one file in a single run(). The module reader calls back into debug_part and
// read_external_part. The debug part is split again into types, lines, scopes and assembler
// modules, whose scanners walk the records and add symbols, blocks and lines to the tables. They
// share the current module and block, the section letter of assembler code, and the set of global
// names that keeps the external part from repeating what the debug part has already made.
class PlcReader {
public:
    PlcReader(Ferrow& f, PlcProcessor p)
        : t_(f.tables), src_(f.tables, f.fileName),
          segments_(f.tables, Dialect::Plc), c_{src_, f.tables, segments_, Dialect::Plc, f.fileName},
          processor_(p) {}

    void run() {
        src_.seek(0);
        // Variables of the debug part take values of public names, which the external part after it
        // holds: its place is needed before the module is read.
        {
            // The braces matter: they end the silence before the real pass, which has to print its
            // records.
            Quiet quiet(t_);
            // An offset of zero here later counts as having no external part, see public_value.
            externalPart_ = read_header(c_).parts[3];
        }
        // Reading the header has moved the position, and read_module starts from the beginning
        // again.
        src_.seek(0);
        ReaderParts parts;
        parts.debug = [this](uint32_t offset) { debug_part(offset); };
        parts.external = [this](uint32_t offset) {
            read_external_part(c_, offset, [this](const PublicName& n) { public_name(n); });
        };
        read_module(c_, parts);
        // Comes after read_module because both the debug part and the external part convert types
        // through types_ while they are read.
        types_.update(true);
    }

private:
    bool small() const { return processor_ == PlcProcessor::I8051 || processor_ == PlcProcessor::Z8; }

    // The letter of a public name, upper case only; an unknown letter means data. This differs
    // from section_space, where an unknown letter means code and the 8051 also accepts lower case.
    uint8_t letter_space(uint32_t letter) const {
        if (letter == 'X')
            return kXdata;
        if (letter == 'C')
            return kCode;
        return kData;
    }

    void public_name(const PublicName& n) {
        // The symbol from the debug part wins, since it carries module and block. A name repeated
        // within the external part is also dropped here, because the first one was put into
        // globals_.
        if (globals_.count(n.name)) {
            if (c_.verbose())
                t_.print("Ext symbol: \"%s\" already defined -- ignore\n", n.name.c_str());
            return;
        }
        // Parameters of the small processors' functions are published as a digit, an underscore and the
        // name; they are no globals.
        if (small() && n.name.size() > 1 && n.name[0] >= '0' && n.name[0] <= '9' && n.name[1] == '_') {
            // With an 8051 or Z8, "3_len" stops here while "3len" and "_3" become symbols. For the
            // Z380 and Z80 the test does not apply, and "3_len" is a global like the others.
            if (c_.verbose())
                t_.print("Ext symbol: \"%s\" func parameter -- ignore\n", n.name.c_str());
            return;
        }
        fst::FstSymbol s;
        s.value = n.value;
        s.type = types_.cvt(n.type);
        s.storageClass = public_storage_class(c_, n);
        // The space comes from a different source for each kind of processor: the letter in the
        // fourth number for the 8051 and Z8, the segment table for the Z380, and plain code for
        // the Z80.
        if (small()) {
            s.space = letter_space(n.fourth);
            if (c_.verbose())
                t_.print("%lx:", static_cast<unsigned long>(n.fourth));
        } else if (processor_ == PlcProcessor::Z380) {
            s.space = segments_.GetSegmentMemType(n.section);
        } else {
            s.space = kCode;
        }
        // Overrides whichever space was chosen above, for all processors, just as constant() does
        // for attribute 16 in the debug part.
        if (n.attribute == 16)
            s.space = kUndetermined;
        show_public_symbol(c_, n, s);
        std::string name = n.name;
        globals_.insert(name);
        t_.add_symbol(s, name);
    }

    // Hands one callback per kind of block to read_debug_part. Each callback must consume its
    // block up to and including the end record, or the next block would be read from the wrong
    // place.
    void debug_part(uint32_t offset) {
        DebugBlocks blocks;
        blocks.types = [this](const std::string& name) {
            if (c_.verbose())
                t_.print("Module=%s, scanning unique types\n", name.c_str());
            types_.scan_types();
            if (c_.verbose())
                t_.print("EOB1:End of Types\n");
        };
        // The module number travels as an argument here and module_ stays untouched; the scope and
        // assembler callbacks set module_ because variable_head and scan_function take it from
        // there.
        blocks.lines = [this](int module, const std::string&) {
            if (c_.verbose())
                t_.print("Module=%d, scanning lines\n", module);
            scan_lines(module);
            if (c_.verbose())
                t_.print("EOB5:End of Module\n");
        };
        blocks.scopes = [this](int module, const std::string&) {
            module_ = module;
            if (c_.verbose())
                t_.print("Module=%d, scanning scope info\n", module);
            scan_scope();
            if (c_.verbose())
                t_.print("EOB3:End of Module\n");
        };
        blocks.assembler = [this](int module) {
            module_ = module;
            scan_asm_module();
            if (c_.verbose())
                t_.print("EOB10:End of AsmModule\n");
        };
        read_debug_part(c_, offset, blocks);
    }

    // Reads the records of a module outside its functions, until the end record. Variables found
    // at this level get block_ as -1, since scan_function puts the old value back when it returns.
    void scan_scope() {
        for (;;) {
            c_.in.begin_record();
            int code = c_.in.peek();
            if (code == kNN) {
                scan_variable(false);
            } else if (code == kBB) {
                c_.in.get();
                uint8_t type = c_.in.get();
                if (type != 4 && type != 6)
                    unexpected_record(code);
                // The block's size is read to get past it and is not used.
                c_.required_number();
                scan_function();
            } else if (code == kBE) {
                c_.in.get();
                return;
            } else {
                unexpected_record(code);
            }
        }
    }

    // Adds the block before reading its contents, because the variables inside need its number,
    // and completes it afterwards, because the length stands in the end record.
    void scan_function() {
        char name[33];
        ieee_name(c_.in, name, sizeof name);
        uint32_t stack = c_.required_number();
        uint32_t result = c_.required_number();
        fst::FstBlock block;
        block.start = c_.required_number();
        uint32_t ignored = 0;
        ieee_number(c_.in, t_, ignored);
        // Has to be taken before block_ is changed to the new number below.
        block.enclosing = block_;
        block.module = static_cast<uint32_t>(module_);
        block.flags = 1;
        if (c_.verbose())
            t_.print("Function '%s' begin: addr=%lX, ret_ti=%lu, stack=%lu\n", name,
                     static_cast<unsigned long>(block.start), static_cast<unsigned long>(result),
                     static_cast<unsigned long>(stack));
        int number = t_.add_block(block);
        int enclosing = block_;
        // From here to the end of the function, variable_head marks variables as belonging to this
        // block.
        block_ = number;
        for (;;) {
            c_.in.begin_record();
            int code = c_.in.peek();
            if (code == kNN) {
                scan_variable(false);
                continue;
            }
            // Apart from variables, a function may hold just its end record; a nested block ends
            // the run.
            if (code != kBE)
                unexpected_record(code);
            c_.in.get();
            break;
        }
        block.length = c_.required_number();
        if (c_.verbose())
            t_.print("Function end: lng=%lX\n", static_cast<unsigned long>(block.length));
        uint8_t record[fst::FstBlock::kSize];
        block.encode(record);
        // Writes the block again under the number add_block gave it, now with its length. Without
        // this the staged record would keep the length it had when it was added.
        t_.write_staged(fst::Staged::Blocks, static_cast<uint32_t>(number), record, sizeof record);
        block_ = enclosing;
    }

    // Both a section and the module close with the same end record, and the flag tells them apart:
    // after a block of type 11 the next end record closes the section, and one met with no section
    // open closes the module.
    void scan_asm_module() {
        bool section = false;
        for (;;) {
            c_.in.begin_record();
            int code = c_.in.peek();
            if (code == kNN) {
                scan_variable(true);
            } else if (code == kBB) {
                c_.in.get();
                if (c_.in.get() != 11)
                    unexpected_record(code);
                c_.required_number();
                char name[60];
                if (ieee_name(c_.in, name, sizeof name) == 0)
                    c_.unexpected();
                if (c_.verbose())
                    t_.print("Block BB11[%s]:", name);
                uint32_t n = 0;
                // The four numbers are optional and reading stops at the first one absent. Only
                // the last, counted as 5, is kept: it is the section's letter, which
                // assembler_variable uses for the variables that follow.
                for (int i = 2; i <= 5 && ieee_number(c_.in, t_, n); ++i) {
                    if (c_.verbose())
                        t_.print(" n%d=%lx", i, static_cast<unsigned long>(n));
                    if (i == 5)
                        memoryLetter_ = n;
                }
                if (c_.verbose())
                    t_.print("\n");
                section = true;
            } else if (code == kBE) {
                c_.in.get();
                if (!section)
                    return;
                // The end of a section may carry a number, which must be consumed so that the loop
                // finds the next record.
                uint32_t ignored = 0;
                ieee_number(c_.in, t_, ignored);
                section = false;
            } else {
                unexpected_record(code);
            }
        }
    }

    // What a symbol gets when its attribute's reader sets no space of its own.
    uint8_t default_space() const { return processor_ == PlcProcessor::Z380 ? 0 : kUndetermined; }

    // Turns a section letter into a space. For the 8051 'x' first becomes 'X' and gives external
    // data, and 'D' gives data; for the Z8 the data letter is 'R' and lower case is not folded.
    // Anything else, including a letter of 0, is code.
    uint8_t section_space(uint32_t letter, bool i8051) const {
        if (i8051 && letter >= 'a' && letter <= 'z')
            letter -= 'a' - 'A';
        if (letter == 'X')
            return kXdata;
        if (letter == (i8051 ? 'D' : 'R'))
            return kData;
        return kCode;
    }

    // What the records of one variable say of its symbol, as its attribute's reader finds it.
    struct Variable {
        // Ties the records of one variable together: its NN, ATN and ASN records must all carry
        // the same number.
        uint32_t index = 0;
        // The name as the file has it, while name below may lose its underscore or digits.
        // Comparing with block names needs both.
        std::string text;
        uint32_t type = 0;
        uint32_t attribute = 0;
        bool assembler = false;
        bool verbose = false;
        std::string name;
        fst::FstSymbol s;
    };

    // Reads the common head, lets the attribute's reader consume the rest and fill in the symbol,
    // then adds it. The storage classes set by those readers are 0 for global, 1 for static, 2 for
    // automatic and 3 for register, with 4 for the Z8 register value 0xFFFFFFFF.
    void scan_variable(bool assembler) {
        Variable v = variable_head(assembler);
        if (!read_attribute(v))
            return;
        v.s.type = types_.cvt(v.type);
        // Registers the final name, after the readers have stripped it, so that public_name
        // recognises it. Statics stay out, as a public name may equal one of theirs.
        if (v.s.storageClass == 0)
            globals_.insert(v.name);
        t_.add_symbol(v.s, v.name);
    }

    // Reads the NN record and the ATN record after it up to the attribute, leaving the position at
    // the numbers that belong to that attribute.
    Variable variable_head(bool assembler) {
        // The caller has only peeked at the NN byte, so it is dropped here.
        c_.in.get();
        Variable v;
        v.index = c_.required_number();
        char text[33];
        ieee_name(c_.in, text, sizeof text);
        v.text = text;
        c_.in.begin_record();
        if (c_.in.get() != kAT || c_.in.get() != letter('N') || c_.required_number() != v.index)
            c_.unexpected();
        v.type = c_.required_number();
        v.attribute = c_.required_number();
        v.assembler = assembler;
        // C names carry the compiler's leading underscore; assembler names are as written.
        v.name = !assembler && text[0] == '_' ? text + 1 : text;
        v.s.module = module_;
        v.s.block = block_;
        v.s.space = default_space();
        v.verbose = c_.verbose();
        return v;
    }

    // False when the variable makes no symbol.
    bool read_attribute(Variable& v) {
        // One reader per attribute. Each must consume exactly the numbers and ASN records its
        // attribute carries, even when it returns false, since the scanners go on from where it
        // stops.
        static constexpr struct {
            uint32_t attribute;
            bool (PlcReader::*read)(Variable&);
        } readers[] = {
            {1, &PlcReader::auto_variable},       {2, &PlcReader::living_register},
            {3, &PlcReader::static_variable},     {4, &PlcReader::external_name},
            {5, &PlcReader::external_name},       {7, &PlcReader::assembler_line},
            {8, &PlcReader::static_variable},     {10, &PlcReader::locked_register},
            {12, &PlcReader::based_variable},     {16, &PlcReader::constant},
            {19, &PlcReader::assembler_variable},
        };
        for (const auto& r : readers)
            if (r.attribute == v.attribute)
                return (this->*r.read)(v);
        // A number in this range with no entry above, such as 6 or 9, is refused as unexpected; 0
        // or anything from 62 up is reported with its value.
        if (v.attribute >= 1 && v.attribute <= 61)
            c_.unexpected();
        t_.fatal_error("Unexpected attrib=%x at %lx\n", static_cast<unsigned>(v.attribute),
                       static_cast<unsigned long>(c_.in.record()));
    }

    // The value stands in the ATN record itself, so no ASN record is read.
    bool auto_variable(Variable& v) {
        v.s.value = c_.required_number();
        v.s.storageClass = 2;
        if (v.verbose)
            t_.print("     Auto Var=%s\n", v.name.c_str());
        return true;
    }

    bool living_register(Variable& v) {
        auto& s = v.s;
        s.value = c_.required_number();
        s.storageClass = 3;
        // Replaces the default space. locked_register, though of the same storage class, keeps the
        // default and does not renumber for the Z8.
        s.space = 8;
        if (v.verbose)
            t_.print("     Living REG=%s, x1=%lx\n", v.name.c_str(), static_cast<unsigned long>(s.value));
        if (processor_ == PlcProcessor::Z8)
            z8_register(v);
        return true;
    }

    // The Z8's registers 1 to 16 are R0 to R15, 17 to 24 the register pairs RR0 to RR14.
    void z8_register(Variable& v) {
        // Value 1 becomes 0 and 16 becomes 15. A pair becomes the number of its first register: 17
        // gives 2 * 17 - 34 = 0, 18 gives 2, and 24 gives 14. Values outside these ranges are left
        // as read.
        auto& s = v.s;
        if (s.value >= 1 && s.value <= 16) {
            s.value -= 1;
        } else if (s.value >= 17 && s.value <= 24) {
            if (v.verbose)
                t_.print(" (RR_%lx converted to R_%lu) ", static_cast<unsigned long>(s.value),
                         static_cast<unsigned long>(2 * s.value - 34));
            s.value = 2 * s.value - 34;
        } else if (s.value == 0xFFFFFFFF) {
            s.storageClass = 4;
        } else if (v.verbose) {
            t_.print("!!UNSUPPORTED YET!!");
        }
    }

    // Attribute 3 is a static variable, 8 a global one.
    bool static_variable(Variable& v) {
        // The address is in the ASN record that follows the ATN record.
        v.s.value = read_asn(v.index);
        v.s.storageClass = v.attribute == 3 ? 1 : 0;
        if (v.verbose)
            t_.print(v.attribute == 3 ? "     Static Var=%s, x1=%lx\n" : "     Global Var=%s, x1=%lx\n",
                     v.name.c_str(), static_cast<unsigned long>(v.s.value));
        return true;
    }

    // Attribute 4 is an external function, 5 an external variable: neither gets a symbol here.
    bool external_name(Variable& v) {
        // A function has one more number in its ATN record than a variable. It must be read first,
        // or read_asn would meet it in place of its record.
        if (v.attribute == 4)
            c_.required_number();
        if (v.verbose)
            t_.print(v.attribute == 4 ? "IGNORE Ext Func=%s at %lX\n" : "IGNORE Ext Var=%s at %lX\n",
                     v.name.c_str(), static_cast<unsigned long>(read_asn(v.index)));
        else
            read_asn(v.index);
        // Read for its effect on the position alone: both branches must pass the ASN record, or
        // the scanner would stop at it. Since false is returned and globals_ is unchanged, the
        // external part can still define the name.
        return false;
    }

    bool assembler_line(Variable& v) {
        // Lines appear as variables in assembler modules only; those of other modules are read by
        // scan_lines.
        if (!v.assembler)
            c_.unexpected();
        read_line(v.index, module_);
        return false;
    }

    bool locked_register(Variable& v) {
        v.s.value = c_.required_number();
        const uint32_t second = c_.required_number();
        v.s.storageClass = 3;
        if (v.verbose)
            t_.print("     Locked REG=%s, x1=%lx, x2=%lx\n", v.name.c_str(),
                     static_cast<unsigned long>(v.s.value), static_cast<unsigned long>(second));
        return true;
    }

    // Of the five numbers the third picks global or static and the fourth is the section letter.
    // In a name from a C module, digits right after the underscore are dropped: "_3buf" arrives as
    // "3buf" and ends as "buf", while "_buf" arrives as "buf" and stays so.
    bool based_variable(Variable& v) {
        auto& s = v.s;
        uint32_t x[5];
        for (uint32_t& n : x)
            n = c_.required_number();
        const uint32_t x3 = x[2], x4 = x[3];
        s.value = read_asn(v.index);
        if (v.verbose) {
            t_.print("     Based Var=%s", v.name.c_str());
            t_.print(" offs=%lX x1=%lX x2=%lX x3=%lX x4=%lX x5=%lX\n", static_cast<unsigned long>(s.value),
                     static_cast<unsigned long>(x[0]), static_cast<unsigned long>(x[1]),
                     static_cast<unsigned long>(x[2]), static_cast<unsigned long>(x[3]),
                     static_cast<unsigned long>(x[4]));
        }
        // Statics of functions are numbered after the underscore to keep them apart.
        if (!v.assembler && v.text[0] == '_')
            v.name.erase(0, v.name.find_first_not_of("0123456789"));
        s.storageClass = x3 == 0 ? 1 : 0;
        // The Z380 and Z80 keep the space variable_head gave them.
        if (processor_ == PlcProcessor::Z8)
            s.space = section_space(x4, false);
        else if (processor_ == PlcProcessor::I8051)
            s.space = section_space(x4, true);
        return true;
    }

    // A constant's value may stand in its ATN record, in ASN records, or nowhere, in which case it
    // is 0.
    bool constant(Variable& v) {
        auto& s = v.s;
        uint32_t ignored = 0;
        c_.required_number();
        uint32_t x = 0, y = 0;
        ieee_number(c_.in, t_, x);
        bool haveY = ieee_number(c_.in, t_, y);
        ieee_number(c_.in, t_, ignored);
        s.value = haveY ? y : 0;
        // ASN records are optional here, hence the look ahead before each. They override the
        // number from the ATN record, and the last one counts.
        while (peek_asn())
            s.value = read_asn(v.index);
        s.storageClass = x == 0 ? 1 : 0;
        s.space = kUndetermined;
        if (v.verbose)
            t_.print("     Constant=%s\n", v.name.c_str());
        return true;
    }

    // Picks the value from up to three places: the public name's value if there is one, else for a
    // function the start of the block that follows, else the ASN record.
    bool assembler_variable(Variable& v) {
        auto& s = v.s;
        auto& name = v.name;
        const uint32_t first = c_.required_number();
        uint32_t x = 0;
        ieee_number(c_.in, t_, x);
        s.value = read_asn(v.index);
        if (v.verbose)
            t_.print("     Asm Var=%s, x1=%lX, x2=%lX\n", name.c_str(), static_cast<unsigned long>(first),
                     static_cast<unsigned long>(x));
        s.storageClass = x == 0 ? 1 : 0;
        if (small())
            s.space = v.assembler ? section_space(memoryLetter_, processor_ == PlcProcessor::I8051) : kCode;
        // The records have been consumed by now, so a nameless variable can be dropped without
        // upsetting the scan.
        if (name.empty())
            return false;
        // Public names are looked up without the underscore: "_start" is searched as "start". If
        // global, it is also stored that way below, which lets public_name match it; a static
        // keeps its underscore.
        const std::string publicName = name[0] == '_' ? name.substr(1) : name;
        if (std::optional<uint32_t> value = public_value(publicName))
            s.value = *value;
        else if (types_.is_function(types_.cvt(v.type)))
            s.value = function_start(v.text, name, s.value);
        if (s.storageClass == 0 && name[0] == '_')
            name.erase(0, 1);
        return true;
    }

    // The value the external part gives a public name, read once when first asked for.
    std::optional<uint32_t> public_value(const std::string& name) {
        // The optional separates "not read yet" from "read, but nothing found". It is filled
        // before the offset is tested, so a file with no external part gets an empty map and the
        // question is not asked again.
        if (!publicValues_) {
            publicValues_.emplace();
            if (externalPart_) {
                Quiet quiet(t_);
                // emplace keeps the first value of a repeated name, in line with public_name,
                // which ignores later ones.
                read_external_part(c_, externalPart_,
                                   [this](const PublicName& n) { publicValues_->emplace(n.name, n.value); });
            }
        }
        auto found = publicValues_->find(name);
        return found == publicValues_->end() ? std::nullopt : std::optional<uint32_t>(found->second);
    }

    // The start address of a function block of that name that follows at once; else the value given.
    uint32_t function_start(const std::string& text, const std::string& name, uint32_t value) {
        // This is only a look ahead: the position is restored at the end, so scan_scope still
        // finds the block and reads it in full.
        const uint32_t at = c_.in.offset();
        uint32_t result = value;
        if (c_.in.peek() == kBB) {
            c_.in.get();
            const int type = c_.in.peek();
            if (type == 4 || type == 6) {
                c_.in.get();
                uint32_t size = 0, stack = 0, returned = 0, start = 0;
                char block[33];
                // Same order of fields as scan_function reads. Any field absent, or another
                // function's name, leaves the given value. The block may be named with or without
                // the underscore, so both "_main" and "main" are accepted.
                if (ieee_number(c_.in, t_, size) && ieee_name(c_.in, block, sizeof block) > 0 &&
                    ieee_number(c_.in, t_, stack) && ieee_number(c_.in, t_, returned) &&
                    ieee_number(c_.in, t_, start) && (text == block || name == block))
                    result = start;
            }
        }
        c_.in.seek(at);
        return result;
    }

    // Two bytes are needed to know an ASN record. The second is read only if the first fits, and
    // the position is put back either way.
    bool peek_asn() {
        uint32_t at = c_.in.offset();
        bool is = c_.in.peek() == kAS && (c_.in.get(), c_.in.peek() == letter('N'));
        c_.in.seek(at);
        return is;
    }

    // Expects an ASN record for this very variable and returns its value; a record with another
    // index ends the reading as unexpected.
    uint32_t read_asn(uint32_t index) {
        c_.in.begin_record();
        if (c_.in.get() != kAS || c_.in.get() != letter('N') || c_.required_number() != index)
            c_.unexpected();
        return c_.required_number();
    }

    [[noreturn]] void unexpected_record(int code) {
        // A negative code from peek is printed as 0.
        t_.fatal_error("Unexpected record=%x at %lx\n", code < 0 ? 0 : code,
                       static_cast<unsigned long>(c_.in.record()));
    }

    // The rest of a line's ATN record (line, column, an optional number) and its address.
    void read_line(uint32_t index, int module) {
        fst::FstLine line;
        // Line numbers are kept in 16 bits, so 65537 would be stored as 1.
        line.number = static_cast<uint16_t>(c_.required_number());
        c_.required_number();
        uint32_t ignored = 0;
        ieee_number(c_.in, t_, ignored);
        line.address = read_asn(index);
        line.module = static_cast<uint32_t>(module);
        if (c_.verbose())
            t_.print("Line #%u: %lX\n", line.number, static_cast<unsigned long>(line.address));
        t_.add_line(line);
    }

    // Reads the lines of one source file up to its end record. An included file is a block of type
    // 5 inside it and is read by recursion, which consumes that block's own end record; its lines
    // go to the same module.
    void scan_lines(int module) {
        char file[128];
        ieee_name(c_.in, file, sizeof file);
        if (c_.verbose())
            t_.print("Source file=%s\n", file);
        uint32_t ignored = 0;
        // Up to six optional numbers follow the file name. They are passed over so that the loop
        // below starts at a record.
        for (int i = 0; i < 6 && ieee_number(c_.in, t_, ignored); ++i) {
        }
        for (;;) {
            c_.in.begin_record();
            int code = c_.in.peek();
            if (code == kBE) {
                c_.in.get();
                return;
            }
            if (code == kBB) {
                c_.in.get();
                if (c_.in.get() != 5)
                    c_.unexpected();
                c_.required_number();
                if (c_.verbose())
                    t_.print("Nested file, scanning lines\n");
                scan_lines(module);
                if (c_.verbose())
                    t_.print("EOB5:End of Nested File\n");
                continue;
            }
            if (code != kAT)
                unexpected_record(code);
            c_.in.get();
            if (c_.in.get() != letter('N'))
                c_.unexpected();
            uint32_t index = c_.required_number();
            // The type index, which has no use for a line.
            c_.required_number();
            // Attribute 7 marks a line, the same number that leads to assembler_line in assembler
            // modules.
            if (c_.required_number() != 7)
                c_.unexpected();
            read_line(index, module);
        }
    }

    // Members are initialised in the order declared here. c_ is built from src_ and segments_, and
    // types_ from c_, map_ and processor_, so each must stay below what it uses.
    fst::FstTables& t_;
    PagedSource src_;
    SegmentTable segments_;
    PartContext c_;
    PlcProcessor processor_;
    PlcTypeMap map_;
    PlcTypeReader types_{c_, map_, processor_};
    // -1 until the first scope or assembler block sets it.
    int module_ = -1;
    int block_ = -1;
    uint32_t memoryLetter_ = 0;
    // Names of the global symbols made so far: a public name among them is not made again.
    std::set<std::string> globals_;
    uint32_t externalPart_ = 0;
    std::optional<std::map<std::string, uint32_t>> publicValues_;
};

} // namespace

// Settles the processor first, since pointer size, header and reader all depend on it, and then
// runs the reader once.
void compile_plc_ieee695(Ferrow& f) {
    auto& t = f.tables;
    t.print("Compiling PLC IEEE-695 file %s\n", f.fileName.c_str());
    if (t.options.verbose)
        t.print("\nBOF:\n");
    auto processor = plc_processor(f.processor);
    if (!processor)
        t.fatal_error("Unknown processor, declare 8051, Z8, Z380 or Z80 with /p\n");
    t.targetPointerSize = plc_pointer_size(*processor);
    t.header.format = kFormatPlc;
    // The enumerator's number itself goes into the header, so renumbering PlcProcessor would
    // change the output.
    t.header.family = static_cast<uint8_t>(*processor);
    PlcReader(f, *processor).run();
    if (t.options.verbose)
        t.print("EOF:\n\n");
}

} // namespace ferrow
