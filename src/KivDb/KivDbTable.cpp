/*
 * Holds one table of a database, either fixed records of 32-bit columns or variable records with a
 * length word before each. A table being built lives in ownedData_ and grows as put and appendVar
 * write to it; one opened from a database image is read in place through data_; otherwise reads go
 * to file_ at dataStart_, unless mapToMemory has loaded a copy. Thus data_ is tried first and the
 * file second. While a large table grows, pages ahead of its rows are requested, and these
 * requests must be withdrawn before the memory moves or goes. Saving puts the header first and the
 * data directly after it.
 */
#include "KivDb/KivDbTable.h"

#include "KivDb/KivDb.h"
#include "KivDb/KivDbLog.h"
#include "KivDb/KivDbPagesAhead.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Bounds the memory save needs to copy a table from its file, whatever the table's size.
constexpr std::size_t COPY_PIECE = 1048576;

// The whole header is zeroed first, so descriptors past the column count and slots not stored here
// come out as 0 rather than as leftover stack bytes.
void encodeHeader(const KivDbTableHeader& header, std::uint8_t* raw) {
    std::memset(raw, 0, KIVDB_TABLE_HEADER_SIZE);
    kivDbStore32(raw + 0, header.magic);
    kivDbStore32(raw + 4, header.nofRecords);
    kivDbStore32(raw + 8, header.isVar ? KIVDB_TABLE_IS_VAR : 0);
    kivDbStore32(raw + 12, header.nofColumns);
    // The second bound keeps the writes inside the raw header even if the column count is too
    // large.
    for (std::uint32_t c = 0; c < header.nofColumns && c < std::uint32_t(KIVDB_MAX_COLUMNS); ++c) {
        const KivDbColumnDesc& desc = header.columns[c];
        std::uint8_t* p = raw + 16 + KIVDB_COLUMN_DESC_SIZE * c;
        kivDbStore32(p + 0,
                     (desc.hasIndex ? KIVDB_COL_HAS_INDEX : 0) | (desc.hasMap ? KIVDB_COL_HAS_MAP : 0));
        kivDbStore32(p + 4, desc.secondColumn);
        kivDbStore32(p + 8, desc.indexTable);
        kivDbStore32(p + 12, desc.mapTable);
        // The run-time map slot is written as 0.
    }
}

// Fills the header from its 336 bytes. Descriptors past the column count carry nothing a reader uses.
void decodeHeader(const std::uint8_t* raw, KivDbTableHeader& header) {
    header.magic = kivDbLoad32(raw + 0);
    header.nofRecords = kivDbLoad32(raw + 4);
    header.isVar = (kivDbLoad32(raw + 8) & KIVDB_TABLE_IS_VAR) != 0;
    header.nofColumns = kivDbLoad32(raw + 12);
    for (int c = 0; c < KIVDB_MAX_COLUMNS; ++c) {
        KivDbColumnDesc& desc = header.columns[c];
        // Reset before the test below, so a column not in use keeps no flags or table numbers from
        // an earlier header.
        desc = KivDbColumnDesc{};
        if (header.isVar || std::uint32_t(c) >= header.nofColumns)
            continue;
        const std::uint8_t* p = raw + 16 + KIVDB_COLUMN_DESC_SIZE * c;
        std::uint32_t flags = kivDbLoad32(p);
        desc.hasIndex = (flags & KIVDB_COL_HAS_INDEX) != 0;
        desc.hasMap = (flags & KIVDB_COL_HAS_MAP) != 0;
        desc.secondColumn = kivDbLoad32(p + 4);
        desc.indexTable = kivDbLoad32(p + 8);
        desc.mapTable = kivDbLoad32(p + 12);
    }
}

} // namespace

KivDbTable::KivDbTable(KivDb* owner, int number) : owner_(owner), number_(number) {
    header.magic = 0;
}

KivDbTable::~KivDbTable() {
    destroy();
}

