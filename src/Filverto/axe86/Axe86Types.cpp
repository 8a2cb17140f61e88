/*
 * Turns the file's type records, with their members and base classes, into type and member rows,
 * on demand when a symbol or another type names one. convertType marks the type as visited and
 * settles basic ids at once. For the rest, addType describes the record through a table of
 * handlers, reserves a row, lets completeType follow the references and then writes the finished
 * row. Structures, unions and classes go through collectMembers, which calls itself for base
 * classes and returns to convertType for member types. typeMap_ and converted_ must be sized by
 * scan before the first conversion.
 */
#include "Filverto/KivDbMk.h"
#include "Filverto/axe86/Axe86Reader.h"

#include <algorithm>
#include <cstdio>

using namespace axe86;

namespace {

// Values of the Kind column, on which completeType branches. They lie apart from the numbers 1 to
// 13 of basicKind, which serve as type numbers directly and get no row.
enum : std::uint32_t {
    PointerKind = 0x32,
    MemberPointerKind = 0x33,
    ReferenceKind = 0x34,
    ArrayKind = 0x35,
    ClassKind = 0x36,
    StructKind = 0x37,
    UnionKind = 0x38,
    FunctionKind = 0x39,
    EnumKind = 0x3a,
    BitfieldKind = 0x3b
};
enum : std::uint32_t { Near = 1, Far = 2, NearBased = 5, Virtual = 0x100 };
// Columns of a type row. Info depends on the kind: the first member row of a structure, union,
// class or enumeration, the class of a member pointer, or a code made from extra for some near
// pointers.
enum : int { Kind = 0, Name = 1, Size = 2, Count = 3, Referenced = 4, Info = 5, Attributes = 6 };

// Chains of pointers, members and bases deeper than these come only from a damaged file; they are
// stopped before they exhaust the stack.
constexpr int MaxTypeDepth = 2000;
// Reaching this depth skips a base with a warning, whereas reaching MaxTypeDepth fails the scan.
constexpr int MaxClassDepth = 200;

// The database kind of the basic type ids, 0 when the id is not basic.
std::uint32_t basicKind(std::uint32_t id) {
    // Id 6 gives 5 and id 36 gives 13, the numbers the symbol scan falls back on for untyped
    // constants and labels.
    switch (id) {
    case 4:
        return 1;
    case 5:
        return 3;
    case 6:
        return 5;
    case 7:
        return 7;
    case 8:
        return 2;
    case 9:
        return 4;
    case 10:
        return 6;
    case 11:
        return 8;
    case 13:
        return 9;
    case 15:
        return 10;
    case 16:
        return 11;
    case 36:
        return 13;
    default:
        return 0;
    }
}

// Languages 0 and 1 give Near, 4, 5 and 7 give Far, and the others leave the attribute at 0.
std::uint32_t functionAttributes(std::uint32_t language) {
    if (language <= 1)
        return Near;
    if (language == 4 || language == 5 || language == 7)
        return Far;
    return 0;
}

// What a type record becomes in the database before it is written: its columns, its size and the
// file type it refers to, which some kinds take from elsewhere in the record.
struct TypeShape {
    // The record and the columns are references, so a handler writes straight into the caller's
    // row; the record must outlive the shape.
    const TypeRecord& r;
    std::uint32_t t;
    std::uint32_t (&c)[7];
    // These two start as copies of the record's fields, and a handler replaces them where its kind
    // keeps the value elsewhere.
    std::uint32_t size;
    std::uint32_t referenced;
};

void nearPointer(TypeShape& s) {
    const TypeRecord& r = s.r;
    auto& c = s.c;
    c[Kind] = PointerKind;
    // Extra values 1 to 6 become 0x10 to 0x15 in Info, so 3 gives 0x12; other values mean a plain
    // near pointer.
    if (r.extra >= 1 && r.extra <= 6) {
        c[Info] = 0x0F + r.extra;
        c[Attributes] = NearBased;
    } else {
        c[Attributes] = Near;
    }
}

void farPointer(TypeShape& s) {
    auto& c = s.c;
    c[Kind] = PointerKind;
    c[Attributes] = Far;
}

void arrayType(TypeShape& s) {
    s.c[Kind] = ArrayKind;
}

void structOrUnion(TypeShape& s) {
    s.c[Kind] = s.r.id == 30 ? StructKind : UnionKind;
}

void variableLength(TypeShape& s) {
    const TypeRecord& r = s.r;
    s.c[Kind] = r.id == 27 ? ArrayKind : r.id == 32 ? StructKind : UnionKind;
    s.referenced = r.vlReferenced;
    // The size comes in two 16-bit halves: 0x0010 with an upper half of 1 makes 0x10010.
    s.size = r.size + (r.upperSize << 16);
}

void enumeration(TypeShape& s) {
    s.c[Kind] = EnumKind;
    // For an enumeration the reference is a member index, not a type; completeType passes it to
    // addEnumMembers.
    s.referenced = s.r.enumFirstMember;
}

void functionType(TypeShape& s) {
    const TypeRecord& r = s.r;
    auto& c = s.c;
    c[Kind] = FunctionKind;
    // Id 45 uses the whole of extra as its language, the other function ids just the low seven
    // bits.
    c[Attributes] = functionAttributes(r.id == 45 ? r.extra : r.extra & 0x7F);
    // A function whose return type is itself gets type 0 instead. Otherwise the row would refer to
    // itself, because convertType returns at once for a type already marked.
    if (r.id == 35 && s.referenced == s.t) {
        s.referenced = 0;
        if (ObjScanner::testLevel >= 2)
            std::printf("Function, own type=%ld, ret_type the same, cvt to VOID\n", long(s.t));
    }
}

void classType(TypeShape& s) {
    s.c[Kind] = ClassKind;
}

void memberPointer(TypeShape& s) {
    auto& c = s.c;
    c[Kind] = MemberPointerKind;
    c[Info] = s.r.memberPointerClass;
}

void reference(TypeShape& s) {
    auto& c = s.c;
    c[Kind] = ReferenceKind;
    c[Attributes] = s.r.id == 52 ? Near : Far;
}

struct TypeHandler {
    std::uint32_t id;
    void (*describe)(TypeShape&);
};

// Ids that share a handler are told apart inside it by r.id, so adding an id here means checking
// the handler's tests too.
constexpr TypeHandler typeHandlers[] = {
    {21, nearPointer},   {22, farPointer},     {26, arrayType},      {30, structOrUnion},
    {31, structOrUnion}, {27, variableLength}, {32, variableLength}, {33, variableLength},
    {34, enumeration},   {35, functionType},   {44, functionType},   {45, functionType},
    {46, classType},     {51, memberPointer},  {52, reference},      {53, reference},
};

void describeType(TypeShape& s) {
    for (const TypeHandler& handler : typeHandlers)
        if (handler.id == s.r.id)
            return handler.describe(s);
    s.c[Kind] = 0; // not a kind this reader knows: void
}

} // namespace

