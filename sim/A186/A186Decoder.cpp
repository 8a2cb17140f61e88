/*
 * Decodes one 80186 or coprocessor instruction from raw bytes into text in objdump's Intel syntax,
 * with its length, flow kind and branch target. decode186 builds a Decoder for a single call;
 * run() gathers the prefixes, takes the opcode, and hands it to decodeCoprocessor or decodeOpcode,
 * which read the remaining bytes in stream order through one shared cursor. The handlers also
 * rename or blank the gathered prefixes, so the prefix text can be put in front only after the
 * operands are done. Running out of bytes or meeting an unsupported form clears a flag that stays
 * cleared, and run() then returns an empty result, whose length of zero means not decoded.
 * linearAfter186 works out the following address by the same two address forms that the relative
 * branches use.
 */
#include "A186Decoder.h"

#include <cstdio>
#include <vector>

namespace a186 {

namespace {

const char* const words16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const bytes8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// Indexed by the reg field or by opcode >> 3; the null entries are encodings without a segment
// register on this processor, and a caller taking the index from a ModRM byte must test for them.
const char* const segments[8] = {"es", "cs", "ss", "ds", nullptr, nullptr, nullptr, nullptr};
// Indexed by rm. Entry 6 holds for mod 1 and 2 only, because mod 0 with rm 6 means a bare 16-bit
// address, which memory() handles before it looks here.
const char* const bases[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};
const char* const arithmetic[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
// Entry 6 repeats "shl", so both encodings print alike and the text does not tell which one was in
// the bytes.
const char* const shifts[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "shl", "sar"};
const char* const conditions[16] = {"jo", "jno", "jb", "jae", "je", "jne", "jbe", "ja",
                                    "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg"};

// Operand width. It chooses the "PTR" text and, for registers, between the byte and word names;
// None prints no width, as for lea or the coprocessor's state blocks.
enum class Size { None, Byte, Word, Dword, Qword, Tbyte };

const char* ptrOf(Size size) {
    switch (size) {
    case Size::Byte:
        return "BYTE PTR ";
    case Size::Word:
        return "WORD PTR ";
    case Size::Dword:
        return "DWORD PTR ";
    case Size::Qword:
        return "QWORD PTR ";
    case Size::Tbyte:
        return "TBYTE PTR ";
    default:
        return "";
    }
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Prints sign and magnitude apart, so the byte 0xFE, widened by the caller to -2, gives "-0x2" and
// zero gives "+0x0". The values come from 8 or 16 bits, so negating them cannot overflow.
std::string displacement(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%c0x%x", value < 0 ? '-' : '+', value < 0 ? -value : value);
    return text;
}

// The coprocessor's arithmetic, by reg field: on a DWORD real (0xD8), a DWORD integer (0xDA), a QWORD
// real (0xDC) and a WORD integer (0xDE) in memory, and between registers under 0xD8, 0xDC and 0xDE.
const char* const fpuArithmetic[8] = {"fadd", "fmul", "fcom", "fcomp", "fsub", "fsubr", "fdiv", "fdivr"};
// Indexed by half the escape's distance from 0xD8: 0xDA is 2 away and takes entry 1, 0xDE is 6
// away and takes entry 3.
constexpr Size fpuArithmeticSize[4] = {Size::Dword, Size::Dword, Size::Qword, Size::Word};

// The loads, stores and control forms of the odd escapes in memory, by reg field; null where the 80387
// has none. An "N" stands for the "n" of the forms that do not wait, which objdump leaves out behind an
// fwait.
struct MemoryForm {
    const char* mnemonic;
    Size size;
};
// clang-format off
constexpr MemoryForm fpuTransfers[4][8] = {
    {{"fld", Size::Dword}, {}, {"fst", Size::Dword}, {"fstp", Size::Dword},
     {"fldenv", Size::None}, {"fldcw", Size::Word}, {"fNstenv", Size::None}, {"fNstcw", Size::Word}},
    {{"fild", Size::Dword}, {}, {"fist", Size::Dword}, {"fistp", Size::Dword},
     {}, {"fld", Size::Tbyte}, {}, {"fstp", Size::Tbyte}},
    {{"fld", Size::Qword}, {}, {"fst", Size::Qword}, {"fstp", Size::Qword},
     {"frstor", Size::None}, {}, {"fNsave", Size::None}, {"fNstsw", Size::Word}},
    {{"fild", Size::Word}, {}, {"fist", Size::Word}, {"fistp", Size::Word},
     {"fbld", Size::Tbyte}, {"fild", Size::Qword}, {"fbstp", Size::Tbyte}, {"fistp", Size::Qword}},
};
// clang-format on

// The register forms of 0xD9 that name no register, by reg field and then rm field.
const char* const fpuConstants[8][8] = {
    {},
    {},
    {"fnop"},
    {},
    {"fchs", "fabs", nullptr, nullptr, "ftst", "fxam"},
    {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz"},
    {"f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp"},
    {"fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"},
};
// Indexed by rm under 0xDB with reg 4. The last three entries are null and lead to a refusal.
const char* const fpuControls[8] = {"fNeni(8087 only)", "fNdisi(8087 only)", "fNclex", "fNinit",
                                    "fNsetpm(287 only)"};

// One prefix as objdump lists it before the mnemonic; an empty name once an operand has used it.
struct Prefix {
    std::uint8_t byte;
    std::string name;
};

// The default covers 0x3E and also the 80386 prefixes 0x64 to 0x67. The "ds" those get is never
// printed, since run() either refuses the instruction or stops at an fwait in front of them.
std::string prefixName(std::uint8_t byte) {
    switch (byte) {
    case 0xF3:
        return "repz";
    case 0xF2:
        return "repnz";
    case 0xF0:
        return "lock";
    case 0x26:
        return "es";
    case 0x2E:
        return "cs";
    case 0x36:
        return "ss";
    default:
        return "ds";
    }
}

// Holds the state of one decode and is used once: nothing resets the cursor, the prefix list or
// the flags, so a second run() on the same object would start from the leftovers of the first.
class Decoder {
public:
    Decoder(const std::uint8_t* code, std::size_t available, std::uint32_t address)
        : code_(code), available_(available), address_(address) {}

    Instruction186 run();

private:
    // The next byte, or false (and the whole instruction refused) when the bytes end before it.
    bool next(std::uint8_t& byte);
    std::uint8_t byte();
    std::uint16_t word();
    bool scanPrefixes();
    void decodeOpcode(std::uint8_t opcode);
    void decodeCoprocessor(std::uint8_t escape);
    void refuse() { ok_ = false; }

    void readModrm();
    std::string segmentOverride();
    std::string memory(Size size);
    std::string rm(Size size);
    std::string regOf(Size size) const { return size == Size::Byte ? bytes8[reg_] : words16[reg_]; }
    std::string dsString(const char* index, Size size);
    std::string esString(Size size) const { return std::string(ptrOf(size)) + "es:[di]"; }

    // Both branch helpers read their own operand, set the flow and the target, and write the text,
    // so a handler must have finished its prefix renaming but read nothing more before it calls
    // them.
    void relative(const char* mnemonic, bool wide, Flow flow);
    void far(const char* mnemonic, Flow flow);
    void operation(std::string mnemonic, std::vector<std::string> operands = {});

    // objdump's fix-ups of the prefix names by what the instruction makes of them.
    void repAsRep();
    void repnzAsBnd();
    void dsAsNotrack();
    void lockedAsHle();
    void memoryAsHle();
    void movAsXrelease();

    // Borrowed from the caller, and read only while run() is working.
    const std::uint8_t* code_;
    std::size_t available_;
    std::uint32_t address_;
    // Bytes consumed so far, prefixes and fwaits included; after a successful decode it is the
    // instruction's length.
    std::size_t at_ = 0;
    // Once false it stays false. Handlers may go on building text after a failed read, because
    // run() checks this before it hands out a result.
    bool ok_ = true;

    std::vector<Prefix> prefixes_;
    // Positions in prefixes_ of the last prefix of each kind, -1 when there was none. They are
    // compared with each other to see which of two repeat prefixes came later.
    int lastRepz_ = -1, lastRepnz_ = -1, lastLock_ = -1, lastSegment_ = -1;
    // The override still to be applied to a memory operand, as its prefix byte; 0 means none, or
    // that dsAsNotrack took it away.
    std::uint8_t activeSegment_ = 0;
    // Set once an operand's text has named the override, which tells run() to drop that prefix
    // from the list in front of the mnemonic.
    bool segmentUsed_ = false;
    bool dsSeen_ = false;
    bool fwait_ = false;
    // How many entries prefixes_ held at the first fwait. As fwaits are not stored themselves,
    // this is also the number of bytes before that fwait.
    std::size_t fwaitPrefix_ = 0;
    int firstForeign_ = -1;

    // Lets readModrm be called repeatedly: a handler can look at mod_ and reg_ first, and rm()
    // later does not consume a second byte.
    bool haveModrm_ = false;
    std::uint8_t mod_ = 0, reg_ = 0, rm_ = 0;

    Instruction186 result_;
};

bool Decoder::next(std::uint8_t& value) {
    if (at_ >= available_) {
        ok_ = false;
        return false;
    }
    value = code_[at_++];
    return true;
}

// Gives 0 when the bytes have run out; the failure shows in ok_ and not in the value.
std::uint8_t Decoder::byte() {
    std::uint8_t value = 0;
    next(value);
    return value;
}

std::uint16_t Decoder::word() {
    // Two statements fix the order of the reads: within a single expression the compiler could
    // take the high byte first. The bytes 34 12 give 0x1234.
    const std::uint8_t low = byte();
    const std::uint8_t high = byte();
    return static_cast<std::uint16_t>(low | high << 8);
}

// Prefixes as objdump gathers them: at most 13 (with the opcode the longest instruction it reads has
// 15 bytes), an fwait among them belonging to the prefixes before it.
bool Decoder::scanPrefixes() {
    bool any = false;
    // The last pass has to meet a byte that is no prefix. With a limit of 15 there are 14 passes,
    // so 13 prefixes and an opcode get through while a fourteenth prefix falls out of the loop.
    for (std::size_t count = 0; count < maxInstruction186 - 1; ++count) {
        if (at_ >= available_) {
            ok_ = false;
            return false;
        }
        const std::uint8_t value = code_[at_];
        // The position this prefix will take if it is stored below. An fwait is not stored, so it
        // does not shift the positions of those after it.
        const int index = static_cast<int>(prefixes_.size());
        switch (value) {
        case 0xF3:
            lastRepz_ = index;
            break;
        case 0xF2:
            lastRepnz_ = index;
            break;
        case 0xF0:
            lastLock_ = index;
            break;
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
            lastSegment_ = index;
            activeSegment_ = value;
            dsSeen_ = dsSeen_ || value == 0x3E;
            break;
        case 0x9B:
            // The first fwait is the one that stands alone when no coprocessor instruction follows.
            if (!fwait_)
                fwaitPrefix_ = prefixes_.size();
            fwait_ = true;
            // An fwait behind any earlier prefix, another fwait included, ends the scan with the
            // cursor just past it. The next byte is then taken as the opcode, even if it is a
            // prefix.
            if (any) {
                ++at_;
                return true;
            }
            break;
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67:
            // FS, GS and the size prefixes came with the 80386; an fwait before them still stands alone.
            if (firstForeign_ < 0)
                firstForeign_ = index;
            break;
        default:
            return true;
        }
        any = true;
        if (value != 0x9B)
            prefixes_.push_back({value, prefixName(value)});
        ++at_;
    }
    // objdump lists so many prefixes alone, as no instruction.
    ok_ = false;
    return false;
}

void Decoder::readModrm() {
    if (haveModrm_)
        return;
    const std::uint8_t value = byte();
    mod_ = value >> 6;
    reg_ = (value >> 3) & 7;
    rm_ = value & 7;
    haveModrm_ = true;
}

// Asking for the text marks the override as used, so call this only when the result really goes
// into an operand.
std::string Decoder::segmentOverride() {
    if (activeSegment_ == 0)
        return {};
    segmentUsed_ = true;
    return prefixName(activeSegment_) + ":";
}

// Needs the ModRM byte read and mod_ other than 3. It consumes the displacement, which lies before
// any immediate, so a handler must call it before it reads an immediate. ModRM 0x46 with the byte
// 0xFE gives "[bp-0x2]"; ModRM 0x06 with 34 12 gives "ds:0x1234".
std::string Decoder::memory(Size size) {
    std::string text = ptrOf(size);
    if (mod_ == 0 && rm_ == 6) {
        const std::string segment = segmentOverride();
        return text + (segment.empty() ? "ds:" : segment) + hex(word());
    }
    text += segmentOverride() + "[" + bases[rm_];
    if (mod_ == 1)
        text += displacement(static_cast<std::int8_t>(byte()));
    else if (mod_ == 2)
        text += displacement(static_cast<std::int16_t>(word()));
    return text + "]";
}

// Every size but Byte takes the word register names, so forms that exist in memory alone must
// refuse mod 3 before they get here.
std::string Decoder::rm(Size size) {
    readModrm();
    if (mod_ == 3)
        return size == Size::Byte ? bytes8[rm_] : words16[rm_];
    return memory(size);
}

// The source of a string instruction follows a segment override, while the es:[di] side printed by
// esString does not.
std::string Decoder::dsString(const char* index, Size size) {
    const std::string segment = segmentOverride();
    return std::string(ptrOf(size)) + (segment.empty() ? "ds:" : segment) + "[" + index + "]";
}

void Decoder::operation(std::string mnemonic, std::vector<std::string> operands) {
    std::string text = std::move(mnemonic);
    for (std::size_t i = 0; i < operands.size(); ++i)
        text += (i == 0 ? " " : ",") + operands[i];
    result_.text = std::move(text);
}

void Decoder::relative(const char* mnemonic, bool wide, Flow flow) {
    // The operand has to be read before the length is taken, since the displacement counts from
    // the end of the whole instruction, prefixes included.
    const std::int32_t offset = wide ? static_cast<std::int16_t>(word()) : static_cast<std::int8_t>(byte());
    const std::uint32_t length = static_cast<std::uint32_t>(at_);
    std::uint32_t target = 0;
    // A word above 0xFFFFF is segment and offset. At 0x1000FFF0 the bytes EB 20 give offset 0xFFF0
    // + 2 + 0x20, which wraps to 0x12, and so the target 0x10012.
    if (address_ > 0xFFFFF) {
        // Within the segment, as the CPU counts.
        const std::uint32_t to = ((address_ & 0xFFFF) + length + static_cast<std::uint32_t>(offset)) & 0xFFFF;
        target = (address_ >> 16) * 16 + to;
    } else {
        // For a linear address: at 0x1FFF0 the bytes E9 20 00 end at 0x1FFF3 and wrap to 0x10013,
        // while the short EB 20 ends at 0x1FFF2 and runs on to 0x20012.
        const std::uint32_t end = address_ + length;
        // objdump keeps a near branch within the 64 KB around it and lets a short one run free.
        target = wide ? ((end + static_cast<std::uint32_t>(offset)) & 0xFFFF) | (end & ~0xFFFFu)
                      : end + static_cast<std::uint32_t>(offset);
    }
    result_.flow = flow;
    result_.targetKnown = true;
    result_.target = target;
    operation(mnemonic, {hex(target)});
}

void Decoder::far(const char* mnemonic, Flow flow) {
    // The offset is stored before the segment. The bytes 78 56 34 12 print as "0x1234:0x5678" and
    // give the linear target 0x12340 + 0x5678 = 0x179b8.
    const std::uint16_t offset = word();
    const std::uint16_t segment = word();
    result_.flow = flow;
    result_.targetKnown = true;
    result_.target = std::uint32_t{segment} * 16 + offset;
    operation(mnemonic, {hex(segment) + ":" + hex(offset)});
}

void Decoder::repAsRep() {
    if (lastRepz_ >= 0)
        prefixes_[static_cast<std::size_t>(lastRepz_)].name = "rep";
}

void Decoder::repnzAsBnd() {
    if (lastRepnz_ >= 0)
        prefixes_[static_cast<std::size_t>(lastRepnz_)].name = "bnd";
}

void Decoder::dsAsNotrack() {
    // objdump names the last segment prefix so once any of them was DS, and the operand then has none.
    if (dsSeen_) {
        // Without an active override the operand prints no segment and segmentUsed_ stays false,
        // so run() keeps the new name. This works only if it happens before the operand is
        // formatted. dsSeen_ implies that lastSegment_ is a valid position.
        activeSegment_ = 0;
        prefixes_[static_cast<std::size_t>(lastSegment_)].name = "notrack";
    }
}

// For instructions that write their memory operand and need an explicit lock before the repeat
// prefixes become hints; without the lock the names stay as they are.
void Decoder::lockedAsHle() {
    readModrm();
    if (mod_ != 3 && lastLock_ >= 0)
        memoryAsHle();
}

// Called directly for xchg, which locks its memory operand even without a lock prefix. When both
// repeat prefixes are there, both are renamed.
void Decoder::memoryAsHle() {
    readModrm();
    if (mod_ == 3)
        return;
    if (lastRepz_ >= 0)
        prefixes_[static_cast<std::size_t>(lastRepz_)].name = "xrelease";
    if (lastRepnz_ >= 0)
        prefixes_[static_cast<std::size_t>(lastRepnz_)].name = "xacquire";
}

// A plain store has the release form alone and needs no lock; the repz must be the later of the
// two repeat prefixes.
void Decoder::movAsXrelease() {
    readModrm();
    if (mod_ != 3 && lastRepz_ >= 0 && lastRepz_ > lastRepnz_)
        prefixes_[static_cast<std::size_t>(lastRepz_)].name = "xrelease";
}

void Decoder::decodeCoprocessor(std::uint8_t escape) {
    readModrm();
    // 0 for 0xD8 up to 7 for 0xDF. With a memory operand the even ones are arithmetic and the odd
    // ones transfers and control.
    const unsigned index = escape - 0xD8u;
    std::string mnemonic;
    std::vector<std::string> operands;
    const std::string sti = "st(" + std::to_string(rm_) + ")";
    if (mod_ != 3 && index % 2 == 0) {
        mnemonic = fpuArithmetic[reg_];
        // 0xDA and 0xDE work on integers: "fadd" becomes "fiadd".
        if (index % 4 == 2)
            mnemonic.insert(1, "i");
        operands.push_back(memory(fpuArithmeticSize[index / 2]));
    } else if (mod_ != 3) {
        const MemoryForm& form = fpuTransfers[index / 2][reg_];
        if (form.mnemonic == nullptr)
            return refuse();
        mnemonic = form.mnemonic;
        operands.push_back(memory(form.size));
    } else if (index == 0) {
        mnemonic = fpuArithmetic[reg_];
        operands =
            reg_ == 2 || reg_ == 3 ? std::vector<std::string>{sti} : std::vector<std::string>{"st", sti};
    } else if (index == 4 || index == 6) {
        // The result goes to the register named, the reverse forms swapped as Intel writes them; under
        // 0xDE the stack is popped, and the comparison pops twice.
        if (index == 6 && reg_ == 3 && rm_ == 1)
            return operation("fcompp");
        if (reg_ == 2 || reg_ == 3)
            return refuse();
        // Flipping the lowest bit swaps fsub with fsubr and fdiv with fdivr: DC E0 has reg 4 and
        // prints "fsubr st(0),st". DE C1 prints "faddp st(1),st".
        mnemonic = std::string(fpuArithmetic[reg_ >= 4 ? reg_ ^ 1 : reg_]) + (index == 6 ? "p" : "");
        operands = {sti, "st"};
    } else if (index == 1 && reg_ < 2) {
        mnemonic = reg_ == 0 ? "fld" : "fxch";
        operands = {sti};
    } else if (index == 1 && fpuConstants[reg_][rm_] != nullptr) {
        mnemonic = fpuConstants[reg_][rm_];
    } else if (index == 2 && reg_ == 5 && rm_ == 1) {
        mnemonic = "fucompp";
    } else if (index == 3 && reg_ == 4 && fpuControls[rm_] != nullptr) {
        mnemonic = fpuControls[rm_];
    } else if (index == 5 && reg_ != 1 && reg_ < 6) {
        // Reg 1 is kept out by the condition above, so the null is never assigned to the string.
        static const char* const names[6] = {"ffree", nullptr, "fst", "fstp", "fucom", "fucomp"};
        mnemonic = names[reg_];
        operands = {sti};
    } else if (index == 7 && reg_ == 4 && rm_ == 0) {
        mnemonic = "fNstsw";
        operands = {"ax"};
    } else {
        // The conditional moves and the comparisons into the flags came after the 80387.
        return refuse();
    }
    // The capital N occurs in the tables as this marker alone. DB E3 prints "fninit"; 9B DB E3
    // prints "finit" with a length of 3, as the cursor has already passed the fwait.
    if (const std::size_t n = mnemonic.find('N'); n != std::string::npos) {
        if (fwait_)
            mnemonic.erase(n, 1);
        else
            mnemonic[n] = 'n';
    }
    operation(mnemonic, std::move(operands));
}

void Decoder::decodeOpcode(std::uint8_t opcode) {
    // Bit 0 selects the word form in most opcode pairs. Where it does not, as in 0x83, 0x8C or
    // 0xC4, the handler names its own size.
    const Size size = (opcode & 1) != 0 ? Size::Word : Size::Byte;
    const char* const* regs = size == Size::Word ? words16 : bytes8;
    // Low bits 6 and 7 in this range are segment pushes and pops, prefixes and decimal
    // adjustments, which are left to the switch. 0x2B has operation 5 and form 3, so 2B 46 FE is
    // "sub ax,WORD PTR [bp-0x2]".
    if (opcode < 0x40 && (opcode & 7) < 6) {
        // The eight arithmetic operations in their six forms each.
        const char* mnemonic = arithmetic[opcode >> 3];
        switch (opcode & 7) {
        case 0:
        case 1:
            // cmp, from 0x38 on, does not write its operand and so has no locked form.
            if (opcode < 0x38)
                lockedAsHle();
            // A braced list is evaluated from left to right, so rm() has read the ModRM byte
            // before regOf looks at reg_.
            operation(mnemonic, {rm(size), regOf(size)});
            break;
        case 2:
        case 3: {
            // Here the register is printed first, so the operand is formatted beforehand; inside
            // the list regOf would use reg_ before the ModRM byte was read.
            std::string source = rm(size);
            operation(mnemonic, {regOf(size), source});
            break;
        }
        case 4:
            operation(mnemonic, {"al", hex(byte())});
            break;
        default:
            operation(mnemonic, {"ax", hex(word())});
            break;
        }
        return;
    }
    if (opcode >= 0x40 && opcode <= 0x5F) {
        static const char* const names[4] = {"inc", "dec", "push", "pop"};
        // Each name covers eight registers: 0x55 is 0x15 past the start, which selects "push" and
        // register 5, "bp".
        operation(names[(opcode - 0x40) / 8], {words16[opcode & 7]});
        return;
    }
    if (opcode >= 0x70 && opcode <= 0x7F) {
        repnzAsBnd();
        relative(conditions[opcode & 0x0F], false, Flow::Jump);
        return;
    }
    if (opcode >= 0x91 && opcode <= 0x97) {
        operation("xchg", {words16[opcode & 7], "ax"});
        return;
    }
    if (opcode >= 0xB0 && opcode <= 0xB7) {
        operation("mov", {bytes8[opcode & 7], hex(byte())});
        return;
    }
    if (opcode >= 0xB8 && opcode <= 0xBF) {
        operation("mov", {words16[opcode & 7], hex(word())});
        return;
    }
    switch (opcode) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
        // The opcode's bits 3 and 4 are the segment number: 0x1E >> 3 is 3, "ds".
        operation("push", {segments[opcode >> 3]});
        return;
    case 0x07:
    case 0x17:
    case 0x1F:
        operation("pop", {segments[opcode >> 3]});
        return;
    case 0x27:
        return operation("daa");
    case 0x2F:
        return operation("das");
    case 0x37:
        return operation("aaa");
    case 0x3F:
        return operation("aas");
    case 0x60:
        return operation("pusha");
    case 0x61:
        return operation("popa");
    case 0x62: {
        readModrm();
        // The bounds are a pair of words in memory, so a register cannot stand for them.
        if (mod_ == 3)
            return refuse();
        std::string bounds = memory(Size::Dword);
        return operation("bound", {regOf(Size::Word), bounds});
    }
    case 0x68:
        return operation("push", {hex(word())});
    case 0x6A:
        // The byte is sign-extended and then printed as the 16-bit value pushed: 6A FF gives "push
        // 0xffff".
        return operation("push", {hex(static_cast<std::uint16_t>(static_cast<std::int8_t>(byte())))});
    case 0x69:
    case 0x6B: {
        // Any displacement must be consumed before the immediate behind it.
        std::string source = rm(Size::Word);
        const std::uint16_t value =
            opcode == 0x69 ? word() : static_cast<std::uint16_t>(static_cast<std::int8_t>(byte()));
        return operation("imul", {regOf(Size::Word), source, hex(value)});
    }
    case 0x6C:
    case 0x6D:
        repAsRep();
        return operation("ins", {esString(size), "dx"});
    case 0x6E:
    case 0x6F:
        repAsRep();
        return operation("outs", {"dx", dsString("si", size)});
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83: {
        readModrm();
        // 0x83 is a word operation with a sign-extended byte: 83 C4 FE prints "add sp,0xfffe".
        // 0x82 decodes just as 0x80 does.
        const Size wide = opcode == 0x81 || opcode == 0x83 ? Size::Word : Size::Byte;
        if (reg_ != 7)
            lockedAsHle();
        std::string target = rm(wide);
        const std::uint32_t value = opcode == 0x81 ? word()
                                    : opcode == 0x83
                                        ? static_cast<std::uint16_t>(static_cast<std::int8_t>(byte()))
                                        : byte();
        return operation(arithmetic[reg_], {target, hex(value)});
    }
    case 0x84:
    case 0x85: {
        std::string target = rm(size);
        return operation("test", {target, regOf(size)});
    }
    case 0x86:
    case 0x87: {
        memoryAsHle();
        std::string target = rm(size);
        return operation("xchg", {target, regOf(size)});
    }
    case 0x88:
    case 0x89: {
        movAsXrelease();
        std::string target = rm(size);
        return operation("mov", {target, regOf(size)});
    }
    case 0x8A:
    case 0x8B: {
        std::string source = rm(size);
        return operation("mov", {regOf(size), source});
    }
    case 0x8C:
    case 0x8E: {
        readModrm();
        if (segments[reg_] == nullptr)
            return refuse();
        std::string other = rm(Size::Word);
        if (opcode == 0x8C)
            return operation("mov", {other, segments[reg_]});
        return operation("mov", {segments[reg_], other});
    }
    case 0x8D: {
        readModrm();
        if (mod_ == 3)
            return refuse();
        // The address itself is loaded, so the operand gets no width.
        std::string address = memory(Size::None);
        return operation("lea", {regOf(Size::Word), address});
    }
    case 0x8F:
        readModrm();
        if (reg_ != 0)
            return refuse();
        return operation("pop", {rm(Size::Word)});
    case 0x90:
        // objdump reads a repz before it, the last of the two repeat prefixes, as the pause of later
        // processors.
        if (lastRepz_ >= 0 && lastRepz_ > lastRepnz_) {
            // The repz has become part of the mnemonic; its byte still counts in the length, which
            // makes F3 90 a two-byte "pause".
            prefixes_[static_cast<std::size_t>(lastRepz_)].name.clear();
            return operation("pause");
        }
        return operation("nop");
    case 0x98:
        return operation("cbw");
    case 0x99:
        return operation("cwd");
    case 0x9A:
        return far("call", Flow::Call);
    case 0x9C:
        return operation("pushf");
    case 0x9D:
        return operation("popf");
    case 0x9E:
        return operation("sahf");
    case 0x9F:
        return operation("lahf");
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: {
        // These forms have no ModRM byte: a 16-bit offset follows the opcode directly, so A1 34 12
        // is "mov ax,ds:0x1234".
        const std::string segment = segmentOverride();
        const std::string place = (segment.empty() ? "ds:" : segment) + hex(word());
        const char* accumulator = opcode == 0xA0 || opcode == 0xA2 ? "al" : "ax";
        if (opcode < 0xA2)
            return operation("mov", {accumulator, place});
        return operation("mov", {place, accumulator});
    }
    case 0xA4:
    case 0xA5:
        repAsRep();
        return operation("movs", {esString(size), dsString("si", size)});
    case 0xA6:
    case 0xA7:
        // cmps and scas stop on the zero flag, so repz and repnz differ for them and keep their
        // names; the other string moves turn repz into plain "rep".
        return operation("cmps", {dsString("si", size), esString(size)});
    case 0xA8:
        return operation("test", {"al", hex(byte())});
    case 0xA9:
        return operation("test", {"ax", hex(word())});
    case 0xAA:
    case 0xAB:
        repAsRep();
        return operation("stos", {esString(size), regs[0]});
    case 0xAC:
    case 0xAD:
        repAsRep();
        return operation("lods", {regs[0], dsString("si", size)});
    case 0xAE:
    case 0xAF:
        return operation("scas", {regs[0], esString(size)});
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: {
        readModrm();
        std::string target = rm(size);
        // The count byte lies behind the operand's displacement and is read after it: C1 E0 04 is
        // "shl ax,0x4". The fixed count of one prints without "0x".
        const std::string count = opcode <= 0xC1 ? hex(byte()) : opcode <= 0xD1 ? "1" : "cl";
        return operation(shifts[reg_], {target, count});
    }
    case 0xC2:
    case 0xCA: {
        if (opcode == 0xC2)
            repnzAsBnd();
        result_.flow = Flow::Return;
        // The address comes from the stack. With no known target, instructionInfo186 reports the
        // following address in the target's place and sets the flag for an unknown successor.
        result_.successorUnknown = true;
        return operation(opcode == 0xC2 ? "ret" : "retf", {hex(word())});
    }
    case 0xC3:
    case 0xCB:
        if (opcode == 0xC3)
            repnzAsBnd();
        result_.flow = Flow::Return;
        result_.successorUnknown = true;
        return operation(opcode == 0xC3 ? "ret" : "retf");
    case 0xC4:
    case 0xC5: {
        readModrm();
        // objdump takes these as VEX prefixes when they name a register.
        if (mod_ == 3)
            return refuse();
        std::string pointer = memory(Size::Dword);
        return operation(opcode == 0xC4 ? "les" : "lds", {regOf(Size::Word), pointer});
    }
    case 0xC6:
    case 0xC7: {
        readModrm();
        if (reg_ != 0)
            return refuse();
        movAsXrelease();
        std::string target = rm(size);
        return operation("mov", {target, hex(size == Size::Word ? word() : byte())});
    }
    case 0xC8: {
        // The frame size is stored before the nesting level, so it is taken first.
        const std::uint16_t frame = word();
        return operation("enter", {hex(frame), hex(byte())});
    }
    case 0xC9:
        return operation("leave");
    case 0xCC:
    case 0xCD:
    case 0xCE:
        result_.flow = Flow::Special;
        result_.successorUnknown = true;
        if (opcode == 0xCC)
            return operation("int3");
        if (opcode == 0xCE)
            return operation("into");
        return operation("int", {hex(byte())});
    case 0xCF:
        result_.flow = Flow::Return;
        result_.successorUnknown = true;
        return operation("iret");
    case 0xD4:
    case 0xD5:
        return operation(opcode == 0xD4 ? "aam" : "aad", {hex(byte())});
    case 0xD7:
        return operation("xlat", {dsString("bx", Size::Byte)});
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3: {
        static const char* const names[4] = {"loopne", "loope", "loop", "jcxz"};
        // The low two bits of the opcode pick the name, and these branches have byte displacements
        // only.
        return relative(names[opcode & 3], false, Flow::Jump);
    }
    case 0xE4:
    case 0xE5:
        return operation("in", {regs[0], hex(byte())});
    case 0xE6:
    case 0xE7:
        return operation("out", {hex(byte()), regs[0]});
    case 0xE8:
        repnzAsBnd();
        return relative("call", true, Flow::Call);
    case 0xE9:
    case 0xEB:
        repnzAsBnd();
        return relative("jmp", opcode == 0xE9, Flow::Jump);
    case 0xEA:
        return far("jmp", Flow::Jump);
    case 0xEC:
    case 0xED:
        return operation("in", {regs[0], "dx"});
    case 0xEE:
    case 0xEF:
        return operation("out", {"dx", regs[0]});
    case 0xF4:
        return operation("hlt");
    case 0xF5:
        return operation("cmc");
    case 0xF6:
    case 0xF7: {
        readModrm();
        static const char* const names[8] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};
        // not and neg write their operand and can be locked; the test, multiply and divide forms
        // only read it.
        if (reg_ == 2 || reg_ == 3)
            lockedAsHle();
        std::string target = rm(size);
        if (reg_ < 2)
            return operation("test", {target, hex(size == Size::Word ? word() : byte())});
        return operation(names[reg_], {target});
    }
    case 0xF8:
        return operation("clc");
    case 0xF9:
        return operation("stc");
    case 0xFA:
        return operation("cli");
    case 0xFB:
        return operation("sti");
    case 0xFC:
        return operation("cld");
    case 0xFD:
        return operation("std");
    case 0xFE:
    case 0xFF: {
        readModrm();
        if (reg_ < 2) {
            lockedAsHle();
            return operation(reg_ == 0 ? "inc" : "dec", {rm(size)});
        }
        // Under 0xFE only inc and dec exist; under 0xFF reg 7 is unassigned.
        if (opcode == 0xFE || reg_ == 7)
            return refuse();
        if (reg_ == 6)
            return operation("push", {rm(Size::Word)});
        // Reg 2 to 5 remain here: near call, far call, near jump, far jump.
        const bool call = reg_ < 4;
        const bool farPointer = reg_ == 3 || reg_ == 5;
        if (farPointer && mod_ == 3)
            return refuse();
        if (!farPointer) {
            dsAsNotrack();
            repnzAsBnd();
        }
        result_.flow = call ? Flow::Call : Flow::Jump;
        // The destination is in a register or in memory, so no target is set and the text names
        // only where it is kept: FF 1E 34 12 is "call DWORD PTR ds:0x1234".
        result_.successorUnknown = true;
        return operation(call ? "call" : "jmp", {farPointer ? memory(Size::Dword) : rm(Size::Word)});
    }
    default:
        // 0x0F, arpl, salc, int1 and the prefixes the scan stopped short of: none the 80186 runs.
        return refuse();
    }
}

Instruction186 Decoder::run() {
    if (code_ == nullptr || !scanPrefixes())
        return {};
    std::uint8_t opcode = 0;
    if (!next(opcode))
        return {};
    const bool coprocessor = opcode >= 0xD8 && opcode <= 0xDF;
    // Bytes after the fwait are left for the next decode: 26 9B 90 gives "es fwait" with length 2,
    // and the 90 is not consumed.
    if (fwait_ && !coprocessor) {
        // An fwait before anything but a coprocessor instruction stands alone, with the prefixes before it.
        if (firstForeign_ >= 0 && static_cast<std::size_t>(firstForeign_) < fwaitPrefix_)
            return {};
        std::string text;
        for (std::size_t i = 0; i < fwaitPrefix_; ++i)
            text += prefixes_[i].name + " ";
        Instruction186 alone;
        alone.length = fwaitPrefix_ + 1;
        alone.text = text + "fwait";
        return alone;
    }
    // Comes after the lone fwait, because a foreign prefix that follows the fwait belongs to the
    // next instruction and must not spoil this one.
    if (firstForeign_ >= 0)
        return {};
    if (coprocessor)
        decodeCoprocessor(opcode);
    else
        decodeOpcode(opcode);
    if (!ok_ || at_ > maxInstruction186)
        return {};
    // The override already stands in the operand, so 26 8B 07 prints "mov ax,WORD PTR es:[bx]",
    // while in 26 90 nothing uses it and the text is "es nop". Only the last segment prefix is
    // blanked; earlier ones stay listed.
    if (segmentUsed_ && activeSegment_ != 0 && lastSegment_ >= 0)
        prefixes_[static_cast<std::size_t>(lastSegment_)].name.clear();
    std::string names;
    for (const Prefix& prefix : prefixes_)
        if (!prefix.name.empty())
            names += prefix.name + " ";
    // The names are read only now, after the handlers have changed them: F3 A5 becomes "rep movs
    // WORD PTR es:[di],WORD PTR ds:[si]".
    result_.text = names + result_.text;
    result_.length = at_;
    return result_;
}

} // namespace

// In the segment form only the offset wraps: 0x1234FFFF plus 2 gives 0x12340 + 1 = 0x12341. A
// linear address wraps at 1 MB, so 0xFFFFF plus 1 is 0.
std::uint32_t linearAfter186(std::uint32_t address, std::size_t length) {
    if (address > 0xFFFFF)
        return (address >> 16) * 16 + (((address & 0xFFFF) + static_cast<std::uint32_t>(length)) & 0xFFFF);
    return (address + static_cast<std::uint32_t>(length)) & 0xFFFFF;
}

// A fresh Decoder for each call keeps anything from carrying over between instructions. A null
// code pointer gives the empty result.
Instruction186 decode186(const std::uint8_t* code, std::size_t available, std::uint32_t address) {
    return Decoder(code, available, address).run();
}

} // namespace a186