// Both forms of open start here as well as the destructor, so it must leave the object ready for
// use again and not merely free what it holds.
void KivDbTable::destroy() {
    file_.close();
    if (!tempName_.empty()) {
        ::unlink(tempName_.c_str());
        tempName_.clear();
    }
    // Must come before the buffer is swapped away, because the requests are withdrawn by its
    // address and capacity.
    dropAhead();
    ByteBuffer().swap(ownedData_);
    data_ = nullptr;
    ownsData_ = false;
    building_ = false;
    mapped_ = false;
    open_ = false;
    dataStart_ = 0;
    header = KivDbTableHeader{};
    header.magic = 0;
}

// For a variable table nofRecords counts bytes, length words included. Ten fixed records of three
// columns take 4 * 10 * 3 = 120 bytes; the 64-bit factor keeps large products from wrapping.
std::uint64_t KivDbTable::dataSize() const {
    if (header.isVar)
        return header.nofRecords;
    return 4ull * header.nofRecords * header.nofColumns;
}

// Starts an empty table in memory. A column count below 1 makes it a table of variable records.
int KivDbTable::open(int nofColumns) {
    if (!KIVDB_CHECK(nofColumns <= KIVDB_MAX_COLUMNS))
        return -1;
    destroy();
    // A record at a time into a file made a system call per record; the whole table is written once
    // when the database is saved.
    try {
        // Reserved before the state is set, so a failure leaves the table closed, as destroy left
        // it.
        ownedData_.reserve(4096);
    } catch (const std::bad_alloc&) {
        KIVDB_LOG(2, "Cannot allocate memory in KivDbTable:open");
        return -1;
    }
    building_ = true;
    ownsData_ = true;
    data_ = ownedData_.data();
    header.magic = KIVDB_TABLE_MAGIC;
    header.isVar = nofColumns < 1;
    header.nofColumns = header.isVar ? 0 : std::uint32_t(nofColumns);
    header.nofRecords = 0;
    open_ = true;
    return 0;
}

// Reads a table's header at the file's current position and leaves the position just past its
// data, where a following table can be opened in turn. Returns -2 where the bytes do not reach and
// -3 where the header's content is wrong.
int KivDbTable::open(KivDbFile& file) {
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    destroy();
    std::uint8_t raw[KIVDB_TABLE_HEADER_SIZE];
    const std::uint8_t* image = owner_ ? owner_->image() : nullptr;
    std::uint64_t position = file.tell();
    std::uint64_t end = 0;
    if (image) {
        end = owner_->imageSize();
        // The position is compared first, since the unsigned difference would wrap if it lay past
        // the end.
        if (position > end || end - position < KIVDB_TABLE_HEADER_SIZE) {
            KIVDB_LOG(2, "Cannot read header in KivDbTable:open");
            return -2;
        }
        // Read from the file while it is open: a first touch of each table's page of the mapped image
        // costs a fault, several times the read, and the open would pay it for every table.
        if (!file.isOpen() || !file.readAt(position, raw, KIVDB_TABLE_HEADER_SIZE))
            std::memcpy(raw, image + position, KIVDB_TABLE_HEADER_SIZE);
    } else if (!file.read(raw, KIVDB_TABLE_HEADER_SIZE) || !file.size(end)) {
        KIVDB_LOG(2, "Cannot read header in KivDbTable:open");
        return -2;
    }
    decodeHeader(raw, header);
    if (header.magic != KIVDB_TABLE_MAGIC) {
        KIVDB_LOG(2, "Format version is not correct in KivDbTable:open");
        return -3;
    }
    // The file is outside input: a header that no writer makes is refused before anything trusts it.
    bool shapeOk = header.isVar ? header.nofColumns == 0 && header.nofRecords <= KIVDB_TABLE_LIMIT
                                : header.nofColumns <= std::uint32_t(KIVDB_MAX_COLUMNS) &&
                                      header.nofRecords <= KIVDB_TABLE_LIMIT &&
                                      (header.nofColumns > 0 || header.nofRecords == 0);
    // Records without columns are refused as well: dataSize would be 0 for them whatever their
    // count, so the size check below could not catch it.
    if (!shapeOk) {
        KIVDB_LOG(2, "Wrong table header in KivDbTable:open");
        return -3;
    }
    std::uint64_t start = position + KIVDB_TABLE_HEADER_SIZE;
    std::uint64_t size = dataSize();
    // With the header at 1000, data starts at 1336; ten records of three columns need 120 bytes,
    // so the end must be 1456 or later.
    if (start > end || end - start < size) {
        KIVDB_LOG(2, "Cannot set position past data in KivDbTable:open");
        return -2;
    }
    dataStart_ = start;
    // ownsData_ stays false, which is how mapping and unmapping recognise bytes that belong to the
    // image and leave them alone.
    if (image)
        data_ = const_cast<std::uint8_t*>(image) + start;
    file.seek(start + size);
    open_ = true;
    return 0;
}

