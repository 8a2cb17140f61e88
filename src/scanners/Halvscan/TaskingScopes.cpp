/*
 * Turns the scope, assembler and line blocks of the debug part into FST blocks, symbols, lines and
 * location lists. Function blocks recurse, and blocks_ holds the chain of open ones, so a variable
 * belongs to the innermost block or to none. Lifetime records following a variable become address
 * ranges; a range without an end is marked and gets its block's end when that block closes. Line
 * blocks also deliver stack adjustments, which are collected for one function at a time and
 * attached to its symbol when another function starts or the caller flushes them. The external
 * part's offset must be set before assembler variables are scanned, or their public values are not
 * found.
 */
#include "TaskingScopes.h"

#include "Decoding.h"
#include "Records.h"
#include "TaskingReader.h"

#include <algorithm>
#include <cctype>

namespace halvscan {

namespace {

using namespace ieee695;

// Blocks and source files nest a few levels in real programs; deeper nesting is a damaged file.
constexpr int kDeepestBlock = 64;
// Stands for an end not known yet. close_open_ends looks for exactly this value in a symbol's last
// range and replaces it with the block's end.
constexpr uint32_t kOpenEnd = 0xFFFFFFFF;
constexpr uint32_t kNamedBlock = 1;

// These records begin with two bytes, the record code and the letter N, and are compared as a pair
// so that nothing is consumed before the kind is known.
const int kATN = pair(kAT, letter('N'));
const int kASN = pair(kAS, letter('N'));

void list(fst::FstTables& t, const char* label, const std::vector<Lifetime>& v) {
    if (!t.options.verbose)
        return;
    for (size_t i = 0; i < v.size(); ++i)
        t.print("%s[%3d] PC=0x%08lx, sc=%08lx, addr=%08lx, mem=%08lx\n", label, static_cast<int>(i),
                static_cast<unsigned long>(v[i].pc), static_cast<unsigned long>(v[i].storageClass),
                static_cast<unsigned long>(v[i].address), static_cast<unsigned long>(v[i].memory));
}

// The PC is left out on purpose, as callers compare it themselves. The storage class includes the
// end mark, so a begin is only ever the same place as another begin, and an end as another end.
bool same_place(const Lifetime& a, const Lifetime& b) {
    return a.storageClass == b.storageClass && a.address == b.address && a.memory == b.memory;
}

// Brings begin and end entries of one PC into turns, each next to an entry of the same address where
// there is one.
void tk_interleave(std::vector<Lifetime>& v, size_t first, size_t last) {
    // The caller guarantees that first is above 0, so there is an entry before the run to
    // alternate with. Each place wants the opposite kind of its predecessor. After a begin at
    // address 4, the run "begin 8, end 4" is swapped into "end 4, begin 8".
    for (size_t p = first; p < last; ++p) {
        const Lifetime& before = v[p - 1];
        const bool wantEnd = !before.is_end();
        size_t pick = last;
        for (size_t q = p; q < last && pick == last; ++q)
            if (v[q].is_end() == wantEnd && v[q].address == before.address)
                pick = q;
        // Runs only when no entry of the same address was found; then any entry of the wanted kind
        // will do. When that fails too, the order stays and the trace reports it later.
        for (size_t q = p; q < last && pick == last; ++q)
            if (v[q].is_end() == wantEnd)
                pick = q;
        if (pick != last)
            std::swap(v[p], v[pick]);
    }
}

// Removes one begin and one end of the same address from the run of one PC; false when there is none.
bool remove_pair(fst::FstTables& t, std::vector<Lifetime>& v, size_t first, size_t last) {
    // A begin and an end at one PC and one address cancel out, because the variable simply goes on
    // living there. With "begin 4 at 10, end 4 at 20, begin 4 at 20, end 4 at 30", removing the
    // two at 20 leaves one range from 10 to 30. At most one pair goes per call, and the caller
    // repeats until false comes back.
    size_t begins = 0, ends = 0;
    for (size_t i = first; i < last; ++i)
        (v[i].is_end() ? ends : begins) += 1;
    auto erase = [&](size_t a, size_t b, const char* text) {
        if (t.options.verbose)
            t.print(text, static_cast<int>(a), static_cast<int>(b), static_cast<unsigned long>(v[a].address));
        // The higher index is erased first, since erasing the lower one would shift it.
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)));
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(std::min(a, b)));
        return true;
    };
    // Finds another entry of the run with the same address and the given kind, or returns last.
    // The test against the entry itself matters when its own kind is searched for.
    auto partner = [&](size_t of, bool end) {
        for (size_t i = first; i < last; ++i)
            if (v[i].is_end() == end && v[i].address == v[of].address && i != of)
                return i;
        return last;
    };
    // With unequal counts only a doubled entry of the more frequent kind gives up one copy,
    // together with its opposite. In "end 4, end 4, begin 4" the first end and the begin go and
    // one end remains to close the earlier range.
    if (begins != ends) {
        const bool majorityEnd = ends > begins;
        for (size_t d = first; d < last; ++d) {
            if (v[d].is_end() != majorityEnd || partner(d, majorityEnd) == last)
                continue;
            size_t p = partner(d, !majorityEnd);
            if (p == last)
                return false;
            return erase(d, p, " removing B-E pair(%d,%d): addr=%lx\n");
        }
        return false;
    }
    // The counts are equal and the run is not empty, so it holds exactly two entries here, and
    // first + 1 lies inside it.
    if (begins == 1) {
        if (v[first].address != v[first + 1].address)
            return false;
        if (t.options.verbose)
            t.print(" removing single B-E pair(%d): addr=%lx\n", static_cast<int>(first),
                    static_cast<unsigned long>(v[first].address));
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(first),
                v.begin() + static_cast<std::ptrdiff_t>(first + 2));
        return true;
    }
    for (size_t e = first; e < last; ++e) {
        if (!v[e].is_end())
            continue;
        size_t b = partner(e, false);
        if (b != last)
            return erase(e, b, " removing multiple B-E pair(%d,%d): addr=%lx\n");
    }
    return false;
}

// Reads a zero-terminated name for the trace. Offset 0 means no name and gives an empty text; a
// failed read or 80 characters ends it early.
std::string image_text(fst::FstTables& t, uint32_t offset) {
    std::string text;
    for (uint8_t c = 0;
         offset != 0 && text.size() < 80 && t.image.read_at(static_cast<int32_t>(offset), &c, 1) && c;
         ++offset)
        text.push_back(static_cast<char>(c));
    return text;
}

} // namespace

