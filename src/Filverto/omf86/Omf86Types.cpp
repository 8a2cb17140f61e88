// The Type and Member records of the OMF type descriptions that symbols reach, built after the last
// record, when every description they may name has been read.

#include "Filverto/KivDbMk.h"
#include "Filverto/omf86/Omf86Reader.h"

#include <cstdio>

namespace {

// Values for the TypeKind column. A type whose description none of the builders handles gets none
// of them and keeps the kind its row already had.
enum : std::uint32_t {
    KindPointer = 50,
    KindArray = 53,
    KindStruct = 55,
    KindUnion = 56,
    KindFunction = 57,
    KindBitfield = 59
};
// Column order of a Type row. Some columns change meaning with the kind: TypeCount is the number
// of elements, parameters or fields, but for a bit field it is the bit displacement, and TypeSize
// is then a width in bits instead of bytes.
enum : int { TypeKind = 0, TypeName, TypeSize, TypeCount, TypeType, TypeMembers, TypeAttributes };

} // namespace

// Points out at the start of the description, on its kind byte. On false, out is left as it was,
// so callers must test the result before reading.
bool Omf86Reader::description(std::uint32_t index, Cursor& out) const {
    // Index 0 names no description: there is nothing at its offset to read.
    const std::uint32_t bounded = boundedIndex(index);
    if (bounded == 0)
        return false;
    out = fileCursor(types_[bounded].offset);
    return true;
}

// Skips the leaf that gives the kind and takes the next one as the size. An index without a
// description counts as size 0 and succeeds; only a failed read or a negative size gives false.
bool Omf86Reader::sizeInBits(std::uint32_t index, std::int64_t& bits) const {
    Cursor in{};
    bits = 0;
    if (!description(index, in))
        return true;
    readLeaf(in);
    bits = readLeaf(in).value;
    return in.ok && bits >= 0;
}

// Also the row the next appended member will get, which is how the builders find where a type's
// members start.
std::uint32_t Omf86Reader::memberCount() {
    return database->table(MkMember)->header.nofRecords;
}

// The value column is the byte offset for struct fields; parameters and union members pass 0.
bool Omf86Reader::addMember(std::uint32_t name, std::uint32_t type, std::uint32_t value) {
    const std::uint32_t row[MemberColumns] = {name, type, value, 0};
    return database->table(MkMember)->append(row) >= 0;
}

// Type number n lives in row n - 100. The table is first padded with empty rows up to the numbers
// already given out, so with nextUserType at 103 it has at least rows 0 to 2, and buildType can
// then fetch and overwrite its row by number.
bool Omf86Reader::buildTypes() {
    KivDbTable* table = database->table(MkType);
    const std::uint32_t empty[TypeColumns] = {0, 0, 0, 0, KIVDB_NONE, 0, 0};
    while (std::int64_t(table->header.nofRecords) < std::int64_t(nextUserType) - 100)
        if (table->append(empty) < 0)
            return false;
    // Building one type can bring others into use, also at lower indexes that this pass has
    // already gone by. The passes therefore repeat until one of them finds nothing to build.
    for (bool handled = true; handled;) {
        handled = false;
        for (std::uint32_t i = 1; i < types_.size(); ++i) {
            const TypeInfo& t = types_[i];
            // Numbers below 100 have no row to fill here, since the row would be number - 100.
            if (t.number < 100 || !t.used || t.built)
                continue;
            handled = true;
            if (!buildType(i))
                return false;
        }
    }
    return true;
}