// The buffer must have room for nofColumns words. Without data in memory the record is read from
// the file in one piece.
int KivDbTable::get(int record, std::uint32_t* buffer) {
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    if (header.isVar || record < 0 || std::uint32_t(record) >= header.nofRecords) {
        KIVDB_LOG(2, "Wrong index of record in KivDbTable:get");
        return -1;
    }
    const std::uint32_t n = header.nofColumns;
    // Record 5 of a table with three columns begins at byte 4 * 5 * 3 = 60.
    const std::uint64_t at = 4ull * std::uint64_t(record) * n;
    std::uint8_t raw[4 * KIVDB_MAX_COLUMNS];
    const std::uint8_t* p = raw;
    if (data_) {
        p = data_ + at;
    } else if (!file_.isOpen()) {
        KIVDB_LOG(2, "Cannot seek to start of record in KivDbTable:get");
        return -1;
    } else if (!file_.readAt(dataStart_ + at, raw, 4 * n)) {
        KIVDB_LOG(2, "Cannot read record in KivDbTable:get");
        return -1;
    }
    for (std::uint32_t c = 0; c < n; ++c)
        buffer[c] = kivDbLoad32(p + 4 * c);
    return 0;
}

int KivDbTable::get(int record, int column, std::uint32_t* value) {
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    if (header.isVar || record < 0 || std::uint32_t(record) >= header.nofRecords) {
        KIVDB_LOG(2, "Wrong index of record in KivDbTable:get");
        return -1;
    }
    if (!KIVDB_CHECK(column >= 0 && std::uint32_t(column) < header.nofColumns))
        return -1;
    // Column 2 of record 5 among three columns lies at 4 * (5 * 3 + 2) = 68.
    const std::uint64_t at = 4ull * (std::uint64_t(record) * header.nofColumns + std::uint32_t(column));
    if (data_) {
        *value = kivDbLoad32(data_ + at);
        return 0;
    }
    std::uint8_t raw[4];
    if (!file_.isOpen()) {
        KIVDB_LOG(2, "Cannot seek to start of column in KivDbTable:get");
        return -1;
    }
    if (!file_.readAt(dataStart_ + at, raw, 4)) {
        KIVDB_LOG(2, "Cannot read column in KivDbTable:get");
        return -1;
    }
    *value = kivDbLoad32(raw);
    return 0;
}

