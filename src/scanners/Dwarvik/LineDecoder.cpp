/*
 * Runs the line program of a DWARF 2 or 3 unit as byte code for a small register machine and
 * writes a line record for the rows worth keeping. ReadLineHeader has to succeed before
 * RunLineProgram: it sets the address range, the directory and file tables, and the cursor
 * program_ with its bound unitEnd_. The opcode handlers share that cursor, take their operands
 * from it and change the registers; special opcodes and LNS_copy end in EmitLineRow, which filters
 * rows and names source files on first use. WriteLineTable stands apart: it reads the fixed-size
 * entries of a DWARF 1 table and touches no decoder state.
 */
#include "LineDecoder.h"

#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "OxfWriter.h"
#include "UnitContext.h"

#include "KivFiles/FilePaths.h"

#include <cstdio>
#include <iterator>
#include <utility>

LineDecoder& TheLineDecoder() {
    return CurrentUnit().lines;
}

// Runs after a header is read and again at each end of sequence. Besides the registers it forgets
// the last record written, so a new sequence gets its first record even on the line where the one
// before stopped. The header fields and the file table stay.
void LineDecoder::ResetLineState() {
    address_ = 0;
    file_ = 1;
    line_ = 1;
    column_ = 0;
    isStmt_ = defaultIsStmt_ != 0;
    basicBlock_ = false;
    endSequence_ = false;
    lastModule_ = -1;
    lastSource_ = -1;
    lastLine_ = 0;
    lastAddress_ = 0;
}

bool LineDecoder::ReadLineHeader(const uint8_t* header, const uint8_t* sectionEnd, const char* compDir,
                                 uint32_t low, uint32_t high) {
    low_ = low;
    high_ = high;
    compDir_ = compDir ? compDir : "";
    // Until the header proves readable the program is empty: after a refusal RunLineProgram finds
    // nothing to run, and ProgramEnd answers the header itself.
    program_ = unitEnd_ = header;
    directories_.clear();
    files_.clear();
    scratch_ = {"", 0, -1};
    const uint8_t* sectionStart = ImageStart() + dwarvik().sections.lineOffset;

    if (!ReadHeaderFields(header, sectionStart))
        return false;
    if (TestMode())
        TraceLineHeader();
    if (lineRange_ == 0) {
        // Special opcodes divide by the line range.
        WriteOxfWarning("**** Line table at %#lx has a line range of 0 - no line records",
                        static_cast<unsigned long>(header - sectionStart));
        return false;
    }
    // The unit length does not count its own four bytes, hence the 4. A length that reaches past
    // the section is cut to the section end, which bounds both the tables and the program.
    const uint8_t* end =
        header + 4 + static_cast<uint64_t>(unitLength_) <= sectionEnd ? header + 4 + unitLength_ : sectionEnd;
    // Fifteen bytes of fixed fields come first, then one operand count for each standard opcode.
    // These are numbered from 1, so there are opcodeBase_ - 1 of them: with a base of 10, nine
    // bytes are skipped and the directories start at header + 24.
    const uint8_t* p = header + 15 + (opcodeBase_ > 0 ? opcodeBase_ - 1 : 0);
    p = ReadDirectories(p, end);
    // Steps over the zero byte that closes the directory list; without it the file list would look
    // empty.
    ++p;
    ReadFiles(p, end);
    // The header length counts from behind its own field, at offset 10. Starting there, not where
    // ReadFiles stopped, passes over header data this decoder does not read.
    program_ = header + 10 + headerLength_;
    unitEnd_ = end;
    ResetLineState();
    return true;
}

// The fixed fields; a header whose version stands four bytes on is read from there.
bool LineDecoder::ReadHeaderFields(const uint8_t*& header, const uint8_t* sectionStart) {
    version_ = ReadU16(header + 4);
    if (version_ != 2 && version_ != 3) {
        uint32_t shifted = ReadU16(header + 8);
        if (shifted != 2 && shifted != 3) {
            // A table of another version would be misread; say so rather than leave the unit silently bare.
            WriteOxfWarning("**** Line table version %u at %#lx not supported - no line records", version_,
                            static_cast<unsigned long>(header - sectionStart));
            return false;
        }
        // The header pointer is passed by reference, so the caller's offsets for the tables and
        // the program move along with it.
        header += 4;
        version_ = shifted;
    }
    unitLength_ = ReadU32(header);
    headerLength_ = ReadU32(header + 6);
    minInstructionLength_ = ReadU8(header + 10);
    defaultIsStmt_ = ReadU8(header + 11);
    // The line base is a signed byte: 0xfb means -5. Without the cast, special opcodes could not
    // step the line backwards.
    lineBase_ = static_cast<int8_t>(ReadU8(header + 12));
    lineRange_ = ReadU8(header + 13);
    opcodeBase_ = ReadU8(header + 14);
    return true;
}