// Sorts the lifetimes by PC, cancels what begins and ends at once, alternates the rest and pairs
// each begin with the end after it. The list is taken by value because all this rearranges it.
// openEnds is only added to, so one counter can serve all variables of a block.
std::vector<LocationEntry> tk_location_list(fst::FstTables& t, const ByteSource& in, std::vector<Lifetime> v,
                                            uint32_t& openEnds) {
    list(t, "TkLoc0", v);
    // At one PC ends come before begins, so that a range closing there precedes the one opening
    // there. The sort is stable and leaves equal entries in file order.
    std::stable_sort(v.begin(), v.end(), [](const Lifetime& a, const Lifetime& b) {
        return a.pc != b.pc ? a.pc < b.pc : a.is_end() && !b.is_end();
    });
    list(t, "TkLoc1", v);
    for (size_t first = 0; first < v.size();) {
        size_t last = first;
        // The run is measured anew on each pass, because a successful remove_pair has shortened
        // the vector and leaves first pointing at what moved up.
        while (last < v.size() && v[last].pc == v[first].pc)
            ++last;
        if (remove_pair(t, v, first, last))
            continue;
        // The first run has no predecessor to alternate with and keeps its sorted order.
        if (first > 0)
            tk_interleave(v, first, last);
        first = last;
    }
    // The last range was never closed. A copy of its begin, marked as an end with the open value
    // as PC, completes the pair and is counted so that the block will patch it.
    if (!v.empty() && !v.back().is_end()) {
        Lifetime end = v.back();
        end.pc = kOpenEnd;
        end.storageClass |= 8;
        v.push_back(end);
        ++openEnds;
        if (t.options.verbose)
            t.print(" appending fake TkLoc at %d, PC=0xffffffff\n", static_cast<int>(v.size() - 1));
    }
    // An end with no begin before it cannot form a range, so pairing starts one entry later.
    const size_t start = !v.empty() && v.front().is_end() ? 1 : 0;
    for (size_t i = start; i + 3 < v.size();) {
        const Lifetime &b1 = v[i], &e1 = v[i + 1], &b2 = v[i + 2], &e2 = v[i + 3];
        if (!b1.is_end() && e1.is_end() && !b2.is_end() && e2.is_end() && e1.pc == b2.pc &&
            same_place(b1, b2) && same_place(e1, e2)) {
            if (t.options.verbose)
                t.print(" TkLoc: concatenating %d and %d\n", static_cast<int>(i), static_cast<int>(i + 2));
            // Dropping the inner end and begin joins two touching ranges of one place: 10 to 20
            // and 20 to 30 become 10 to 30. The index stays, so the joined range can take in the
            // next one too.
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    v.begin() + static_cast<std::ptrdiff_t>(i + 3));
        } else {
            i += 2;
        }
    }
    list(t, "TkLoc2", v);
    if (t.options.verbose)
        for (size_t i = start; i + 1 < v.size(); ++i)
            if (v[i].is_end() == v[i + 1].is_end())
                t.print("**** Bad interleave at %d\n", static_cast<int>(i));
    std::vector<LocationEntry> entries;
    // Halving the size gives the number of pairs even with a skipped first entry: five entries
    // starting with an end give the pairs (1,2) and (3,4).
    const size_t pairs = v.size() / 2;
    for (size_t k = 0; k < pairs; ++k) {
        const Lifetime& b = v[start + 2 * k];
        uint32_t end = kOpenEnd;
        if (start + 2 * k + 1 < v.size())
            end = v[start + 2 * k + 1].pc;
        else
            // A list that began with an end has no end of its own for its last begin: it lives to the end
            // of its block, as an open begin does.
            ++openEnds;
        LocationEntry e;
        e.value = b.address;
        e.storageClass = CvtTkStorageClass(t, in, b.storageClass);
        // A register range gets memory space 8 and any other range 2, the same numbers the symbols
        // themselves use.
        e.memType = e.storageClass == kRegister ? 8 : 2;
        e.begin = b.pc;
        e.end = end;
        if (t.options.verbose)
            t.print(" LOCINFO: PC=<%lx, %lx> -> sc=%u, addr=%lx\n", static_cast<unsigned long>(e.begin),
                    static_cast<unsigned long>(e.end), e.storageClass, static_cast<unsigned long>(e.value));
        entries.push_back(e);
    }
    return entries;
}

void TaskingScopes::unexpected_record() {
    auto& in = x_.c.in;
    uint32_t at = in.offset();
    // A negative result of peek means there was no byte to show, and is printed as 0.
    x_.t.fatal_error("Unexpected record=%x at %lx\n", std::max(in.peek(), 0), static_cast<unsigned long>(at));
}

// Clearing the open blocks makes variables at module level get block -1. The assembler flag
// decides later how names lose their underscore and whether line records may appear among the
// variables.
void TaskingScopes::enter_module(int module, bool assembler) {
    module_ = module;
    assembler_ = assembler;
    blocks_.clear();
}

// Consumes variables up to the first other record and returns that record's code without consuming
// it, so callers must take the byte themselves.
int TaskingScopes::scope_variables() {
    auto& in = x_.c.in;
    for (;;) {
        in.begin_record();
        int code = in.peek();
        if (code != kNN)
            return code;
        // Variables outside functions have no block to close their open ranges.
        uint32_t ignored = 0;
        tk_scan_variable(ignored);
    }
}

// The staged module record tells whether the module is in assembler (language 1). At this level a
// block of type 4 is a global function and one of type 6 a static one; the first block end seen
// here closes the module, since functions consume their own.
void TaskingScopes::tk_scan_scope(int module) {
    uint8_t bytes[fst::FstModule::kSize];
    x_.t.read_staged(fst::Staged::Modules, static_cast<uint32_t>(module), bytes, sizeof bytes);
    enter_module(module, fst::FstModule::decode(bytes).language == 1);
    auto& in = x_.c.in;
    for (;;) {
        int code = scope_variables();
        if (code == kBB) {
            in.get();
            uint8_t type = in.get();
            if (type != 4 && type != 6)
                x_.c.unexpected();
            ScanFunctionBlock(x_.c.required_number(), type == 4, 0);
        } else if (code == kBE) {
            in.get();
            return;
        } else {
            unexpected_record();
        }
    }
}