// Fills the row of one type from its description and stores it. A false return ends buildTypes as
// well.
bool Omf86Reader::buildType(std::uint32_t index) {
    // Set before anything is read, so that a skipped kind counts as done too; otherwise buildTypes
    // would find it again on each pass and never finish.
    types_[index].built = true;
    const std::uint32_t number = types_[index].number;
    KivDbTable* table = database->table(MkType);
    std::uint32_t row[TypeColumns] = {};
    // The builders start from the stored row, so a column they leave alone, such as TypeType of a
    // function whose result has no index, keeps what the table held.
    if (table->get(int(number - 100), row) < 0)
        return false;
    Cursor in = fileCursor(types_[index].offset);
    // The first byte selects the builder, and the cursor is left on the leaf after it. Values from
    // 0x80 up are not kinds and fail the build.
    const std::uint8_t first = in.byte();
    if (!in.ok || first >= 0x80)
        return false;
    bool ok = true;
    switch (first) {
    case 0x7B:
        if (testLevel)
            std::printf("[%lx]Scalar Type %d: ", (unsigned long)types_[index].offset, int(number));
        ok = buildPointer(in, row);
        break;
    case 0x77:
        if (testLevel)
            std::printf("[%lx]Array Type %d: ", (unsigned long)types_[index].offset, int(number));
        ok = buildArray(in, row);
        break;
    case 0x74:
        if (testLevel)
            std::printf("[%lx]Proc Type %d: ", (unsigned long)types_[index].offset, int(number));
        ok = buildFunction(in, row);
        break;
    case 0x79:
        if (testLevel)
            std::printf("[%lx]Struct Type %d: ", (unsigned long)types_[index].offset, int(number));
        ok = buildStructure(in, row);
        break;
    // An unhandled kind is not an error: its row goes back unchanged and the other types are still
    // built.
    default:
        if (testLevel)
            std::printf("Type %d: SKIPPED %d\n", int(number), int(first));
        break;
    }
    // The row is written only after its builder succeeded, so a failed build leaves the stored row
    // untouched. Member rows it has already appended do stay.
    return ok && table->put(int(number - 100), row) >= 0;
}

// A 16-bit pointer gets size 2 and attribute 1; any other width gets size 4 and attribute 2. The
// target is reached through one more description, which must open with 0x7A and whose next leaf
// names the type pointed to.
bool Omf86Reader::buildPointer(Cursor& in, std::uint32_t* row) {
    row[TypeKind] = KindPointer;
    const std::int64_t bits = readLeaf(in).value;
    row[TypeSize] = bits == 16 ? 2 : 4;
    row[TypeAttributes] = bits == 16 ? 1 : 2;
    const Leaf target = readLeaf(in);
    if (!in.ok)
        return false;
    // A target that is no index is accepted and leaves TypeType as the row had it.
    if (target.isIndex()) {
        Cursor named{};
        if (!description(target.index, named) || named.byte() != 0x7A)
            return false;
        const Leaf next = readLeaf(named);
        if (!named.ok)
            return false;
        if (next.isIndex()) {
            row[TypeType] = useType(next.index);
        } else {
            // The inner description names no type by index, so the pointer gets the fixed type 2.
            // useType is still called for the target, but its number is not stored.
            row[TypeType] = 2;
            useType(target.index);
        }
    }
    if (testLevel)
        std::printf("%s POINTER to type=%d\n", bits == 16 ? "near" : "far", int(row[TypeType]));
    return true;
}

// The element count is not read but derived from two sizes, both rounded up to bytes. A total of
// 80 bits with 16-bit elements gives size 10, 2 bytes for each element and a count of 5.
bool Omf86Reader::buildArray(Cursor& in, std::uint32_t* row) {
    row[TypeKind] = KindArray;
    const std::int64_t total = readLeaf(in).value;
    const Leaf element = readLeaf(in);
    if (!in.ok || total < 0 || !element.isIndex())
        return false;
    row[TypeSize] = std::uint32_t((total + 7) / 8);
    std::int64_t bits = 0;
    if (!sizeInBits(element.index, bits))
        return false;
    const std::int64_t elementBytes = (bits + 7) / 8;
    // An element without a description has size 0; the test avoids dividing by it and leaves the
    // count alone.
    if (elementBytes != 0)
        row[TypeCount] = std::uint32_t(row[TypeSize] / elementBytes);
    row[TypeType] = useType(element.index);
    if (testLevel)
        std::printf("ARRAY[%lu] of type=%d, total size=%lu\n", (unsigned long)row[TypeCount],
                    int(row[TypeType]), (unsigned long)row[TypeSize]);
    return true;
}

// Items of a type or name list: every ninth position holds a zero leaf-descriptor byte in place of an
// item.
namespace {
// Steps over the descriptor byte when position has reached a multiple of 9 and counts it. The
// caller adds one for each item it reads, so position must follow the list exactly. A byte other
// than zero, or the end of the data, gives false.
bool skipDescriptor(Omf86Reader::Cursor& list, std::uint32_t& position) {
    while (position % 9 == 0) {
        if (list.byte() != 0 || !list.ok)
            return false;
        ++position;
    }
    return true;
}
} // namespace