// Indexed by database type number, basic or row-based. 0 means the size is not known, and callers
// allow for it.
std::uint32_t Axe86Reader::typeSize(std::uint32_t databaseType) const {
    return databaseType < typeSizes_.size() ? typeSizes_[databaseType] : 0;
}

void Axe86Reader::setTypeSize(std::uint32_t databaseType, std::uint32_t size) {
    if (databaseType >= typeSizes_.size())
        typeSizes_.resize(std::size_t(databaseType) + 1, 0);
    typeSizes_[databaseType] = size;
}

// Succeeds with typeMap_ filled in, or fails for a bad index or too deep a chain. Callers read the
// result through mapped.
bool Axe86Reader::convertType(std::uint32_t t) {
    if (t > layout_.count[Types])
        return damaged("type index out of range");
    if (converted_[t])
        return true;
    // Marked before its references are followed, which ends cycles. A structure holding a pointer
    // to itself converts the pointer, which finds the structure marked and takes the number
    // addType has already stored.
    converted_[t] = 1;
    if (typeDepth_ >= MaxTypeDepth)
        return damaged("types nest too deeply");
    ++typeDepth_;
    const TypeRecord r = typeAt(bytes(), layout_, t);
    bool ok = true;
    if (const std::uint32_t basic = basicKind(r.id); basic != 0) {
        typeMap_[t] = std::int32_t(basic);
        // Id 36 records no size, so typeSize of its kind stays 0.
        if (r.id != 36)
            setTypeSize(basic, r.size);
    } else {
        ok = addType(t, r);
    }
    --typeDepth_;
    return ok;
}