// Sections appear as blocks of type 11. They are only counted, not put on blocks_, so variables
// inside them still have no block. A block end closes the innermost section while one is open and
// the module otherwise.
void TaskingScopes::tk_scan_asm_module(int module) {
    enter_module(module, true);
    auto& t = x_.t;
    auto& in = x_.c.in;
    uint32_t open = 0;
    for (;;) {
        int code = scope_variables();
        if (code == kBB) {
            in.get();
            if (in.get() != 11)
                x_.c.unexpected();
            x_.c.required_number();
            char name[60];
            ieee_name(in, name, sizeof name);
            uint32_t n[4] = {};
            bool have[4] = {};
            for (int i = 0; i < 4; ++i)
                have[i] = ieee_number(in, t, n[i]);
            if (x_.verbose()) {
                t.print("Block BB11[%s]: n2=%lx", name, static_cast<unsigned long>(n[0]));
                t.print(", n3=%lx,", static_cast<unsigned long>(n[1]));
                t.print(" n4=%lx,", static_cast<unsigned long>(n[2]));
                t.print(" n5=%lx\n", static_cast<unsigned long>(n[3]));
            }
            // The section's type number decides the memory space of its segment: 0, 1 and 5 give
            // code, 2 to 4 give data, others stay undetermined. A segment that already has a space
            // keeps it, and a disagreement only shows in the trace.
            if (have[0] && have[1]) {
                uint8_t space = 6;
                if (n[0] == 0 || n[0] == 1 || n[0] == 5)
                    space = 0;
                else if (n[0] >= 2 && n[0] <= 4)
                    space = 2;
                else if (x_.verbose())
                    t.print(" **** UNKNOWN **** ");
                uint8_t current = x_.c.segments.GetSegmentMemType(n[1]);
                if (current == 6 && space != 6)
                    x_.c.segments.SetSegmentMemType(n[1], space);
                else if (current != space && x_.verbose())
                    t.print(" **** cur_mem_type=%u, mem_type=%u **** ", current, space);
            }
            ++open;
        } else if (code == kBE) {
            in.get();
            if (open == 0)
                return;
            // The end of a section may carry one number, which has to be consumed although it is
            // not used.
            uint32_t ignored = 0;
            ieee_number(in, t, ignored);
            --open;
        } else {
            unexpected_record();
        }
    }
}

// The four steps read the block's record in file order. The size is only traced, and the number of
// open ranges found in the body travels to the closing step. Inner blocks come back here one level
// deeper; level 64 is the last one accepted.
void TaskingScopes::ScanFunctionBlock(uint32_t size, bool global, int depth) {
    auto& t = x_.t;
    if (depth > kDeepestBlock)
        x_.c.unexpected();
    if (x_.verbose())
        t.print("Begin ScanFunctionBlock( %lx, %u )\n", static_cast<unsigned long>(size), global ? 1u : 0u);
    FunctionBlock f = read_function_head(global);
    open_function_block(f);
    uint32_t fakeEnds = scan_block_body(depth);
    close_function_block(f, fakeEnds);
    if (x_.verbose())
        t.print("End ScanFunctionBlock(...)\n");
}

// The head holds name, stack number, type index, start address and an optional number. An empty
// name means a plain block, which gets no symbol.
TaskingScopes::FunctionBlock TaskingScopes::read_function_head(bool global) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    FunctionBlock f;
    f.global = global;
    char text[33];
    ieee_name(in, text, sizeof text);
    f.name = text;
    if (!ieee_number(in, t, f.stack))
        unexpected_record();
    f.typeIndex = x_.c.required_number();
    f.start = x_.c.required_number();
    uint32_t ignored = 0;
    ieee_number(in, t, ignored);
    // Set before the block and its symbol are added; close_function_block sets it back to 0.
    t.tk_set_stack_adjust(static_cast<int32_t>(f.stack));
    return f;
}

// Adds the block to the table and, when it has a name, its function symbol. The block's length
// stays 0 until close_function_block learns the end address.
void TaskingScopes::open_function_block(FunctionBlock& f) {
    auto& t = x_.t;
    // The enclosing block is still open, and its record is written back as it stands before a new
    // one joins the table.
    if (!blocks_.empty()) {
        uint8_t bytes[fst::FstBlock::kSize];
        blocks_.back().record.encode(bytes);
        t.write_staged(fst::Staged::Blocks, static_cast<uint32_t>(blocks_.back().number), bytes,
                       sizeof bytes);
    }
    OpenBlock block;
    block.record.start = f.start;
    block.record.length = 0;
    block.record.enclosing = blocks_.empty() ? -1 : blocks_.back().number;
    block.record.module = static_cast<uint32_t>(module_);
    block.record.flags = f.name.empty() ? 0 : kNamedBlock;
    if (x_.verbose())
        t.print("%s %s \"%s\" begin: addr=%lX, idx=%u(%lu), stack=%lu\n", f.global ? "Global" : "Static",
                f.name.empty() ? "Block" : "Function", f.name.c_str(), static_cast<unsigned long>(f.start),
                types_.CvtTkTypeIndex(f.typeIndex), static_cast<unsigned long>(f.typeIndex),
                static_cast<unsigned long>(f.stack));
    // add_block takes the record by reference, so it has to run before the copy goes onto blocks_;
    // the closing step later relies on that copy's firstLocal.
    block.number = t.add_block(block.record);
    blocks_.push_back(block);
    if (!f.name.empty()) {
        fst::FstSymbol s;
        s.value = f.start;
        s.type = types_.CvtTkTypeIndex(f.typeIndex);
        s.module = module_;
        // A function's symbol does not belong to its own block, although that block is already
        // open at this point.
        s.block = -1;
        s.space = 0;
        s.storageClass = f.global ? kGlobal : kStatic;
        t.add_symbol(s, f.name);
    }
}

// Returns how many ranges of this block's own variables are still open; inner blocks count and
// close theirs themselves. The end record's mark is consumed here, but its address is left for
// close_function_block.
uint32_t TaskingScopes::scan_block_body(int depth) {
    auto& in = x_.c.in;
    uint32_t fakeEnds = 0;
    for (bool body = true; body;) {
        in.begin_record();
        int code = in.peek();
        // tk_scan_variable consumes the record's first byte itself, so this case must branch off
        // before the byte is taken below.
        if (code == kNN) {
            tk_scan_variable(fakeEnds);
            continue;
        }
        in.get();
        if (code == kBB) {
            if (in.get() != 6)
                x_.c.unexpected();
            ScanFunctionBlock(x_.c.required_number(), false, depth + 1);
        } else if (code == kBE) {
            body = false;
        } else {
            x_.c.unexpected();
        }
    }
    return fakeEnds;
}

