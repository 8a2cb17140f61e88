/*
 * Runs the OXF parser over a whole text and stores each record as a database row. The scan loop
 * asks the parser for one record at a time, and the parser calls back into the sink: beginRecord
 * loads a row buffer, the setters fill its 32-bit words by byte offset, and endRecord writes it
 * out. Strings and binary blocks enter the database at once, leaving only a row number or handle
 * in the buffer. The first non-empty message ends the scan; rows written before it stay.
 */
#include "Filverto/OxfReader.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "Filverto/KivDbMk.h"

#include <cstdio>
#include <cstring>

namespace {

// Clears 16 words, so row must be a full record buffer. Words a record leaves out keep these
// values, and endRecord also uses them for the rows that fill a gap.
void setDefaults(int table, std::uint32_t* row) {
    std::memset(row, 0, 16 * sizeof(std::uint32_t));
    switch (table) {
    case MkSymbol:
        row[5] = row[6] = row[7] = KIVDB_NONE;
        break;
    case MkModule:
        row[2] = KIVDB_NONE;
        break;
    case MkSource:
        row[1] = KIVDB_NONE;
        break;
    case MkLine:
        row[2] = row[3] = KIVDB_NONE;
        break;
    case MkBlock:
        row[2] = row[3] = row[4] = KIVDB_NONE;
        break;
    case MkAttrib:
        row[0] = row[1] = KIVDB_NONE;
        break;
    default:
        break;
    }
}

} // namespace

const char* OxfDatabaseSink::beginRecord(const char* table, std::int64_t index) {
    // The parser hands the schema's own names, which never change: the same pointer is the same table,
    // found among the schema's few tables without a look-up by name as the writers move from one table
    // to the next.
    if (table != lastTable_) {
        const OxfTableDesc* desc = oxfTables;
        while (desc->name && desc->name != table)
            ++desc;
        // A name that is not the schema's own pointer is still accepted when its spelling is
        // found.
        if (!desc->name && !(desc = oxfFindTable(table)))
            return "INTERNAL ERROR: unknown name of table";
        if (desc->databaseTable != tableNumber_) {
            tableNumber_ = desc->databaseTable;
            table_ = database_.table(KivDbMkTable(tableNumber_));
            setDefaults(tableNumber_, defaults_);
        }
        // Only a schema pointer is remembered. Any other buffer could hold a different name at the
        // same address next time.
        lastTable_ = desc->name == table ? table : nullptr;
    }
    index_ = index;
    // Refused before the rows up to it are made: a table beyond what a database holds is never built.
    if (index >= 0 && !table_->holds(std::uint64_t(index) + 1))
        return database_.fullMessage();
    // A row that already exists is loaded first, so a second record for the same index changes
    // only the fields it names.
    if (index >= 0 && std::uint64_t(index) < table_->header.nofRecords) {
        if (table_->get(int(index), record_) < 0)
            return "Cannot get old data";
    } else {
        std::memcpy(record_, defaults_, sizeof record_);
    }
    return nullptr;
}

const char* OxfDatabaseSink::setString(const char* field, int offset, const char* text) {
    const int row = database_.addName(text, std::strlen(text));
    if (row < 0)
        return refusal("Cannot set string");
    return setValue(field, offset, std::uint32_t(row));
}

const char* OxfDatabaseSink::setAddress(const char*, int offset, int space, int form, std::uint32_t value) {
    const std::uint32_t spaceCode = space < 0 ? 0 : std::uint32_t(space);
    std::uint32_t type = 0;
    std::uint32_t linear = value;
    if (form == 1 || form == 2) {
        if (spaceCode != 0 && spaceCode != 5 && spaceCode != 6)
            return "Wrong address format for this memory space";
        if (form == 1) {
            type = 1;
            // Real-mode arithmetic, segment times 16 plus offset: 0xB8001234 shifts to 0xB8001,
            // the mask drops the offset's digit to give 0xB8000, and adding 0x1234 gives 0xB9234.
            linear = ((value >> 12) & 0xFFFF0) + (value & 0xFFFF);
        } else {
            type = 6;
        }
    } else {
        switch (spaceCode) {
        case 1:
            type = 3;
            break;
        case 2:
            type = 4;
            break;
        case 3:
            type = 5;
            break;
        case 7:
            type = 2;
            break;
        default:
            type = 0;
        }
    }
    record_[offset / 4] = value;
    // Space in the upper half, type in the lower: plain space 2 gives 0x20004. endRecord relies on
    // this split when it shifts a symbol's word 10.
    record_[offset / 4 + 1] = (spaceCode << 16) | type;
    // Word 0 takes the linear address whatever the field's offset, so the last address of a record
    // decides it.
    record_[0] = linear;
    return nullptr;
}