// The offset is one that appendVar returned. A record longer than the buffer is cut, yet length
// still receives its full stored size, so the caller can tell; length may be null.
int KivDbTable::getVar(int offset, void* buffer, std::uint32_t bufferSize, std::uint32_t* length) {
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    if (!header.isVar || offset < 0 || (!data_ && !file_.isOpen()))
        return -1;
    // An offset or a length word from a damaged file must not lead the copy out of the table.
    const std::uint64_t size = header.nofRecords;
    const std::uint64_t at = std::uint64_t(offset);
    // Room for the length word: in a table of 100 bytes, offset 96 passes and 97 does not.
    if (at > size || size - at < 4)
        return -1;
    std::uint8_t raw[4];
    if (data_)
        std::memcpy(raw, data_ + at, 4);
    else if (!file_.readAt(dataStart_ + at, raw, 4))
        return -1;
    const std::uint32_t stored = kivDbLoad32(raw);
    // Subtracted rather than added, which cannot wrap because at + 4 is known to fit. At offset 90
    // of 100 a length up to 6 is accepted.
    if (stored > size - at - 4)
        return -1;
    const std::uint32_t copy = std::min(stored, bufferSize);
    if (copy > 0) {
        if (data_)
            std::memcpy(buffer, data_ + at + 4, copy);
        else if (!file_.readAt(dataStart_ + at + 4, buffer, copy))
            return -1;
    }
    if (length)
        *length = stored;
    return 0;
}

// Gives the place for size bytes at the given offset, growing the buffer as needed, or null when
// memory runs out. The pointer holds only until the buffer next grows. Writing over an earlier
// record leaves the size as it is.
std::uint8_t* KivDbTable::placeAt(std::uint64_t at, std::size_t size) {
    try {
        const std::uint64_t had = ownedData_.size();
        if (had < at + size) {
            if (ownedData_.capacity() < at + size)
                growTo(at + size);
            // With 24 bytes held and 12 to be placed at 48, the size becomes 60 and bytes 24 to 47
            // are cleared.
            ownedData_.resize(at + size);
            // Records skipped over read as zero, as in a file written past its end.
            if (at > had)
                std::memset(ownedData_.data() + had, 0, at - had);
        }
    } catch (const std::bad_alloc&) {
        KIVDB_LOG(2, "Cannot allocate memory in KivDbTable:put");
        return nullptr;
    }
    if (building_)
        askAhead(at + size);
    // Taken after askAhead, which may itself grow the buffer and so move it.
    data_ = ownedData_.data();
    return data_ + at;
}

void KivDbTable::growTo(std::uint64_t bytes) {
    // Grown in large steps: a table is built a record at a time.
    dropAhead();
    // At least doubling keeps the number of moves small: a capacity of 4096 that must hold 4100
    // becomes 8192.
    ownedData_.reserve(std::max<std::uint64_t>(bytes, 2 * ownedData_.capacity()));
}

void KivDbTable::askAhead(std::uint64_t end) {
    // A sixteenth of the table ahead, at least a large page, asked for again once the rows have come half
    // way: the thread making them present keeps ahead of the rows, and the pages made present in vain
    // when the last row comes weigh little beside the table.
    if (!ownedData_.inLargePages())
        return;
    const std::uint64_t ahead = std::max<std::uint64_t>(ByteBuffer::LargePage, end / 16);
    // With end at 320 MiB, and a large page no bigger than 20 MiB, ahead is 20 MiB; nothing is
    // asked while askedTo_ stands at 330 MiB or more.
    if (end + ahead / 2 <= askedTo_)
        return;
    const std::uint64_t page = ByteBuffer::LargePage;
    // Where the pages ahead lie beyond the table's room, it grows now, while its rows still go to pages
    // made present: grown only once a row does not fit, the next rows meet fresh pages themselves.
    const std::uint64_t wanted = (end + ahead + page - 1) / page * page;
    if (wanted > ownedData_.capacity()) {
        try {
            growTo(wanted);
        } catch (const std::bad_alloc&) {
            // Only a hint: the room grows when a row needs it.
        }
    }
    const std::uint64_t reached = (end + page - 1) / page * page;
    // Begins past the page being written and past what was already asked for. If growTo ran,
    // dropAhead has set askedTo_ to 0, so the asking starts again from the page after the rows.
    const std::uint64_t from = std::max(askedTo_, reached);
    // The capacity may still be below wanted if growing failed, and pages past it are not the
    // table's.
    const std::uint64_t to = std::min<std::uint64_t>(ownedData_.capacity(), wanted);
    if (to > from)
        kivDbPagesAhead::ask(ownedData_.data() + from, std::size_t(to - from));
    // Never set back below what was reached. A value other than 0 also tells dropAhead and
    // rowsWritten that there is something to undo.
    askedTo_ = std::max(from, to);
}