// Completes the staged record with the block's length and closes open ranges while the block is
// still on the stack. When the block got no valid number, only the end address is read and the
// block is dropped.
void TaskingScopes::close_function_block(const FunctionBlock& f, uint32_t fakeEnds) {
    auto& t = x_.t;
    uint32_t end = x_.c.required_number();
    OpenBlock& self = blocks_.back();
    if (self.number >= 0) {
        // The end address belongs to the block: from 0x100 to 0x10F makes a length of 0x10.
        self.record.length = end - f.start + 1;
        if (x_.verbose())
            t.print("%s end: addr=%lX, size=%lX, nof_symbols=%lu\n", f.name.empty() ? "Block" : "Function",
                    static_cast<unsigned long>(end), static_cast<unsigned long>(self.record.length),
                    static_cast<unsigned long>(t.header.localCount - self.record.firstLocal));
        t.outBlockRange(self.number, f.start, end);
        uint8_t bytes[fst::FstBlock::kSize];
        self.record.encode(bytes);
        t.write_staged(fst::Staged::Blocks, static_cast<uint32_t>(self.number), bytes, sizeof bytes);
        if (fakeEnds != 0)
            close_open_ends(self, end);
    }
    blocks_.pop_back();
    t.tk_set_stack_adjust(0);
}

void TaskingScopes::close_open_ends(const OpenBlock& block, uint32_t end) {
    auto& t = x_.t;
    const auto& layout = fst::kHalvscanLayout;
    // The locals added since the block opened include those of inner blocks. A range closed
    // earlier no longer holds the open value and is passed over.
    for (uint32_t i = block.record.firstLocal; i < t.header.localCount; ++i) {
        uint8_t record[36];
        t.read_staged(fst::Staged::Locals, i, record, sizeof record);
        fst::FstSymbol s = fst::FstSymbol::decode(record, layout);
        if (x_.verbose())
            t.print("  checking symbol: addr=%lx, sc=%u, tidx=%u\n", static_cast<unsigned long>(s.value),
                    s.storageClass, s.type);
        // Flag 0x1000 tells that the symbol has a location list in the image.
        if (!(s.flags & 0x1000) || s.locationCount == 0)
            continue;
        // Only the last range can be open. Its end field lies 12 bytes into the entry, after
        // value, four single bytes and begin; with three entries that is 2 * 16 + 12 = 44 bytes
        // past the list's start.
        uint32_t at = s.locations + (s.locationCount - 1u) * LocationEntry::kSize + 12;
        uint8_t last[4];
        if (!t.image.read_at(static_cast<int32_t>(at), last, sizeof last))
            t.fatal_error("Error: cannot read temporary buffer\n");
        if (fst::getU32(last) != kOpenEnd)
            continue;
        if (x_.verbose())
            t.print("   updating LOCINFO ending address=%lx\n", static_cast<unsigned long>(end));
        fst::putU32(last, end);
        if (!t.image.transfer(1, last, sizeof last, static_cast<int32_t>(at)))
            t.fatal_error("Error: not enough memory\n");
        // The range was already written to the OXF file with its open end, so the output has to be
        // told as well.
        t.outRangeEnd(i, end);
    }
}

// Reads one value record of the given variable. When it is optional and another record follows,
// the input stays at that record and value is left untouched; otherwise a missing record, a
// different index or a missing number ends the run.
bool TaskingScopes::tk_read_asn(uint32_t index, bool optional, uint32_t& value) {
    auto& in = x_.c.in;
    in.begin_record();
    uint32_t at = in.offset();
    if (peek_pair(in) != kASN) {
        if (optional)
            return false;
        x_.t.fatal_error("ASN:Unexpected record at %lx\n", static_cast<unsigned long>(at));
    }
    in.get();
    in.get();
    if (x_.c.required_number() != index)
        x_.c.unexpected();
    uint32_t valueAt = in.offset();
    if (!ieee_number(in, x_.t, value))
        x_.t.fatal_error("Unrecognized value at %lx\n", static_cast<unsigned long>(valueAt));
    return true;
}

// Collects the lifetime records that follow a variable. They come either as a bare attribute
// record or with the variable's name record repeated before it. They must be consumed even for
// variables that make no symbol, or the next record would be misread.
std::vector<Lifetime> TaskingScopes::read_lifetimes(uint32_t index, const std::string& name) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    std::vector<Lifetime> records;
    for (;;) {
        in.begin_record();
        uint32_t at = in.offset();
        int next = peek_pair(in);
        if (next == kATN) {
            in.get();
            in.get();
        } else if (in.peek() == kNN) {
            in.get();
            if (x_.c.required_number() != index) {
                // A name record with another index starts the next variable, so the input goes
                // back to its first byte for the caller.
                in.seek(at);
                break;
            }
            char ignored[33];
            ieee_name(in, ignored, sizeof ignored);
            in.begin_record();
            if (in.get() != kAT || in.get() != letter('N'))
                x_.c.unexpected();
        } else {
            break;
        }
        if (x_.c.required_number() != index)
            x_.c.unexpected();
        x_.c.required_number();
        if (x_.c.required_number() != 63)
            x_.c.unexpected();
        uint32_t misc = x_.c.required_number();
        x_.c.required_number();
        // Kind 70 is a lifetime: PC, storage class and address in fixed order, then an optional
        // memory id. Kind 59 only marks a parameter and adds nothing to the list.
        if (misc == 70) {
            Lifetime l;
            tk_read_asn(index, false, l.pc);
            tk_read_asn(index, false, l.storageClass);
            tk_read_asn(index, false, l.address);
            bool memory = tk_read_asn(index, true, l.memory);
            if (x_.verbose()) {
                t.print("Variable lifetime info: PC=%lx, sc=%lx, addr=%lx", static_cast<unsigned long>(l.pc),
                        static_cast<unsigned long>(l.storageClass), static_cast<unsigned long>(l.address));
                if (memory)
                    t.print(", mem_type=%lx", static_cast<unsigned long>(l.memory));
                t.print("\n");
            }
            records.push_back(l);
        } else if (misc == 59 && x_.verbose()) {
            t.print("Variable %s is a function parameter\n", name.c_str());
        }
    }
    return records;
}