// Reads, in this order, a 0x80 leaf, the result type, the model leaf, the parameter count and the
// index of the parameter list. Each parameter becomes an unnamed member row.
bool Omf86Reader::buildFunction(Cursor& in, std::uint32_t* row) {
    row[TypeKind] = KindFunction;
    if (readLeaf(in).code != 0x80)
        return false;
    const Leaf result = readLeaf(in);
    if (result.isIndex())
        row[TypeType] = useType(result.index);
    const Leaf model = readLeaf(in);
    // Two codes map to attribute 1 and two to 2, the same values buildPointer writes. Any other
    // code is accepted and leaves the attribute as it was.
    if (model.code == 0x5E || model.code == 0x73)
        row[TypeAttributes] = 1;
    else if (model.code == 0x5F || model.code == 0x72)
        row[TypeAttributes] = 2;
    // Only the low seven bits count: a value of 0x83 means 3 parameters, and 127 is the most
    // possible.
    const std::uint32_t count = std::uint32_t(readLeaf(in).value & 0x7F);
    if (!in.ok)
        return false;
    row[TypeMembers] = memberCount();
    if (count > 0) {
        const Leaf list = readLeaf(in);
        // When the list is no index, the function is still stored, but TypeCount is not set.
        if (in.ok && list.isIndex()) {
            Cursor items{};
            if (!description(list.index, items) || readLeaf(items).code != 0x7F)
                return false;
            row[TypeCount] = count;
            // Numbering starts after the opening 0x7F leaf. Parameters take positions 2 to 8, the
            // zero byte sits at 9, and the eighth parameter is at 10.
            std::uint32_t position = 2;
            for (std::uint32_t made = 0; made < count; ++position) {
                if (!skipDescriptor(items, position))
                    return false;
                const Leaf parameter = readLeaf(items);
                if (!items.ok || !parameter.isIndex())
                    return false;
                if (!addMember(0, useType(parameter.index), 0))
                    return false;
                ++made;
            }
            // The parameters are the last count rows of the member table: with 43 rows after
            // adding 3, they start at row 40.
            row[TypeMembers] = memberCount() - count;
        }
    }
    if (testLevel)
        std::printf("FUNCTION(%lu params), return type=%d\n", (unsigned long)row[TypeCount],
                    int(row[TypeType]));
    return true;
}

// Reads the head shared by structs and unions: size in bits, component count, type list, name list
// and an optional name. It then hands over to buildStruct or, still on the same cursor, to
// buildUnion.
bool Omf86Reader::buildStructure(Cursor& in, std::uint32_t* row) {
    const std::int64_t bits = readLeaf(in).value;
    const std::int64_t count = readLeaf(in).value;
    // Each list is either the byte 0x80, meaning absent, or 0x83 followed by an index. Any other
    // byte fails.
    auto list = [&](bool& present, std::uint32_t& index) {
        const std::uint8_t code = in.byte();
        present = code == 0x83;
        if (present)
            index = in.index();
        return in.ok && (code == 0x80 || code == 0x83);
    };
    bool hasTypes = false, hasNames = false;
    std::uint32_t typeList = 0, nameList = 0;
    // The order of the tests matters: each call of list moves the cursor, and the type list comes
    // before the name list.
    if (!in.ok || count < 0 || !list(hasTypes, typeList) || !list(hasNames, nameList))
        return false;
    // The name is optional, so the byte is only peeked at. Without a name the cursor stays put,
    // and a union goes on reading from there.
    if (in.peek() == 0x82) {
        const int name = database->addName(readLeaf(in).text);
        if (name < 0)
            return false;
        row[TypeName] = std::uint32_t(name);
    }
    row[TypeSize] = std::uint32_t(bits / 8);
    // A union shows itself by zero components with both lists absent; its members follow in the
    // same description.
    const bool isUnion = count == 0 && !hasTypes && !hasNames;
    if (testLevel)
        std::printf("%s '%s', size=%d, ", isUnion ? "UNION" : "STRUCT",
                    database->getName(std::int32_t(row[TypeName])).c_str(), int(row[TypeSize]));
    if (isUnion)
        return buildUnion(in, row);
    // A component takes at least two bytes of its list: a count beyond what the file holds is damage.
    if (std::uint64_t(count) > length() / 2)
        return false;
    return buildStruct(row, std::uint32_t(count), hasTypes, typeList, hasNames, nameList);
}