const char* OxfDatabaseSink::setBinary(const char*, int offset, int lengthOffset, const std::uint8_t* bytes,
                                       std::uint32_t length) {
    record_[lengthOffset / 4] = length;
    // An empty body has no bytes to keep and no handle.
    std::uint32_t handle = KIVDB_NONE;
    if (length > 0) {
        const int stored = database_.addData(bytes, length, 1);
        if (stored < 0)
            return refusal("Cannot append data");
        handle = std::uint32_t(stored);
    }
    record_[offset / 4] = handle;
    return nullptr;
}

const char* OxfDatabaseSink::endRecord() {
    if (tableNumber_ == MkSymbol) {
        const std::uint32_t space = record_[10] >> 16;
        const std::uint32_t storageClass = record_[3];
        // Decided here because the storage class may be set after the address. Space 5 keeps word
        // 0 for every class; otherwise it survives only in space 0 or 4 with a class other than
        // 0x60, 1 and 2.
        if (space != 5 &&
            (storageClass == 0x60 || storageClass == 1 || storageClass == 2 || (space != 0 && space != 4)))
            record_[0] = 0;
    }
    const std::uint64_t index = std::uint64_t(index_);
    // Rows are appended in sequence, so a gap is filled with defaults: index 5 in a table of 3
    // rows adds rows 3 and 4, then the record becomes row 5.
    while (index > table_->header.nofRecords)
        if (table_->append(defaults_) < 0)
            return refusal("Cannot append clear data");
    if (index == table_->header.nofRecords) {
        if (table_->append(record_) < 0)
            return refusal("Cannot append data");
    } else if (table_->put(int(index), record_) < 0) {
        return refusal("Cannot insert data");
    }
    return nullptr;
}

// A full table is the more telling cause, so its message wins over the caller's words.
const char* OxfDatabaseSink::refusal(const char* otherwise) {
    const char* full = database_.fullMessage();
    return full ? full : otherwise;
}

void MappedTextRelease::behind(const char* text, std::size_t reached) {
    constexpr std::size_t step = std::size_t(256) << 10;
    if (reached <= released_ + 2 * step)
        return;
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounded down to a page because madvise needs an aligned start, and released_ is the next
    // start. With 4 KiB pages, reaching 600 KiB releases the first 344 KiB; the next release waits
    // until 856 KiB is passed.
    const std::size_t upTo = (reached - step) / page * page;
    ::madvise(const_cast<char*>(text) + released_, upTo - released_, MADV_DONTNEED);
    released_ = upTo;
}

OxfReader::~OxfReader() {
    if (mapped_)
        ::munmap(const_cast<char*>(mapped_), mappedLength_);
}

bool OxfReader::map(int descriptor, std::uint64_t length) {
    if (descriptor < 0 || length == 0 || length > std::uint64_t(SIZE_MAX))
        return false;
    void* at = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (at == MAP_FAILED)
        return false;
    ::madvise(at, std::size_t(length), MADV_SEQUENTIAL);
    // The old mapping goes only once the new one stands, so a failed call leaves the reader as it
    // was.
    if (mapped_)
        ::munmap(const_cast<char*>(mapped_), mappedLength_);
    mapped_ = static_cast<const char*>(at);
    mappedLength_ = std::size_t(length);
    return true;
}

bool OxfReader::scan(KivDbMk& target, int test, int quietLevel) {
    database = &target;
    testLevel = test;
    quiet = quietLevel;
    OxfDatabaseSink sink(target);
    const char* text = mapped_ ? mapped_ : reinterpret_cast<const char*>(data());
    const std::size_t size = mapped_ ? mappedLength_ : std::size_t(length());
    OxfParser parser(text, size, &sink);
    MappedTextRelease release;
    for (;;) {
        // Only for a mapping: its pages can be read from the file again, while a loaded block's
        // contents would be lost.
        if (mapped_)
            release.behind(text, std::size_t(parser.position() - text));
        const char* message = parser.parseRecord();
        if (!message)
            return true;
        // An empty message means one record is complete, and the loop goes on.
        if (*message) {
            std::fprintf(stderr, "ERROR in line %lld: %s\n", static_cast<long long>(parser.currentLine()),
                         parser.formatMessage(message).c_str());
            return false;
        }
    }
}
