/*
 * Loads a table database whole into memory from one file, or builds one with addTable, and writes
 * it back. open reads the image, checks the database header, opens the tables in file order and
 * then checks how they refer to each other; a failure on the way empties the object again. Writing
 * runs in two halves that share a Writing: beginWrite lays out the first tables and starts a
 * thread for their data, endWrite joins it, adds the rest and puts the real header in last.
 * Between the two calls the KivDb and its tables must stay alive and must not be closed, since the
 * thread reads from them.
 */
#include "KivDb/KivDb.h"

#include "KivDb/KivDbLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <unistd.h>

namespace {

// The magic comes as its own argument so that beginWrite can store 0 while header.magic keeps the
// value endWrite stores later.
void encodeDbHeader(const KivDbHeader& header, std::uint32_t magic, std::uint8_t* raw) {
    kivDbStore32(raw + 0, magic);
    kivDbStore32(raw + 4, header.headerSize);
    kivDbStore32(raw + 8, header.version);
    kivDbStore32(raw + 12, header.extraOffset);
    kivDbStore32(raw + 16, header.nofTables);
}

} // namespace

KivDb::~KivDb() {
    close();
}

KivDbTable* KivDb::tableAt(std::uint32_t i) const {
    // The second bound protects the array itself, because header is public and its count could
    // exceed the slots.
    if (i >= header.nofTables || i >= std::uint32_t(KIVDB_MAX_TABLES))
        return nullptr;
    return tables_[i].get();
}

KivDbTable* KivDb::getTable(int i) {
    if (i < 0 || i >= int(header.nofTables)) {
        kivDbAssertFailed("i < (int)header.nofTables", __FILE__, __LINE__);
        return nullptr;
    }
    return tables_[i].get();
}

// Shared way out of a failed open: it drops the tables made so far, then the image and the file.
// With nofTables at 0, lookups find nothing afterwards.
void KivDb::failOpen() {
    for (auto& slot : tables_) {
        auto table = std::move(slot);
        table.reset();
    }
    image_.reset();
    file_.close();
    header.nofTables = 0;
}

int KivDb::open(const std::string& fileName, bool loadMaps) {
    // The lock has to be recursive: close takes it again on this same thread.
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    close();
    // An extra block set for an earlier write must not be appended when the newly opened database
    // is written.
    extraData_ = nullptr;
    extraLength_ = 0;
    if (!file_.openRead(fileName)) {
        KIVDB_LOG(2, "Cannot open file in KivDb:open");
        return -1;
    }
    std::uint64_t size = 0;
    if (!file_.size(size)) {
        KIVDB_LOG(2, "Cannot read file in KivDb:open");
        failOpen();
        return -2;
    }
    // The size test comes first so that the header loads below stay inside the image.
    if (size < KIVDB_HEADER_SIZE || !image_.load(file_, size)) {
        KIVDB_LOG(2, "Cannot read file in KivDb:open");
        failOpen();
        return -2;
    }
    const std::uint8_t* raw = image_.data();
    KivDbHeader read;
    read.magic = kivDbLoad32(raw + 0);
    read.headerSize = kivDbLoad32(raw + 4);
    read.version = kivDbLoad32(raw + 8);
    read.extraOffset = kivDbLoad32(raw + 12);
    read.nofTables = kivDbLoad32(raw + 16);
    if (read.magic != KIVDB_MAGIC || read.version != KIVDB_VERSION || read.headerSize != KIVDB_HEADER_SIZE) {
        KIVDB_LOG(2, "Format version is not correct in KivDb:open");
        failOpen();
        return -3;
    }
    // This bound must hold before header is assigned, since nofTables then serves as the index
    // limit for tables_.
    if (read.nofTables > std::uint32_t(KIVDB_MAX_TABLES)) {
        KIVDB_LOG(2, "Too many tables in KivDb:open");
        failOpen();
        return -3;
    }
    header = read;
    file_.seek(KIVDB_HEADER_SIZE);
    for (std::uint32_t i = 0; i < header.nofTables; ++i) {
        tables_[i] = std::make_unique<KivDbTable>(this, int(i));
        int result = tables_[i]->open(file_);
        if (result < 0) {
            failOpen();
            return result;
        }
    }
    // From here on the database lives in memory only.
    file_.close();
    // Runs after the loop because an index or map may sit in a table with a higher number than the
    // one it serves.
    int result = checkColumns(loadMaps);
    if (result < 0) {
        failOpen();
        return result;
    }
    return 0;
}