// To be called once the last row is in: gives the system back the pages made present beyond the
// rows. The capacity stays, so a later row still fits but meets fresh pages.
void KivDbTable::rowsWritten() {
    if (askedTo_ == 0)
        return;
    // Requests are withdrawn first; one still outstanding could make the pages present again after
    // they were given back.
    dropAhead();
    const std::uint64_t page = ByteBuffer::LargePage;
    // Rounded up because MADV_DONTNEED discards contents, and the page holding the last row must
    // keep its own.
    const std::uint64_t used = (ownedData_.size() + page - 1) / page * page;
    if (used < ownedData_.capacity())
        ::madvise(ownedData_.data() + used, std::size_t(ownedData_.capacity() - used), MADV_DONTNEED);
}

// Withdraws the requests for pages ahead. Needed before ownedData_ is grown, swapped away or
// trimmed; without requests it does nothing.
void KivDbTable::dropAhead() {
    if (askedTo_ == 0)
        return;
    kivDbPagesAhead::forget(ownedData_.data(), ownedData_.capacity());
    askedTo_ = 0;
}

// Compared as integers, because ordering pointers into different objects has no specified result.
// An empty buffer has capacity 0 and so contains nothing.
bool KivDbTable::inOwnData(const void* bytes) const {
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(ownedData_.data());
    return at >= start && at - start < ownedData_.capacity();
}

// Writes to the file unless the table is still being built, then to the copy in memory if there is
// one. The file goes first, so when that write fails the copy is left unchanged.
bool KivDbTable::storeAt(std::uint64_t at, const void* bytes, std::size_t size) {
    if (!building_ && !file_.writeAt(dataStart_ + at, bytes, size))
        return false;
    if (ownsData_) {
        // A mapped table stays the same as its file, so that a later write-back loses nothing.
        std::uint8_t* place = placeAt(at, size);
        if (!place)
            return false;
        std::memcpy(place, bytes, size);
    }
    return true;
}

// Writes a record at any number below the limit, whether it replaces an existing one or lies past
// the end.
int KivDbTable::put(int record, const std::uint32_t* buffer) {
    if (!writable() || header.isVar || header.nofColumns == 0 || record < 0)
        return -1;
    // limit_ counts records here but bytes in appendVar. full_ sets this refusal apart from the
    // other failures, which also return -1.
    if (std::uint64_t(record) >= limit_) {
        full_ = true;
        return -1;
    }
    const std::uint32_t n = header.nofColumns;
    const std::uint64_t at = 4ull * std::uint64_t(record) * n;
    if (building_ && !inOwnData(buffer)) {
        // Every record of a conversion comes this way: encoded where it stays, not staged and copied.
        std::uint8_t* place = placeAt(at, 4 * n);
        if (!place)
            return -1;
        for (std::uint32_t c = 0; c < n; ++c)
            kivDbStore32(place + 4 * c, buffer[c]);
    } else {
        // Staged because the buffer may point into this table, whose memory can move in placeAt
        // before the values are read.
        std::uint8_t raw[4 * KIVDB_MAX_COLUMNS];
        for (std::uint32_t c = 0; c < n; ++c)
            kivDbStore32(raw + 4 * c, buffer[c]);
        if (!storeAt(at, raw, 4 * n))
            return -1;
    }
    // Only a record past the end raises the count: writing record 7 to a table of three makes it
    // eight.
    if (std::uint32_t(record) >= header.nofRecords)
        header.nofRecords = std::uint32_t(record) + 1;
    return 0;
}

int KivDbTable::append(const std::uint32_t* buffer) {
    int record = int(header.nofRecords);
    return put(record, buffer) == 0 ? record : -1;
}