void LineDecoder::TraceLineHeader() {
    WriteOxfCommentLine("// ------------- LINE HEADER --------------");
    const std::pair<const char*, int32_t> fields[] = {
        {"Length", static_cast<int32_t>(unitLength_)},
        {"DWARF_Ver", static_cast<int32_t>(version_)},
        {"PrologLength", static_cast<int32_t>(headerLength_)},
        {"MinInstrLength", static_cast<int32_t>(minInstructionLength_)},
        {"DefaultIsStmt", static_cast<int32_t>(defaultIsStmt_)},
        {"LineBase", lineBase_},
        {"LineRange", static_cast<int32_t>(lineRange_)},
        {"OpcodeBase", static_cast<int32_t>(opcodeBase_)}};
    for (const auto& [name, value] : fields)
        WriteOxfComment("  %s = 0x%x (%d)", name, static_cast<unsigned>(value), value);
}

// The include directories up to their closing zero, kept where the paths are to name them.
const uint8_t* LineDecoder::ReadDirectories(const uint8_t* p, const uint8_t* end) {
    while (p < end && ReadU8(p) != 0) {
        const char* dir = reinterpret_cast<const char*>(p);
        // When directories are not wanted the list stays empty, and EmitLineRow then finds no
        // directory for any index. The pointers kept lead into the image, so they hold as long as
        // its bytes do.
        if (dwarvik().includeDirectories)
            directories_.push_back(dir);
        p += TextLength(p) + 1;
    }
    return p;
}

void LineDecoder::ReadFiles(const uint8_t* p, const uint8_t* end) {
    while (p < end && ReadU8(p) != 0) {
        // A source of -1 says that no source record exists yet for this file; EmitLineRow fills it
        // in on first use.
        FileEntry entry{reinterpret_cast<const char*>(p), 0, -1};
        p += TextLength(p) + 1;
        uint32_t n = 0;
        entry.directory = DecodeUleb128(p, &n);
        p += n;
        // Modification time and file length are decoded just to learn how many bytes they take.
        DecodeUleb128(p, &n);
        p += n;
        DecodeUleb128(p, &n);
        p += n;
        files_.push_back(entry);
    }
}

int LineDecoder::RunLineProgram() {
    const bool trace = TestMode();
    while (program_ < unitEnd_) {
        uint32_t opcode = ReadU8(program_++);
        if (trace)
            WriteOxfComment("Instr-opcode: 0x%02x", opcode);
        // Tested before the table of standard opcodes, because the header decides where special
        // opcodes begin: with a base of 10, opcode 10 is special although the table has a handler
        // at that index.
        if (opcode >= opcodeBase_) {
            RunSpecialOpcode(opcode, trace);
            continue;
        }
        // A header may declare more standard opcodes than there are handlers. The run ends here,
        // as going on without consuming the operands would read them as opcodes.
        if (opcode >= std::size(kStandardOpcodes)) {
            WriteOxfWarning("**** Wrong special opcode");
            return 0;
        }
        const StandardOpcode run = kStandardOpcodes[opcode];
        (this->*run)(trace);
    }
    return 1;
}

// The position in the list is the opcode number, so the order must not change; entry 0 is the
// prefix of the extended opcodes.
const LineDecoder::StandardOpcode LineDecoder::kStandardOpcodes[] = {
    &LineDecoder::LnsExtended,       &LineDecoder::LnsCopy,           &LineDecoder::LnsAdvancePc,
    &LineDecoder::LnsAdvanceLine,    &LineDecoder::LnsSetFile,        &LineDecoder::LnsSetColumn,
    &LineDecoder::LnsNegateStmt,     &LineDecoder::LnsSetBasicBlock,  &LineDecoder::LnsConstAddPc,
    &LineDecoder::LnsFixedAdvancePc, &LineDecoder::LnsSetPrologueEnd, &LineDecoder::LnsSetEpilogueEnd,
    &LineDecoder::LnsSetIsa,
};

// One byte moves both address and line, then gives a row. With an opcode base of 10, line base -5,
// line range 14 and instruction length 1, opcode 75 gives adjusted 65: 65 / 14 adds 4 to the
// address, and the remainder 9 moves the line by -5 + 9 = 4.
void LineDecoder::RunSpecialOpcode(uint32_t opcode, bool trace) {
    uint32_t adjusted = opcode - opcodeBase_;
    uint32_t addressStep = (adjusted / lineRange_) * minInstructionLength_;
    int32_t lineStep = lineBase_ + static_cast<int32_t>(adjusted % lineRange_);
    if (trace) {
        WriteOxfCommentLine("  // LNS_... - SPECIAL OPCODE");
        WriteOxfCommentLine(("  //     address += 0x" +
                             [&] {
                                 char t[16];
                                 std::snprintf(t, sizeof t, "%x", addressStep);
                                 return std::string(t);
                             }())
                                .c_str());
        WriteOxfCommentLine(("  //     line    += " + std::to_string(lineStep)).c_str());
    }
    address_ += addressStep;
    advanceLine(lineStep);
    EmitLineRow();
    basicBlock_ = false;
}

