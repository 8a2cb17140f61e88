/*
 * Gathers the modules, blocks, symbols, lines, types and code a reader hands over, putting records
 * into staging buffers and names at the end of the image. The add functions drop what the bank
 * masks exclude and keep the counters in header, from which modules and blocks take the index of
 * their first static, line or local; they must therefore be added before what belongs to them.
 * start_image has to run first, because offset 0 belongs to the header and doubles as "nothing
 * stored". write_header later puts the final counts and offsets in place. Failures leave through
 * fatal_error, which throws.
 */
#include "FstTables.h"
#include "platform/UserFiles.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fst {

namespace {

constexpr size_t kNameLimit = 31;
constexpr const char* kTablesNoMemory = "Error: not enough memory\n";
constexpr const char* kTablesCannotRead = "Error: cannot read temporary buffer\n";
// Indexed by basic type number, 0 to 12. Each FstTables starts from its own copy, which
// set_basic_size can change.
constexpr std::array<uint8_t, 13> kBasicSizes = {0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 1};

// Formats in two passes: the first only measures, the second fills the string. Measuring uses up a
// va_list, so it works on a copy and args stays usable for the second pass. A failed measurement
// gives an empty string.
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// Cuts at the first NUL, then at 31 characters, so a stored name takes at most 32 bytes with its
// terminator.
void cutName(std::string& name) {
    size_t nul = name.find('\0');
    if (nul != std::string::npos)
        name.resize(nul);
    if (name.size() > kNameLimit)
        name.resize(kNameLimit);
}

} // namespace

// Bits 16 to 20 of the address pick the mask bit. Address 0x30000 picks bit 3, so a mask of 0x8
// accepts it; bank 32 wraps round to bit 0.
bool bank_bit_set(uint32_t mask, uint32_t address) {
    return (mask >> ((address >> 16) & 31)) & 1;
}

FstTables::FstTables(const RecordLayout& layout)
    : layout_(layout), printer_([](std::string_view text) {
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
      }),
      basicSizes_(kBasicSizes) {}

void FstTables::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    printer_(text);
}

void FstTables::fatal_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    if (fatal_)
        fatal_(text);
    else
        printer_(text);
    throw FstFatal(text);
}

// Writes at the image's current position and moves it on, growing the image at its end. Callers
// seek first when the place matters.
void FstTables::write_image(const void* bytes, uint32_t length) {
    if (!image.transfer(1, const_cast<void*>(bytes), length, image.position()))
        fatal_error("%s", kTablesNoMemory);
}

void FstTables::read_image(int32_t offset, void* bytes, uint32_t length) {
    if (!image.read_at(offset, bytes, length))
        fatal_error("%s", kTablesCannotRead);
}

// The header written here still has zero counts and offsets; its 136 bytes reserve the start of
// the image, so data stored afterwards gets a nonzero offset.
void FstTables::start_image() {
    codeTotal = 0;
    header = FstHeader{};
    header.magic = {'F', 'S', 'T', 'A'};
    uint8_t bytes[FstHeader::kSize];
    header.encode(bytes);
    write_image(bytes, sizeof bytes);
}

// Leaves the image position just behind the header, so a later write must seek before adding data,
// as store_data does.
void FstTables::write_header() {
    uint8_t bytes[FstHeader::kSize];
    header.encode(bytes);
    if (!image.seek(0, 0))
        fatal_error("%s", kTablesCannotRead);
    write_image(bytes, sizeof bytes);
}

// Passing the buffer's size as the offset appends wherever its position stands, so reads and
// rewrites in between do not matter.
void FstTables::append(Staged table, const void* record, uint32_t size) {
    PagedBuffer& buffer = staging(table);
    if (!buffer.transfer(1, const_cast<void*>(record), size, buffer.size()))
        fatal_error("%s", kTablesNoMemory);
}

void FstTables::read_staged(Staged table, uint32_t n, void* record, uint32_t size) {
    PagedBuffer& buffer = staging(table);
    // Computed in 64 bits, because n * size can pass 32 bits and would otherwise wrap to an offset
    // that looks valid.
    uint64_t at = uint64_t{n} * size;
    if (at + size > static_cast<uint64_t>(buffer.size()) ||
        !buffer.read_at(static_cast<int32_t>(at), record, size))
        fatal_error("%s", kTablesCannotRead);
}