// Returns the offset of the record's length word, which getVar takes to find it again, or -1.
// Empty records are refused.
int KivDbTable::appendVar(const void* bytes, std::uint32_t length) {
    if (!writable() || !header.isVar || length == 0)
        return -1;
    const std::uint64_t at = header.nofRecords;
    if (at + 4 + length > limit_) {
        full_ = true;
        return -1;
    }
    // Bytes of this very table, a record copied within it, would move with it as it grows.
    std::vector<std::uint8_t> own;
    if (inOwnData(bytes)) {
        own.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length);
        bytes = own.data();
    }
    if (building_) {
        std::uint8_t* place = placeAt(at, 4 + std::size_t(length));
        if (!place)
            return -1;
        kivDbStore32(place, length);
        std::memcpy(place + 4, bytes, length);
    } else {
        std::uint8_t raw[4];
        kivDbStore32(raw, length);
        // The size in the header is raised only after both writes succeed, so after a failure the
        // next record goes to the same offset.
        if (!storeAt(at, raw, 4) || !storeAt(at + 4, bytes, length))
            return -1;
    }
    // Ten bytes appended at 100 take 4 + 10 bytes, so the next record starts at 114.
    header.nofRecords = std::uint32_t(at + 4 + length);
    return int(at);
}

// Takes a record number for a fixed table and a byte offset for a variable one. A table being
// built hands out pointers only while mapped, and a pointer into its own buffer is void once that
// buffer grows.
std::uint8_t* KivDbTable::getPtr(int i) {
    if (building_ ? !mapped_ : (!data_ && !ownsData_)) {
        KIVDB_LOG(2, "Not mapped in KivDbTable:getPtr");
        return nullptr;
    }
    const std::uint64_t at = header.isVar ? std::uint64_t(i) : 4ull * std::uint64_t(i) * header.nofColumns;
    // An offset equal to the size is allowed and gives the end of the data, which may be compared
    // with but not read.
    if (i < 0 || at > dataSize())
        return nullptr;
    return data_ + at;
}

// Makes the data reachable through getPtr. Image data needs nothing, a table being built only
// changes a flag, and a table in a file is loaded whole. Mapping either of the last two twice
// without unmapping returns -1.
int KivDbTable::mapToMemory() {
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    if (data_ && !ownsData_)
        return 0; // the data already lies in the owner's image
    if (building_ ? mapped_ : ownsData_) {
        KIVDB_LOG(2, "Already mapped in KivDbTable:mapToMemory");
        return -1;
    }
    if (building_) {
        // Its data is in memory already; mapping only hands out pointers to it.
        mapped_ = true;
        return 0;
    }
    if (!file_.isOpen()) {
        KIVDB_LOG(2, "Cannot seek to start of data in KivDbTable:mapToMemory");
        return -2;
    }
    const std::uint64_t size = dataSize();
    try {
        ownedData_.resize(size);
    } catch (const std::bad_alloc&) {
        KIVDB_LOG(2, "Cannot allocate memory in KivDbTable:mapToMemory");
        return -3;
    }
    if (size > 0 && !file_.readAt(dataStart_, ownedData_.data(), size)) {
        dropAhead();
        ByteBuffer().swap(ownedData_);
        KIVDB_LOG(2, "Cannot read data from temporary file in KivDbTable:mapToMemory");
        return -4;
    }
    // Set only after the read succeeded, so a failed mapping leaves the table reading from its
    // file as before.
    ownsData_ = true;
    data_ = ownedData_.data();
    return 0;
}