// Walks the type list and the name list side by side, one component at a time. With components
// present the type list is required, while the name list may be absent and the fields then get
// name 0.
bool Omf86Reader::buildStruct(std::uint32_t* row, std::uint32_t count, bool hasTypes, std::uint32_t typeList,
                              bool hasNames, std::uint32_t nameList) {
    row[TypeKind] = KindStruct;
    row[TypeCount] = count;
    row[TypeMembers] = memberCount();
    if (testLevel)
        std::printf("%d fields\n", int(count));
    if (count == 0)
        return true;
    StructBuild s;
    s.hasNames = hasNames;
    if (!hasTypes || !description(typeList, s.types) || readLeaf(s.types).code != 0x7F)
        return false;
    if (hasNames && (!description(nameList, s.names) || readLeaf(s.names).code != 0x7F))
        return false;
    // The scan works on a copy of the cursor, so s.types still stands on the first component for
    // the loop below. The answer is needed beforehand because it changes how the very first
    // component is stored.
    if (!findBitfields(s.types, count, s.bitfields))
        return false;
    s.table = database->table(MkType);
    for (std::uint32_t i = 0; i < count; ++i, ++s.position)
        if (!buildComponent(s, i))
            return false;
    row[TypeMembers] = memberCount() - count;
    return true;
}

// Looks for a component whose size is not a whole number of bytes: 3 bits sets bitfields, 16 bits
// does not. A component without a description, or of a kind other than the three tested, ends the
// scan without an error.
bool Omf86Reader::findBitfields(Cursor scan, std::uint32_t count, bool& bitfields) {
    // Bit fields anywhere make every component a bit field in storage units.
    std::uint32_t position = 2;
    for (std::uint32_t i = 0; i < count; ++i, ++position) {
        if (!skipDescriptor(scan, position))
            return false;
        const Leaf component = readLeaf(scan);
        if (!scan.ok || !component.isIndex())
            return false;
        Cursor target{};
        if (!description(component.index, target))
            break;
        const std::uint8_t kind = target.byte();
        if (kind != 0x7B && kind != 0x77 && kind != 0x79)
            break;
        const std::int64_t bits = readLeaf(target).value;
        if (!target.ok || bits < 0)
            return false;
        if (bits % 8 != 0) {
            bitfields = true;
            break;
        }
    }
    return true;
}

// Adds one component as a member row. The member takes the current byteOffset, and only afterwards
// is the offset moved on for the next one.
bool Omf86Reader::buildComponent(StructBuild& s, std::uint32_t i) {
    if (!skipListDescriptors(s))
        return false;
    const Leaf component = readLeaf(s.types);
    if (!s.types.ok || !component.isIndex())
        return false;
    std::int64_t bits = 0;
    if (!sizeInBits(component.index, bits))
        return false;
    std::uint32_t name = 0;
    if (s.hasNames && !componentName(s, i, name))
        return false;
    std::uint32_t type = 0;
    if (!s.bitfields)
        type = useType(component.index);
    else if (!addBitfield(s, bits, type))
        return false;
    if (!addMember(name, type, s.byteOffset))
        return false;
    if (!s.bitfields) {
        s.byteOffset += std::uint32_t(bits / 8);
    } else if (s.bitPosition == s.unitBits) {
        s.byteOffset += s.unitBits / 8;
        s.unitBits = 8;
        s.unitBase = 2;
        s.bitPosition = 0;
        // The rows of the finished unit must be forgotten, or a later widening would change their
        // base type too.
        s.unit.clear();
    }
    return true;
}

bool Omf86Reader::skipListDescriptors(StructBuild& s) {
    // Both lists carry their descriptor bytes at the same positions.
    while (s.position % 9 == 0) {
        if (s.types.byte() != 0 || !s.types.ok || (s.hasNames && (s.names.byte() != 0 || !s.names.ok)))
            return false;
        ++s.position;
    }
    return true;
}

bool Omf86Reader::componentName(StructBuild& s, std::uint32_t i, std::uint32_t& name) {
    const Leaf text = readLeaf(s.names);
    if (!s.names.ok || !text.isString())
        return false;
    const int added = database->addName(text.text);
    if (added < 0)
        return false;
    name = std::uint32_t(added);
    if (testLevel)
        std::printf("\tfield %d: '%s', ", int(i), text.text.c_str());
    return true;
}