// Indexes and maps are followed blindly by every search, so a file whose index or map tables do not fit
// the tables they serve is refused here rather than read out of bounds later.
int KivDb::checkColumns(bool loadMaps) {
    for (std::uint32_t t = 0; t < header.nofTables; ++t) {
        KivDbTable* table = tables_[t].get();
        if (table->header.isVar)
            continue;
        for (std::uint32_t c = 0; c < table->header.nofColumns; ++c) {
            KivDbColumnDesc& desc = table->header.columns[c];
            if (desc.hasIndex) {
                KivDbTable* index = tableAt(desc.indexTable);
                // An index is a one-column table with one entry per record, so 500 records need an
                // index of exactly 500. A table cannot index itself, and the second key must name
                // an existing column.
                if (!index || index == table || index->header.isVar || index->header.nofColumns != 1 ||
                    index->header.nofRecords != table->header.nofRecords ||
                    desc.secondColumn >= table->header.nofColumns) {
                    KIVDB_LOG(2, "Index table does not fit its table in KivDb:open");
                    return -3;
                }
            }
            if (!desc.hasMap)
                continue;
            if (!loadMaps) {
                // Clearing the flag leaves the column marked as having no map, so desc.map is not
                // expected to be filled.
                desc.hasMap = false;
                continue;
            }
            KivDbTable* mapTable = tableAt(desc.mapTable);
            // A map table starts with a 4-byte length that must equal HASHMAP_SIZE, followed by
            // that many bytes; the size is tested before the length is loaded.
            if (!mapTable || !mapTable->header.isVar || mapTable->header.nofRecords < 4 + HASHMAP_SIZE ||
                kivDbLoad32(mapTable->data_) != HASHMAP_SIZE) {
                KIVDB_LOG(2, "Hash map does not fit its table in KivDb:open");
                return -3;
            }
            desc.map.reset(new (std::nothrow) std::uint8_t[HASHMAP_SIZE]);
            if (!desc.map) {
                KIVDB_LOG(2, "Cannot allocate hash map in KivDb:open");
                return -1;
            }
            std::memcpy(desc.map.get(), mapTable->data_ + 4, HASHMAP_SIZE);
        }
    }
    return 0;
}

// The new table gets the next free number, and the count grows only once the table is in its slot.
// A table that fails to open therefore uses up no number.
KivDbTable* KivDb::addTable(int nofColumns) {
    if (header.nofTables >= std::uint32_t(KIVDB_MAX_TABLES)) {
        KIVDB_LOG(2, "Too many tables in KivDb:addTable");
        return nullptr;
    }
    if (!KIVDB_CHECK(nofColumns >= 0 && (nofColumns <= KIVDB_MAX_COLUMNS || nofColumns == KIVDB_PLACEHOLDER)))
        return nullptr;
    const std::uint32_t number = header.nofTables;
    auto table = std::make_unique<KivDbTable>(this, int(number));
    if (nofColumns == KIVDB_PLACEHOLDER) {
        table->header.magic = KIVDB_TABLE_MAGIC;
        table->open_ = true;
    } else if (table->open(nofColumns) < 0) {
        return nullptr;
    }
    tables_[number] = std::move(table);
    header.nofTables = number + 1;
    return tables_[number].get();
}

void KivDb::close() {
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    for (auto& slot : tables_) {
        // The slot is cleared first so that nothing reaches a table while it is being destroyed.
        auto table = std::move(slot);
        table.reset();
    }
    file_.close();
    header.nofTables = 0;
    image_.reset();
}

int KivDb::write(const std::string& fileName, Replace replace) {
    return endWrite(beginWrite(fileName, replace, 0));
}

