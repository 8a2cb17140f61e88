/*
 * Turns a module's TY, NN and AS records into FST type records by recursive descent. scan_types()
 * frames a top-level description; scan_type() reads its head and passes its code to a scanner,
 * which calls scan_type() again for components, so these enter the type table before what is built
 * from them. A code without a scanner is a reference, which cvt() translates and leaves marked
 * while its index is unknown. add() numbers a finished record and, if its index was waited for,
 * starts an update pass over the stored records. layout_ carries bitfield placement from member to
 * member of the structure being read.
 */
#include "PlcIeee695Types.h"

#include "Decoding.h"
#include "Records.h"

#include <string>
#include <vector>

namespace ferrow {

using namespace ieee695;
using namespace fst;

namespace {

// Stored bytes per member: offset at 0, name at 4, type at 8, two zero bytes at 10. scan_members()
// writes this shape and fix_list() patches the type inside it, so the two must change together.
constexpr uint32_t kMemberSize = 12;
// Type chains nest one component per level; a damaged file must not nest the reader out of its stack.
constexpr int kMaxLevels = 64;

// A member while its structure is still being read; scan_members() packs the list into bytes after
// the last one. The bitfield flag is not stored: it decides where the offset comes from and takes
// part in the union test.
struct Member {
    uint32_t offset = 0;
    uint32_t name = 0;
    uint16_t type = 0;
    bool bitfield = false;
};

} // namespace

// Serves excessive nesting, a description of an index below 256 and a structure without a name
// alike; the record position in the message is what tells them apart.
void PlcTypeReader::unrecognized() {
    t_.fatal_error("Unrecognized compound type at %lX\n", static_cast<unsigned long>(c_.in.record()));
}

// Reads an AS record, that is AS, N, index, value, and returns the value. The tests run left to
// right and each one consumes input, so their order is the order of the record.
uint32_t PlcTypeReader::read_asn(uint32_t index) {
    c_.in.begin_record();
    if (c_.in.get() != kAS || c_.in.get() != letter('N') || c_.required_number() != index)
        c_.unexpected();
    return c_.required_number();
}

// A pointer with index 300 to built-in type 5 reads as TY 300 N 0, TY 32 N 0, TY 5 N 0, TY 0 N 0.
// The first and last records are consumed here, the second by scan_type() and the third by the
// scan_type() nested in scan_pointer().
void PlcTypeReader::scan_types() {
    for (;;) {
        c_.in.begin_record();
        const int code = c_.in.peek();
        if (code == kBE) {
            c_.in.get();
            return;
        }
        if (code != kTY)
            c_.unexpected();
        c_.in.get();
        const uint32_t index = c_.required_number();
        if (c_.in.get() != letter('N'))
            c_.unexpected();
        if (c_.required_number() != 0)
            t_.fatal_error("Unexpected type ident at %lx\n", static_cast<unsigned long>(c_.in.record()));
        // Indexes below 256 are kept for built-in types and description codes, so a module cannot
        // define one of its own there.
        if (index < 256)
            unrecognized();
        // scan_type() needs somewhere to report a bitfield; outside a structure no offset depends
        // on the answer, so it is dropped.
        bool bitfield = false;
        scan_type(index, 0, 0, bitfield);
        c_.in.begin_record();
        if (c_.in.get() != kTY)
            c_.unexpected();
        // The closing record must be TY 0 N 0. Checking it here shows that the scanners consumed
        // exactly the records of this description before the next one starts.
        const uint32_t closing = c_.required_number();
        if (c_.in.get() != letter('N') || c_.required_number() != 0)
            c_.unexpected();
        if (closing != 0)
            t_.fatal_error("Unexpected Null types encountered at %lX\n",
                           static_cast<unsigned long>(c_.in.record()));
    }
}

// Gives the record its FST number and stores it. The key is the PLC index being defined, or 0 for
// a component, which has no index that others could refer to.
uint16_t PlcTypeReader::add(uint32_t key, FstType& record) {
    uint16_t number = 0;
    const bool waited = map_.add(static_cast<uint16_t>(key), number);
    record.number = number;
    t_.add_type(record);
    // The record is in the table before the pass, so that a structure that points to itself is typed
    // in the same pass.
    if (waited)
        update(false);
    return number;
}

// Stands in for a fractional type with an array of uchar (type 1): since an element takes one
// byte, size and count are the same number, 2 for FRACT16 and 4 for FRACT32.
uint16_t PlcTypeReader::fractional_array(uint32_t count) {
    FstType array;
    array.kind = kArray;
    array.size = count;
    array.count = count;
    array.elementType = 1;
    const uint16_t number = add(0, array);
    verbose(count == 2 ? "FRACT16(as ARRAY)=%u\n" : "FRACT32(as ARRAY)=%u\n", number);
    return number;
}

// Reads one description and returns its FST type number, which may be a marked one if it refers to
// an index not described yet. nameIndex is the index of the enclosing name, which the records must
// repeat; bitfield is set for the caller when the description turns out to be a bitfield.
uint16_t PlcTypeReader::scan_type(uint32_t plcIndex, int level, uint32_t nameIndex, bool& bitfield) {
    if (level > kMaxLevels)
        unrecognized();
    TypeScan s{level, nameIndex, bitfield};
    read_type_head(s, plcIndex);
    // The code selects the scanner. It shares its number space with type indexes, so a code listed
    // here is never taken for a reference, and a new scanner takes its code away from cvt().
    static constexpr struct {
        uint32_t code;
        uint16_t (PlcTypeReader::*scan)(TypeScan&);
    } scanners[] = {
        {96, &PlcTypeReader::scan_array},      {64, &PlcTypeReader::scan_function},
        {32, &PlcTypeReader::scan_pointer},    {128, &PlcTypeReader::scan_pointer},
        {160, &PlcTypeReader::scan_pointer},   {192, &PlcTypeReader::scan_pointer},
        {224, &PlcTypeReader::scan_pointer},   {16, &PlcTypeReader::scan_bitfield},
        {8, &PlcTypeReader::scan_compound},    {9, &PlcTypeReader::scan_compound},
        {17, &PlcTypeReader::scan_fract8},     {19, &PlcTypeReader::scan_fractional},
        {20, &PlcTypeReader::scan_fractional}, {21, &PlcTypeReader::scan_fractional},
        {22, &PlcTypeReader::scan_fractional}, {23, &PlcTypeReader::scan_fractional},
        {24, &PlcTypeReader::scan_fractional}, {18, &PlcTypeReader::scan_undefined},
        {0, &PlcTypeReader::scan_undefined},
    };
    for (const auto& r : scanners)
        if (r.code == s.code)
            return (this->*r.scan)(s);
    return cvt(s.code);
}

// The optional NN record that names the type, then its TY record.
void PlcTypeReader::read_type_head(TypeScan& s, uint32_t plcIndex) {
    c_.in.begin_record();
    if (c_.in.peek() == kNN) {
        c_.in.get();
        // An NN record replaces the index inherited from the caller, and the TY and AS records
        // that follow must carry the new one.
        s.nameIndex = c_.required_number();
        char text[33];
        ieee_name(c_.in, text, sizeof text);
        s.name = text;
        s.named = true;
        c_.in.begin_record();
    }
    if (c_.in.get() != kTY)
        c_.unexpected();
    s.code = c_.required_number();
    if (c_.in.get() != letter('N') || c_.required_number() != s.nameIndex)
        c_.unexpected();
    // Only the outermost description defines a PLC index. Components get key 0, so they do not
    // register under the index of the type that contains them.
    s.key = s.level == 0 ? plcIndex : 0;
    s.shown = static_cast<unsigned long>(s.key);
}

// Reads the component that follows in the input, one level deeper and under the same name index.
// Its bitfield flag goes to s.inner, so it does not pass for a flag of the outer type.
uint16_t PlcTypeReader::nested(TypeScan& s) {
    return scan_type(0, s.level + 1, s.nameIndex, s.inner);
}

uint16_t PlcTypeReader::scan_array(TypeScan& s) {
    // The element count precedes the element's description in the input, so it has to be read
    // before nested().
    const uint32_t count = read_asn(s.nameIndex);
    FstType array;
    array.kind = kArray;
    array.elementType = nested(s);
    array.count = count;
    // Size in bytes: ten elements of a two-byte type give 20. The element has been added by now,
    // so its size can be asked for.
    array.size = t_.type_size(array.elementType) * count;
    const uint16_t number = add(s.key, array);
    verbose("ARRAY(%lx)=%u of %u, nof_elem=%lu, size=%lu\n", s.shown, number, array.elementType,
            static_cast<unsigned long>(count), static_cast<unsigned long>(array.size));
    return number;
}

uint16_t PlcTypeReader::scan_function(TypeScan& s) {
    FstType function;
    function.kind = kFunction;
    // The description yields a result type and no parameters, hence the constant 0 in the message
    // below.
    function.elementType = nested(s);
    const uint16_t number = add(s.key, function);
    verbose("FUNCTION(%lx)=%u ret_ti=%u, nof_parms=%u\n", s.shown, number, function.elementType, 0u);
    return number;
}

// 128 is a one-byte pointer of the small processors, 192 a code pointer; the others are data pointers.
uint16_t PlcTypeReader::scan_pointer(TypeScan& s) {
    const uint32_t code = s.code;
    // The 8051 and the Z8 accept both 128 and 192, the Z380 accepts 192 but not 128; on another
    // processor either code is fatal.
    const bool small = processor_ == PlcProcessor::I8051 || processor_ == PlcProcessor::Z8;
    if ((code == 128 && !small) || (code == 192 && !small && processor_ != PlcProcessor::Z380))
        t_.fatal_error("Unexpected pointer type encountered at %lX\n",
                       static_cast<unsigned long>(c_.in.record()));
    FstType pointer;
    pointer.kind = kPointer;
    // The target's records follow the pointer's own. Reading them first also lets the Z8 case
    // below look at the finished target.
    pointer.target = nested(s);
    pointer.pointerSize = t_.targetPointerSize;
    if (code == 128) {
        pointer.pointerSize = 1;
        pointer.smallPointer = 1;
    } else if (code == 192) {
        pointer.codePointer = 1;
    } else if (code == 32 && processor_ == PlcProcessor::Z8 && pointer.target >= kFirstUserType &&
               !PlcTypeMap::is_marked(pointer.target)) {
        z8_pointer_to_pointer(pointer);
    }
    const uint16_t number = add(s.key, pointer);
    verbose("POINTER(%lx)=%u to %u\n", s.shown, number, pointer.target);
    return number;
}

// On the Z8 a pointer to a one-byte pointer is itself one byte wide.
void PlcTypeReader::z8_pointer_to_pointer(FstType& pointer) {
    uint8_t record[FstType::kSize];
    // FST numbers of described types start at kFirstUserType while the table counts from 0, hence
    // the subtraction.
    t_.read_staged(Staged::Types, pointer.target - kFirstUserType, record, FstType::kSize);
    const FstType target = FstType::decode(record);
    if (target.kind == kPointer && target.smallPointer == 1) {
        pointer.pointerSize = 1;
        pointer.smallPointer = 1;
    }
}

uint16_t PlcTypeReader::scan_bitfield(TypeScan& s) {
    FstType field;
    field.kind = kBitfield;
    // Two AS records of the same form follow each other, position first and width second; swapping
    // the reads would pass the checks and exchange the values.
    const uint32_t position = read_asn(s.nameIndex);
    const uint32_t bits = read_asn(s.nameIndex);
    field.bitPosition = static_cast<uint8_t>(position);
    field.bitCount = static_cast<uint8_t>(bits);
    // The unit is worked out from the full 32-bit values, not from the 8-bit fields stored above.
    field.target = bitfield_unit(bits, position);
    const uint16_t number = add(s.key, field);
    verbose("BITFIELD(%lx)=%u nof_bits=%u, displ=%u in type=%u\n", s.shown, number,
            static_cast<unsigned>(bits), static_cast<unsigned>(position), field.target);
    // Tells scan_members() that no AS record with an offset follows this member.
    s.bitfield = true;
    return number;
}

// 8 is a structure, 9 a union; a structure whose first two members share their offset is one too.
uint16_t PlcTypeReader::scan_compound(TypeScan& s) {
    if (!s.named)
        unrecognized();
    FstType compound;
    compound.size = read_asn(s.nameIndex);
    // A structure inside a structure has a layout of its own; the outer one goes on afterwards.
    const BitfieldLayout outer = layout_;
    // Starts with an empty unit, so the first bitfield opens one at offset 0. The size must be set
    // before the members are read, as bitfield_unit() checks fields against it.
    layout_ = BitfieldLayout{};
    layout_.structSize = compound.size;
    bool isUnion = false;
    compound.count = scan_members(compound.members, isUnion);
    layout_ = outer;
    compound.kind = s.code == 9 || isUnion ? kUnion : kStruct;
    std::string tag = s.name;
    compound.tagName = t_.store_name(tag);
    const uint16_t number = add(s.key, compound);
    verbose("%s(%lx)=%u \"%s\", nof_elem=%u, size=%lu\n", compound.kind == kUnion ? "UNION" : "STRUCT",
            s.shown, number, s.name.c_str(), static_cast<unsigned>(compound.count),
            static_cast<unsigned long>(compound.size));
    return number;
}

uint16_t PlcTypeReader::scan_fract8(TypeScan&) {
    verbose("FRACT8(as UCHAR)\n");
    return 0;
}

// 19 to 22 leave a 16-bit and a 32-bit fractional array behind them, 23 and 24 a 32-bit one; the type
// itself stays undefined.
uint16_t PlcTypeReader::scan_fractional(TypeScan& s) {
    if (s.code <= 22)
        fractional_array(2);
    fractional_array(4);
    return scan_undefined(s);
}

uint16_t PlcTypeReader::scan_undefined(TypeScan&) {
    verbose("UNDEFINED\n");
    return 0;
}

// Reads members as long as an NN record comes next, stores them as one block and returns their
// number; list receives the block's place. Any other record ends the list and is left unread for
// the caller.
uint32_t PlcTypeReader::scan_members(uint32_t& list, bool& isUnion) {
    std::vector<Member> members;
    for (;;) {
        if (c_.in.peek() != kNN)
            break;
        c_.in.begin_record();
        c_.in.get();
        const uint32_t index = c_.required_number();
        char text[33];
        ieee_name(c_.in, text, sizeof text);
        Member m;
        std::string name = text;
        m.name = t_.store_name(name);
        // Level 1 and index 0 mark the member's type as a component, so it defines no PLC index of
        // its own.
        m.type = scan_type(0, 1, index, m.bitfield);
        // A bitfield takes the offset of the unit that bitfield_unit() has just chosen; reading an
        // AS record for it would swallow the record that follows. Other members bring their offset
        // along.
        m.offset = m.bitfield ? layout_.unitOffset : read_asn(index);
        members.push_back(m);
    }
    // The block's length is passed on as 16 bits: 5461 members make 65532 bytes and fit, 5462 do
    // not.
    if (members.size() * kMemberSize > UINT16_MAX)
        c_.unexpected();
    // Offsets 0 and 0 make a union, 0 and 2 a structure. Bitfields in one unit share its offset
    // too, so a list that ends in a bitfield is not taken for a union on this ground.
    isUnion = members.size() >= 2 && members[0].offset == members[1].offset && !members.back().bitfield;
    std::vector<uint8_t> bytes(members.size() * kMemberSize, 0);
    for (size_t i = 0; i < members.size(); ++i) {
        putU32(&bytes[i * kMemberSize], members[i].offset);
        putU32(&bytes[i * kMemberSize + 4], members[i].name);
        putU16(&bytes[i * kMemberSize + 8], members[i].type);
    }
    list = t_.store_data(bytes.data(), static_cast<uint16_t>(bytes.size()));
    return static_cast<uint32_t>(members.size());
}

// Returns the type of the unit that holds a bitfield, opening a new unit when the field ends
// beyond the current one. Displacement counts bits from the start of the structure. The sum is
// formed in 64 bits so that large values from the file cannot wrap past the checks.
uint16_t PlcTypeReader::bitfield_unit(uint32_t bits, uint32_t displacement) {
    const uint64_t end = uint64_t{bits} + displacement;
    auto invalid = [&](const char* message) {
        verbose("Parent size=%ld bits, nof_bits=%d, displacement=%d\n",
                static_cast<long>(8 * layout_.structSize), static_cast<int>(bits),
                static_cast<int>(displacement));
        t_.fatal_error(message, static_cast<unsigned long>(c_.in.record()));
    };
    if (end > 8ull * layout_.structSize)
        invalid("Invalid bitfield at %lX\n");
    // With a two-byte unit at offset 0, four bits at displacement 14 end at bit 18, beyond 16, so
    // a new unit starts at byte 2. In a structure of four bytes it gets the first type below that
    // takes at most two bytes.
    if (end > 8ull * (layout_.unitOffset + layout_.unitSize)) {
        const uint32_t start = layout_.unitOffset + layout_.unitSize;
        bool found = false;
        // The order is the preference: the first type that still fits into the rest of the
        // structure wins. This check also keeps unitOffset + unitSize within structSize.
        for (uint16_t type : {7, 3, 1, 5}) {
            const uint32_t size = t_.basic_size(type);
            if (uint64_t{start} + size <= layout_.structSize) {
                layout_.unitOffset = start;
                layout_.unitSize = size;
                layout_.unitType = type;
                found = true;
                break;
            }
        }
        if (!found)
            invalid("Cannot get type of bitfield parent at %lX\n");
    }
    return layout_.unitType;
}

uint16_t PlcTypeReader::cvt(uint32_t plcIndex) {
    // An unlisted index below 256 is reported in verbose mode but converted like the others.
    const bool builtIn = plcIndex <= 7 || (plcIndex >= 12 && plcIndex <= 15) || plcIndex == 25;
    if (plcIndex < 256 && !builtIn)
        verbose((plcIndex >= 8 && plcIndex <= 11) || plcIndex == 16 ? "     Unexpected plc_ti=%lu\n"
                                                                    : "    Unexpected plc_ti=%lu\n",
                static_cast<unsigned long>(plcIndex));
    const uint16_t type = cvt_plc_type(map_, plcIndex);
    if (PlcTypeMap::is_marked(type))
        verbose("TMAP:Cannot find PLCtype=%ld about %lX, storing as unresolved\n",
                static_cast<long>(plcIndex), static_cast<unsigned long>(c_.in.record()));
    return type;
}

bool PlcTypeReader::is_function(uint16_t type) {
    // Built-in, marked and out-of-range numbers have no record in the table, so they are sorted
    // out before the read.
    if (type < kFirstUserType || PlcTypeMap::is_marked(type) || type - kFirstUserType >= t_.header.typeCount)
        return false;
    uint8_t record[FstType::kSize];
    t_.read_staged(Staged::Types, type - kFirstUserType, record, FstType::kSize);
    return FstType::decode(record).kind == kFunction;
}

// A reference that nothing waits for is left alone and yields false, so callers write back only
// what changed.
bool PlcTypeReader::fix(uint16_t& type, bool last) {
    if (!map_.waited_for(type))
        return false;
    // The mark is a flag on top of the PLC index: without it, a marked 300 is 300 again and can be
    // looked up.
    const auto index = static_cast<uint16_t>(type & ~kPlcUnresolved);
    if (std::optional<uint16_t> found = map_.lookup(index)) {
        type = *found;
        verbose("Updated plc_ti=%ld as fst_ti=%u\n", static_cast<long>(index), type);
    } else if (last) {
        type = 1;
        verbose("TMAP Update:Cannot find PLCtype=%ld, using UCHAR\n", static_cast<long>(index));
    } else {
        // Its type may come with a later module.
        return false;
    }
    // Reached only when a reference was really replaced. The loops of the update pass stop when
    // the unresolved count is down to zero, so an extra call here could end them too early.
    map_.resolved();
    return true;
}

// Handles the members of a structure or the parameters of a function, which lie as 12-byte entries
// in the image and not in the type record. Entries are patched in place, with name and offset
// written back as read.
bool PlcTypeReader::fix_list(uint32_t offset, uint32_t count, bool last) {
    bool changed = false;
    for (uint32_t i = 0; i < count && map_.unresolved_count() > 0; ++i) {
        uint8_t entry[kMemberSize];
        const auto at = static_cast<int32_t>(offset + i * kMemberSize);
        if (!t_.image.read_at(at, entry, sizeof entry))
            t_.fatal_error("Error: cannot read temporary buffer\n");
        uint16_t type = getU16(entry + 8);
        if (!fix(type, last))
            continue;
        putU16(entry + 8, type);
        if (!t_.image.transfer(1, entry, sizeof entry, at))
            t_.fatal_error("Error: not enough memory\n");
        changed = true;
    }
    return changed;
}

void PlcTypeReader::fix_symbols(Staged table, uint32_t count) {
    const RecordLayout& l = t_.layout();
    std::vector<uint8_t> record(l.symbolSize);
    for (uint32_t i = 0; i < count && map_.unresolved_count() > 0; ++i) {
        t_.read_staged(table, i, record.data(), l.symbolSize);
        // Position and width of the type field come from the record layout in use, so it is
        // reached through the layout and not at a fixed offset.
        auto type = static_cast<uint16_t>(l.symType.get(record.data()));
        if (!fix(type, true))
            continue;
        l.symType.set(record.data(), type);
        t_.write_staged(table, i, record.data(), l.symbolSize);
    }
}

// Walks the stored type records and replaces marked references whose index is now known. add()
// calls it with last false in the middle of reading, where an unknown index simply stays marked.
void PlcTypeReader::update(bool last) {
    if (map_.unresolved_count() == 0)
        return;
    map_.begin_update();
    for (uint32_t n = 0; n < t_.header.typeCount && map_.unresolved_count() > 0; ++n) {
        uint8_t bytes[FstType::kSize];
        t_.read_staged(Staged::Types, n, bytes, FstType::kSize);
        FstType record = FstType::decode(bytes);
        bool changed = false;
        switch (record.kind) {
        case kPointer:
            changed = fix(record.target, last);
            break;
        case kArray:
            changed = fix(record.elementType, last);
            break;
        case kStruct:
        case kUnion:
            // fix_list() writes its entries itself, so changed stays false and the type record,
            // which merely points at them, is not rewritten.
            fix_list(record.members, record.count, last);
            break;
        case kFunction:
            changed = fix(record.elementType, last);
            fix_list(record.members, record.parameterCount, last);
            break;
        default:
            break;
        }
        if (changed) {
            record.encode(bytes);
            t_.write_staged(Staged::Types, n, bytes, FstType::kSize);
        }
    }
    // Symbols keep the type their record named when it was read; a reference still marked after the
    // last module would name no type at all.
    if (last) {
        fix_symbols(Staged::Globals, t_.header.globalCount);
        fix_symbols(Staged::Statics, t_.header.staticCount);
        fix_symbols(Staged::Locals, t_.header.localCount);
    }
    map_.end_update();
}

} // namespace ferrow