// Replaces record n, or appends when n equals the record count; a larger n would leave a gap and
// is fatal. The buffer's position is put back, so a caller walking the table is not disturbed.
void FstTables::write_staged(Staged table, uint32_t n, const void* record, uint32_t size) {
    PagedBuffer& buffer = staging(table);
    uint64_t at = uint64_t{n} * size;
    int32_t position = buffer.position();
    if (at > static_cast<uint64_t>(buffer.size()) ||
        !buffer.transfer(1, const_cast<void*>(record), size, static_cast<int32_t>(at)))
        fatal_error("%s", kTablesNoMemory);
    buffer.seek(position, 0);
}

// Returns the image offset of the bytes, or 0 when there are none. Zeros pad the item to a
// multiple of four, so 5 bytes take 8 and the next item stays on a four-byte boundary.
uint32_t FstTables::store_data(const void* bytes, uint16_t length) {
    if (length == 0)
        return 0;
    image.seek(0, 2);
    // Taken before writing, since write_image moves the position on.
    uint32_t offset = static_cast<uint32_t>(image.position());
    write_image(bytes, length);
    static constexpr uint8_t kZeros[4] = {};
    if (length % 4 != 0)
        write_image(kZeros, 4 - length % 4);
    return offset;
}

// Cuts the caller's string as well. The terminator is stored with the text, so even an empty name
// takes four bytes and gets an offset of its own.
uint32_t FstTables::store_name(std::string& text) {
    cutName(text);
    return store_data(text.c_str(), static_cast<uint16_t>(text.size() + 1));
}

int FstTables::add_module(FstModule& module, std::string& name, const char* source) {
    cutName(name);
    if (name.size() > header.longestModuleName)
        header.longestModuleName = static_cast<uint16_t>(name.size());
    module.name = store_name(name);
    if (source) {
        size_t length = std::string_view(source).size() + 1;
        // Paths are stored whole; a length beyond one stored item is a path no file system has.
        module.source = length <= UINT16_MAX ? store_data(source, static_cast<uint16_t>(length)) : 0;
    } else {
        module.source = 0;
    }
    // Zero means the reader gave no start, so statics and lines begin at the current counts: with
    // 40 statics staged, firstStatic becomes 40. That is right only if the module's statics follow
    // this call.
    if (module.firstStatic == 0)
        module.firstStatic = static_cast<int32_t>(header.staticCount);
    if (module.firstLine == 0)
        module.firstLine = header.lineCount;
    // A negative language asks for the option's value, or 0 without it. A language of 0 or more is
    // kept even when the option is on.
    if (module.language < 0) {
        if (options.languageOn) {
            module.language = options.language;
            if (options.verbose)
                print("Override module \"%s\" language as %u\n", name.c_str(),
                      static_cast<unsigned>(module.language));
        } else {
            module.language = 0;
        }
    }
    uint8_t bytes[FstModule::kSize];
    module.encode(bytes);
    append(Staged::Modules, bytes, sizeof bytes);
    int number = static_cast<int>(header.moduleCount++);
    show_progress();
    return number;
}

// Returns the block's number, counted from 0, or -1 when the bank mask leaves it out; then nothing
// is staged and no number is used up. Starts of 0 and 0xFFFFFFFF bypass the mask.
int FstTables::add_block(FstBlock& block) {
    if (header.family == 1 && options.codeBankMaskOn && block.start != 0xFFFFFFFF && block.start != 0 &&
        !bank_bit_set(options.codeBankMask, block.start)) {
        if (options.verbose)
            print("Block at %lx ignored, valid bank mask=%lx\n", static_cast<unsigned long>(block.start),
                  static_cast<unsigned long>(options.codeBankMask));
        return -1;
    }
    // Replaces whatever the reader set. The block's locals are taken to start at the current
    // count, so they have to be added after this call and before those of the next block.
    block.firstLocal = header.localCount;
    uint8_t bytes[FstBlock::kSize];
    block.encode(bytes);
    append(Staged::Blocks, bytes, sizeof bytes);
    int number = static_cast<int>(header.blockCount++);
    show_progress();
    return number;
}

