/*
 * Recovers the registers of calling functions on an ARM target by interpreting the frame records
 * of a .debug_frame section. load or setSection supplies the section, and unwind then walks
 * outward from the live program counter. For each frame it finds the covering FDE, and an
 * instruction run over the CIE and then the FDE leaves one row of rules in the frame. Rules are
 * turned into values only on demand: getRegister and evaluate go from one frame to the next inner
 * one until they reach the live registers or target memory, and cache each result in its rule.
 * Those caches hold only for one section and one stop of the target, so a change of section calls
 * invalidate. dump sends the same record code through a scratch frame to print it.
 */
#include "KivStack/dwarf/DwarfFrameEngine.h"

#include "KivStack/OrvElfReader/OrvElfReader.h"
#include "KivStack/dwarf/ArmCodePatterns.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvSym.h"
#include "interfaces/IOrvTerminal.h"
#include "platform/UserFiles.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The remembered-state stack and the frame list have room for this much and no more: deeper nesting or
// longer stacks come only from damaged frame information or a runaway stack.
constexpr std::size_t rememberedStates = 10;
constexpr int maxFrames = 4096;
// Nested rule evaluations: a rule table may name itself in a circle (an indirect CFA rule through a
// register saved relative to that CFA), which must end in a failure rather than a stack overflow.
constexpr int maxEvaluationDepth = 2 * maxFrames + 64;
// Room for 14 ARM words or 28 Thumb halfwords; readCode cuts longer requests down to this, which
// also bounds its stack buffer.
constexpr std::uint32_t maxCodeBytes = 56;
// A Cortex-M exception frame: R0 to R3, R12, LR, PC and xPSR, and with the floating-point state 18 words
// more.
constexpr std::uint32_t basicFrameBytes = 0x20;
// The basic 32 bytes plus 18 words: 0x20 + 18 * 4 = 0x68.
constexpr std::uint32_t extendedFrameBytes = 0x68;
// Kept in walkEnd_ as the reason a walk stopped, so that it can be told apart from an ordinary end
// of the stack.
constexpr const char* processStackEnd =
    "The interrupted code's frame lies on the process stack, which the target cannot read";

// Indexed by the extended opcode, 0x00 to 0x16, so the order must follow the encoding. The names
// are padded to one width to line up the operands in a trace.
constexpr const char* opcodeNames[] = {
    "nop               ", "set_loc           ", "advance_loc1      ", "advance_loc2      ",
    "advance_loc4      ", "offset_extended   ", "restore_extended  ", "undefined         ",
    "same_value        ", "register          ", "remember_state    ", "restore_state     ",
    "def_cfa           ", "def_cfa_register  ", "def_cfa_offset    ", "def_cfa_expression",
    "expression        ", "offset_extended_sf", "def_cfa_sf        ", "def_cfa_offset_sf ",
    "val_offset        ", "val_offset_sf     ", "val_expression    ",
};

// Longer results are cut to 159 characters, so text of unknown length, such as a CIE's
// augmentation, is joined on by the caller instead of being passed through here.
std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The scaled offsets given here stay below 2^63 even for the largest operands, (2^32 - 1) * 2^31,
// so the negation cannot overflow.
std::int64_t magnitude(std::int64_t value) {
    return value < 0 ? -value : value;
}

// A null text contains nothing, which lets load take null options. The match is case-sensitive and
// finds the part anywhere in the text.
bool contains(const char* text, const char* part) {
    return text != nullptr && std::strstr(text, part) != nullptr;
}

} // namespace

// Reads fields of the section inside [position, end); any read past the end marks the reader failed and
// yields zero, so a record is checked once after its fields were taken.
class DwarfFrameEngine::Reader {
public:
    Reader(const DwarfFrameEngine& engine, std::uint32_t position, std::uint32_t end)
        : engine_(engine), position_(position), end_(end) {}

    bool ok() const { return ok_; }
    // A failed reader also counts as being at its end, so a loop on atEnd stops on damaged input.
    // The caller must ask ok() afterwards to tell the two apart.
    bool atEnd() const { return !ok_ || position_ >= end_; }
    std::uint32_t position() const { return position_; }

    // take has already moved the position past the field, so the field's bytes are found behind
    // it.
    std::uint8_t u8() { return take(1) ? engine_.section_[position_ - 1] : 0; }
    std::uint16_t u16() { return take(2) ? engine_.get16(engine_.section_ + position_ - 2) : 0; }
    std::uint32_t u32() { return take(4) ? engine_.get32(engine_.section_ + position_ - 4) : 0; }
    // Values that do not fit 32 bits come only from damaged input and fail the record.
    std::uint32_t uleb() {
        // Seven bits come from each byte, lowest group first, and the top bit says that more
        // follow: 0x90 0x01 gives 0x10 + (1 << 7) = 144.
        std::uint64_t value = 0;
        int shift = 0;
        for (;;) {
            const std::uint8_t byte = u8();
            if (!ok_)
                return 0;
            // Shifting a 64-bit value by 64 or more is undefined, so the guard must stand before
            // the shift.
            if (shift < 64)
                value |= std::uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
            if ((byte & 0x80) == 0)
                break;
            // A value still going on after ten bytes is refused, which bounds the loop on a run of
            // continuation bytes.
            if (shift > 63)
                return fail();
        }
        return value > 0xFFFFFFFFu ? fail() : static_cast<std::uint32_t>(value);
    }
    // Reads a signed value in groups of seven bits. The sign is bit 6 of the last byte, not a bit
    // of its own.
    std::int32_t sleb() {
        // Gathered unsigned: the sign of nine bytes' worth of bits reaches the top bit, where subtracting
        // the sign's weight would overflow.
        std::uint64_t bits = 0;
        int shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = u8();
            if (!ok_)
                return 0;
            // At most nine bytes are taken; a tenth, at shift 63, fails the record.
            if (shift > 56)
                return static_cast<std::int32_t>(fail());
            bits |= std::uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
        } while (byte & 0x80);
        // Fills the bits above the last group with the sign. For the single byte 0x7C the shift is
        // 7 and bit 6 is set, so the bits become ...FFFC, which is -4.
        if (shift < 64 && (byte & 0x40))
            bits |= ~std::uint64_t{0} << shift;
        const auto value = static_cast<std::int64_t>(bits);
        if (value < INT32_MIN || value > INT32_MAX)
            return static_cast<std::int32_t>(fail());
        return static_cast<std::int32_t>(value);
    }
    // Text that runs to the end of the record without a terminating zero marks the reader failed;
    // the part already read is returned, so the caller has to check ok().
    std::string text() {
        std::string value;
        for (;;) {
            const std::uint8_t c = u8();
            if (!ok_ || c == 0)
                return value;
            value += static_cast<char>(c);
        }
    }
    void skip(std::uint32_t count) {
        // The position does not pass the end, so the subtraction cannot wrap. Adding the count
        // first could: a damaged length near 0xFFFFFFFF would move the position backwards.
        if (count > end_ - position_) {
            fail();
            return;
        }
        position_ += count;
    }

private:
    // The gate before each field is read. Once a read has failed, later ones fail too and leave
    // the position where it is, so a record's fields can be read in a row and checked once.
    bool take(std::uint32_t count) {
        if (!ok_ || position_ > end_ || count > end_ - position_) {
            fail();
            return false;
        }
        position_ += count;
        return true;
    }
    // Returns zero so that a reading method can mark the failure and give its neutral result in
    // one statement.
    std::uint32_t fail() {
        ok_ = false;
        return 0;
    }

    const DwarfFrameEngine& engine_;
    std::uint32_t position_;
    std::uint32_t end_;
    bool ok_ = true;
};

