#pragma once
// The FST symbol tables that every reader of an FST-family scanner fills: fixed-size records go into
// staging tables, names and variable-length data straight into the FST image, and finishing turns the
// staging tables into the finished image that the OXF output walks.
//
// One object holds the whole state of a scanner library: the library keeps exactly one for its load,
// and tests make a fresh one for each case.

#include "FstOverrideFile.h"
#include "FstRecords.h"
#include "PagedBuffer.h"

#include <array>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fst {

// Thrown after the fatal-error handler has run, so that the operation stops where it failed and the
// scanner's entry can return the message to the converter.
class FstFatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FstOptions {
    bool verbose = false;
    std::string overrideFile;
    bool overrideOn = false;
    uint16_t defaultType = 0;
    bool defaultTypeOn = false;
    int16_t language = 0;
    bool languageOn = false;
    uint32_t symbolBankMask = 0;
    bool symbolBankMaskOn = false;
    uint32_t codeBankMask = 0;
    bool codeBankMaskOn = false;
    bool loadUntyped = false;
};

// How the module range table is built; a reader may set them before finishing, the format code
// overrides them for the formats it knows.
struct RangeSwitches {
    bool codeOwnsModule = false;
    bool ignoreCode = false;
    bool skipLines = false;
    bool skipSymbols = false;
};

enum class Staged { Modules, Blocks, Globals, Statics, Locals, Lines, Types, Code };

class FstTables {
public:
    using Printer = std::function<void(std::string_view)>;
    // Reports a fatal error; the operation then unwinds with FstFatal whatever the handler does.
    using FatalHandler = std::function<void(const std::string&)>;

    explicit FstTables(const RecordLayout& layout = kFerrowLayout);
    virtual ~FstTables() = default;
    FstTables(const FstTables&) = delete;
    FstTables& operator=(const FstTables&) = delete;

    void set_printer(Printer printer) { printer_ = std::move(printer); }
    void set_fatal_handler(FatalHandler handler) { fatal_ = std::move(handler); }
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const RecordLayout& layout() const { return layout_; }

    // Zeroes the header, gives it its magic and writes it at the image's current position; the first
    // input file of a conversion opens the image this way.
    void start_image();
    // Rewrites the header at offset 0 with its current values.
    void write_header();

    // A scanner that writes its output while it reads takes each record here as it is added.
    virtual int add_module(FstModule& module, std::string& name, const char* source);
    virtual int add_block(FstBlock& block);
    virtual void add_symbol(FstSymbol& symbol, std::string& name);
    virtual void add_line(const FstLine& line);
    void add_type(const FstType& type);
    // A type record already in this library's layout.
    void add_type_record(const uint8_t* record);
    virtual void add_code(uint8_t kind, const uint8_t* bytes, uint32_t address, uint16_t count,
                          int32_t module);

    uint32_t store_data(const void* bytes, uint16_t length);
    uint32_t store_name(std::string& text);

    void read_staged(Staged table, uint32_t n, void* record, uint32_t size);
    void write_staged(Staged table, uint32_t n, const void* record, uint32_t size);
    PagedBuffer& staging(Staged table) { return staging_[static_cast<size_t>(table)]; }

    uint32_t type_size(uint32_t type);
    uint8_t basic_size(uint32_t type) const { return type <= 12 ? basicSizes_[type] : 0; }
    void set_basic_size(uint32_t type, uint8_t size) {
        if (type <= 12)
            basicSizes_[type] = size;
    }
    void store_basic_sizes();

    virtual void show_progress();

    void finish_tables();

    FstOptions options;
    std::atomic<bool> abort{false};
    FstHeader header;
    RangeSwitches rangeSwitches;
    uint8_t targetPointerSize = 3;
    int bankSize = 64;
    uint32_t codeTotal = 0;
    PagedBuffer image;
    PagedBuffer input;
    PagedBuffer map;
    // Length of the input file for the percentage shown while reading; 0 shows none.
    int32_t inputLength = 0;

private:
    friend class FstFinisher;
    friend class RangeTableBuilder;

    void append(Staged table, const void* record, uint32_t size);
    void write_image(const void* bytes, uint32_t length);
    void read_image(int32_t offset, void* bytes, uint32_t length);
    bool staged_type(uint32_t number, uint8_t* record);
    void apply_override(FstSymbol& symbol, const std::string& name);
    void spin();
    void create_range_table(const std::vector<FstModule>& modules);

    const RecordLayout& layout_;
    Printer printer_;
    FatalHandler fatal_;
    std::array<PagedBuffer, 8> staging_;
    std::array<uint8_t, 13> basicSizes_{};
    int lastPercent_ = -1;
    uint32_t spinCount_ = 0;
    std::vector<TypeOverride> overrides_;
    std::string overridesFrom_;
    bool overridesLoaded_ = false;
};

bool bank_bit_set(uint32_t mask, uint32_t address);

} // namespace fst
