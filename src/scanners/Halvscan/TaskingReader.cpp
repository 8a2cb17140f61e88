/*
 * Reads an IEEE-695 file image held in memory and fills the FST tables from it. The processor name
 * in the first record is settled before the rest, because basic type sizes, pointer size and type
 * numbers depend on it. The image is then rewound and read_module hands its parts to callbacks:
 * the debug part goes to the type and scope readers, and the external part adds public names that
 * the debug part did not define. Type records are written last, once both type updates have run.
 * The conversion functions at the end translate TASKING numbers and also serve the scope reader.
 */
#include "TaskingReader.h"

#include "DebugPart.h"
#include "Decoding.h"
#include "Parts.h"
#include "Records.h"
#include "SegmentTable.h"
#include "TaskingScopes.h"
#include "TaskingTypes.h"

#include <array>
#include <new>
#include <strings.h>

namespace halvscan {

namespace {

using namespace ieee695;

constexpr uint8_t kFormatTasking = 20;
constexpr uint8_t kCode = 0;
constexpr uint8_t kData = 2;
constexpr uint8_t kRegisterSpace = 8;
// Space of a public name with attribute 16, whatever memory id its record carries.
constexpr uint8_t kUndetermined = 6;

// Basic sizes from uchar (1) to ldouble (11).
constexpr std::array<uint8_t, 12> kSizes16 = {0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4};
// Differs from the 16-bit table in types 5 and 6, which take 4 bytes instead of 2, and in types 10
// and 11, which take 8 instead of 4.
constexpr std::array<uint8_t, 12> kSizesTriCore = {0, 1, 1, 2, 2, 4, 4, 4, 4, 4, 8, 8};

// Ignores case, so "TriCore" matches "tri". A text shorter than the prefix does not match, because
// its terminating zero differs from the prefix character at that place.
bool starts_with(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

class TaskingReader {
public:
    // The context starts with the 196 family and no C166 flag only as a placeholder;
    // choose_processor sets both before any part is read.
    TaskingReader(HalvscanTables& t, std::vector<uint8_t> image, const std::string& fileName)
        : t_(t), src_(t, std::move(image)),
          segments_(t, Dialect::Tasking), c_{src_, t, segments_, Dialect::Tasking, fileName}, x_{t, c_,
                                                                                                 kFamily196,
                                                                                                 false},
          types_(x_), scopes_(x_, types_) {}

    void run() {
        t_.header.format = kFormatTasking;
        t_.print("Compiling TASKING IEEE-695 file %s\n", c_.fileName.c_str());
        if (c_.verbose())
            t_.print("\nBOF:\n");
        choose_processor();
        // choose_processor has consumed the start of the first record, and read_module has to see
        // the module from its beginning.
        src_.seek(0);
        ReaderParts parts;
        // The scope reader needs the offset of the external part early: it looks up assembler
        // variables there while the debug part is still being read.
        parts.header = [this](const ModuleHeader& h) { scopes_.set_external_part(h.parts[3]); };
        parts.debug = [this](uint32_t offset) { debug_part(offset); };
        parts.external = [this](uint32_t offset) {
            read_external_part(c_, offset, [this](const PublicName& n) { public_name(n); });
        };
        read_module(c_, parts);
        // Both updates come before the loop, so that outTypes is given the staged records as the
        // updates left them.
        types_.UpdateTypes();
        types_.tk_update_symbol_types();
        uint8_t record[24];
        for (uint32_t i = 0; i < t_.header.typeCount; ++i) {
            t_.read_staged(fst::Staged::Types, i, record, sizeof record);
            t_.outTypes(i, record);
        }
        // Until here a C166 file runs under the 196 family, and only the c166 flag tells the two
        // apart. Code that tests the family during reading has to test that flag as well.
        if (c166_)
            t_.header.family = kFamilyC166;
        if (c_.verbose())
            t_.print("EOF:\n\n");
    }

private:
    // The processor decides the basic sizes and the output's register names before anything else is read.
    void choose_processor() {
        // Nothing but the record mark and the processor name is read here. The name is compared by
        // its beginning, and a name that fits no case ends the run.
        src_.begin_record();
        if (src_.peek() != kMB)
            t_.fatal_error("File %s not in TASKING IEEE-695 format\n", c_.fileName.c_str());
        src_.get();
        char text[192];
        ieee_name(src_, text, sizeof text);
        std::string name = text;
        uint8_t model = 1;
        family_ = kFamily196;
        if (starts_with(name, "296sa_")) {
            // The seventh character picks the model: "296sa_e" gives 3 and "296sa_c" keeps 1. A
            // name that stops after the underscore yields 0 here and is refused like any other
            // letter.
            char which =
                name.size() > 6 ? static_cast<char>(std::tolower(static_cast<unsigned char>(name[6]))) : 0;
            if (which == 'e')
                model = 3;
            else if (which != 'c')
                t_.fatal_error("Unknown model: %s\n", name.c_str());
        } else if (starts_with(name, "80166")) {
            // family_ stays at the 196 value for this processor, which is why the 16-bit size
            // table applies to it below.
            t_.outCpu("C166");
            c166_ = true;
        } else if (starts_with(name, "tri")) {
            t_.outCpu("Tricore");
            family_ = kFamilyTriCore;
        } else if (!name.empty()) {
            t_.fatal_error("Unknown processor: %s\n", name.c_str());
        } else {
            t_.fatal_error("Unknown processor, please declare processor with /p\n");
        }
        t_.header.family = family_;
        // The two top bits of the memory model are kept and the lower six replaced: 0x80 with
        // model 3 becomes 0x83.
        t_.header.memoryModel = static_cast<uint8_t>((t_.header.memoryModel & 0xC0) | model);
        const auto& sizes = family_ == kFamilyTriCore ? kSizesTriCore : kSizes16;
        // Starts at 1 because entry 0 of the tables only fills the place of type number 0.
        for (uint32_t type = 1; type < sizes.size(); ++type)
            t_.set_basic_size(type, sizes[type]);
        t_.set_basic_size(12, 0);
        // Pointers take 4 bytes on the TriCore, 2 on the C166 and 3 on the 196/296.
        t_.targetPointerSize = family_ == kFamilyTriCore ? 4 : c166_ ? 2 : 3;
        x_.family = family_;
        x_.c166 = c166_;
    }

    // The debug part has been read by now, so a global symbol it added under this name takes
    // precedence and the public record is dropped. Only names without such a symbol become symbols
    // here.
    void public_name(const PublicName& n) {
        if (t_.tk_is_public(n.name)) {
            if (c_.verbose())
                t_.print("Ext symbol: \"%s\" already defined -- ignore\n", n.name.c_str());
            return;
        }
        fst::FstSymbol s;
        s.value = n.value;
        s.type = types_.CvtTkTypeIndex(n.type);
        // The fourth number is optional; without it the name is taken to be data.
        s.space = n.haveFourth ? CvtTkMemType(t_, n.fourth) : kData;
        s.storageClass = public_storage_class(c_, n);
        // Must follow the assignment above, since attribute 16 overrides a space taken from the
        // memory id.
        if (n.attribute == 16)
            s.space = kUndetermined;
        show_public_symbol(c_, n, s);
        std::string name = n.name;
        t_.add_symbol(s, name);
    }

    // Each kind of block inside the debug part has its own callback, and the one for types or
    // scopes consumes its block up to the closing record.
    void debug_part(uint32_t offset) {
        DebugBlocks blocks;
        blocks.types = [this](const std::string& name) {
            if (c_.verbose())
                t_.print("Module=%s, scanning unique types\n", name.c_str());
            types_.tk_scan_types();
            if (c_.verbose())
                t_.print("EOB1:End of Types\n");
        };
        blocks.scopes = [this](int module, const std::string& name) {
            // What was collected belongs to the functions of the modules before.
            scopes_.AddStackInfo(0, 0, -1);
            if (c_.verbose())
                t_.print("Module %ld = \"%s\", scanning scope info\n", static_cast<long>(module),
                         name.c_str());
            scopes_.tk_scan_scope(module);
            if (c_.verbose())
                t_.print("EOB3:End of Module\n");
        };
        blocks.lines = [this](int module, const std::string& blockName) {
            if (c_.verbose())
                t_.print("Module=%s, scanning lines\n", blockName.c_str());
            scopes_.tk_scan_lines(module);
            if (c_.verbose())
                t_.print("EOB5:End of Module\n");
        };
        blocks.assembler = [this](int module) {
            scopes_.tk_scan_asm_module(module);
            if (c_.verbose())
                t_.print("EOB10:End of AsmModule\n");
        };
        read_debug_part(c_, offset, blocks);
        // No further scope block will come to hand over the stack ranges of the last function, so
        // they are attached here.
        scopes_.AddStackInfo(0, 0, -1);
    }

    // Members are initialised in the order declared here, whatever the constructor's list says.
    // The context is built from the source and the segment table, the type reader from the
    // context, and the scope reader from both, so the order must stay.
    HalvscanTables& t_;
    MemorySource src_;
    SegmentTable segments_;
    PartContext c_;
    TaskingContext x_;
    TaskingTypes types_;
    TaskingScopes scopes_;
    uint8_t family_ = kFamily196;
    bool c166_ = false;
};

} // namespace

void compile_tasking_ieee695(HalvscanTables& t, std::vector<uint8_t> image, const std::string& fileName) {
    // Running out of memory anywhere in the reader is turned into the same kind of fatal error as
    // a damaged file.
    try {
        TaskingReader(t, std::move(image), fileName).run();
    } catch (const std::bad_alloc&) {
        t.fatal_error("Error: not enough memory\n");
    }
}

uint8_t CvtTkMemType(fst::FstTables& t, uint32_t id) {
    // Only the low four bits count, so 0x12 is read as 2 and gives code. Id 0 falls back to data,
    // while 9 to 15 fall back to code.
    id &= 15;
    switch (id) {
    case 0:
        if (t.options.verbose)
            t.print("**** CvtTkMemType: inv memory id=%lu (assuming DATA)\n", static_cast<unsigned long>(id));
        return kData;
    case 1:
    case 4:
    case 5:
        return kData;
    case 2:
    case 6:
        return kCode;
    case 3:
        return kRegisterSpace;
    case 7:
    case 8:
        if (t.options.verbose)
            t.print("**** Warning: 196/296 VWINDOW memory space - not implemented yet\n");
        return kData;
    default:
        if (t.options.verbose)
            t.print("**** CvtTkMemType: inv memory id=%lu\n", static_cast<unsigned long>(id));
        return kCode;
    }
}

uint8_t CvtTkStorageClass(fst::FstTables& t, const ByteSource& in, uint32_t storageClass) {
    // Only the low three bits are looked at. The 8 that marks the end of a lifetime is thereby
    // ignored: 10 gives register just as 2 does.
    switch (storageClass & 7) {
    case 1:
        return kAuto;
    case 2:
        return kRegister;
    case 3:
        return kStatic;
    default:
        if (t.options.verbose)
            t.print("**** CvtTkStorageClass: inv storage class=%lu\n",
                    static_cast<unsigned long>(storageClass & 7));
        // The class has already been read, so the offset is one past its last byte; at offset 0
        // there is nothing to step back over.
        uint32_t at = in.offset();
        t.fatal_error("CvtTkStorageClass: unknown storage class encountered at %lx\n",
                      static_cast<unsigned long>(at > 0 ? at - 1 : 0));
    }
}

uint32_t CvtTkTypeIndex(fst::FstTables& t, uint8_t family, bool c166, uint32_t index) {
    static constexpr uint8_t kBasic[] = {0,  32, 2,  1, 4, 3, 8, 7, 8, 7, 9, 10, 11,
                                         11, 42, 34, 6, 5, 5, 2, 8, 4, 3, 4, 4,  0};
    // The table covers indexes 0 to 25; for example 1 becomes 32 and 13 becomes 11.
    if (index < std::size(kBasic))
        return kBasic[index];
    // From 26 to 255 only a few indexes are known, and they depend on the target: 72 and 73 on the
    // C166, 26 to 28 on the TriCore. The rest become type 5 with a note in the trace.
    if (index < 256) {
        if (c166 && (index == 72 || index == 73))
            return index == 72 ? 5 : 6;
        if (family == kFamilyTriCore && (index == 26 || index == 27 || index == 28))
            return index == 28 ? 3 : 7;
        if (t.options.verbose)
            t.print("**** UNRECOGNIZED tk_ti=%lu, converted to UNDEFINED/UINT\n",
                    static_cast<unsigned long>(index));
        return 5;
    }
    // The index keeps its low 23 bits next to the mark, so a caller must resolve it through the
    // type maps before using it as a type number.
    return (index & 0x7FFFFF) | kUnresolvedMark;
}

} // namespace halvscan