// The external part is read once, on the first lookup, and its values are kept by raw name. The
// raw form matters because callers pass a name that still has its underscore. When a name occurs
// twice, its first value stays.
bool TaskingScopes::tk_find_public_value(const std::string& name, uint32_t& value) {
    if (!publicsRead_ && external_ != 0) {
        publicsRead_ = true;
        // Walked only for its values: its trace lines belong to its own reading after the debug part.
        struct Quiet {
            fst::FstOptions& o;
            bool was;
            // A destructor puts the trace setting back, so it is restored even if an exception
            // leaves the reading.
            ~Quiet() { o.verbose = was; }
        } quiet{x_.t.options, x_.t.options.verbose};
        x_.t.options.verbose = false;
        read_external_part(x_.c, external_,
                           [this](const PublicName& p) { publics_.emplace(p.rawName, p.value); });
    }
    auto found = publics_.find(name);
    if (found == publics_.end())
        return false;
    value = found->second;
    return true;
}

// Looks ahead at the next record without consuming it: if that opens a function block of this
// name, its start address is the answer. After the name come stack number, type index and start,
// hence three numbers of which the last counts. The value is set only on a match.
bool TaskingScopes::tk_find_function_start(const std::string& name, uint32_t& value) {
    auto& in = x_.c.in;
    uint32_t at = in.offset();
    bool found = false;
    // Checks for the end of the input first, so a truncated record makes the lookup fail instead
    // of being read further.
    auto number = [&](uint32_t& out) { return in.peek() >= 0 && ieee_number(in, x_.t, out); };
    if (in.peek() == kBB) {
        in.get();
        int type = in.peek();
        uint32_t n = 0, start = 0;
        if (type == 4 || type == 6) {
            in.get();
            char text[33] = {};
            if (number(n) && in.peek() >= 0) {
                ieee_name(in, text, sizeof text);
                found = name == text && number(n) && number(n) && number(start);
            }
        }
        if (found)
            value = start;
    }
    // Goes back in either case, because the block itself is still to be read by its normal reader.
    in.seek(at);
    return found;
}

void TaskingScopes::tk_scan_variable(uint32_t& fakeEnds) {
    Variable v = read_variable_head();
    read_variable_attribute(v);
    // Comes before the test of makes, since the lifetime records have to be consumed in any case.
    std::vector<Lifetime> lifetimes = read_lifetimes(v.index, v.name);
    if (!v.makes)
        return;
    add_variable_symbol(v, lifetimes, fakeEnds);
}

// A variable is a name record followed by an attribute record of the same index. What follows the
// attribute number depends on that number and is left to the attribute's reader.
TaskingScopes::Variable TaskingScopes::read_variable_head() {
    auto& in = x_.c.in;
    in.get();
    Variable v;
    v.index = x_.c.required_number();
    char text[33];
    ieee_name(in, text, sizeof text);
    v.name = text;
    in.begin_record();
    if (in.get() != kAT || in.get() != letter('N') || x_.c.required_number() != v.index)
        x_.c.unexpected();
    v.typeIndex = x_.c.required_number();
    v.attribute = x_.c.required_number();
    return v;
}

// Each reader must consume exactly the numbers and value records of its attribute. An attribute
// not in the table ends the run, because the length of its data is unknown.
void TaskingScopes::read_variable_attribute(Variable& v) {
    static constexpr struct {
        uint32_t attribute;
        void (TaskingScopes::*read)(Variable&);
    } readers[] = {
        {1, &TaskingScopes::auto_variable},       {2, &TaskingScopes::living_register},
        {3, &TaskingScopes::static_variable},     {4, &TaskingScopes::external_name},
        {5, &TaskingScopes::external_name},       {7, &TaskingScopes::assembler_line},
        {8, &TaskingScopes::static_variable},     {10, &TaskingScopes::locked_register},
        {12, &TaskingScopes::based_variable},     {16, &TaskingScopes::constant},
        {19, &TaskingScopes::assembler_variable}, {62, &TaskingScopes::ignored_records},
        {63, &TaskingScopes::ignored_records},    {64, &TaskingScopes::ignored_records},
        {65, &TaskingScopes::valueless_variable},
    };
    for (const auto& r : readers)
        if (r.attribute == v.attribute)
            return (this->*r.read)(v);
    x_.c.unexpected();
}

uint32_t TaskingScopes::required_asn(uint32_t index) {
    uint32_t v = 0;
    tk_read_asn(index, false, v);
    return v;
}

// The value stands in the attribute record itself, so no value record is expected here, unlike for
// static variables.
void TaskingScopes::auto_variable(Variable& v) {
    v.value = x_.c.required_number();
    v.storageClass = kAuto;
    v.space = 2;
    if (x_.verbose())
        x_.t.print("     Auto Var=%s\n", v.name.c_str());
}

void TaskingScopes::living_register(Variable& v) {
    v.value = x_.c.required_number();
    v.storageClass = kRegister;
    v.space = 8;
    if (x_.verbose())
        x_.t.print("     Living REG=%s, x1=%lx\n", v.name.c_str(), static_cast<unsigned long>(v.value));
}

// Attribute 3 is a static variable, 8 a global one.
void TaskingScopes::static_variable(Variable& v) {
    auto& t = x_.t;
    uint32_t n1 = 0;
    // The memory id is optional; without it the variable is taken to be data.
    bool memory = ieee_number(x_.c.in, t, n1);
    v.value = required_asn(v.index);
    v.storageClass = v.attribute == 3 ? kStatic : kGlobal;
    v.space = memory ? CvtTkMemType(t, n1) : 2;
    if (x_.verbose())
        t.print(v.attribute == 3 ? "     Static Var=%s, x1=%lx\n" : "     Global Var=%s, x1=%lx\n",
                v.name.c_str(), static_cast<unsigned long>(n1));
}

// Attribute 4 is an external function, 5 an external variable: neither gets a symbol here.
void TaskingScopes::external_name(Variable& v) {
    // A function's record has one number more than a variable's. The value record is read for both
    // so that the input ends up after it.
    if (v.attribute == 4)
        x_.c.required_number();
    v.value = required_asn(v.index);
    v.makes = false;
    if (x_.verbose())
        x_.t.print(v.attribute == 4 ? "IGNORE Ext Func=%s at %lX\n" : "IGNORE Ext Var=%s at %lX\n",
                   v.name.c_str(), static_cast<unsigned long>(v.value));
}