void LineDecoder::LnsExtended(bool trace) {
    uint32_t n = 0;
    uint32_t length = DecodeUleb128(program_, &n);
    program_ += n;
    // A length of zero leaves no room for even the opcode byte, so nothing more is consumed.
    if (length == 0)
        return;
    uint32_t ex = ReadU8(program_++);
    if (trace)
        WriteOxfComment(" LNS_extended 0x%x", ex);
    // ExecExOpcode reads operands at the cursor but does not move it. The stated length alone
    // moves it below, so unknown opcodes and operands left unread are passed over, and the program
    // goes on whatever the call returns.
    ExecExOpcode(ex, length - 1);
    program_ = length - 1 < static_cast<uint32_t>(unitEnd_ - program_) ? program_ + (length - 1) : unitEnd_;
}

void LineDecoder::LnsCopy(bool trace) {
    if (trace)
        WriteOxfCommentLine("  // LNS_copy");
    EmitLineRow();
    basicBlock_ = false;
}

void LineDecoder::LnsAdvancePc(bool trace) {
    uint32_t n = 0;
    // The operand counts instructions, not bytes, so it is scaled by the minimum instruction
    // length.
    uint32_t step = DecodeUleb128(program_, &n) * minInstructionLength_;
    program_ += n;
    if (trace)
        WriteOxfComment(" LNS_advance_pc 0x%x", step);
    address_ += step;
}

void LineDecoder::LnsAdvanceLine(bool trace) {
    uint32_t n = 0;
    int32_t step = DecodeSleb128(program_, &n);
    program_ += n;
    if (trace)
        WriteOxfComment(" LNS_advance_line %d", step);
    advanceLine(step);
}

void LineDecoder::advanceLine(int32_t step) {
    // Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic.
    line_ = static_cast<int32_t>(static_cast<uint32_t>(line_) + static_cast<uint32_t>(step));
}

void LineDecoder::LnsSetFile(bool trace) {
    uint32_t n = 0;
    // Stored unchecked, since a later opcode may set it again before a row is due; EmitLineRow
    // checks the range.
    file_ = static_cast<int32_t>(DecodeUleb128(program_, &n));
    program_ += n;
    if (trace)
        WriteOxfComment(" LNS_set_file %d", file_);
}

void LineDecoder::LnsSetColumn(bool trace) {
    uint32_t n = 0;
    column_ = DecodeUleb128(program_, &n);
    program_ += n;
    if (trace)
        WriteOxfComment(" LNS_set_column %d", static_cast<int>(column_));
}

void LineDecoder::LnsNegateStmt(bool trace) {
    isStmt_ = !isStmt_;
    if (trace)
        WriteOxfCommentLine("  // LNS_negate_stmt");
}

void LineDecoder::LnsSetBasicBlock(bool trace) {
    basicBlock_ = true;
    if (trace)
        WriteOxfCommentLine("  // LNS_set_basic_block");
}

void LineDecoder::LnsConstAddPc(bool trace) {
    // Advances the address as special opcode 255 would, but leaves the line alone and writes no
    // row. With a base of 10, a range of 14 and instruction length 1 this is 245 / 14 = 17.
    uint32_t step = ((255 - opcodeBase_) / lineRange_) * minInstructionLength_;
    if (trace)
        WriteOxfComment(" LNS_const_add_pc 0x%x", step);
    address_ += step;
}

void LineDecoder::LnsFixedAdvancePc(bool trace) {
    // A plain two-byte operand in bytes: unlike the other advances it is not scaled by the
    // instruction length.
    uint32_t step = ReadU16(program_);
    program_ += 2;
    if (trace)
        WriteOxfComment(" LNS_fixed_advance_pc 0x%0x", step);
    address_ += step;
}

void LineDecoder::LnsSetPrologueEnd(bool trace) {
    if (trace)
        WriteOxfCommentLine("  // LNS_set_prologue_end");
}

void LineDecoder::LnsSetEpilogueEnd(bool trace) {
    if (trace)
        WriteOxfCommentLine("  // LNS_set_epilogue_end");
}

void LineDecoder::LnsSetIsa(bool trace) {
    uint32_t n = 0;
    // The value is merely traced, but it must be decoded to bring the cursor to the next opcode.
    uint32_t isa = DecodeUleb128(program_, &n);
    program_ += n;
    if (trace)
        WriteOxfComment("  **** LNS_set_isa %d", static_cast<int>(isa));
}

