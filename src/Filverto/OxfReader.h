#pragma once
// Reads OXF text, written by a scanner library or a built-in converter, into the symbol database under
// construction: every record becomes one row of the table of the same name.

#include "Filverto/ObjFileReader.h"
#include "Filverto/OxfParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KivDbMk;
class KivDbTable;

// Turns the parser's values into rows of the database tables.
class OxfDatabaseSink final : public OxfRecordSink {
public:
    explicit OxfDatabaseSink(KivDbMk& database) : database_(database) {}

    const char* beginRecord(const char* table, std::int64_t index) override;
    const char* setValue(const char*, int offset, std::uint32_t value) override {
        record_[offset / 4] = value;
        return nullptr;
    }
    const char* setString(const char* field, int offset, const char* text) override;
    const char* setAddress(const char* field, int offset, int space, int form, std::uint32_t value) override;
    const char* setBinary(const char* field, int offset, int lengthOffset, const std::uint8_t* bytes,
                          std::uint32_t length) override;
    const char* endRecord() override;

private:
    // Why the database refused a value: a table full, or else the given words.
    const char* refusal(const char* otherwise);

    KivDbMk& database_;
    KivDbTable* table_ = nullptr;
    int tableNumber_ = -1;
    const char* lastTable_ = nullptr;
    std::int64_t index_ = -1;
    std::uint32_t record_[16] = {};
    std::uint32_t defaults_[16] = {};
};

// Gives back the pages of a mapped text behind the parser in steps, so that the text never lies in
// memory as a whole; were they read again, the system would bring them back from the file.
class MappedTextRelease {
public:
    void behind(const char* text, std::size_t reached);

private:
    std::size_t released_ = 0;
};

class OxfReader : public ObjScanner {
public:
    OxfReader() { formatName = "OXF"; }
    ~OxfReader() override;
    bool check() const { return true; }
    // Reads the text of a whole file through a mapping instead of the loaded block: the pages already
    // read are given back while the scan goes on, so the text never lies in memory as a whole. False
    // when the file cannot be mapped (the caller then loads it).
    bool map(int descriptor, std::uint64_t length);
    bool scan(KivDbMk& database, int test, int quietLevel) override;

private:
    const char* mapped_ = nullptr;
    std::size_t mappedLength_ = 0;
};