void TaskingScopes::assembler_line(Variable& v) {
    auto& t = x_.t;
    // Line numbers among the variables are accepted only in assembler modules; elsewhere they come
    // in line blocks.
    if (!assembler_)
        x_.c.unexpected();
    uint32_t line = x_.c.required_number();
    x_.c.required_number();
    uint32_t n1 = 0;
    ieee_number(x_.c.in, t, n1);
    fst::FstLine l;
    l.address = required_asn(v.index);
    l.module = static_cast<uint32_t>(module_);
    l.number = static_cast<uint16_t>(line);
    if (x_.verbose())
        t.print("Line #%u: %lX\n", l.number, static_cast<unsigned long>(l.address));
    t.add_line(l);
    v.makes = false;
}

void TaskingScopes::locked_register(Variable& v) {
    v.value = x_.c.required_number();
    uint32_t n2 = x_.c.required_number();
    v.storageClass = kRegister;
    v.space = 8;
    if (x_.verbose())
        x_.t.print("     Locked REG=%s, x1=%lx, x2=%lx\n", v.name.c_str(),
                   static_cast<unsigned long>(v.value), static_cast<unsigned long>(n2));
}

// Five numbers come before the value record; the third decides between static (0) and global.
void TaskingScopes::based_variable(Variable& v) {
    auto& t = x_.t;
    uint32_t x[5];
    for (uint32_t& n : x)
        n = x_.c.required_number();
    v.value = required_asn(v.index);
    v.storageClass = x[2] == 0 ? kStatic : kGlobal;
    v.space = 6;
    if (x_.verbose()) {
        t.print("     Based Var=%s", v.name.c_str());
        t.print(" offs=%lX x1=%lX x2=%lX x3=%lX x4=%lX x5=%lX\n", static_cast<unsigned long>(v.value),
                static_cast<unsigned long>(x[0]), static_cast<unsigned long>(x[1]),
                static_cast<unsigned long>(x[2]), static_cast<unsigned long>(x[3]),
                static_cast<unsigned long>(x[4]));
    }
}

void TaskingScopes::constant(Variable& v) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    x_.c.required_number();
    uint32_t x = 0, y = 0, ignored = 0;
    bool haveX = ieee_number(in, t, x);
    ieee_number(in, t, y);
    ieee_number(in, t, ignored);
    bool any = false;
    // Any number of value records may follow, including none, and the last one wins. Without one
    // the number y from the attribute record is the value, or 0 if that is absent too.
    for (uint32_t n = 0; tk_read_asn(v.index, true, n);) {
        v.value = n;
        any = true;
    }
    if (!any)
        v.value = y;
    v.storageClass = !haveX || x == 0 ? kStatic : kGlobal;
    v.space = 6;
    if (x_.verbose())
        t.print("     Constant=%s\n", v.name.c_str());
}

// The value read here may still be replaced by find_assembler_value. A variable without a name
// makes no symbol, but its records are consumed all the same.
void TaskingScopes::assembler_variable(Variable& v) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    uint32_t n1 = 0, n2 = 0;
    bool memory = ieee_number(in, t, n1);
    bool haveX = ieee_number(in, t, n2);
    v.value = required_asn(v.index);
    v.storageClass = !haveX || n2 == 0 ? kStatic : kGlobal;
    v.space = memory ? CvtTkMemType(t, n1) : 6;
    v.makes = !v.name.empty();
    if (x_.verbose())
        t.print("     Asm Var=%s, x1=%lX, x2=%lX\n", v.name.c_str(), static_cast<unsigned long>(n1),
                static_cast<unsigned long>(n2));
}

// Attributes 62 to 64 carry a list of ASN records whose last value the symbol takes.
void TaskingScopes::ignored_records(Variable& v) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    x_.c.required_number();
    uint32_t count = x_.c.required_number();
    for (uint32_t i = 0; i < count; ++i) {
        in.begin_record();
        uint32_t at = in.offset();
        if (peek_pair(in) != kASN)
            t.fatal_error("Not ASN record = %x at %lx\n", std::max(in.peek(), 0),
                          static_cast<unsigned long>(at));
        tk_read_asn(v.index, false, v.value);
    }
    if (x_.verbose())
        t.print("Record=%#lx, ignore\n", static_cast<unsigned long>(v.attribute));
}

void TaskingScopes::valueless_variable(Variable& v) {
    auto& t = x_.t;
    // No number of the record gives the value; such a symbol stands at 0.
    uint32_t n1 = 0;
    ieee_number(x_.c.in, t, n1);
    v.value = 0;
    if (x_.verbose())
        t.print("Record=%#lx, ignore\n     Value of %s set to 0\n", static_cast<unsigned long>(v.attribute),
                v.name.c_str());
}

void TaskingScopes::add_variable_symbol(Variable& v, const std::vector<Lifetime>& lifetimes,
                                        uint32_t& fakeEnds) {
    auto& t = x_.t;
    const uint32_t type = types_.CvtTkTypeIndex(v.typeIndex);
    // Must run before symbol_name, because the public names are looked up with their underscore.
    if (v.attribute == 19)
        find_assembler_value(v, type);
    std::string symbolName = symbol_name(v);
    fst::FstSymbol s;
    s.value = v.value;
    s.module = module_;
    // The innermost open block owns the variable; -1 means it stands outside functions.
    s.block = blocks_.empty() ? -1 : blocks_.back().number;
    s.type = type;
    s.storageClass = v.storageClass;
    s.space = v.space;
    std::vector<LocationEntry> locations;
    if (!lifetimes.empty())
        locations = tk_location_list(t, x_.c.in, lifetimes, fakeEnds);
    if (x_.verbose())
        t.print("Symbol: \"%s\" addr=%08lX mem=%d type=%u(%lu), sc=%x(%lu)\n", symbolName.c_str(),
                static_cast<unsigned long>(s.value), s.space, s.type, static_cast<unsigned long>(v.typeIndex),
                s.storageClass, static_cast<unsigned long>(v.attribute));
    t.add_symbol_with_locations(s, symbolName, locations);
}

