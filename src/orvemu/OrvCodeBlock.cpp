#include "orvemu/OrvCodeBlock.h"

#include "KivDb/KivDbContent.h"
#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbTable.h"
#include "KivSym/KivSymBase.h"

using namespace kivdb;

int orvCodeBlock(KivSymBase& sym, std::uint32_t index, const std::uint8_t*& bytes, std::uint32_t& start,
                 std::uint32_t& length) {
    KivDbTable* blocks = sym.getTable(CODE);
    if (index >= blocks->header.nofRecords)
        return 2;
    std::uint32_t record[code::COLUMNS];
    if (blocks->get(static_cast<int>(index), record) < 0)
        return 4;
    KivDbTable* bodies = sym.getTable(CODB);
    // A table of bytes counts its size in bytes. The body is a length word and the bytes; a damaged
    // offset or length must not reach past the table.
    const std::uint64_t tableSize = bodies->header.nofRecords;
    const std::uint64_t at = record[code::body];
    const std::uint8_t* body = at + 4 <= tableSize ? bodies->getPtr(static_cast<int>(at)) : nullptr;
    if (body == nullptr)
        return 4;
    const std::uint32_t stored = kivDbLoad32(body);
    if (stored > tableSize - at - 4)
        return 4;
    bytes = body + 4;
    start = record[code::address];
    length = stored;
    return 0;
}