bool Axe86Reader::addType(std::uint32_t t, const TypeRecord& r) {
    TypeRow row;
    auto& c = row.column;
    TypeShape shape{r, t, c, r.size, r.referenced};
    describeType(shape);
    const std::uint32_t size = shape.size;
    // Void gets no row; references to it map to 0.
    if (c[Kind] == 0) {
        typeMap_[t] = 0;
        return true;
    }
    KivDbTable* types = database->table(MkType);
    const int rowIndex = int(types->header.nofRecords);
    // Number and size are stored before completeType runs, since a type that refers back to this
    // one needs both. Row 0 becomes type 100.
    typeMap_[t] = rowIndex + 100;
    setTypeSize(std::uint32_t(rowIndex + 100), size);
    c[Name] = nameIndex(r.name);
    c[Size] = size;
    // Structures and unions keep this value; the other kinds replace it in completeType.
    c[Referenced] = KIVDB_NONE;
    // The append reserves the row before nested types append theirs, so rowIndex stays right; put
    // then writes the completed columns over it.
    return types->append(c) >= 0 && completeType(t, r, shape.referenced, row) && types->put(rowIndex, c) >= 0;
}

bool Axe86Reader::completeType(std::uint32_t t, const TypeRecord& r, std::uint32_t referenced, TypeRow& row) {
    auto& c = row.column;
    switch (c[Kind]) {
    case ArrayKind: {
        if (!convertType(referenced))
            return false;
        c[Referenced] = mapped(referenced);
        // A 40-byte array of 4-byte elements has 10 of them. An element of unknown size gives a
        // count of 0 rather than a division by zero.
        const std::uint32_t element = typeSize(c[Referenced]);
        c[Count] = element != 0 ? c[Size] / element : 0;
        return true;
    }
    case ClassKind: {
        // The low 15 bits are the class index and the top bit marks a virtual class: 0x8003 is
        // class 3 with Virtual set.
        const std::uint32_t classIndex = r.referenced & 0x7FFF;
        if (!layout_.valid(Classes, classIndex))
            return damaged("class index out of range");
        const ClassRecord record = classAt(bytes(), layout_, classIndex);
        if ((r.referenced & 0x8000) || (record.info & 1))
            c[Attributes] = Virtual;
        classMap_[classIndex] = typeMap_[t];
        // For a class this column carries the record's virtualPointer, not a type number.
        c[Referenced] = record.virtualPointer;
        return addMembers(row, record.firstMember, &record, classIndex);
    }
    case StructKind:
    case UnionKind:
        return addMembers(row, referenced, nullptr, 0);
    case EnumKind:
        return addEnumMembers(referenced, row);
    default:
        // Pointers, references, member pointers and functions come here; a reference of 0 maps to
        // 0, void.
        if (!convertType(referenced))
            return false;
        c[Referenced] = mapped(referenced);
        return true;
    }
}

// Members are gathered in a list and written at the end. Collecting them may convert other
// structures that append member rows of their own, and the rows of one type have to be contiguous,
// from Info on for Count rows.
bool Axe86Reader::addMembers(TypeRow& row, std::uint32_t firstMember, const ClassRecord* classRecord,
                             std::uint32_t classIndex) {
    std::vector<MemberRow> list;
    list.reserve(100);
    std::int64_t size = 0;
    if (!collectMembers(row.column[Kind], list, firstMember, classRecord, classIndex, size))
        return false;
    KivDbTable* members = database->table(MkMember);
    row.column[Count] = std::uint32_t(list.size());
    row.column[Info] = members->header.nofRecords;
    for (const MemberRow& m : list) {
        const std::uint32_t columns[MemberColumns] = {m.name, m.type, m.value, m.attributes};
        if (members->append(columns) < 0)
            return false;
    }
    return true;
}

// Enumeration members convert no types, so they can be appended as they are read and still be
// contiguous. The member with flag 0x80 is the last: starting at 10 with the flag on 12 gives a
// count of 3. A first member of 0 is an empty list.
bool Axe86Reader::addEnumMembers(std::uint32_t firstMember, TypeRow& row) {
    const Bytes file = bytes();
    KivDbTable* members = database->table(MkMember);
    std::uint32_t count = 0;
    for (std::uint64_t i = firstMember; firstMember != 0; ++i) {
        if (!layout_.valid(Members, i)) {
            // A list that starts outside the table is damage, while one that runs off its end
            // keeps what was read and gives a warning.
            if (i == firstMember)
                return damaged("member index out of range");
            warnPastTable("enumeration");
            break;
        }
        const MemberRecord m = memberAt(file, layout_, std::uint32_t(i));
        const std::uint32_t columns[MemberColumns] = {nameIndex(m.name), KIVDB_NONE,
                                                      std::uint32_t(m.enumValue), 0};
        if (members->append(columns) < 0)
            return false;
        ++count;
        if (m.flags & 0x80)
            break;
    }
    row.column[Count] = count;
    row.column[Info] = members->header.nofRecords - count;
    row.column[Referenced] = EnumKind;
    return true;
}