// The bank mask tests only symbols in space 0 with storage class 0 or 1. It is applied before the
// name is stored, so a dropped symbol leaves neither a name in the image nor a count.
void FstTables::add_symbol(FstSymbol& symbol, std::string& name) {
    cutName(name);
    if (header.family == 1 && options.symbolBankMaskOn && symbol.space == 0 && symbol.storageClass <= 1 &&
        !bank_bit_set(options.symbolBankMask, symbol.value)) {
        if (options.verbose)
            print("Symbol \"%s\" ignored, valid bank mask=%lx\n", name.c_str(),
                  static_cast<unsigned long>(options.symbolBankMask));
        return;
    }
    if (name.size() > header.longestSymbolName)
        header.longestSymbolName = static_cast<uint16_t>(name.size());
    symbol.name = store_name(name);

    // A symbol with both a module and a block is local, and class 1 with a module but no block is
    // static. The rest are global, including a class 1 symbol without a module.
    Staged table;
    if (symbol.module != -1 && symbol.block != -1) {
        table = Staged::Locals;
        ++header.localCount;
    } else if (symbol.storageClass != 1 || symbol.module == -1) {
        table = Staged::Globals;
        ++header.globalCount;
    } else {
        table = Staged::Statics;
        ++header.staticCount;
    }
    ++header.symbolCount;

    // Type and size overrides go into a copy, so the caller's type stays as it was passed in.
    FstSymbol staged = symbol;
    // Only type 0 is filled in, in a fixed order: space 4 gives type 12, then a global may match
    // the override file, and the default type comes last. A nonzero type from the file therefore
    // beats the default.
    if (staged.type == 0) {
        if (staged.space == 4)
            staged.type = 12;
        if (staged.type == 0 && table == Staged::Globals && options.overrideOn)
            apply_override(staged, name);
        if (staged.type == 0 && options.defaultTypeOn) {
            staged.type = options.defaultType;
            if (options.verbose)
                print("Override \"%s\" type as %u\n", name.c_str(), static_cast<unsigned>(staged.type));
        }
    }
    // The layout's symbolSize must fit into these 64 bytes.
    uint8_t bytes[64];
    staged.encode(bytes, layout_);
    append(table, bytes, layout_.symbolSize);
    // Cleared after staging, so an object reused for the next symbol does not carry this size
    // over.
    symbol.size = 0;
    show_progress();
}

// Reads the override file on first use and again only when the option names another file; until
// then the parsed entries are reused.
void FstTables::apply_override(FstSymbol& symbol, const std::string& name) {
    if (!overridesLoaded_ || overridesFrom_ != options.overrideFile) {
        std::ifstream file;
        if (!platform::openFileForReading(file, options.overrideFile)) {
            print("Cannot open file \"%s\"\n", options.overrideFile.c_str());
            // Turning the option off keeps the message from being repeated for each later global.
            options.overrideOn = false;
            return;
        }
        std::ostringstream text;
        text << file.rdbuf();
        overrides_ = parse_override_text(text.str());
        overridesFrom_ = options.overrideFile;
        overridesLoaded_ = true;
    }
    // The first entry with this name wins and later duplicates are ignored. The name compared is
    // the cut one, at most 31 characters.
    for (const TypeOverride& o : overrides_) {
        if (o.name != name)
            continue;
        symbol.type = o.type;
        if (o.arrayCount) {
            // The top bit marks the value as an element count instead of a byte size: 10 elements
            // give 0x8000000A.
            symbol.size = 0x80000000u | *o.arrayCount;
            if (options.verbose)
                print("Override \"%s\" type as array[%lu] of %u from FILE\n", name.c_str(),
                      static_cast<unsigned long>(*o.arrayCount), static_cast<unsigned>(o.type));
        } else if (options.verbose) {
            print("Override \"%s\" type as %u from FILE\n", name.c_str(), static_cast<unsigned>(o.type));
        }
        return;
    }
}

// Lines at address 0 are tested against the mask too, unlike blocks that start there.
void FstTables::add_line(const FstLine& line) {
    if (header.family == 1 && options.codeBankMaskOn && !bank_bit_set(options.codeBankMask, line.address)) {
        if (options.verbose)
            print("Line %u at %lx ignored, valid bank mask=%lx\n", static_cast<unsigned>(line.number),
                  static_cast<unsigned long>(line.address), static_cast<unsigned long>(options.codeBankMask));
        return;
    }
    uint8_t bytes[FstLine::kSize];
    line.encode(bytes);
    append(Staged::Lines, bytes, sizeof bytes);
    ++header.lineCount;
}

// FstType encodes to Ferrow's 20 bytes, while add_type_record copies layout_.typeSize bytes. Use
// this only with a matching layout; for another one, pass a finished record to add_type_record.
void FstTables::add_type(const FstType& type) {
    uint8_t bytes[FstType::kSize];
    type.encode(bytes);
    add_type_record(bytes);
}

void FstTables::add_type_record(const uint8_t* record) {
    append(Staged::Types, record, layout_.typeSize);
    ++header.typeCount;
}

