// Absolute IEEE-695 files of the PLC tool chain for the 8051, Z8, Z380 and Z80, read in the strict form
// of the shared part rules: anything the format does not allow ends the run.

#include "Ferrow.h"
#include "Ieee695Readers.h"

#include "DebugPart.h"
#include "Decoding.h"
#include "Parts.h"
#include "PlcTypeMap.h"
#include "Records.h"
#include "SegmentTable.h"

#include <set>
#include <string>

namespace ferrow {

namespace {

using namespace ieee695;

constexpr uint8_t kFormatPlc = 19;
constexpr uint8_t kStatic = 1;
constexpr uint8_t kGlobal = 0;
constexpr uint8_t kCode = 0;
constexpr uint8_t kXdata = 1;
constexpr uint8_t kData = 2;
constexpr uint8_t kUndetermined = 6;

class PlcReader {
public:
    PlcReader(Ferrow& f, PlcProcessor p)
        : t_(f.tables), src_(f.tables, f.fileName),
          segments_(f.tables, Dialect::Plc), c_{src_, f.tables, segments_, Dialect::Plc, f.fileName},
          processor_(p) {}

    void run() {
        src_.seek(0);
        ReaderParts parts;
        parts.debug = [this](uint32_t offset) { debug_part(offset); };
        parts.external = [this](uint32_t offset) {
            read_external_part(c_, offset, [this](const PublicName& n) { public_name(n); });
        };
        read_module(c_, parts);
        update_types();
    }

private:
    bool small() const { return processor_ == PlcProcessor::I8051 || processor_ == PlcProcessor::Z8; }

    uint8_t letter_space(uint32_t letter) const {
        if (letter == 'X')
            return kXdata;
        if (letter == 'C')
            return kCode;
        return kData;
    }

    void public_name(const PublicName& n) {
        if (globals_.count(n.name)) {
            if (c_.verbose())
                t_.print("Ext symbol: \"%s\" already defined -- ignore\n", n.name.c_str());
            return;
        }
        // Parameters of the small processors' functions are published as a digit, an underscore and the
        // name; they are no globals.
        if (small() && n.name.size() > 1 && n.name[0] >= '0' && n.name[0] <= '9' && n.name[1] == '_') {
            if (c_.verbose())
                t_.print("Ext symbol: \"%s\" func parameter -- ignore\n", n.name.c_str());
            return;
        }
        fst::FstSymbol s;
        s.value = n.value;
        s.type = cvt_plc_type(map_, n.type);
        switch (n.attribute) {
        case 8:
        case 20:
            s.storageClass = kStatic;
            break;
        case 16:
            s.storageClass = kStatic;
            break;
        case 19:
            s.storageClass = kGlobal;
            break;
        default:
            c_.unexpected();
        }
        if (small()) {
            s.space = letter_space(n.fourth);
            if (c_.verbose())
                t_.print("%lx:", static_cast<unsigned long>(n.fourth));
        } else if (processor_ == PlcProcessor::Z380) {
            s.space = segments_.GetSegmentMemType(n.section);
        } else {
            s.space = kCode;
        }
        if (n.attribute == 16)
            s.space = kUndetermined;
        if (c_.verbose())
            t_.print("Ext symbol: \"%s\" addr=%08lX mem=%d type=%u(%lu), sc=%x(%lu)\n", n.name.c_str(),
                     static_cast<unsigned long>(s.value), s.space, s.type, static_cast<unsigned long>(n.type),
                     s.storageClass, static_cast<unsigned long>(n.attribute));
        std::string name = n.name;
        globals_.insert(name);
        t_.add_symbol(s, name);
    }

    void debug_part(uint32_t offset) {
        DebugBlocks blocks;
        blocks.lines = [this](int module) {
            if (c_.verbose())
                t_.print("Module=%d, scanning lines\n", module);
            scan_lines(module);
            if (c_.verbose())
                t_.print("EOB5:End of Module\n");
        };
        read_debug_part(c_, offset, blocks);
    }

    uint32_t read_asn(uint32_t index) {
        c_.in.begin_record();
        if (c_.in.get() != kAS || c_.in.get() != letter('N') || c_.required_number() != index)
            c_.unexpected();
        return c_.required_number();
    }

    [[noreturn]] void unexpected_record(int code) {
        t_.fatal_error("Unexpected record=%x at %lx\n", code < 0 ? 0 : code,
                       static_cast<unsigned long>(c_.in.record()));
    }

    void scan_lines(int module) {
        char file[128];
        ieee_name(c_.in, file, sizeof file);
        if (c_.verbose())
            t_.print("Source file=%s\n", file);
        uint32_t ignored = 0;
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
            c_.required_number();
            if (c_.required_number() != 7)
                c_.unexpected();
            fst::FstLine line;
            line.number = static_cast<uint16_t>(c_.required_number());
            c_.required_number();
            ieee_number(c_.in, t_, ignored);
            line.address = read_asn(index);
            line.module = static_cast<uint32_t>(module);
            if (c_.verbose())
                t_.print("Line #%u: %lX\n", line.number, static_cast<unsigned long>(line.address));
            t_.add_line(line);
        }
    }

    // Forward references left after the last module, and those a definition made due, take their
    // types now; records are walked once the type reader stores them.
    void update_types() {}

    fst::FstTables& t_;
    PagedSource src_;
    SegmentTable segments_;
    PartContext c_;
    PlcProcessor processor_;
    PlcTypeMap map_;
    std::set<std::string> globals_;
};

} // namespace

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
    t.header.family = static_cast<uint8_t>(*processor);
    PlcReader(f, *processor).run();
    if (t.options.verbose)
        t.print("EOF:\n\n");
}

} // namespace ferrow