void Axe86Reader::warnPastTable(const char* what) {
    if (!quiet)
        std::printf("Warning: AXE86 %s member list runs past the member table\n", what);
}

// The members of one structure, union or class gathered so far, and where the next one goes.
struct Axe86Reader::MemberWalk {
    std::uint32_t kind;
    // Shared with the walks of the base classes, so their members come first in the same list.
    std::vector<MemberRow>& list;
    bool inClass;
    // offset counts bytes, bit the bits already used at that offset, and unit the bytes of the
    // bitfield's base type, 0 when unknown.
    std::int64_t offset = 0, bit = 0, unit = 0;
};

// Recursive through collectBases: a base gets a walk of its own that starts at offset 0, and hands
// back the offset it reached in size.
bool Axe86Reader::collectMembers(std::uint32_t kind, std::vector<MemberRow>& list, std::uint32_t firstMember,
                                 const ClassRecord* classRecord, std::uint32_t classIndex,
                                 std::int64_t& size) {
    MemberWalk walk{kind, list, classRecord != nullptr};
    const std::string className = walk.inClass ? unmangled(poolName(classRecord->name)) : std::string();
    if (walk.inClass) {
        openClass(*classRecord, classIndex, className);
        if (!collectBases(walk, *classRecord, className))
            return false;
    }
    if (!collectOwnMembers(walk, firstMember))
        return false;
    if (walk.inClass)
        closeClass(className);
    size = walk.offset;
    return true;
}

// Paired with closeClass, which undoes the depth and the chain entry. collectBases searches the
// chain for bases already open.
void Axe86Reader::openClass(const ClassRecord& classRecord, std::uint32_t classIndex,
                            const std::string& className) {
    if (testLevel > 0) {
        std::printf("%*s", 2 * classDepth_, "");
        if (classRecord.parentCount > 0)
            std::printf("class %s { // %d parent[s]\n", className.c_str(), int(classRecord.parentCount));
        else
            std::printf("class %s { // NO parents\n", className.c_str());
    }
    ++classDepth_;
    classChain_.push_back(classIndex);
}

void Axe86Reader::closeClass(const std::string& className) {
    classChain_.pop_back();
    --classDepth_;
    if (testLevel > 0)
        std::printf("%*s} // end of class %s\n", 2 * classDepth_, "", className.c_str());
}

bool Axe86Reader::collectBases(MemberWalk& walk, const ClassRecord& classRecord,
                               const std::string& className) {
    const Bytes file = bytes();
    for (std::uint32_t p = 0; p < classRecord.parentCount; ++p) {
        // Added in 64 bits, so a large firstParent cannot wrap round to a valid index.
        const std::uint64_t parent = std::uint64_t(classRecord.firstParent) + p;
        if (!layout_.valid(Parents, parent))
            return damaged("parent index out of range");
        const std::uint32_t base = parentAt(file, layout_, std::uint32_t(parent));
        if (!layout_.valid(Classes, base))
            return damaged("class index out of range");
        // A base that is already being collected would repeat for ever.
        if (std::find(classChain_.begin(), classChain_.end(), base) != classChain_.end() ||
            classChain_.size() >= MaxClassDepth) {
            if (!quiet)
                std::printf("Warning: AXE86 class %s: cyclic base classes ignored\n", className.c_str());
            // A skipped base adds neither members nor size.
            continue;
        }
        const ClassRecord baseRecord = classAt(file, layout_, base);
        std::int64_t baseSize = 0;
        if (!collectMembers(ClassKind, walk.list, baseRecord.firstMember, &baseRecord, base, baseSize))
            return false;
        // Own members start after the bases: bases of 4 and 6 bytes put the first one at offset
        // 10.
        walk.offset += baseSize;
    }
    return true;
}