// Gives the field a Type row of its own, holding its width, its displacement in the unit and the
// unit's base type. The row records bitPosition before the field's own width is added.
bool Omf86Reader::addBitfield(StructBuild& s, std::int64_t bits, std::uint32_t& type) {
    const std::uint32_t field[TypeColumns] = {
        KindBitfield, 0, std::uint32_t(bits), s.bitPosition, s.unitBase, 0, 0};
    const int added = s.table->append(field);
    if (added < 0)
        return false;
    type = std::uint32_t(added) + 100;
    // Appending used up a row, so the next number must move past it to keep number and row 100
    // apart: row 12 is type 112 and the next is 113.
    nextUserType = std::int32_t(type) + 1;
    s.unit.push_back(added);
    if (testLevel)
        std::printf("Type %d: BITFIELD, bits=%d, displacement=%d, base type=%d\n", int(type), int(bits),
                    int(s.bitPosition), int(s.unitBase));
    s.bitPosition += std::uint32_t(bits);
    // The new row is already in s.unit, so widening corrects its base type together with the
    // earlier ones.
    if (s.bitPosition > s.unitBits)
        return widenUnit(s);
    return true;
}

// Grows the storage unit to 16 or 32 bits once its fields no longer fit, and rewrites the base
// type of the rows already made for it. Fields of 3 and 6 bits reach 9, so the unit becomes 16
// bits with base type 4 for both.
bool Omf86Reader::widenUnit(StructBuild& s) {
    if (s.bitPosition <= 16) {
        s.unitBits = 16;
        s.unitBase = 4;
    } else {
        s.unitBits = 32;
        s.unitBase = 6;
        // buildComponent closes a unit only when bitPosition equals unitBits. Without this cap, a
        // position of 40 would never match 32 and the unit would stay open.
        if (s.bitPosition > 32)
            s.bitPosition = 32;
    }
    for (int r : s.unit) {
        std::uint32_t widened[TypeColumns] = {};
        if (s.table->get(r, widened) < 0)
            return false;
        widened[TypeType] = s.unitBase;
        if (s.table->put(r, widened) < 0)
            return false;
    }
    return true;
}

// After a 0x66 leaf, the count and three leaves that are read and dropped, each member is a group
// of three: the value 1, the index of a type list and the index of a name list. Only the first
// entry after the 0x7F leaf of each list is used.
bool Omf86Reader::buildUnion(Cursor& in, std::uint32_t* row) {
    row[TypeKind] = KindUnion;
    if (readLeaf(in).code != 0x66)
        return false;
    const std::int64_t count = readLeaf(in).value;
    if (!in.ok || count < 0 || std::uint64_t(count) > length() / 2)
        return false;
    row[TypeCount] = std::uint32_t(count);
    row[TypeMembers] = memberCount();
    if (testLevel)
        std::printf("%d fields\n", int(count));
    if (count == 0)
        return true;
    for (int i = 0; i < 3; ++i)
        readLeaf(in);
    // The first member takes positions 3 to 5 and the second 6 to 8; the zero byte at 9 is then
    // skipped and the third takes 10 to 12. The skip can also fall inside a group, so it is tested
    // before each part.
    std::uint32_t position = 3;
    for (std::int64_t i = 0; i < count; ++i) {
        Leaf parts[3];
        for (Leaf& part : parts) {
            if (!skipDescriptor(in, position))
                return false;
            part = readLeaf(in);
            ++position;
        }
        if (!in.ok || parts[0].value != 1 || !parts[1].isIndex() || !parts[2].isIndex())
            return false;
        Cursor names{}, types{};
        if (!description(parts[2].index, names) || readLeaf(names).code != 0x7F)
            return false;
        const Leaf text = readLeaf(names);
        if (!names.ok || !text.isString())
            return false;
        if (!description(parts[1].index, types) || readLeaf(types).code != 0x7F)
            return false;
        const Leaf type = readLeaf(types);
        if (!types.ok || !type.isIndex())
            return false;
        const int name = database->addName(text.text);
        if (name < 0)
            return false;
        const std::uint32_t memberType = useType(type.index);
        if (testLevel)
            std::printf("\tfield %d: '%s', type=%d\n", int(i), text.text.c_str(), int(memberType));
        // Union members all start at offset 0.
        if (!addMember(std::uint32_t(name), memberType, 0))
            return false;
    }
    row[TypeMembers] = memberCount() - std::uint32_t(count);
    return true;
}
