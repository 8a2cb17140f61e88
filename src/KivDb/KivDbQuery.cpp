/*
 * Finds the records of a fixed table that meet up to four conditions. setConditions packs the
 * conditions and may choose one whose index can lead the search; first then starts at the lowest
 * index entry of that value, or at a record found by linear search, and next goes on from there.
 * The place reached is kept in record_, and in position_ for an index walk, with -1 for no current
 * record. Setting conditions clears that place, so first must run before next.
 */
#include "KivDb/KivDbQuery.h"

#include "KivDb/KivDbLog.h"
#include "KivDb/KivDbTable.h"

KivDbQuery::KivDbQuery(KivDbTable* table) {
    init(table);
}

// A table of variable records has no columns to compare, so it is refused and the query acts as
// one without a table.
void KivDbQuery::init(KivDbTable* table) {
    if (!KIVDB_CHECK(table == nullptr || !table->header.isVar))
        table = nullptr;
    table_ = table;
    for (Condition& c : conditions_)
        c = Condition{};
    count_ = 0;
    indexCondition_ = -1;
    indexTable_ = nullptr;
    record_ = -1;
    position_ = -1;
}

int KivDbQuery::setConditions(int column1, int mode1, std::uint32_t value1, int column2, int mode2,
                              std::uint32_t value2, int column3, int mode3, std::uint32_t value3, int column4,
                              int mode4, std::uint32_t value4) {
    if (!table_)
        return 0;
    const Condition given[4] = {{column1, mode1, value1},
                                {column2, mode2, value2},
                                {column3, mode3, value3},
                                {column4, mode4, value4}};
    count_ = 0;
    indexCondition_ = -1;
    indexTable_ = nullptr;
    // Conditions left out are closed up: columns 2, -1, 5, -1 give two conditions, on 2 and 5, and
    // loops need only run to count_.
    for (const Condition& c : given)
        if (c.column >= 0)
            conditions_[count_++] = c;
    // The first condition with a usable index wins. Where indexOf gives none, the later conditions
    // still get their turn.
    for (int i = 0; i < count_ && indexCondition_ < 0; ++i) {
        const Condition& c = conditions_[i];
        if (c.mode == KIVDB_EQUAL && std::uint32_t(c.column) < table_->header.nofColumns &&
            table_->header.columns[c.column].hasIndex) {
            indexTable_ = table_->indexOf(c.column);
            if (indexTable_)
                indexCondition_ = i;
        }
    }
    record_ = -1;
    position_ = -1;
    return 1;
}

bool KivDbQuery::holds(int record) {
    for (int i = 0; i < count_; ++i) {
        const Condition& c = conditions_[i];
        std::uint32_t field = 0;
        // A failed read, such as of a column the table lacks, counts as a condition not met.
        if (table_->get(record, c.column, &field) < 0)
            return false;
        // The mode bits combine: less with equal and value 10 accepts 9 and 10 but not 11. Mode 0
        // accepts nothing.
        bool ok = ((c.mode & KIVDB_LESS) && field < c.value) ||
                  ((c.mode & KIVDB_EQUAL) && field == c.value) ||
                  ((c.mode & KIVDB_GREATER) && field > c.value);
        if (!ok)
            return false;
    }
    return true;
}

int KivDbQuery::noMatch() {
    record_ = -1;
    position_ = -1;
    return 0;
}

int KivDbQuery::walkRecords(std::int64_t from) {
    for (std::int64_t r = from; r < std::int64_t(table_->header.nofRecords); ++r) {
        if (holds(int(r))) {
            record_ = int(r);
            return 1;
        }
    }
    return noMatch();
}

int KivDbQuery::walkIndex(std::int64_t from) {
    const Condition& key = conditions_[indexCondition_];
    for (std::int64_t p = from; p < std::int64_t(table_->header.nofRecords); ++p) {
        std::uint32_t r = 0, field = 0;
        // Column 0 of an index entry is the record number. Equal values lie together in index
        // order, so the first other value ends the search.
        if (indexTable_->get(int(p), 0, &r) < 0 || table_->get(int(r), key.column, &field) < 0 ||
            field != key.value)
            return noMatch();
        if (holds(int(r))) {
            record_ = int(r);
            position_ = int(p);
            return 1;
        }
    }
    return noMatch();
}

int KivDbQuery::first() {
    if (!table_)
        return 0;
    // One equality the map rules out is enough to end the search, since all conditions must hold.
    for (int i = 0; i < count_; ++i) {
        const Condition& c = conditions_[i];
        if (c.mode == KIVDB_EQUAL && std::uint32_t(c.column) < table_->header.nofColumns &&
            table_->mapRejects(c.column, c.value))
            return noMatch();
    }
    if (indexCondition_ >= 0) {
        const Condition& key = conditions_[indexCondition_];
        int position = -1;
        // The lowest position is needed because walkIndex only goes forward and would miss equal
        // entries before it.
        if (table_->findByIndex(key.column, key.value, KIVDB_EQUAL | KIVDB_LOWEST, &position) < 0)
            return noMatch();
        return walkIndex(position);
    }
    std::int64_t start = 0;
    if (count_ > 0) {
        // Only a starting point from the first condition; walkRecords tests that record again
        // against all of them.
        start = table_->findLinear(conditions_[0].column, conditions_[0].value, conditions_[0].mode);
        if (start < 0)
            return noMatch();
    }
    return walkRecords(start);
}

int KivDbQuery::next() {
    if (!table_ || record_ < 0)
        return 0;
    // Widened before adding 1, so the largest int cannot overflow.
    if (indexCondition_ >= 0)
        return position_ < 0 ? noMatch() : walkIndex(std::int64_t(position_) + 1);
    return walkRecords(std::int64_t(record_) + 1);
}

int KivDbQuery::getRecordIndex() const {
    return table_ ? record_ : -1;
}

int KivDbQuery::getRecord(std::uint32_t* buffer) {
    if (!table_ || record_ < 0)
        return -1;
    return table_->get(record_, buffer);
}

// Conditions are dropped too, not just the place reached.
void KivDbQuery::reset() {
    if (table_)
        init(table_);
}