std::unique_ptr<KivDb::Writing> KivDb::beginWrite(const std::string& fileName, Replace replace,
                                                  std::uint32_t ready) {
    // Written beside the file and renamed over it when complete: a reader that has the old file open
    // keeps it whole, and nobody ever opens half a file. Where no new file can be made in the folder,
    // the file itself is rewritten.
    auto writing = std::make_unique<Writing>();
    Writing& w = *writing;
    w.fileName = fileName;
    // If createBeside fails, beside stays false and the rewrite of the named file is tried next.
    w.beside = replace == Replace::Beside && w.out.createBeside(fileName, w.made);
    if (!w.beside && !w.out.rewrite(fileName)) {
        w.result = -1;
        // No file was opened, so there is nothing to clean up and endWrite only passes the result
        // on.
        w.settled = true;
        return writing;
    }
    std::uint8_t raw[KIVDB_HEADER_SIZE];
    // Magic 0 until everything is written: a file cut short is refused by every reader.
    header.extraOffset = 0;
    encodeDbHeader(header, 0, raw);
    if (!w.out.write(raw, sizeof raw)) {
        w.result = w.fail(-2);
        return writing;
    }
    ready = std::min(ready, header.nofTables);
    struct TableData {
        const KivDbTable* table;
        std::uint64_t at, size;
    };
    std::vector<TableData> early;
    std::uint64_t at = w.out.tell();
    // Positions are fixed in advance, each header directly before its data. With first position P,
    // header size H and data sizes 40 and 8, the headers go to P and P+H+40, the data to P+H and
    // P+2H+40, and the rest of the file starts at P+2H+48.
    for (std::uint32_t i = 0; i < ready; ++i) {
        KivDbTable& table = *tables_[i];
        // The first table that cannot be held ends the early group; it and those after it are
        // saved by endWrite, which keeps the tables in number order.
        if (!table.holdForSaving()) {
            ready = i;
            break;
        }
        w.headerAt.push_back(at);
        at += KIVDB_TABLE_HEADER_SIZE;
        early.push_back({&table, at, table.dataSize()});
        at += table.dataSize();
    }
    w.ready = ready;
    w.out.seek(at);
    // The reference to w outlives this call because Writing is on the heap and its destructor
    // joins the thread. The thread receives a copy of the closure, so the list is still here for
    // the direct call if no thread can be started.
    const auto writeData = [&w, early = std::move(early)] {
        for (const TableData& data : early) {
            if (data.size > 0 && !data.table->saveData(w.out, data.at, data.size)) {
                w.error = errno;
                w.dataWritten = false;
                return;
            }
        }
    };
    try {
        w.thread = std::thread(writeData);
    } catch (const std::system_error&) {
        writeData();
    }
    return writing;
}

int KivDb::Writing::fail(int failure) {
    out.close();
    if (beside)
        ::unlink(made.c_str());
    settled = true;
    return failure;
}

// The join must come first: the thread still uses out, and destroying a joinable std::thread
// terminates the program.
KivDb::Writing::~Writing() {
    if (thread.joinable())
        thread.join();
    if (!settled)
        fail(0);
}

int KivDb::endWrite(std::unique_ptr<Writing> writing) {
    Writing& w = *writing;
    if (w.thread.joinable())
        w.thread.join();
    if (w.result < 0)
        return w.result;
    if (!w.dataWritten) {
        const int result = w.fail(-3);
        // errno belongs to each thread, so the value saved by the writing thread is handed to the
        // caller here, after the cleanup that could change it.
        errno = w.error;
        return result;
    }
    for (std::uint32_t i = w.ready; i < header.nofTables; ++i) {
        if (tables_[i]->save(&w.out) < 0)
            return w.fail(-3);
    }
    if (extraData_) {
        // Offset 0 means no extra block, which is unambiguous because the database header occupies
        // the start of the file.
        header.extraOffset = std::uint32_t(w.out.tell());
        if (!w.out.write(extraData_, extraLength_))
            return w.fail(-3);
    }
    // These headers wait until now because the caller may change them while the data is being
    // written.
    for (std::uint32_t i = 0; i < w.ready; ++i) {
        if (!tables_[i]->saveHeader(w.out, w.headerAt[i]))
            return w.fail(-3);
    }
    // A file rewritten in place may have been longer before, so its old tail is cut off. The
    // position must still be at the end of the new content here.
    if (!w.beside && !w.out.cutAt(w.out.tell()))
        return w.fail(-3);
    // Closing before the magic is stored means that a close error leaves a file that open refuses.
    if (!w.out.close())
        return w.fail(-4);
    const std::string& path = w.beside ? w.made : w.fileName;
    if (!w.out.openUpdate(path))
        return w.fail(-1);
    std::uint8_t raw[KIVDB_HEADER_SIZE];
    encodeDbHeader(header, header.magic, raw);
    if (!w.out.write(raw, sizeof raw))
        return w.fail(-2);
    if (!w.out.close())
        return w.fail(-4);
    // The rename is the last step, so the old file keeps its name through every earlier failure.
    if (w.beside && ::rename(w.made.c_str(), w.fileName.c_str()) != 0)
        return w.fail(-1);
    w.settled = true;
    return 0;
}

// Works on an opened image only: a database built in memory gives null even after setExtraData.
// The offset comes from the file and is checked against the image size, but no length is returned.
const std::uint8_t* KivDb::getExtraData() const {
    if (header.extraOffset == 0 || image_.data() == nullptr || header.extraOffset >= image_.size())
        return nullptr;
    return image_.data() + header.extraOffset;
}

// Only the pointer is kept, so the block must stay valid until endWrite has returned. Null means
// no extra block.
void KivDb::setExtraData(const void* data, std::uint32_t length) {
    extraData_ = data;
    extraLength_ = length;
}