// Stages the chunk head and then its bytes in the same buffer. Entries of the Code table therefore
// differ in length: a walk has to step by 16 plus the chunk's size, and read_staged cannot find
// chunk n by its number.
void FstTables::add_code(uint8_t kind, const uint8_t* bytes, uint32_t address, uint16_t count,
                         int32_t module) {
    if (count == 0)
        return;
    if (kind == kUntypedChunk) {
        if (!options.loadUntyped) {
            print("Ignoring unexpected UNTYPED code chunk, address=%#lx, size=%#x\n",
                  static_cast<unsigned long>(address), static_cast<unsigned>(count));
            return;
        }
        // An admitted untyped chunk becomes kind 0, which also makes it subject to the bank mask
        // below.
        kind = 0;
    }
    if (header.family == 1 && options.codeBankMaskOn && kind == 0 &&
        !bank_bit_set(options.codeBankMask, address)) {
        if (options.verbose)
            print("Code chunk at %lx ignored, valid bank mask=%lx\n", static_cast<unsigned long>(address),
                  static_cast<unsigned long>(options.codeBankMask));
        return;
    }
    codeTotal += count;
    FstChunk chunk{address, count, module, kind};
    uint8_t head[FstChunk::kSize];
    chunk.encode(head);
    append(Staged::Code, head, sizeof head);
    append(Staged::Code, bytes, count);
    ++header.chunkCount;
    show_progress();
}

// Types numbered in sequence from 100 sit at number - 100, so 103 is tried at record 3 before the
// whole table is searched. A number below 100 wraps to a huge guess and goes straight to the
// search. The record buffer may be overwritten even when the result is false.
bool FstTables::staged_type(uint32_t number, uint8_t* record) {
    uint32_t count = header.typeCount;
    uint32_t guess = number - kFirstUserType;
    if (guess < count) {
        read_staged(Staged::Types, guess, record, layout_.typeSize);
        if (layout_.typeNumber.get(record) == number)
            return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        read_staged(Staged::Types, i, record, layout_.typeSize);
        if (layout_.typeNumber.get(record) == number)
            return true;
    }
    return false;
}

// Follows attributes and enumerations until a kind or basic type gives a size: an attribute on
// type 5 yields basicSizes_[5], 2 by default. A type that is not found, a loop, or a number from
// 13 to 99 gives 1; kinds without a case, such as bitfields, give 0.
uint32_t FstTables::type_size(uint32_t type) {
    // Attributes and enumerations lead on to further types; a chain longer than the table is a loop.
    for (uint32_t steps = 0; type >= kFirstUserType; ++steps) {
        uint8_t record[64];
        if (steps > header.typeCount || !staged_type(type, record))
            return 1;
        switch (layout_.typeKind.get(record)) {
        case kPointer:
            return layout_.pointerSize.get(record);
        case kArray:
            return layout_.arraySize.get(record);
        case kStruct:
        case kUnion:
            return layout_.structSize.get(record);
        case kFunction:
            return targetPointerSize;
        case kAttribute:
            type = layout_.attributeType.get(record);
            break;
        case kEnumeration:
            type = layout_.enumerationType.get(record);
            break;
        default:
            return 0;
        }
    }
    return type <= 12 ? basicSizes_[type] : 1;
}

// Sets the offset only in the header in memory, so write_header has to follow before the image
// shows where the sizes are.
void FstTables::store_basic_sizes() {
    header.basicSizes = store_data(basicSizes_.data(), static_cast<uint16_t>(basicSizes_.size()));
}

// The abort flag takes effect here, ahead of the verbose test, so a run that shows no percentage
// can be stopped as well.
void FstTables::show_progress() {
    if (abort)
        fatal_error("\n--- Aborted ---\n");
    if (options.verbose || inputLength <= 0)
        return;
    // Multiplied in 64 bits, since position * 100 passes the 32-bit range beyond about 21 MB.
    int percent = static_cast<int>(int64_t{input.position()} * 100 / inputLength);
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        // The four backspaces return the cursor over the four characters printed, so the next
        // percentage overwrites this one.
        print("%3d%%\b\b\b\b", percent);
    }
}

void FstTables::spin() {
    if (abort)
        fatal_error("\b\b\b\b\b\b\b\b\b\b--- Aborted ---\n");
    if (options.verbose)
        return;
    // The same four strokes the console has always drawn: slash, horizontal, backslash, vertical.
    static constexpr const char* kStrokes[] = {"/\b", "\u2500\b", "\\\b", "\u2502\b"};
    // Draws on every 1024th call. The counter wraps at 4096, four strokes of 1024 calls, so the
    // cycle goes on without a jump.
    if (spinCount_ % 1024 == 0)
        printer_(kStrokes[(spinCount_ / 1024) % 4]);
    spinCount_ = (spinCount_ + 1) % 4096;
}

} // namespace fst