// An assembler variable stands where its public name or, for a function, the function's start is.
void TaskingScopes::find_assembler_value(Variable& v, uint32_t type) {
    uint32_t found = 0;
    // The public value is preferred, and the next record is examined only for function types. If
    // neither is found, the value from the variable's own record stays.
    if (tk_find_public_value(v.name, found))
        v.value = found;
    else if (types_.is_kind(type, fst::kFunction) && tk_find_function_start(v.name, found))
        v.value = found;
}

// C names lose the compiler's leading underscore, and statics of functions the number after it.
std::string TaskingScopes::symbol_name(const Variable& v) const {
    std::string symbolName = v.name;
    if (!assembler_ && !symbolName.empty() && symbolName[0] == '_') {
        symbolName.erase(0, 1);
        // For attribute 12 the digits after the underscore go as well: "_12count" becomes "count".
        // A name of digits alone becomes empty, since the search then returns npos.
        if (v.attribute == 12)
            symbolName.erase(0, symbolName.find_first_not_of("0123456789"));
    } else if (v.attribute == 19 && v.storageClass == kGlobal && !symbolName.empty() &&
               symbolName[0] == '_') {
        symbolName.erase(0, 1);
    }
    return symbolName;
}

// The module may be negative here, which means the file belongs to none; enter_source_file deals
// with that.
void TaskingScopes::tk_scan_lines(int module) {
    module_ = module;
    scan_lines(0);
}

// Handles one source file and, through nested_file, the files inside it; the block end consumed
// here belongs to this file's level alone.
void TaskingScopes::scan_lines(int depth) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    if (depth > kDeepestBlock)
        x_.c.unexpected();
    char text[256];
    ieee_name(in, text, sizeof text);
    const std::string file = text;
    if (x_.verbose())
        t.print("Source file=\"%s\"\n", file.c_str());
    bool raised = enter_source_file(file);
    uint32_t ignored = 0;
    // Up to six numbers may follow the file name. The loop stops at the first one missing and
    // leaves the next record in place.
    for (int i = 0; i < 6 && ieee_number(in, t, ignored); ++i) {
    }
    for (;;) {
        in.begin_record();
        int code = in.peek();
        if (code == kNN) {
            line_name();
        } else if (code == kAT) {
            line_attribute();
        } else if (code == kBB) {
            nested_file(depth);
        } else if (code == kBE) {
            in.get();
            // Only a body that raised the depth lowers it: a file of no module never raised it.
            if (raised)
                t.tk_leave_source();
            return;
        } else {
            unexpected_record();
        }
    }
}

// Returns whether the source depth was raised, which the caller must undo at the file's end. Only
// the first file of a module is assigned to it; for later ones the depth still rises and their
// lines are still added.
bool TaskingScopes::enter_source_file(const std::string& file) {
    auto& t = x_.t;
    if (module_ < 0) {
        t.print("Source file \"%s\" does not belong to any module\n", file.c_str());
        return false;
    }
    uint8_t bytes[fst::FstModule::kSize];
    t.read_staged(fst::Staged::Modules, static_cast<uint32_t>(module_), bytes, sizeof bytes);
    fst::FstModule m = fst::FstModule::decode(bytes);
    if (m.source == 0) {
        assign_source_file(file, m);
    } else if (x_.verbose()) {
        t.print(" another source file is already assigned to module %lx, ignoring file \"%s\"\n",
                static_cast<unsigned long>(module_), file.c_str());
    }
    t.tk_enter_source();
    return true;
}

void TaskingScopes::assign_source_file(const std::string& file, fst::FstModule& m) {
    auto& t = x_.t;
    // A name with ".c" or ".C" sets language 0; otherwise the module keeps the language it had.
    if (file.find(".c") != std::string::npos || file.find(".C") != std::string::npos)
        m.language = 0;
    // The table stores the bare name, so "src\main.c" and "src/main.c" both give "main.c", while
    // the output call below gets the full path.
    size_t folder = file.find_last_of("\\/");
    std::string path = folder == std::string::npos ? file : file.substr(folder + 1);
    m.source = t.store_name(path);
    uint8_t bytes[fst::FstModule::kSize];
    m.encode(bytes);
    t.write_staged(fst::Staged::Modules, static_cast<uint32_t>(module_), bytes, sizeof bytes);
    if (x_.verbose())
        t.print(" assigning source file \"%s\" to module %lx\n", file.c_str(),
                static_cast<unsigned long>(module_));
    t.outSourceModule(file, module_, m.language);
}

// A name record in a line block has no effect on the tables, but must be read to reach the record
// after it.
void TaskingScopes::line_name() {
    auto& in = x_.c.in;
    in.get();
    uint32_t index = x_.c.required_number();
    char name[32];
    ieee_name(in, name, sizeof name);
    if (x_.verbose())
        x_.t.print("TK_NN: idx=%lu, name=%s\n", static_cast<unsigned long>(index), name);
}

// Attribute 7 is a line and 64 a stack adjustment. The index read here is passed on because the
// value records that follow must repeat it.
void TaskingScopes::line_attribute() {
    auto& in = x_.c.in;
    in.get();
    if (in.get() != letter('N'))
        x_.c.unexpected();
    uint32_t index = x_.c.required_number();
    x_.c.required_number();
    uint32_t attribute = x_.c.required_number();
    if (attribute == 7)
        line_number(index);
    else if (attribute == 64)
        stack_adjustment(index);
    else
        x_.c.unexpected();
}

void TaskingScopes::line_number(uint32_t index) {
    auto& t = x_.t;
    uint32_t line = x_.c.required_number();
    x_.c.required_number();
    uint32_t ignored = 0;
    ieee_number(x_.c.in, t, ignored);
    fst::FstLine l;
    tk_read_asn(index, false, l.address);
    l.module = static_cast<uint32_t>(module_);
    l.number = static_cast<uint16_t>(line);
    if (x_.verbose())
        t.print("Line #%u: %lX\n", l.number, static_cast<unsigned long>(l.address));
    t.add_line(l);
}