// Starts with room for 16 frames; frameRecord adds 16 more whenever a walk goes deeper.
DwarfFrameEngine::DwarfFrameEngine() : frames_(16) {}

// Defined here, where OrvElfReader is a complete type, as the unique_ptr in elf_ requires for
// destroying it.
DwarfFrameEngine::~DwarfFrameEngine() = default;

// The byte order set along with the section also decodes what is read from the target, both stack
// words and code.
std::uint16_t DwarfFrameEngine::get16(const std::uint8_t* p) const {
    return bigEndian_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                      : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

// Each byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or more
// shifted by 24 would run into the sign bit.
std::uint32_t DwarfFrameEngine::get32(const std::uint8_t* p) const {
    if (bigEndian_)
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Takes the frame section from an ELF file, or from a raw image when the options contain "bin".
// Everything is read into locals first and moved to the members only once nothing can fail any
// more. The emulator pointer and the processor kind are the exception: they are set even when the
// file is then refused.
bool DwarfFrameEngine::load(IOrvEmu* emu, const char* fileName, const char* options) {
    emu_ = emu;
    if (emu != nullptr) {
        char processor[ORV_TEXT_BUFFER_SIZE] = {};
        // Only the first eight characters count and case does not, so "Cortex-M4" and "cortex-m33"
        // match while "Cortex-A9" does not. If the parameter cannot be read, the earlier setting
        // stays.
        if (emu->ParamGetValue("Processor", processor) != 0)
            cortexM_ = ::strncasecmp(processor, "Cortex-M", 8) == 0;
    }
    // No file name means unloading, which counts as success: section, offset and statistics are
    // reset and the frames dropped.
    if (fileName == nullptr || fileName[0] == 0) {
        stats_ = {};
        offset_ = 0;
        elf_.reset();
        raw_.clear();
        section_ = nullptr;
        size_ = 0;
        invalidate();
        return true;
    }
    // A file that cannot be loaded leaves what was loaded before in place, so a mistyped name does not
    // cost the frames of the program still running.
    std::unique_ptr<OrvElfReader> elf;
    // Holds the image in raw mode, where no header tells the byte order, so little endian is
    // assumed.
    std::vector<std::uint8_t> raw;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    bool bigEndian = false;
    if (!contains(options, "bin")) {
        elf = std::make_unique<OrvElfReader>();
        // A non-null result from open means that it failed.
        if (elf->open(fileName, "sect=.debug_frame") != nullptr)
            return false;
        bytes = elf->getSection(".debug_frame", &size);
        if (bytes == nullptr)
            return false;
        bigEndian = elf->isBigEndian(0) != 0;
    } else {
        std::ifstream file;
        if (!platform::openFileForReading(file, fileName, std::ios::binary))
            return false;
        raw.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // Section offsets are 32 bits wide throughout, so a larger image could not be addressed.
        if (file.bad() || raw.size() > 0xFFFFFFFFu)
            return false;
        bytes = raw.data();
        size = static_cast<std::uint32_t>(raw.size());
    }
    // From here on nothing fails: the new section replaces the old one as a whole.
    stats_ = {};
    offset_ = 0;
    iar_ = contains(options, "COMPILER=IAR");
    gnu_ = contains(options, "COMPILER=GNU");
    check_ = contains(options, "check");
    // The reader moves into the member rather than ending with this call, because section_ will
    // point at bytes obtained from it.
    elf_ = std::move(elf);
    raw_ = std::move(raw);
    section_ = elf_ ? bytes : raw_.data();
    size_ = size;
    bigEndian_ = bigEndian;
    // Frames built from the former section hold rules and cached values that do not belong to the
    // new one.
    invalidate();
    return true;
}

// Uses bytes owned by the caller, who must keep them in place while the engine reads them. A null
// pointer gives an empty section. The offset, the statistics and the compiler switches are not set
// here, unlike in load.
void DwarfFrameEngine::setSection(const std::uint8_t* bytes, std::uint32_t size, bool bigEndian) {
    elf_.reset();
    raw_.clear();
    section_ = bytes;
    size_ = bytes != nullptr ? size : 0;
    bigEndian_ = bigEndian;
    invalidate();
}

// ---- Records

bool DwarfFrameEngine::recordAt(std::uint32_t offset, std::uint32_t& end, bool& isCie,
                                std::uint32_t& id) const {
    // A record needs at least its length word and its id word. Testing the offset first keeps the
    // subtraction from wrapping.
    if (section_ == nullptr || offset >= size_ || size_ - offset < 8)
        return false;
    const std::uint32_t length = get32(section_ + offset);
    // 0xFFFFFFFF announces a 64-bit record, whose fields this reader would take apart wrongly.
    if (length == 0xFFFFFFFF || length < 4 || std::uint64_t{offset} + 4 + length > size_)
        return false;
    // The length does not count its own word: a record at 0x10 with length 0x0C ends at 0x10 + 4 +
    // 0x0C = 0x20. With the minimum length of 4 the end lies at least 8 past the start, so a walk
    // from record to record moves forward each time.
    end = offset + 4 + length;
    id = get32(section_ + offset + 4);
    // In .debug_frame an id of all ones marks a CIE; any other value makes the record an FDE and
    // is the section offset of its CIE.
    isCie = id == 0xFFFFFFFF;
    return true;
}

// Reads the fixed part of an FDE and notes where its instructions begin. The start address stays
// as the file has it; callers add offset_. A record too short for both address words is refused,
// although recordAt accepts it.
bool DwarfFrameEngine::readFde(std::uint32_t offset, Fde& fde) const {
    bool isCie = false;
    if (!recordAt(offset, fde.end, isCie, fde.ciePointer) || isCie)
        return false;
    Reader reader(*this, offset + 8, fde.end);
    fde.offset = offset;
    fde.initialLocation = reader.u32();
    fde.addressRange = reader.u32();
    fde.instructions = reader.position();
    return reader.ok();
}

// Searches the section linearly from its start, and the first FDE covering the address wins. A
// damaged record ends the search, because the place of the next one follows from its length.
bool DwarfFrameEngine::findFde(std::uint32_t pc, std::uint32_t& fdeOffset) const {
    std::uint32_t offset = 0;
    while (offset < size_) {
        std::uint32_t end = 0, id = 0;
        bool isCie = false;
        if (!recordAt(offset, end, isCie, id))
            return false;
        if (!isCie) {
            Fde fde;
            // One unsigned comparison tests both bounds. With start 0x8000 and range 0x40, 0x803F
            // gives 0x3F and matches, while 0x7FFE wraps to 0xFFFFFFFE and does not. A range of
            // zero covers nothing.
            if (readFde(offset, fde) && pc - (fde.initialLocation + offset_) < fde.addressRange) {
                fdeOffset = offset;
                return true;
            }
        }
        offset = end;
    }
    return false;
}

// Finds the rule for a register and, for a number beyond the direct entries, adds one if there is
// none yet. Even a plain query can therefore use up a slot. Null means a number out of range or a
// full table, and callers must treat it as a failure.
DwarfFrameEngine::Rule* DwarfFrameEngine::lookup(RuleTable& table, std::uint32_t r) {
    // The two pseudo registers have rules of their own outside the entries, so they must be picked
    // out before the number is range-checked or used as an index.
    if (r == cfaRegister)
        return &table.cfa;
    if (r == returnAddressRegister)
        return &table.returnAddress;
    // Rules keep the register number signed, so numbers with the top bit set would turn negative.
    if (r >= 0x80000000u)
        return nullptr;
    if (r < static_cast<std::uint32_t>(RuleTable::directCount))
        return &table.entries[r];
    // Entries past the direct ones are in order of first use and are found by their stored number,
    // not by their index.
    for (int i = RuleTable::directCount; i < table.used; ++i)
        if (table.entries[i].reg == static_cast<std::int32_t>(r))
            return &table.entries[i];
    if (table.used >= RuleTable::capacity)
        return nullptr;
    Rule& rule = table.entries[table.used++];
    rule = Rule{};
    rule.reg = static_cast<std::int32_t>(r);
    return &rule;
}

// Sets up the default row and runs the CIE's instructions over it, leaving the result both as the
// current row and as the one that restore instructions go back to. It overwrites the frame's whole
// rule state, so it must run before the FDE's instructions.
bool DwarfFrameEngine::processCie(std::uint32_t offset, Frame& frame) {
    std::uint32_t end = 0, id = 0;
    bool isCie = false;
    if (!recordAt(offset, end, isCie, id) || !isCie)
        return false;
    Reader reader(*this, offset + 8, end);
    const std::uint8_t version = reader.u8();
    const std::string augmentation = reader.text();
    const std::uint32_t codeAlignment = reader.uleb();
    const std::int32_t dataAlignment = reader.sleb();
    const std::uint8_t returnColumn = reader.u8();
    // Traced before the check for failure, so a damaged header still shows; fields past the break
    // appear as zero.
    if (tracing()) {
        trace(1, format("CIE at offset=0x%X (%d)", offset, offset));
        traceField(2, "length", end - offset - 4);
        traceField(2, "CIE_id", id);
        traceField(2, "version", version);
        trace(2, "augmentation=\"" + augmentation + "\"");
        traceField(2, "code_alignment_factor", codeAlignment);
        traceField(2, "data_alignment_factor", static_cast<std::uint32_t>(dataAlignment));
        traceField(2, "return_address_register", returnColumn);
    }
    if (!reader.ok())
        return false;
    // Versions 1 and 3 share this layout for ARM (the return column, 14, is one byte either way); a
    // version 4 record carries address and segment sizes first and would be misread into wrong rules.
    if (version != 1 && version != 3) {
        refusal_ = format("Unsupported CIE version %d", version);
        trace(2, refusal_);
        return false;
    }
    // How offsets are scaled is settled anew for each CIE run, since one program may contain code
    // from several compilers.
    decisions_ = Decisions{};
    decisions_.cfaUnscaled = iar_;
    decisions_.gnuFixAllowed = true;
    frame.codeAlignment = codeAlignment;
    frame.dataAlignment = dataAlignment;
    frame.returnAddressColumn = returnColumn;
    frame.current = RuleTable{};
    // Each direct entry carries its own number, because evaluate takes the register to read in the
    // inner frame from the rule, not from the entry's position.
    for (int i = 0; i < RuleTable::directCount; ++i)
        frame.current.entries[i].reg = i;
    // Before any instruction the CFA is the stack pointer plus zero, and the return address is
    // whatever the rule of the return column yields.
    frame.current.cfa = Rule{13, valueOffset, 0, false, 0};
    frame.current.returnAddress = Rule{returnColumn, indirectRule, 0, false, 0};
    // Copied already here so that a restore among the CIE's own instructions finds valid entries;
    // the copy below replaces it with the finished row.
    frame.initial = frame.current;
    if (tracing())
        trace(2, "Instructions:");
    // The highest address serves as pc, so that advances inside the CIE do not cut the run short.
    if (!runInstructions(reader.position(), end, 0, 0xFFFFFFFF, frame))
        return false;
    frame.initial = frame.current;
    return true;
}

// Builds the row of rules valid at pc. The CIE comes first because it resets the row, then the
// FDE's instructions change it up to pc, and only the innermost frame is checked against the code
// at the live program counter.
bool DwarfFrameEngine::processFde(std::uint32_t fdeOffset, std::uint32_t pc, Frame& frame, bool innermost) {
    Fde fde;
    if (!readFde(fdeOffset, fde))
        return false;
    if (tracing()) {
        trace(0, format("FDE at offset=0x%X (%d)", fdeOffset, fdeOffset));
        traceField(1, "length", fde.end - fdeOffset - 4);
        traceField(1, "CIE_id", fde.ciePointer);
        traceField(1, "initial_location", fde.initialLocation);
        traceField(1, "address_range", fde.addressRange);
    }
    // Fails also when the pointer leads to a record that is not a CIE.
    if (!processCie(fde.ciePointer, frame))
        return false;
    frame.hasFde = true;
    frame.fdeOffset = fdeOffset;
    // offset_ shifts the linked addresses to where the code runs, so the location compared with pc
    // starts from the shifted address.
    frame.fdeStart = fde.initialLocation + offset_;
    frame.fdeEnd = frame.fdeStart + fde.addressRange;
    if (tracing())
        trace(1, "Instructions:");
    if (!runInstructions(fde.instructions, fde.end, frame.fdeStart, pc, frame))
        return false;
    if (innermost && decisions_.gnuFixAllowed)
        gnuReturnFix(frame);
    // Set last, since unwind takes a nonzero pc as the sign of a finished frame.
    frame.pc = pc;
    return true;
}

// Runs after each change of the CFA rule. Once the CFA is the bare stack pointer, the saved
// registers lie below the stack and have been reloaded, so reading them from memory could give
// overwritten values.
void DwarfFrameEngine::releaseCheck(Frame& frame) {
    RuleTable& table = frame.current;
    if (table.cfa.reg != 13 || table.cfa.value != 0)
        return;
    // The whole frame is released: what was saved in it is back in its registers.
    for (int i = 0; i < table.used; ++i)
        if (table.entries[i].type == savedAtOffset)
            table.entries[i].type = sameValue;
}

// Sets the CFA's distance from its base register, always as a positive number of bytes. Compilers
// differ on whether the operand is already in bytes, so the choice is made from the first nonzero
// operand and kept.
void DwarfFrameEngine::cfaOffsetRule(Frame& frame, std::int64_t n) {
    Rule& cfa = frame.current.cfa;
    cfa.type = valueOffset;
    const std::int64_t scaled = n * frame.dataAlignment;
    // Zero tells nothing about scaling and leaves the choice open. With an alignment of -4, an
    // operand of 16 scales to -64; under COMPILER=GNU that negative product marks the operand as
    // bytes, and the offset is 16. Without a compiler switch the magnitude 64 is used.
    if (!decisions_.cfaDecided && n != 0) {
        decisions_.cfaDecided = true;
        if (scaled < 0 && (gnu_ || iar_))
            decisions_.cfaUnscaled = true;
    }
    cfa.value = static_cast<std::int32_t>(decisions_.cfaUnscaled ? magnitude(n) : magnitude(scaled));
    releaseCheck(frame);
}

// Places a register's saved copy below the CFA. An operand of 2 with alignment -4 gives -8, so the
// word is read at CFA - 8. Under COMPILER=GNU a positive first product marks byte operands: 8 with
// alignment 4 also gives -8, not -32.
void DwarfFrameEngine::offsetRule(Frame& frame, Rule* rule, std::int64_t n) {
    rule->type = savedAtOffset;
    const std::int64_t scaled = n * frame.dataAlignment;
    if (!decisions_.regDecided && n != 0) {
        decisions_.regDecided = true;
        decisions_.regUnscaled = scaled > 0 && gnu_;
    }
    rule->value = static_cast<std::int32_t>(-(decisions_.regUnscaled ? magnitude(n) : magnitude(scaled)));
}

// One run of a CIE's or an FDE's instructions over the row in `frame.current`: the states remembered and
// the location the row stands for, which ends the run once it passes pc. Each instruction is read and
// applied by the handler of its opcode.
class DwarfFrameEngine::InstructionRun {
public:
    InstructionRun(DwarfFrameEngine& engine, std::uint32_t from, std::uint32_t to, std::uint32_t location,
                   std::uint32_t pc, Frame& frame)
        : engine_(engine), reader_(engine, from, to), where_(location), pc_(pc), frame_(frame),
          table_(frame.current) {}

    bool run();

private:
    // What an instruction leaves: go on with the next, the row for pc is reached, or the record is refused.
    enum Outcome { next, reached, refused };
    using Handler = Outcome (InstructionRun::*)(std::uint8_t op, std::uint32_t low);
    static const std::array<Handler, 4> primaryHandlers;
    static const std::array<Handler, 64> extendedHandlers;

    bool moved(const char* name, std::uint64_t delta);
    void ruleLine(int opcode, std::uint32_t r, std::int64_t n);
    void regLine(const char* name, std::uint32_t r);

    Outcome advanceLoc(std::uint8_t op, std::uint32_t low);
    Outcome offset(std::uint8_t op, std::uint32_t low);
    Outcome restore(std::uint8_t op, std::uint32_t low);
    Outcome nop(std::uint8_t op, std::uint32_t low);
    Outcome setLoc(std::uint8_t op, std::uint32_t low);
    Outcome advanceLocBy(std::uint8_t op, std::uint32_t low);
    Outcome offsetExtended(std::uint8_t op, std::uint32_t low);
    Outcome ruleOfItsOwn(std::uint8_t op, std::uint32_t low);
    Outcome registerRule(std::uint8_t op, std::uint32_t low);
    Outcome rememberState(std::uint8_t op, std::uint32_t low);
    Outcome restoreState(std::uint8_t op, std::uint32_t low);
    Outcome defCfa(std::uint8_t op, std::uint32_t low);
    Outcome defCfaRegister(std::uint8_t op, std::uint32_t low);
    Outcome defCfaOffset(std::uint8_t op, std::uint32_t low);
    Outcome stepOver(std::uint8_t op, std::uint32_t low);

    DwarfFrameEngine& engine_;
    Reader reader_;
    std::vector<RuleTable> remembered_;
    // Wider than an address, so an advance past the top of memory compares as beyond pc instead of
    // wrapping to a low address.
    std::uint64_t where_;
    std::uint32_t pc_;
    Frame& frame_;
    // Refers to the frame's current row, so restoring a state replaces the frame's rules directly.
    RuleTable& table_;
};

// By the opcode's two high bits; 0 is an extended opcode, read by the table below.
const std::array<DwarfFrameEngine::InstructionRun::Handler, 4>
    DwarfFrameEngine::InstructionRun::primaryHandlers = {nullptr, &InstructionRun::advanceLoc,
                                                         &InstructionRun::offset, &InstructionRun::restore};

// By the extended opcode; what has no handler of its own is stepped over.
const std::array<DwarfFrameEngine::InstructionRun::Handler, 64>
    DwarfFrameEngine::InstructionRun::extendedHandlers = [] {
        std::array<Handler, 64> handlers;
        // Fills every slot first, so that no opcode can lead to an unset handler.
        handlers.fill(&InstructionRun::stepOver);
        handlers[0x00] = &InstructionRun::nop;
        handlers[0x01] = &InstructionRun::setLoc;
        handlers[0x02] = handlers[0x03] = handlers[0x04] = &InstructionRun::advanceLocBy;
        handlers[0x05] = handlers[0x11] = &InstructionRun::offsetExtended;
        handlers[0x06] = handlers[0x07] = handlers[0x08] = &InstructionRun::ruleOfItsOwn;
        handlers[0x09] = &InstructionRun::registerRule;
        handlers[0x0A] = &InstructionRun::rememberState;
        handlers[0x0B] = &InstructionRun::restoreState;
        handlers[0x0C] = handlers[0x12] = &InstructionRun::defCfa;
        handlers[0x0D] = &InstructionRun::defCfaRegister;
        handlers[0x0E] = handlers[0x13] = &InstructionRun::defCfaOffset;
        return handlers;
    }();

// Ends in one of three ways: the instructions run out, the location passes pc, or a handler
// refuses. The first two succeed and leave the row valid at pc.
bool DwarfFrameEngine::InstructionRun::run() {
    if (engine_.tracing())
        engine_.trace(1, format("  addr=0x%x", static_cast<std::uint32_t>(where_)));
    while (!reader_.atEnd()) {
        const std::uint8_t op = reader_.u8();
        const std::uint32_t low = op & 0x3F;
        // The high two bits choose a primary opcode whose operand is in the low six: 0x41 advances
        // by 1, and 0x8E sets the offset rule of R14. With both bits clear, the low six are the
        // opcode itself.
        const Handler handler = (op >> 6) != 0 ? primaryHandlers[op >> 6] : extendedHandlers[low];
        const Outcome outcome = (this->*handler)(op, low);
        if (outcome != next)
            return outcome == reached;
    }
    return reader_.ok();
}

// Advances by code units: a delta of 3 with a code alignment of 2 moves 6 bytes. False means the
// new row starts after pc, so the row as it stands is the answer; a row starting exactly at pc
// still applies.
bool DwarfFrameEngine::InstructionRun::moved(const char* name, std::uint64_t delta) {
    where_ += delta * frame_.codeAlignment;
    if (engine_.tracing()) {
        engine_.trace(2, format("%s %u", name, static_cast<unsigned>(delta)));
        engine_.trace(1, format("  addr=0x%x", static_cast<std::uint32_t>(where_)));
    }
    return where_ <= pc_;
}

void DwarfFrameEngine::InstructionRun::ruleLine(int opcode, std::uint32_t r, std::int64_t n) {
    if (engine_.tracing())
        engine_.trace(2, format("%s R%u %lld", opcodeNames[opcode], r, static_cast<long long>(n)));
}

// Also serves instructions without a register, which pass 0.
void DwarfFrameEngine::InstructionRun::regLine(const char* name, std::uint32_t r) {
    if (engine_.tracing())
        engine_.trace(2, format("%s %u", name, r));
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::advanceLoc(std::uint8_t,
                                                                                       std::uint32_t low) {
    if (!moved("advance_loc       ", low))
        return reached;
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::offset(std::uint8_t,
                                                                                   std::uint32_t low) {
    const std::uint32_t n = reader_.uleb();
    if (!reader_.ok())
        return refused;
    // The low six bits name registers up to 63, beyond the directly indexed ones.
    Rule* rule = lookup(table_, low);
    if (rule == nullptr)
        return refused;
    if (engine_.tracing())
        engine_.trace(2, format("offset             R%u %u", low, n));
    engine_.offsetRule(frame_, rule, n);
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::restore(std::uint8_t,
                                                                                    std::uint32_t low) {
    regLine("restore           ", low);
    Rule* rule = lookup(table_, low);
    // The row left by the CIE. A register numbered beyond the direct entries that the CIE did not
    // mention gets a default rule here, so the restore still has something to copy.
    Rule* initial = lookup(frame_.initial, low);
    if (rule == nullptr || initial == nullptr)
        return refused;
    *rule = *initial;
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::nop(std::uint8_t, std::uint32_t) {
    regLine(opcodeNames[0], 0);
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::setLoc(std::uint8_t,
                                                                                   std::uint32_t) {
    const std::uint32_t target = reader_.u32();
    if (!reader_.ok())
        return refused;
    // An absolute address, not scaled by the code alignment as the advances are.
    where_ = target;
    if (engine_.tracing()) {
        engine_.trace(2, format("%s 0x%x", opcodeNames[1], target));
        engine_.trace(1, format("  addr=0x%x", target));
    }
    if (where_ > pc_)
        return reached;
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::advanceLocBy(std::uint8_t op,
                                                                                         std::uint32_t) {
    // The three opcodes differ only in the width of their operand: one, two or four bytes.
    const std::uint32_t delta = op == 0x02 ? reader_.u8() : op == 0x03 ? reader_.u16() : reader_.u32();
    if (!reader_.ok())
        return refused;
    if (!moved(opcodeNames[op], delta))
        return reached;
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::offsetExtended(std::uint8_t op,
                                                                                           std::uint32_t) {
    const std::uint32_t r = reader_.uleb();
    // 64 bits hold both the unsigned operand of 0x05 and the signed one of 0x11, so both take the
    // same path from here.
    const std::int64_t n = op == 0x05 ? std::int64_t{reader_.uleb()} : std::int64_t{reader_.sleb()};
    Rule* rule = lookup(table_, r);
    // After a failed read the register is 0, so the lookup above was harmless, and the record is
    // refused before any rule changes.
    if (!reader_.ok() || rule == nullptr)
        return refused;
    ruleLine(op, r, n);
    engine_.offsetRule(frame_, rule, n);
    return next;
}

// restore_extended, undefined and same_value: a register's rule that needs no offset.
DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::ruleOfItsOwn(std::uint8_t op,
                                                                                         std::uint32_t) {
    const std::uint32_t r = reader_.uleb();
    Rule* rule = lookup(table_, r);
    if (!reader_.ok() || rule == nullptr)
        return refused;
    regLine(opcodeNames[op], r);
    if (op == 0x06) {
        Rule* initial = lookup(frame_.initial, r);
        if (initial == nullptr)
            return refused;
        *rule = *initial;
    } else {
        // Only the type changes. The rule's own register number must stay, as evaluate reads the
        // inner frame's register by it.
        rule->type = op == 0x07 ? undefinedRule : sameValue;
    }
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::registerRule(std::uint8_t op,
                                                                                         std::uint32_t) {
    const std::uint32_t r = reader_.uleb();
    const std::uint32_t other = reader_.uleb();
    Rule* rule = lookup(table_, r);
    // The other register's number is kept in the rule's signed value, hence the same limit as for
    // register numbers elsewhere.
    if (!reader_.ok() || rule == nullptr || other >= 0x80000000u)
        return refused;
    ruleLine(op, r, other);
    rule->type = inRegister;
    rule->value = static_cast<std::int32_t>(other);
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::rememberState(std::uint8_t op,
                                                                                          std::uint32_t) {
    regLine(opcodeNames[op], 0);
    if (remembered_.size() >= rememberedStates)
        return refused;
    // Copies the whole row, CFA rule and return address included, so a matching restore_state
    // brings all of it back.
    remembered_.push_back(table_);
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::restoreState(std::uint8_t op,
                                                                                         std::uint32_t) {
    regLine(opcodeNames[op], 0);
    // A restore with nothing remembered leaves the row unchanged and lets the run go on.
    if (!remembered_.empty()) {
        table_ = remembered_.back();
        remembered_.pop_back();
    }
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::defCfa(std::uint8_t op,
                                                                                   std::uint32_t) {
    const std::uint32_t r = reader_.uleb();
    const std::int64_t n = op == 0x0C ? std::int64_t{reader_.uleb()} : std::int64_t{reader_.sleb()};
    if (!reader_.ok() || r >= 0x80000000u)
        return refused;
    ruleLine(op, r, n);
    // Must be set before the offset, because cfaOffsetRule ends with the release check, which
    // looks at the new base register.
    table_.cfa.reg = static_cast<std::int32_t>(r);
    engine_.cfaOffsetRule(frame_, n);
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::defCfaRegister(std::uint8_t op,
                                                                                           std::uint32_t) {
    const std::uint32_t r = reader_.uleb();
    if (!reader_.ok() || r >= 0x80000000u)
        return refused;
    regLine(opcodeNames[op], r);
    // The offset stays: a CFA of SP + 8 becomes R11 + 8 when this names R11. The release check is
    // needed here too, as moving back to the stack pointer with offset 0 releases the frame.
    table_.cfa.reg = static_cast<std::int32_t>(r);
    table_.cfa.type = valueOffset;
    engine_.releaseCheck(frame_);
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::defCfaOffset(std::uint8_t op,
                                                                                         std::uint32_t) {
    const std::int64_t n = op == 0x0E ? std::int64_t{reader_.uleb()} : std::int64_t{reader_.sleb()};
    if (!reader_.ok())
        return refused;
    if (engine_.tracing())
        engine_.trace(2, format("%s %lld", opcodeNames[op], static_cast<long long>(n)));
    engine_.cfaOffsetRule(frame_, n);
    return next;
}

DwarfFrameEngine::InstructionRun::Outcome DwarfFrameEngine::InstructionRun::stepOver(std::uint8_t op,
                                                                                     std::uint32_t) {
    // Expressions are not evaluated: their blocks are stepped over by their length so that their
    // bytes are never taken for opcodes; the rules stay as they were.
    if (op == 0x10 || op == 0x14 || op == 0x15 || op == 0x16)
        reader_.uleb();
    // The register was read above; val_offset then has an unsigned offset and val_offset_sf a
    // signed one.
    if (op == 0x14)
        reader_.uleb();
    else if (op == 0x15)
        reader_.sleb();
    // def_cfa_expression consists of a length and its block alone, while the other two have a
    // register in front, already taken above.
    if (op == 0x0F || op == 0x10 || op == 0x16)
        reader_.skip(reader_.uleb());
    if (!reader_.ok())
        return refused;
    if (engine_.tracing())
        engine_.trace(2, format("Unhandled opcode %d", op));
    return next;
}

bool DwarfFrameEngine::runInstructions(std::uint32_t from, std::uint32_t to, std::uint32_t location,
                                       std::uint32_t pc, Frame& frame) {
    return InstructionRun(*this, from, to, location, pc, frame).run();
}

// ---- Registers

bool DwarfFrameEngine::readLive(std::uint32_t r, std::uint32_t& value) {
    // The end of every recursion into inner frames: level -1 is the processor itself. For it, the
    // CFA stands for the stack pointer and the return address for the link register. The output is
    // written only on success.
    if (emu_ == nullptr)
        return false;
    if (r == cfaRegister)
        r = 13;
    else if (r == returnAddressRegister)
        r = 14;
    std::uint32_t read = 0;
    if (emu_->CpuRegListGet(1, &r, &read) != ORV_EMU_OK)
        return false;
    value = read;
    return true;
}

// Reads a stack word in the target's byte order and leaves the output untouched when the read
// fails.
bool DwarfFrameEngine::readWord(std::uint32_t address, std::uint32_t& value) {
    std::uint8_t bytes[4] = {};
    if (emu_ == nullptr || emu_->MemRead(0, 0, address, 4, bytes) != ORV_EMU_OK)
        return false;
    value = get32(bytes);
    return true;
}

// Returns the record of a level, creating it only if it is the next one after those in use, so
// levels cannot be skipped. Growing the list may move the records, so a pointer from an earlier
// call does not survive the creation of another level.
DwarfFrameEngine::Frame* DwarfFrameEngine::frameRecord(int level) {
    if (level < frameCount_)
        return &frames_[static_cast<std::size_t>(level)];
    if (level > frameCount_ || level >= maxFrames)
        return nullptr;
    if (frames_.size() <= static_cast<std::size_t>(level))
        frames_.resize(frames_.size() + 16);
    frames_[static_cast<std::size_t>(level)] = Frame{};
    ++frameCount_;
    return &frames_[static_cast<std::size_t>(level)];
}

// Gives a register as it was in the caller of the frame at this level, that is, after undoing that
// frame. Level -1 is the live state, so level 0 yields the values of the innermost function's
// caller.
bool DwarfFrameEngine::getRegister(int level, std::uint32_t r, std::uint32_t& value) {
    if (level < 0)
        return readLive(r, value);
    if (level >= frameCount_)
        return false;
    Frame& frame = frames_[static_cast<std::size_t>(level)];
    Rule* rule = lookup(frame.current, r);
    if (rule == nullptr)
        return false;
    // The caller's stack pointer is the CFA unless something set it explicitly.
    if (r == 13 && !rule->cached)
        return evaluate(level, frame.current.cfa, true, value);
    return evaluate(level, *rule, rule == &frame.current.cfa, value);
}

// Turns a rule into a value and caches it. Most kinds need a register of the next inner frame, so
// one request can recurse down to the live registers, and the caches keep later requests short.
// Failures are not cached.
bool DwarfFrameEngine::evaluate(int level, Rule& rule, bool isCfaRule, std::uint32_t& value) {
    static thread_local int depth = 0;
    if (depth >= maxEvaluationDepth)
        return false;
    // Counts the nesting down on every way out, including the early returns.
    struct Nested {
        Nested() { ++depth; }
        ~Nested() { --depth; }
    } nested;

    if (rule.cached) {
        ++stats_.regCacheHit;
        value = rule.cachedValue;
        return true;
    }
    RuleTable& table = frames_[static_cast<std::size_t>(level)].current;
    std::uint32_t result = 0;
    switch (rule.type) {
    // Used for the return address, which is a reference to the return column's rule. A rule
    // pointing at itself or at another reference is refused rather than followed. The value is
    // cached in the target rule, not in this one.
    case indirectRule: {
        Rule* target = lookup(table, static_cast<std::uint32_t>(rule.reg));
        if (target == nullptr || target == &rule || target->type == indirectRule)
            return false;
        return evaluate(level, *target, target == &table.cfa, value);
    }
    case undefinedRule:
        // A call may destroy R0 to R3, so their old values are gone. Any other register marked
        // undefined is taken as unchanged from the inner frame.
        if (rule.reg >= 0 && rule.reg <= 3)
            return false;
        if (!getRegister(level - 1, static_cast<std::uint32_t>(rule.reg), result))
            return false;
        break;
    case sameValue:
        if (!getRegister(level - 1, static_cast<std::uint32_t>(rule.reg), result))
            return false;
        break;
    case savedAtOffset:
    case valueOffset: {
        std::uint32_t base = 0;
        // The CFA's base register comes from the inner frame, while other rules start from this
        // frame's CFA. With SP at 0x20000100 and CFA = SP + 16, a register saved at offset -4 is
        // read from 0x20000110 - 4 = 0x2000010C.
        if (isCfaRule ? !getRegister(level - 1, static_cast<std::uint32_t>(rule.reg), base)
                      : !evaluate(level, table.cfa, true, base))
            return false;
        result = base + static_cast<std::uint32_t>(rule.value);
        if (rule.type == savedAtOffset) {
            // The address is passed by value, so the same variable can receive the word read from
            // it.
            if (!readWord(result, result))
                return false;
            ++stats_.memRead;
        }
        break;
    }
    case inRegister:
        if (!getRegister(level - 1, static_cast<std::uint32_t>(rule.value), result))
            return false;
        break;
    default:
        return false;
    }
    rule.cached = true;
    rule.cachedValue = result;
    ++stats_.regCalculate;
    value = result;
    return true;
}

// ---- Unwinding

bool DwarfFrameEngine::unwind(int level, std::uint32_t r, std::uint32_t& value) {
    // Level 0 asks for the live registers, and level n for those after n frames have been undone.
    // Each call walks from the innermost frame again but reuses the records already built. The
    // reason for an early end is cleared first, so it speaks only for this walk.
    walkEnd_.clear();
    if (level < 0 || emu_ == nullptr)
        return false;
    // The CFA belongs to the frame itself rather than to its caller, so the record of this very
    // level is needed: a request at level 0 builds frame 0.
    if (r == cfaRegister)
        ++level;
    else if (level == 0)
        return readLive(r, value);
    std::uint32_t pc = 0;
    if (!readLive(15, pc))
        return false;
    for (int k = 0; k < level; ++k) {
        Frame* frame = frameRecord(k);
        if (frame == nullptr)
            return false;
        // A finished record is taken without comparing its pc, so the records hold only as long as
        // the target stands still.
        if (frame->pc == 0) {
            std::uint32_t fde = 0;
            bool built = false;
            if (findFde(pc, fde))
                built = processFde(fde, pc, *frame, k == 0);
            else if (k == 0)
                built = innermostFrame(pc, *frame);
            if (!built) {
                // Marks the record as unfinished, so that a later walk tries to build it again.
                frame->pc = 0;
                return false;
            }
        }
        // A frame's CFA is known once the frame is; the walk need not find its caller as well, or the
        // outermost frame would have none.
        if (r == cfaRegister && k == level - 1)
            break;
        std::uint32_t next = 0;
        // The same address again with no stack released means the walk is going in circles, so it
        // ends here.
        if (!getRegister(k, returnAddressRegister, next) || (next == pc && !unwoundStack(k)))
            return false;
        // On Cortex-M a return address this high is no code address but an EXC_RETURN value. The
        // interrupted program's registers then come from the exception frame, and next is replaced
        // by the stacked PC.
        if (cortexM_ && next >= 0xFFFFFFE0u) {
            if (!exceptionReturn(k, next) || (next == pc && !unwoundStack(k)))
                return false;
        }
        pc = next;
    }
    // The program counter of a level is the return address of the frame just inside it.
    return getRegister(level - 1, r == 15 ? returnAddressRegister : r, value);
}

bool DwarfFrameEngine::unwoundStack(int k) {
    // A caller at the same program counter is a recursion when the frame released stack, and a walk
    // that makes no progress when it did not.
    std::uint32_t cfa = 0, sp = 0;
    // Compares the stack pointer before and after the frame: the inner level's SP against this
    // frame's CFA.
    return evaluate(k, frames_[static_cast<std::size_t>(k)].current.cfa, true, cfa) &&
           getRegister(k - 1, 13, sp) && cfa != sp;
}

bool DwarfFrameEngine::exceptionReturn(int k, std::uint32_t& nextPc) {
    // EXC_RETURN values with bits 1 to 3 all set do not return to a stacked frame.
    if (((nextPc >> 1) & 7) == 7)
        return false;
    // Bit 2: the processor stacked the interrupted code's frame on the process stack. The main stack
    // below the handler's frame may hold anything, a stale frame that would pass for the caller's among
    // it, and no Cortex-M register definition names the process stack pointer, so the walk ends here.
    if ((nextPc & 4u) != 0) {
        walkEnd_ = processStackEnd;
        trace(0, walkEnd_);
        return false;
    }
    Frame& frame = frames_[static_cast<std::size_t>(k)];
    RuleTable& table = frame.current;
    std::uint32_t cfa = 0;
    // The handler's CFA is where the processor stacked the exception frame. That address is
    // word-aligned, so any other value shows that the unwinding up to here went wrong.
    if (!evaluate(k, table.cfa, true, cfa) || cfa % 4 != 0)
        return false;
    std::uint8_t bytes[32] = {};
    if (emu_->MemRead(0, 0, cfa, sizeof bytes, bytes) != ORV_EMU_OK)
        return false;
    std::uint32_t stacked[8];
    for (int i = 0; i < 8; ++i)
        stacked[i] = get32(bytes + 4 * i);
    auto cache = [](Rule& rule, std::uint32_t value) {
        rule.cached = true;
        rule.cachedValue = value;
    };
    // In the order of the stacked words 0 to 5; word 6 is the PC and word 7 the status. Writing
    // them as cached values overrides what the handler's own rules gave, including the EXC_RETURN
    // value in the link register.
    const int registers[] = {0, 1, 2, 3, 12, 14};
    for (int i = 0; i < 6; ++i)
        cache(table.entries[registers[i]], stacked[i]);
    cache(table.cfa, cfa);
    // Bit 9 of the stacked status: the processor aligned the stack to eight bytes with a word of padding
    // above the frame, which the return takes away again.
    const std::uint32_t padding = (stacked[7] & 0x200u) != 0 ? 4 : 0;
    // A clear bit 4 of the return value says the processor stacked the floating-point state as well:
    // S0 to S15, FPSCR and a reserved word above the basic eight, whether or not it wrote them lazily.
    const std::uint32_t frameBytes = (nextPc & 0x10u) == 0 ? extendedFrameBytes : basicFrameBytes;
    // The caller's stack pointer is not the CFA here, so it is cached explicitly, which
    // getRegister honours. A basic frame at 0x20000F00 with padding gives 0x20000F00 + 0x20 + 4 =
    // 0x20000F24.
    cache(table.entries[13], cfa + frameBytes + padding);
    // With this cached, a later walk through the same frame gets the stacked PC at once instead of
    // the EXC_RETURN value.
    cache(table.returnAddress, stacked[6]);
    nextPc = stacked[6];
    return true;
}

// Fetches code from the word boundary at or below the address and splits it into halfwords for
// Thumb or words for ARM. The result may thus begin before the address asked for, and callers must
// work out their index from firstAddress.
bool DwarfFrameEngine::readCode(std::uint32_t address, std::uint32_t bytes, std::vector<std::uint32_t>& words,
                                bool& thumb, std::uint32_t& firstAddress) {
    firstAddress = address & ~3u;
    // Adds the bytes skipped by aligning down, so the requested span is still covered: address
    // 0x8002 with 4 bytes reads 6 from 0x8000. The buffer size is the limit.
    const std::uint32_t length = std::min(maxCodeBytes, bytes + (address & 3u));
    std::uint8_t code[maxCodeBytes] = {};
    if (emu_ == nullptr || emu_->MemRead(0, 0, firstAddress, length, code) != ORV_EMU_OK)
        return false;
    std::uint32_t status = 0;
    // Cortex-M runs Thumb code only; its status register keeps the Thumb bit elsewhere than bit 5.
    thumb = (address & 1) != 0 || cortexM_ || (readLive(16, status) && (status & 0x20) != 0);
    words.clear();
    if (thumb)
        for (std::uint32_t i = 0; i + 2 <= length; i += 2)
            words.push_back(get16(code + i));
    else
        for (std::uint32_t i = 0; i + 4 <= length; i += 4)
            words.push_back(get32(code + i));
    return true;
}

// Estimates the innermost frame when no FDE covers it. It begins with the CFA at the live SP and
// the return address in LR, then corrects both for the register saves that the function has
// executed before pc. Without a symbol, or right at the function's start, the first assumption
// stands.
bool DwarfFrameEngine::innermostFrame(std::uint32_t pc, Frame& frame) {
    std::uint32_t cfa = 0, ra = 0;
    if (!readLive(14, ra) || !readLive(13, cfa))
        return false;
    std::uint32_t start = 0;
    char name[ORV_SYM_NAME_SIZE] = {};
    if (sym_ != nullptr && sym_->FindSymbolName(pc, ORV_SYM_FUNCTION, &start, 0, name) != 0 && start != pc) {
        std::vector<std::uint32_t> words;
        bool thumb = false;
        std::uint32_t first = 0;
        // At a return instruction the prologue's saves have already been undone, so counting them
        // would put the CFA too high.
        const bool atReturn =
            readCode(pc, 4, words, thumb, first) && (pc & ~1u) - first < words.size() * (thumb ? 2u : 4u) &&
            armcode::returnRegister(words[((pc & ~1u) - first) / (thumb ? 2 : 4)], thumb) >= 0;
        if (!atReturn && readCode(start, maxCodeBytes, words, thumb, first)) {
            const std::uint32_t size = thumb ? 2 : 4;
            int firstSave = -1;
            for (std::size_t i = 0; i < words.size(); ++i) {
                const std::uint32_t address = first + static_cast<std::uint32_t>(i) * size;
                // Reading began at a word boundary, so a halfword belonging to the preceding
                // function may come first.
                if (address < (start & ~1u))
                    continue;
                // Instructions from pc on have not been executed, so their saves are not on the
                // stack yet.
                if (address >= (pc & ~1u))
                    break;
                if (const std::uint32_t list = armcode::savedRegisters(words[i], thumb); list != 0) {
                    // One word per register in the mask: saving R4 and LR, mask 0x4010, raises the
                    // CFA by 8.
                    cfa += 4 * static_cast<std::uint32_t>(__builtin_popcount(list));
                    if (list & 0x4000) {
                        std::uint32_t saved = 0;
                        // Registers are stored in ascending order upwards, so LR is the topmost
                        // word, at CFA - 4, unless the PC was saved above it, which puts LR at CFA
                        // - 8.
                        if (readWord(cfa - ((list & 0x8000) ? 8 : 4), saved))
                            ra = saved;
                    }
                    if (firstSave < 0) {
                        firstSave = static_cast<int>(i);
                        continue;
                    }
                }
                // After the first save only the very next instruction is examined, so a second
                // save counts only if it directly follows.
                if (firstSave >= 0 && static_cast<int>(i) == firstSave + 1)
                    break;
            }
        }
    }
    frame.pc = pc;
    frame.hasFde = false;
    frame.returnAddressColumn = 14;
    frame.current = RuleTable{};
    for (int i = 0; i < RuleTable::directCount; ++i)
        frame.current.entries[i].reg = i;
    // CFA and link register go in as cached values, so no rule has to be evaluated for them; the
    // return address refers to the link register's entry.
    frame.current.cfa = Rule{13, valueOffset, 0, true, cfa};
    frame.current.returnAddress = Rule{14, indirectRule, 0, false, 0};
    frame.current.entries[14] = Rule{14, sameValue, 0, true, ra};
    frame.initial = frame.current;
    return true;
}

// Corrects the row when the program stands in an epilogue, where the record may still describe the
// full frame. It looks ahead for the return, adds up the stack that the restores before it will
// release, and bases CFA and return address on the live SP. Wherever the code does not fit that
// picture, the record's rules stay. It is not tied to the COMPILER=GNU switch: processCie allows
// it for every CIE.
void DwarfFrameEngine::gnuReturnFix(Frame& frame) {
    std::uint32_t pc = 0;
    if (!readLive(15, pc))
        return;
    std::uint32_t s = 1;
    // Looks at most four words ahead and adds no word that would start at or past the function's
    // end.
    while (s < 4 && pc + 4 * s < frame.fdeEnd)
        ++s;
    std::vector<std::uint32_t> words;
    bool thumb = false;
    std::uint32_t first = 0;
    if (!readCode(cortexM_ ? pc | 1 : pc, 4 * s, words, thumb, first))
        return;
    const std::uint32_t size = thumb ? 2 : 4;
    // The code was read from a word boundary, so for a Thumb pc of 0x8002 the first instruction of
    // interest has index 1.
    const std::size_t startIndex = ((pc & ~1u) - first) / size;
    const std::size_t count = std::min<std::size_t>(words.size(), startIndex + (4 * s) / size);
    int n = -1;
    std::size_t i = 0;
    for (std::size_t j = startIndex; j < count; ++j) {
        const std::uint32_t address = (pc & ~1u) + static_cast<std::uint32_t>(j - startIndex) * size;
        if (const int r = armcode::returnRegister(words[j], thumb); r >= 0) {
            n = r;
            i = j - startIndex;
            break;
        }
        std::uint32_t target = 0;
        if (armcode::branchTarget(words[j], thumb, address, target)) {
            // A branch out of the function right where the program stands is a tail call.
            if (j == startIndex && target - frame.fdeStart >= frame.fdeEnd - frame.fdeStart) {
                // Treated as a return through the link register with nothing left to restore: the
                // frame is already released and LR holds the caller's address.
                n = 14;
                i = 0;
                break;
            }
            // A branch before any return leaves open which code runs next, so the record's rules
            // stay.
            return;
        }
    }
    // Right on a BX through any register but the link register, with no restore of that register seen
    // before it, the program makes a tail call through a pointer rather than a return.
    if (n < 0 || (i == 0 && n != 14))
        return;
    // A link register pointing just behind the current instruction was set for a call being made
    // there, so the instruction is not a return.
    std::uint32_t lr = 0;
    if (!readLive(14, lr) || (lr & ~1u) == pc + 2 || (lr & ~1u) == pc + 4)
        return;
    RuleTable& table = frame.current;
    std::uint32_t pending = 0, place = 0;
    bool restored = false, met = false;
    // Goes backwards from the return to pc, because the last restore executed takes the topmost
    // words. pending counts the bytes released after the instruction being looked at. With the
    // return right at pc the loop does not run.
    for (std::size_t j = startIndex + i; i > 0 && j-- > startIndex;) {
        std::uint32_t list = 0, bytes = 0;
        if (!armcode::restoredRegisters(words[j], thumb, list, bytes))
            continue;
        // The restore nearest the return has to load the register it returns through; otherwise
        // this is not the expected epilogue.
        if (!met && (list & (1u << n)) == 0)
            return;
        met = true;
        // A restore that also loads the CFA's base register leaves the record's rules in force.
        if (table.cfa.reg >= 0 && table.cfa.reg < 16 && (list & (1u << table.cfa.reg)) != 0)
            return;
        if (list & (1u << n)) {
            restored = true;
            // Registers numbered above n lie above it in the same block. For POP {R4}, POP {R3},
            // BX R3, the second pop gives place 0 and the total is 8 bytes: CFA = SP + 8, with R3
            // at CFA - 4.
            place = pending + 4 * static_cast<std::uint32_t>(__builtin_popcount(list & ~((2u << n) - 1)));
        }
        pending += bytes;
    }
    // Other instructions stand before the return but none restores registers, so nothing shows how
    // much stack will be released.
    if (i > 0 && !met)
        return;
    ++stats_.fixGnuCfaOnBx;
    table.cfa = Rule{13, valueOffset, i == 0 ? 0 : static_cast<std::int32_t>(pending), false, 0};
    table.returnAddress = Rule{n, indirectRule, 0, false, 0};
    // If no restore is pending, the return register already holds the address and is read live.
    table.entries[n] = restored ? Rule{n, savedAtOffset, -4 - static_cast<std::int32_t>(place), false, 0}
                                : Rule{n, sameValue, 0, false, 0};
}

// ---- Output

void DwarfFrameEngine::trace(int depth, const std::string& line) {
    // With a terminal set the line is printed whether or not tracing is on; stdout is used only
    // while tracing. Most callers test tracing() first to avoid formatting text that nobody sees.
    const std::string text = std::string(static_cast<std::size_t>(4 * depth), ' ') + line + "\n";
    if (out_ != nullptr)
        out_->Puts(text.c_str());
    else if (tracing())
        std::fputs(text.c_str(), stdout);
}

// Shows the value in hexadecimal and as a signed number, so a data alignment of -4 reads
// 0xFFFFFFFC (-4).
void DwarfFrameEngine::traceField(int depth, const char* name, std::uint32_t value) {
    trace(depth, format("%s=0x%X (%d)", name, value, static_cast<int>(value)));
}

// Runs the FDEs overlapping the address range through the normal record code with tracing on, so
// the listing shows what the unwinder itself reads. In check mode only the heading is printed and
// the records are run silently.
void DwarfFrameEngine::dump(std::uint32_t from, std::uint32_t to) {
    auto print = [&](const std::string& text) {
        if (out_ != nullptr)
            out_->Puts(text.c_str());
        else
            std::fputs(text.c_str(), stdout);
    };
    if (check_) {
        print("Checking CSA table.\n");
    } else {
        print("Dump of CSA table:\n");
        if (offset_ != 0)
            print(format("  NOTE: Offset is set to 0x%08X (initial_location is changed).\n", offset_));
    }
    tracing_ = !check_;
    // Removed after the heading, because trace writes to a terminal even when tracing is off.
    if (check_)
        out_ = nullptr;
    std::uint32_t offset = 0;
    while (offset < size_) {
        std::uint32_t end = 0, id = 0;
        bool isCie = false;
        if (!recordAt(offset, end, isCie, id))
            break;
        Fde fde;
        if (!isCie && readFde(offset, fde)) {
            const std::uint32_t start = fde.initialLocation + offset_;
            // 64 bits, so the end of a function reaching the top of the address space does not
            // wrap to zero.
            const std::uint64_t last = std::uint64_t{start} + fde.addressRange;
            // The record covers start up to but not including last, while the requested range
            // includes both its ends: a function at 0x8000 of 0x40 bytes is left out when from is
            // 0x8040.
            if (fde.addressRange != 0 && start <= to && last > from) {
                Frame scratch;
                // Passing the range's end as pc lists the rows up to that address. The scratch
                // frame keeps the walk's records untouched, and as it is not innermost, the target
                // is not read.
                processFde(offset, to, scratch, false);
            }
        }
        offset = end;
    }
    tracing_ = false;
    // The terminal serves one dump only; without a new one, the next dump goes to stdout.
    out_ = nullptr;
}

void DwarfFrameEngine::printStatistics(IOrvTerminal* out) const {
    // Fits the buffer of format even at full counts: 78 characters of fixed text and five numbers
    // of up to ten digits make 128 of the 159 available.
    const std::string text = format("regCacheHit = %u\nregCalculate = %u\nmemRead = %u\nfix_memRead = %u\n"
                                    "fix_GNU_CFA_on_BX = %u\n",
                                    stats_.regCacheHit, stats_.regCalculate, stats_.memRead,
                                    stats_.fixMemRead, stats_.fixGnuCfaOnBx);
    if (out != nullptr)
        out->Puts(text.c_str());
    else
        std::fputs(text.c_str(), stdout);
}