bool Axe86Reader::collectOwnMembers(MemberWalk& walk, std::uint32_t firstMember) {
    const Bytes file = bytes();
    for (std::uint64_t i = firstMember; firstMember != 0; ++i) {
        if (!layout_.valid(Members, i)) {
            if (i == firstMember)
                return damaged("member index out of range");
            warnPastTable(walk.inClass ? "class" : "structure");
            break;
        }
        const MemberRecord m = memberAt(file, layout_, std::uint32_t(i));
        const MemberStep step = collectMember(walk, m);
        if (step == MemberStep::Failed)
            return false;
        if (step == MemberStep::Last)
            break;
    }
    return true;
}

// Sorts one record by its flags. The low six bits are a bitfield width, 0x40 marks a special
// record and 0x80 the last one, so 0x83 is a final 3-bit field. Special records either describe a
// class member, are passed over, or move the offset.
Axe86Reader::MemberStep Axe86Reader::collectMember(MemberWalk& walk, const MemberRecord& m) {
    const std::uint32_t f = m.flags;
    std::uint32_t width = f & 0x3F;
    bool plain = true, isStatic = false;
    if (f & 0x40) {
        if (walk.kind == ClassKind && width != 0) {
            // In a class, 0x60 is a static member and 0x44 an ordinary one. Neither is a bitfield,
            // so the width is cleared; a record of this form that also has 0x80 ends the list
            // without adding a member.
            if ((f & 0x1B) == 0) {
                isStatic = (f & 0x20) != 0;
                if (f & 0x80)
                    return MemberStep::Last;
                width = 0;
            } else {
                plain = false;
            }
        } else {
            // No member, but a new position: value 8 places the next member at offset 8 and starts
            // its bits afresh.
            walk.offset = m.value & 0xFFFF;
            walk.bit = walk.unit = 0;
            plain = false;
        }
    }
    if (plain && !addMember(walk, m, width, isStatic))
        return MemberStep::Failed;
    if (f & 0x80)
        return MemberStep::Last;
    return MemberStep::Next;
}

bool Axe86Reader::addMember(MemberWalk& walk, const MemberRecord& m, std::uint32_t width, bool isStatic) {
    const std::uint32_t v = m.value;
    if (v != 0 && !isStatic && !convertType(v))
        return false;
    // convertType has tested the index of other members, but a static one skips it; this test
    // keeps mapped within typeMap_ for both.
    if (v > layout_.count[Types])
        return damaged("type index out of range");
    const std::uint32_t base = mapped(v);
    std::uint32_t type = base;
    // A bitfield gets a type row of its own, holding its width, its first bit and its base type.
    // The member then refers to that row, so two fields of equal width still have separate types.
    if (width != 0) {
        KivDbTable* types = database->table(MkType);
        const std::uint32_t bitfield[TypeColumns] = {BitfieldKind, 0, width, std::uint32_t(walk.bit),
                                                     base,         0, 0};
        const int added = types->append(bitfield);
        if (added < 0)
            return false;
        type = std::uint32_t(added) + 100;
        walk.unit = typeSize(base);
    }
    walk.list.push_back({nameIndex(m.name), type, std::uint32_t(walk.offset), 0});
    if (walk.inClass && testLevel > 0)
        std::printf("%*sMember: %s offset=%ld\n", 2 * classDepth_, "", poolName(m.name).c_str(),
                    long(walk.offset));
    // Union members all start at the same place, and static members take no room in the object.
    if (walk.kind != UnionKind && !isStatic)
        advance(walk, width, base);
    return true;
}

// A member's place moves on by its type's size, or by its bits within the unit its bitfield type
// gives.
void Axe86Reader::advance(MemberWalk& walk, std::uint32_t width, std::uint32_t base) const {
    if (width == 0) {
        walk.offset += typeSize(base);
    } else {
        walk.bit += width;
        // With a 2-byte unit, fields of 5, 6 and 7 bits start at bits 0, 5 and 11. The third
        // brings the count to 18, so the offset moves on by 2 and 2 bits are carried over.
        if (walk.unit > 0) {
            if (walk.bit >= 8 * walk.unit) {
                walk.offset += walk.unit;
                walk.bit -= 8 * walk.unit;
            }
        } else {
            // Without a known unit size, whole bytes are moved to the offset as soon as they fill
            // up, and bit stays below 8.
            walk.offset += walk.bit / 8;
            walk.bit %= 8;
        }
    }
}