// Undoes mapToMemory. Unmapping a table that is not mapped is logged but returns 0. With
// writeBack, changes made through getPtr reach the file; without it they go with the copy, except
// in a table being built, whose buffer stays.
int KivDbTable::unmapFromMemory(bool writeBack) {
    if (data_ && !ownsData_)
        return 0;
    if (building_ ? !mapped_ : !ownsData_) {
        KIVDB_LOG(2, "Not mapped in KivDbTable:unmapFromMemory");
        return 0;
    }
    if (building_) {
        mapped_ = false;
        return 0;
    }
    if (writeBack) {
        if (!file_.isOpen()) {
            KIVDB_LOG(2, "Cannot seek to start of data in KivDbTable:unmapFromMemory");
            return -1;
        }
        // On failure the copy stays mapped, so the changes in it are not lost and the call can be
        // repeated.
        if (!ownedData_.empty() && !file_.writeAt(dataStart_, ownedData_.data(), ownedData_.size())) {
            KIVDB_LOG(2, "Cannot write data from temporary file in KivDbTable:mapToMemory");
            return -3;
        }
    }
    dropAhead();
    ByteBuffer().swap(ownedData_);
    data_ = nullptr;
    ownsData_ = false;
    return 0;
}

// Writes header and data at the target's current position, in the layout that open reads.
int KivDbTable::save(KivDbFile* target) {
    if (building_ ? mapped_ : ownsData_) {
        // Written back first, because the copy below reads the data from the file and would miss
        // changes made only in memory.
        int result = unmapFromMemory(true);
        if (result < 0)
            return result;
    }
    if (!target || !target->isOpen()) {
        KIVDB_LOG(2, "No file to save in KivDbTable:save");
        return -1;
    }
    std::uint8_t raw[KIVDB_TABLE_HEADER_SIZE];
    encodeHeader(header, raw);
    if (!target->write(raw, sizeof raw)) {
        KIVDB_LOG(2, "Cannot write header in KivDbTable:save");
        return -2;
    }
    std::uint64_t size = dataSize();
    if (size == 0)
        return 0; // a stand-in table has neither data nor file
    if (building_) {
        // The size comes from the header's counts, so a buffer with fewer bytes is refused rather
        // than read past its end.
        if (ownedData_.size() < size || !target->write(ownedData_.data(), std::size_t(size))) {
            KIVDB_LOG(2, "Cannot write data in KivDbTable:save");
            return -3;
        }
        return 0;
    }
    if (!file_.isOpen()) {
        KIVDB_LOG(2, "Cannot seek to start of data in KivDbTable:save");
        return -3;
    }
    // A table of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB; a table smaller than a piece gets a
    // buffer of just its size.
    std::vector<std::uint8_t> piece(std::min<std::uint64_t>(size, COPY_PIECE));
    for (std::uint64_t done = 0; done < size;) {
        std::size_t now = std::size_t(std::min<std::uint64_t>(size - done, COPY_PIECE));
        if (!file_.readAt(dataStart_ + done, piece.data(), now) || !target->write(piece.data(), now)) {
            KIVDB_LOG(2, "Cannot copy data from temporary file in KivDbTable:save");
            return -3;
        }
        done += now;
    }
    return 0;
}

// Writes the data alone at a given position, for a table still being built. False for other
// tables, or where fewer than size bytes are held.
bool KivDbTable::saveData(const KivDbFile& target, std::uint64_t position, std::uint64_t size) const {
    return building_ && ownedData_.size() >= size &&
           target.writeAt(position, ownedData_.data(), std::size_t(size));
}

bool KivDbTable::saveHeader(const KivDbFile& target, std::uint64_t position) const {
    std::uint8_t raw[KIVDB_TABLE_HEADER_SIZE];
    encodeHeader(header, raw);
    return target.writeAt(position, raw, sizeof raw);
}

// Gives a view of the whole data without a copy where it is in memory; otherwise bytes is filled
// and view points into it. The caller must keep both the table and bytes unchanged while using the
// view, which may be null for an empty table.
bool KivDbTable::readAllData(std::vector<std::uint8_t>& bytes, const std::uint8_t*& view) {
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    const std::uint64_t size = dataSize();
    if (data_ || size == 0) {
        view = data_;
        return true;
    }
    if (!file_.isOpen())
        return false;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!file_.readAt(dataStart_, bytes.data(), size))
        return false;
    view = bytes.data();
    return true;
}