int LineDecoder::ExecExOpcode(uint32_t opcode, uint32_t length) {
    const bool trace = TestMode();
    uint32_t n = 0;
    switch (opcode) {
    case 1:
        if (trace)
            WriteOxfCommentLine(" // LNE_end_sequence");
        endSequence_ = true;
        // The end of a sequence writes no row; the registers start afresh for the next one.
        ResetLineState();
        return 1;
    case 2:
        address_ = ReadU32(program_);
        if (trace)
            WriteOxfComment("LNE_set_address 0x%x", address_);
        return 1;
    case 3: {
        const uint8_t* p = program_;
        // The file goes into the single scratch entry, not into files_, so a second definition
        // replaces the first. Its time and size are left to the length-based step in LnsExtended.
        scratch_.name = reinterpret_cast<const char*>(p);
        p += TextLength(p) + 1;
        scratch_.directory = DecodeUleb128(p, &n);
        scratch_.source = -1;
        if (trace)
            WriteOxfComment("LNE_define_file %s", scratch_.name);
        return 1;
    }
    case 4:
        DecodeUleb128(program_, &n);
        return 1;
    default:
        WriteOxfCommentLine(("// **** ExecExOpcode: invalid opcode=" +
                             [&] {
                                 char t[48];
                                 std::snprintf(t, sizeof t, "%#x (%d bytes)", opcode,
                                               static_cast<int>(length));
                                 return std::string(t);
                             }())
                                .c_str());
        ++dwarvik().warnings;
        return 0;
    }
}

void LineDecoder::EmitLineRow() {
    // The range is half open: a row at high_ itself is already outside the unit. File numbers
    // count from 1, so 0 names no file.
    if (address_ < low_ || address_ >= high_ || file_ <= 0)
        return;
    size_t i = static_cast<size_t>(file_ - 1);
    FileEntry* entry = nullptr;
    if (i > files_.size())
        return;
    // The number just past the table stands for the file defined last by the program: with two
    // files in the table, file 3 is the scratch entry. Higher numbers give no row.
    if (i == files_.size()) {
        if (!scratch_.name || !*scratch_.name)
            return;
        entry = &scratch_;
    } else {
        scratch_ = {"", 0, -1};
        entry = &files_[i];
    }
    // The source record is written once per entry; later rows reuse the index kept in it.
    if (entry->source < 0) {
        std::string path = entry->name;
        uint32_t d = entry->directory;
        // Directory numbers count from 1, and 0 means the compilation directory, which is put in
        // front below.
        if (d >= 1 && d <= directories_.size() && *directories_[d - 1])
            path = JoinPath(directories_[d - 1], path);
        if (!compDir_.empty())
            path = JoinPath(compDir_, path);
        WriteOxfSource(path.c_str());
        entry->source = CurrentOxfSourceIndex();
    }
    int module = LastOxfModuleIndex();
    if (module == lastModule_ && entry->source == lastSource_ && line_ == lastLine_)
        return;
    lastModule_ = module;
    lastSource_ = entry->source;
    lastLine_ = line_;
    lastAddress_ = address_;
    WriteOxfLine(module, entry->source, line_, address_);
}

void WriteLineTable(const uint8_t* table, const uint8_t* sectionEnd) {
    int module = LastOxfModuleIndex();
    int source = CurrentOxfSourceIndex();
    if (sectionEnd - table < 8) {
        WriteOxfWarning("**** Line table at %#lx lies outside .line - no line records",
                        static_cast<unsigned long>(table - ImageStart()));
        return;
    }
    uint32_t length = ReadU32(table);
    uint32_t base = ReadU32(table + 4);
    // A length that runs past the section would read the following data as lines.
    if (length > static_cast<uint64_t>(sectionEnd - table)) {
        WriteOxfWarning("**** Line table at %#lx runs past the end of .line - cut at its end",
                        static_cast<unsigned long>(table - ImageStart()));
        length = static_cast<uint32_t>(sectionEnd - table);
    }
    // The length counts the eight header bytes, and each entry takes ten: a length of 38 gives
    // three entries. Below 8 the unsigned subtraction would wrap to a huge count; an incomplete
    // last entry is dropped.
    uint32_t count = length < 8 ? 0 : (length - 8) / 10;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + 8 + 10 * static_cast<size_t>(i);
        uint32_t number = ReadU32(entry);
        // Entries hold the line number in four bytes, two bytes not used here, then the address
        // relative to the base.
        uint32_t address = base + ReadU32(entry + 6);
        WriteOxfTrace("Line: number=%lu, addr=%#lx", static_cast<unsigned long>(number),
                      static_cast<unsigned long>(address));
        if (number != 0)
            WriteOxfLine(module, source, static_cast<int>(number), address);
    }
}
