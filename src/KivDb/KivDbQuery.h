#pragma once
// One search over a fixed table: every record that meets up to four conditions, in turn. Walks the run of
// an index when a condition asks for equality on an indexed column, otherwise the records in order.

#include <cstdint>

class KivDbTable;

class KivDbQuery {
public:
    explicit KivDbQuery(KivDbTable* table = nullptr);
    void init(KivDbTable* table);

    // A column below 0 leaves that condition out. 1, or 0 when the query has no table.
    int setConditions(int column1, int mode1, std::uint32_t value1, int column2 = -1, int mode2 = 0,
                      std::uint32_t value2 = 0, int column3 = -1, int mode3 = 0, std::uint32_t value3 = 0,
                      int column4 = -1, int mode4 = 0, std::uint32_t value4 = 0);
    int first(); // 1 when a matching record became current, else 0
    int next();
    int getRecordIndex() const;
    int getRecord(std::uint32_t* buffer);
    void reset();

private:
    struct Condition {
        int column = -1;
        int mode = 0;
        std::uint32_t value = 0;
    };
    bool holds(int record);
    int walkRecords(std::int64_t from);
    int walkIndex(std::int64_t from);
    int noMatch();

    KivDbTable* table_ = nullptr;
    Condition conditions_[4];
    int count_ = 0;
    int indexCondition_ = -1; // position in conditions_, or -1
    KivDbTable* indexTable_ = nullptr;
    int record_ = -1;
    int position_ = -1;
};