// Two value records give the PC and the adjustment; a third with the stack type exists only when
// the count is 3, otherwise the type is 0.
void TaskingScopes::stack_adjustment(uint32_t index) {
    auto& t = x_.t;
    uint32_t misc = x_.c.required_number();
    uint32_t count = x_.c.required_number();
    if (misc != 51)
        t.fatal_error("Unexpected misc record=%lx, num=%lu at %lx\n", static_cast<unsigned long>(misc),
                      static_cast<unsigned long>(count), static_cast<unsigned long>(x_.c.in.record()));
    uint32_t pc = 0, adjust = 0, stackType = 0;
    tk_read_asn(index, false, pc);
    tk_read_asn(index, false, adjust);
    if (count == 3)
        tk_read_asn(index, false, stackType);
    if (x_.verbose())
        t.print("Stack Pointer Adjust info: PC=%lx, adjust_value=%lx, stk_type=%lx\n",
                static_cast<unsigned long>(pc), static_cast<unsigned long>(adjust),
                static_cast<unsigned long>(stackType));
    t.tk_set_stack_adjust(static_cast<int32_t>(adjust));
    AddStackInfo(pc, adjust, static_cast<int32_t>(stackType));
}

// Consumes the start of an inner file's block and its size; scan_lines reads from the name to the
// block end, one level deeper.
void TaskingScopes::nested_file(int depth) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    in.get();
    if (in.get() != 5)
        x_.c.unexpected();
    x_.c.required_number();
    if (x_.verbose())
        t.print("Nested file, scanning lines\n");
    scan_lines(depth + 1);
    if (x_.verbose())
        t.print("EOB5:End of Nested File\n");
}

// Returns the first matching block in table order, or -1. Blocks still open are staged with length
// 0 and cannot match.
int TaskingScopes::find_function_block(uint32_t pc) {
    auto& t = x_.t;
    for (uint32_t i = 0; i < t.header.blockCount; ++i) {
        uint8_t bytes[fst::FstBlock::kSize];
        t.read_staged(fst::Staged::Blocks, i, bytes, sizeof bytes);
        fst::FstBlock b = fst::FstBlock::decode(bytes);
        uint8_t named = bytes[22];
        // The sum is formed in 64 bits so that a block reaching the top of the address space does
        // not wrap: 0xFFFFFFF0 plus 0x10 stays above every PC.
        if ((named == 1 || named == 2) && b.start <= pc && pc < uint64_t{b.start} + b.length)
            return static_cast<int>(i);
    }
    return -1;
}

// Calls for one function alternate between opening and closing a range. With adjustment 4 at PC
// 0x10 and then 0 at 0x18, the result is one range from 0x10 to 0x18 with value 4. A stack type of
// -1 carries no data and only attaches the ranges closed so far.
void TaskingScopes::AddStackInfo(uint32_t pc, uint32_t adjust, int32_t stackType) {
    if (stackType == -1) {
        if (closed_ != 0)
            attach_stack_info();
        return;
    }
    int block = find_function_block(pc);
    if (block < 0) {
        if (x_.verbose())
            x_.t.print("**** AddStackInfo: cannot find function block for address %lx\n",
                       static_cast<unsigned long>(pc));
        return;
    }
    // The ranges collected so far belong to another function and are attached first. function_ is
    // set afterwards because attaching resets it to -1.
    if (function_ != -1 && function_ != block)
        attach_stack_info();
    function_ = block;
    if (calls_ % 2 == 0 || adjust != 0) {
        // stack_ holds the closed_ finished ranges and at most one open one behind them. Opening a
        // range cuts off an unfinished one before adding its own.
        stack_.resize(closed_);
        stack_.push_back({adjust, pc, kOpenEnd});
    } else if (stack_.size() > closed_) {
        stack_[closed_].to = pc;
        ++closed_;
    }
    ++calls_;
}

// Finds the function's symbol by its start address, globals before statics, and gives it the
// closed ranges as its location list. A symbol counts only if it lies in code and has a type of
// the module's own. The collected state is reset even when no symbol is found.
void TaskingScopes::attach_stack_info() {
    auto& t = x_.t;
    uint8_t bytes[fst::FstBlock::kSize];
    t.read_staged(fst::Staged::Blocks, static_cast<uint32_t>(function_), bytes, sizeof bytes);
    const uint32_t start = fst::FstBlock::decode(bytes).start;
    const auto& layout = fst::kHalvscanLayout;
    bool attached = false;
    for (fst::Staged table : {fst::Staged::Globals, fst::Staged::Statics}) {
        uint32_t rows = static_cast<uint32_t>(t.staging(table).size()) / layout.symbolSize;
        for (uint32_t i = 0; i < rows && !attached; ++i) {
            uint8_t record[36];
            t.read_staged(table, i, record, sizeof record);
            fst::FstSymbol s = fst::FstSymbol::decode(record, layout);
            if (s.value != start || s.space != 0 || s.type < fst::kFirstUserType)
                continue;
            std::vector<uint8_t> list(closed_ * LocationEntry::kSize);
            for (uint32_t k = 0; k < closed_; ++k) {
                LocationEntry e;
                // In these entries the value field holds the stack adjustment, not an address.
                e.value = stack_[k].adjust;
                e.execMemType = 1;
                e.begin = stack_[k].from;
                e.end = stack_[k].to;
                e.encode(&list[k * LocationEntry::kSize]);
            }
            // store_data takes a 16-bit length: 4095 entries make 65520 bytes and fit, 4096 make
            // 65536 and do not.
            if (list.size() > UINT16_MAX)
                t.fatal_error("Error: not enough memory\n");
            s.flags |= 0x1000;
            s.locationCount = static_cast<uint16_t>(closed_);
            s.locations = list.empty() ? 0 : t.store_data(list.data(), static_cast<uint16_t>(list.size()));
            s.encode(record, layout);
            t.write_staged(table, i, record, sizeof record);
            attached = true;
            if (x_.verbose()) {
                t.print("Stack adjust info for function \"%s\" (address %lx)\n",
                        image_text(t, s.name).c_str(), static_cast<unsigned long>(start));
                for (uint32_t k = 0; k < closed_; ++k)
                    t.print("  %ld: from %lx to %lx: adjust value=%lx\n", static_cast<long>(k),
                            static_cast<unsigned long>(stack_[k].from),
                            static_cast<unsigned long>(stack_[k].to),
                            static_cast<unsigned long>(stack_[k].adjust));
            }
        }
        if (attached)
            break;
    }
    if (!attached && x_.verbose())
        t.print("**** AddStackInfo: cannot find function for address %lx\n",
                static_cast<unsigned long>(start));
    // A range still open is dropped here too, and the call count starts again so that the next
    // function begins by opening a range.
    stack_.clear();
    closed_ = 0;
    calls_ = 0;
    function_ = -1;
}

} // namespace halvscan
