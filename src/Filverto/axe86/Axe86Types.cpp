#include "Filverto/KivDbMk.h"
#include "Filverto/axe86/Axe86Reader.h"

#include <algorithm>
#include <cstdio>

using namespace axe86;

namespace {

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
enum : int { Kind = 0, Name = 1, Size = 2, Count = 3, Referenced = 4, Info = 5, Attributes = 6 };

// Chains of pointers, members and bases deeper than these come only from a damaged file; they are
// stopped before they exhaust the stack.
constexpr int MaxTypeDepth = 2000;
constexpr int MaxClassDepth = 200;

// The database kind of the basic type ids, 0 when the id is not basic.
std::uint32_t basicKind(std::uint32_t id) {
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

std::uint32_t functionAttributes(std::uint32_t language) {
    if (language <= 1)
        return Near;
    if (language == 4 || language == 5 || language == 7)
        return Far;
    return 0;
}

} // namespace

std::uint32_t Axe86Reader::typeSize(std::uint32_t databaseType) const {
    return databaseType < typeSizes_.size() ? typeSizes_[databaseType] : 0;
}

void Axe86Reader::setTypeSize(std::uint32_t databaseType, std::uint32_t size) {
    if (databaseType >= typeSizes_.size())
        typeSizes_.resize(std::size_t(databaseType) + 1, 0);
    typeSizes_[databaseType] = size;
}

bool Axe86Reader::convertType(std::uint32_t t) {
    if (t > layout_.count[Types])
        return damaged("type index out of range");
    if (converted_[t])
        return true;
    converted_[t] = 1;
    if (typeDepth_ >= MaxTypeDepth)
        return damaged("types nest too deeply");
    ++typeDepth_;
    const TypeRecord r = typeAt(bytes(), layout_, t);
    bool ok = true;
    if (const std::uint32_t basic = basicKind(r.id); basic != 0) {
        typeMap_[t] = std::int32_t(basic);
        if (r.id != 36)
            setTypeSize(basic, r.size);
    } else {
        TypeRow row;
        auto& c = row.column;
        std::uint32_t size = r.size;
        std::uint32_t referenced = r.referenced;
        switch (r.id) {
        case 21:
            c[Kind] = PointerKind;
            if (r.extra >= 1 && r.extra <= 6) {
                c[Info] = 0x0F + r.extra;
                c[Attributes] = NearBased;
            } else {
                c[Attributes] = Near;
            }
            break;
        case 22:
            c[Kind] = PointerKind;
            c[Attributes] = Far;
            break;
        case 26:
            c[Kind] = ArrayKind;
            break;
        case 30:
        case 31:
            c[Kind] = r.id == 30 ? StructKind : UnionKind;
            break;
        case 27:
        case 32:
        case 33:
            c[Kind] = r.id == 27 ? ArrayKind : r.id == 32 ? StructKind : UnionKind;
            referenced = r.vlReferenced;
            size = r.size + (r.upperSize << 16);
            break;
        case 34:
            c[Kind] = EnumKind;
            referenced = r.enumFirstMember;
            break;
        case 35:
        case 44:
        case 45:
            c[Kind] = FunctionKind;
            c[Attributes] = functionAttributes(r.id == 45 ? r.extra : r.extra & 0x7F);
            if (r.id == 35 && referenced == t) {
                referenced = 0;
                if (testLevel >= 2)
                    std::printf("Function, own type=%ld, ret_type the same, cvt to VOID\n", long(t));
            }
            break;
        case 46:
            c[Kind] = ClassKind;
            break;
        case 51:
            c[Kind] = MemberPointerKind;
            c[Info] = r.memberPointerClass;
            break;
        case 52:
        case 53:
            c[Kind] = ReferenceKind;
            c[Attributes] = r.id == 52 ? Near : Far;
            break;
        default:
            c[Kind] = 0; // not a kind this reader knows: void
            break;
        }
        if (c[Kind] == 0) {
            typeMap_[t] = 0;
        } else {
            KivDbTable* types = database->table(MkType);
            const int rowIndex = int(types->header.nofRecords);
            typeMap_[t] = rowIndex + 100;
            setTypeSize(std::uint32_t(rowIndex + 100), size);
            c[Name] = nameIndex(r.name);
            c[Size] = size;
            c[Referenced] = KIVDB_NONE;
            ok = types->append(c) >= 0 && completeType(t, r, referenced, row) && types->put(rowIndex, c) >= 0;
        }
    }
    --typeDepth_;
    return ok;
}

bool Axe86Reader::completeType(std::uint32_t t, const TypeRecord& r, std::uint32_t referenced, TypeRow& row) {
    auto& c = row.column;
    switch (c[Kind]) {
    case ArrayKind: {
        if (!convertType(referenced))
            return false;
        c[Referenced] = mapped(referenced);
        const std::uint32_t element = typeSize(c[Referenced]);
        c[Count] = element != 0 ? c[Size] / element : 0;
        return true;
    }
    case ClassKind: {
        const std::uint32_t classIndex = r.referenced & 0x7FFF;
        if (!layout_.valid(Classes, classIndex))
            return damaged("class index out of range");
        const ClassRecord record = classAt(bytes(), layout_, classIndex);
        if ((r.referenced & 0x8000) || (record.info & 1))
            c[Attributes] = Virtual;
        classMap_[classIndex] = typeMap_[t];
        c[Referenced] = record.virtualPointer;
        return addMembers(row, record.firstMember, &record, classIndex);
    }
    case StructKind:
    case UnionKind:
        return addMembers(row, referenced, nullptr, 0);
    case EnumKind:
        return addEnumMembers(referenced, row);
    default:
        if (!convertType(referenced))
            return false;
        c[Referenced] = mapped(referenced);
        return true;
    }
}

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

bool Axe86Reader::addEnumMembers(std::uint32_t firstMember, TypeRow& row) {
    const Bytes file = bytes();
    KivDbTable* members = database->table(MkMember);
    std::uint32_t count = 0;
    for (std::uint64_t i = firstMember; firstMember != 0; ++i) {
        if (!layout_.valid(Members, i)) {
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

bool Axe86Reader::collectMembers(std::uint32_t kind, std::vector<MemberRow>& list, std::uint32_t firstMember,
                                 const ClassRecord* classRecord, std::uint32_t classIndex,
                                 std::int64_t& size) {
    const Bytes file = bytes();
    std::int64_t offset = 0, bit = 0, unit = 0;
    const bool inClass = classRecord != nullptr;
    const std::string className = inClass ? unmangled(poolName(classRecord->name)) : std::string();
    if (inClass) {
        if (testLevel > 0) {
            std::printf("%*s", 2 * classDepth_, "");
            if (classRecord->parentCount > 0)
                std::printf("class %s { // %d parent[s]\n", className.c_str(), int(classRecord->parentCount));
            else
                std::printf("class %s { // NO parents\n", className.c_str());
        }
        ++classDepth_;
        classChain_.push_back(classIndex);
        for (std::uint32_t p = 0; p < classRecord->parentCount; ++p) {
            const std::uint64_t parent = std::uint64_t(classRecord->firstParent) + p;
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
                continue;
            }
            const ClassRecord baseRecord = classAt(file, layout_, base);
            std::int64_t baseSize = 0;
            if (!collectMembers(ClassKind, list, baseRecord.firstMember, &baseRecord, base, baseSize))
                return false;
            offset += baseSize;
        }
    }
    for (std::uint64_t i = firstMember; firstMember != 0; ++i) {
        if (!layout_.valid(Members, i)) {
            if (i == firstMember)
                return damaged("member index out of range");
            warnPastTable(inClass ? "class" : "structure");
            break;
        }
        const MemberRecord m = memberAt(file, layout_, std::uint32_t(i));
        const std::uint32_t f = m.flags;
        std::uint32_t width = f & 0x3F;
        bool plain = true, isStatic = false;
        if (f & 0x40) {
            if (kind == ClassKind && width != 0) {
                if ((f & 0x1B) == 0) {
                    isStatic = (f & 0x20) != 0;
                    if (f & 0x80)
                        break;
                    width = 0;
                } else {
                    plain = false;
                }
            } else {
                offset = m.value & 0xFFFF;
                bit = unit = 0;
                plain = false;
            }
        }
        if (plain) {
            const std::uint32_t v = m.value;
            if (v != 0 && !isStatic && !convertType(v))
                return false;
            if (v > layout_.count[Types])
                return damaged("type index out of range");
            const std::uint32_t base = mapped(v);
            std::uint32_t type = base;
            if (width != 0) {
                KivDbTable* types = database->table(MkType);
                const std::uint32_t bitfield[TypeColumns] = {BitfieldKind, 0, width, std::uint32_t(bit),
                                                             base,         0, 0};
                const int added = types->append(bitfield);
                if (added < 0)
                    return false;
                type = std::uint32_t(added) + 100;
                unit = typeSize(base);
            }
            list.push_back({nameIndex(m.name), type, std::uint32_t(offset), 0});
            if (inClass && testLevel > 0)
                std::printf("%*sMember: %s offset=%ld\n", 2 * classDepth_, "", poolName(m.name).c_str(),
                            long(offset));
            if (kind != UnionKind && !isStatic) {
                if (width == 0) {
                    offset += typeSize(base);
                } else {
                    bit += width;
                    if (unit > 0) {
                        if (bit >= 8 * unit) {
                            offset += unit;
                            bit -= 8 * unit;
                        }
                    } else {
                        offset += bit / 8;
                        bit %= 8;
                    }
                }
            }
        }
        if (f & 0x80)
            break;
    }
    if (inClass) {
        classChain_.pop_back();
        --classDepth_;
        if (testLevel > 0)
            std::printf("%*s} // end of class %s\n", 2 * classDepth_, "", className.c_str());
    }
    size = offset;
    return true;
}
