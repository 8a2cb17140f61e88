/*
 * Builds the instruction table that decoding and assembling share. Opcode constants and operand
 * fields feed small functions that make the tree of an encoding format: its nodes test bits of the
 * word by mask and value, and its leaves list the operands in written order. Builder turns trees
 * into named rows, and buildRows calls the four adding functions in a fixed order that decides
 * which name a word prints under. The C30Table constructor then files row numbers under the word's
 * top nine bits, so that a lookup need not walk the whole table.
 */
#include "tools/Zephas/C30Table.h"

#include <array>

namespace zephas {

namespace {

using K = OperandKind;

// Operand fields of the formats.
constexpr OperandField SRC_R1{K::ExtendedRegister, 0, 0x1F};
// SRC_R1 and DST_R1 hold an extended register, R0 to R7, while SRC_R2 and DST_R2 hold one out of
// the whole set. Both sorts are five bits wide, so an extended field can carry numbers above 7,
// which the disassembler marks.
constexpr OperandField SRC_R2{K::AnyRegister, 0, 0x1F};
constexpr OperandField SRC_DIRECT{K::Direct, 0, 0xFFFF};
constexpr OperandField SRC_INDIRECT{K::IndirectLong, 0, 0xFFFF};
constexpr OperandField SRC_SIGNED{K::SignedImmediate, 0, 0xFFFF};
constexpr OperandField SRC_UNSIGNED{K::UnsignedImmediate, 0, 0xFFFF};
constexpr OperandField SRC_FLOAT{K::ShortFloat, 0, 0xFFFF};
// The mask lies where the field sits in the word, and the number before it is the field's lowest
// bit: here bits 20-16.
constexpr OperandField DST_R1{K::ExtendedRegister, 16, 0x1F0000};
constexpr OperandField DST_R2{K::AnyRegister, 16, 0x1F0000};
// An empty mask: the operand is fixed text and takes nothing from the word.
constexpr OperandField DP_REGISTER{K::DataPageRegister, 0, 0};
constexpr OperandField PAGE{K::DataPage, 0, 0xFF};
constexpr OperandField SEPARATOR{K::ParallelSeparator, 0, 0};
constexpr OperandField ADDRESS24{K::Address24, 0, 0xFFFFFF};
constexpr OperandField BRANCH_REGISTER{K::AnyRegister, 0, 0x1F};
constexpr OperandField PC_RELATIVE{K::PcRelative, 0, 0xFFFF};
constexpr OperandField DELAYED_PC_RELATIVE{K::DelayedPcRelative, 0, 0xFFFF};
constexpr OperandField COUNTER_AR{K::AuxiliaryRegister, 22, 0x1C00000};
constexpr OperandField TRAP_NUMBER{K::Number5, 0, 0x1F};
// The parallel formats: two short indirect fields, three-bit registers.
constexpr OperandField P_IND_LOW{K::IndirectShort, 0, 0xFF};
constexpr OperandField P_IND_HIGH{K::IndirectShort, 8, 0xFF00};
constexpr OperandField P_REG_22{K::ExtendedRegister, 22, 0x1C00000};
constexpr OperandField P_REG_19{K::ExtendedRegister, 19, 0x380000};
constexpr OperandField P_REG_16{K::ExtendedRegister, 16, 0x70000};
// One bit chooses the register: bit 23 picks R0 or R1 for the product, bit 22 below picks R2 or R3
// for the sum or difference.
constexpr OperandField P_R0_R1{K::R0OrR1, 23, 0x800000};
constexpr OperandField P_R2_R3{K::R2OrR3, 22, 0x400000};

using Fields = std::vector<OperandField>;

DecodeNode leaf(std::uint32_t mask, std::uint32_t value, Fields operands) {
    DecodeNode node;
    node.mask = mask;
    node.value = value;
    node.operands = std::move(operands);
    return node;
}

// With hasRule off there is no mask, and canMatchTop compares the value's own top bits. It serves
// instructions without operands, whose word has no part that varies.
DecodeNode exactLeaf(std::uint32_t word) {
    DecodeNode node;
    node.hasRule = false;
    node.value = word;
    return node;
}

// A word must pass this node and then one in subTree, so the opcode is tested once for all the
// alternatives below it and their masks can leave it out.
DecodeNode branch(std::uint32_t mask, std::uint32_t value, std::vector<DecodeNode> subTree) {
    DecodeNode node;
    node.mask = mask;
    node.value = value;
    node.subTree = std::move(subTree);
    return node;
}

// The general addressing modes, bits 22-21: register, direct, indirect, immediate.
constexpr std::uint32_t G_REGISTER = 0u << 21, G_DIRECT = 1u << 21, G_INDIRECT = 2u << 21,
                        G_IMMEDIATE = 3u << 21;
constexpr std::uint32_t G_MASK = 3u << 21;
// A register source leaves bits 15-5 clear.
constexpr std::uint32_t REGISTER_SOURCE_ZEROS = 0xFFE0;

// Which source forms a general instruction takes, and how its destination reads.
struct GeneralForm {
    OperandField registerSource; // kind 0 for none
    bool memory;                 // direct and indirect
    OperandField immediate;      // kind 0 for none
    bool floatImmediateToo;      // an integer immediate alternative is followed by a short-float one
    bool hasDestination;
    OperandField destination;
    std::uint32_t fixedDestination; // bits 20-16 when there is no destination operand
};

bool present(const OperandField& field) {
    return static_cast<std::uint32_t>(field.kind) != 0;
}

// The branch tests the opcode in bits 31-23 and its leaves the mode in bits 22-21. For ADDI,
// opcode 4, the base is 02000000h; ADDI 5,R1 adds 600000h for the immediate mode, 10000h for R1
// and 5 for the number, which gives 02610005h.
std::vector<DecodeNode> generalTree(std::uint32_t base, const GeneralForm& form) {
    std::vector<DecodeNode> modes;
    // Without a destination operand, bits 20-16 join the tested bits and must equal
    // fixedDestination; with one they stay out of the mask, since they vary. RPTS requires 27
    // there, the number of RC, which is 1B0000h in the word.
    std::uint32_t destinationMask = form.hasDestination ? 0 : 0x1F0000;
    std::uint32_t fixed = form.hasDestination ? 0 : form.fixedDestination << 16;
    auto with = [&](OperandField source) {
        Fields fields{source};
        if (form.hasDestination)
            fields.push_back(form.destination);
        return fields;
    };
    if (present(form.registerSource))
        modes.push_back(leaf(G_MASK | destinationMask | REGISTER_SOURCE_ZEROS, G_REGISTER | fixed,
                             with(form.registerSource)));
    if (form.memory) {
        modes.push_back(leaf(G_MASK | destinationMask, G_DIRECT | fixed, with(SRC_DIRECT)));
        modes.push_back(leaf(G_MASK | destinationMask, G_INDIRECT | fixed, with(SRC_INDIRECT)));
    }
    if (present(form.immediate)) {
        modes.push_back(leaf(G_MASK | destinationMask, G_IMMEDIATE | fixed, with(form.immediate)));
        // Same mask and value as the integer leaf just before it, so findLeaf reaches the integer
        // reading first and the disassembler shows that one. The float leaf matters when the table
        // is read backwards for assembling. Exchanging the two would turn integer immediates into
        // floats in the disassembly.
        if (form.floatImmediateToo)
            modes.push_back(leaf(G_MASK | destinationMask, G_IMMEDIATE | fixed, with(SRC_FLOAT)));
    }
    return {branch(0xFF800000, base, std::move(modes))};
}

constexpr OperandField NONE{static_cast<K>(0), 0, 0};

const GeneralForm FLOAT_FORM{SRC_R1, true, SRC_FLOAT, false, true, DST_R1, 0};
const GeneralForm FIX_FORM{SRC_R1, true, SRC_FLOAT, false, true, DST_R2, 0};
const GeneralForm FLOAT_FROM_INT_FORM{SRC_R2, true, SRC_SIGNED, true, true, DST_R1, 0};
const GeneralForm INT_FORM{SRC_R2, true, SRC_SIGNED, true, true, DST_R2, 0};
const GeneralForm LOGIC_FORM{SRC_R2, true, SRC_UNSIGNED, true, true, DST_R2, 0};
// The shift count of LSH and SUBC's divisor take their immediate unsigned, as the TMS320C30 tools read
// them; a negative number goes in as its two's complement, the same bits.
const GeneralForm UNSIGNED_INT_FORM = LOGIC_FORM;
// Interlocked loads come from memory only, so words with the register or immediate mode find no
// leaf here.
const GeneralForm LOAD_FLOAT_INTERLOCKED{NONE, true, NONE, false, true, DST_R1, 0};
const GeneralForm LOAD_INT_INTERLOCKED{NONE, true, NONE, false, true, DST_R2, 0};
const GeneralForm IACK_FORM{NONE, true, NONE, false, false, NONE, 0};
const GeneralForm RPTS_FORM{SRC_R2, true, SRC_UNSIGNED, false, false, NONE, 27};

// Stores name the register first and the memory operand second.
std::vector<DecodeNode> storeTree(std::uint32_t base, OperandField source) {
    // Only the kind of `source` is used. SRC_R1 and SRC_R2 describe bits 4-0, while a store keeps
    // its register in bits 20-16, where a load has its destination.
    OperandField from{source.kind, 16, 0x1F0000};
    return {
        branch(0xFF800000, base,
               {leaf(G_MASK, G_DIRECT, {from, SRC_DIRECT}), leaf(G_MASK, G_INDIRECT, {from, SRC_INDIRECT})})};
}

// POP, PUSH and their float forms: a register and nothing else, in the direct mode's encoding.
std::vector<DecodeNode> stackTree(std::uint32_t base, OperandField destination) {
    // The mask leaves only bits 20-16 free, so the low half must be zero. PUSH has the base
    // 0F000000h; the direct mode adds 200000h and AR0, register 8, adds 80000h, which gives
    // 0F280000h.
    return {leaf(0xFFE0FFFF, base | G_DIRECT, {destination})};
}

// The rotations are immediate forms with the count fixed at 1.
std::vector<DecodeNode> rotateTree(std::uint32_t base) {
    return {leaf(0xFFE0FFFF, base | G_IMMEDIATE | 1, {DST_R2})};
}

std::vector<DecodeNode> nopTree(std::uint32_t base) {
    // Either the bare word 0C800000h or the indirect form, which still updates the address
    // register: 0CC02101h prints as NOP *AR1++(1).
    return {exactLeaf(base), leaf(0xFFFF0000, base | G_INDIRECT, {SRC_INDIRECT})};
}

// LDP: an immediate load of DP whose high byte stays clear.
std::vector<DecodeNode> ldpTree(std::uint32_t base) {
    // Sixteen is the number of DP. 08700080h decodes here and prints as LDP 0800000h,DP, the page
    // shifted up by 16; 08700100h has a bit set in the high byte, fails the mask and is left to
    // LDI, which shows 256,DP.
    return {leaf(0xFFFFFF00, base | G_IMMEDIATE | (16u << 16), {PAGE, DP_REGISTER})};
}

// Three-operand instructions, bits 22-21 say which of the two sources are indirect. The first source
// written sits in bits 7-0, the second in bits 15-8.
std::vector<DecodeNode> threeTree(std::uint32_t base, K registerKind, bool hasDestination) {
    OperandField low{registerKind, 0, 0x1F};
    OperandField high{registerKind, 8, 0x1F00};
    OperandField destination{registerKind, 16, 0x1F0000};
    std::uint32_t destinationMask = hasDestination ? 0 : 0x1F0000;
    auto fields = [&](OperandField first, OperandField second) {
        Fields list{first, second};
        if (hasDestination)
            list.push_back(destination);
        return list;
    };
    // A source read as a register must have the top three bits of its byte clear, hence 00E0h for
    // the low one and E000h for the high one; an indirect source uses the whole byte, so that test
    // is dropped. ADDI3 has the base 21000000h, and ADDI3 R1,R2,R3 becomes 21030201h. Without a
    // destination, bits 20-16 must be zero.
    return {branch(0xFF800000, base,
                   {leaf(G_MASK | destinationMask | 0xE0E0, 0u << 21, fields(low, high)),
                    leaf(G_MASK | destinationMask | 0x00E0, 1u << 21, fields(low, P_IND_HIGH)),
                    leaf(G_MASK | destinationMask | 0xE000, 2u << 21, fields(P_IND_LOW, high)),
                    leaf(G_MASK | destinationMask, 3u << 21, fields(P_IND_LOW, P_IND_HIGH))})};
}

std::vector<DecodeNode> address24Tree(std::uint32_t base) {
    return {leaf(0xFF000000, base, {ADDRESS24})};
}

// Bcond and CALLcond: bit 25 selects the PC-relative form over a register.
std::vector<DecodeNode> conditionalTree(std::uint32_t base, OperandField relative) {
    // FDFF0000h leaves out bit 25, so both forms pass the branch, while the condition in bits
    // 20-16 is tested. BEQ is 68050000h with a register and 6A050000h with a displacement;
    // 6A050010h at 0100h prints as BEQ 0111h.
    return {branch(0xFDFF0000, base,
                   {leaf(0x0200FFE0, 0, {BRANCH_REGISTER}), leaf(0x02000000, 0x02000000, {relative})})};
}

std::vector<DecodeNode> decrementTree(std::uint32_t base, OperandField relative) {
    // Bits 24-22 are left out of the mask as well, for the counter. 6E86FFFFh is condition 6 with
    // AR2 and a displacement of -1, so at 0100h it prints as DBNE AR2,0100h, a loop onto itself.
    return {branch(0xFC3F0000, base,
                   {leaf(0x0200FFE0, 0, {COUNTER_AR, BRANCH_REGISTER}),
                    leaf(0x02000000, 0x02000000, {COUNTER_AR, relative})})};
}

std::vector<DecodeNode> trapTree(std::uint32_t base) {
    return {leaf(0xFFFFFFE0, base, {TRAP_NUMBER})};
}

// The parallel forms. `swapped` writes the two instructions the other way round.
Fields joined(const Fields& first, const Fields& second) {
    Fields all = first;
    all.push_back(SEPARATOR);
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

// Only the written order changes. Mask and value are the same either way, so a straight row and
// its swapped partner accept the same words, and the earlier row names them in the disassembly.
Fields inOrder(const Fields& first, const Fields& second, bool swapped) {
    return swapped ? joined(second, first) : joined(first, second);
}

// OP src2,dst1 || ST src3,dst2, with bits 21-19 clear.
std::vector<DecodeNode> unaryStoreTree(std::uint32_t base, bool swapped) {
    // The operation reads through bits 7-0 into the register in bits 24-22, while the store writes
    // the one in bits 18-16 through bits 15-8. C8830401h prints as ABSF *+AR1(1),R2 || STF
    // R3,*+AR4(1).
    return {leaf(0xFE380000, base, inOrder({P_IND_LOW, P_REG_22}, {P_REG_16, P_IND_HIGH}, swapped))};
}

// OP3 src2,src1,dst1 || ST src3,dst2 for operations whose sources commute; the others (subtractions and
// shifts) name the register source first: OP3 src1,src2,dst1.
std::vector<DecodeNode> binaryStoreTree(std::uint32_t base, bool commutative, bool swapped) {
    // The bits are the same in both cases; only the written order of the sources differs. It
    // counts for SUBI3 or ASH3, where exchanging the two names a different operation.
    Fields operation =
        commutative ? Fields{P_IND_LOW, P_REG_19, P_REG_22} : Fields{P_REG_19, P_IND_LOW, P_REG_22};
    // Three registers and two indirect fields take 9 + 16 bits, all of bits 24-0, so there is
    // nothing to test besides the opcode.
    return {leaf(0xFE000000, base, inOrder(operation, {P_REG_16, P_IND_HIGH}, swapped))};
}

// STF src2,dst2 || STF src1,dst1, with bits 21-19 clear.
std::vector<DecodeNode> storeStoreTree(std::uint32_t base) {
    // Each store has a register and an address of its own: bits 24-22 with 7-0 for the first one
    // written, bits 18-16 with 15-8 for the second.
    return {leaf(0xFE380000, base, joined({P_REG_22, P_IND_LOW}, {P_REG_16, P_IND_HIGH}))};
}

// LDF src2,dst2 || LDF src1,dst1, with bits 18-16 clear.
std::vector<DecodeNode> loadLoadTree(std::uint32_t base) {
    // Here the register in bits 21-19 belongs to the low indirect field and the one in bits 24-22
    // to the high field; a load paired with a store uses bits 24-22 for the low field instead.
    return {leaf(0xFE070000, base, joined({P_IND_LOW, P_REG_19}, {P_IND_HIGH, P_REG_22}))};
}

// MPY3 || ADD3/SUB3: bits 25-24 say where the two indirect sources go.
std::vector<DecodeNode> multiplyAddTree(std::uint32_t base, bool swapped) {
    const OperandField& src1 = P_REG_19;
    const OperandField& src2 = P_REG_16;
    const OperandField& src3 = P_IND_HIGH;
    const OperandField& src4 = P_IND_LOW;
    // Each pair is the multiply's operands, then those of the add or subtract. Form 0 gives both
    // indirect sources to the multiply and form 2 both to the other operation. Forms 1 and 3 give
    // one to each and have the same multiply; they differ in the order of the second operation's
    // sources, which counts for a subtraction.
    std::array<std::pair<Fields, Fields>, 4> forms{{
        {{src3, src4, P_R0_R1}, {src1, src2, P_R2_R3}},
        {{src3, src1, P_R0_R1}, {src4, src2, P_R2_R3}},
        {{src1, src2, P_R0_R1}, {src3, src4, P_R2_R3}},
        {{src3, src1, P_R0_R1}, {src2, src4, P_R2_R3}},
    }};
    std::vector<DecodeNode> leaves;
    // The position in the array is the value of bits 25-24, so the order of the entries above is
    // part of the encoding.
    for (std::uint32_t p = 0; p < 4; ++p)
        leaves.push_back(leaf(0x03000000, p << 24, inOrder(forms[p].first, forms[p].second, swapped)));
    return {branch(0xFC000000, base, std::move(leaves))};
}

// The condition codes in table order; aliases share a code, and the first name of a code is printed.
struct Condition {
    const char* name;
    std::uint32_t code;
};
// LO and C both have code 1, so BLO and BC stand for the same word and it prints as BLO. Code 11
// has no entry, so a branch carrying it does not decode. U must keep code 0, which family() takes
// as the mark of an unconditional row.
constexpr Condition CONDITIONS[] = {
    {"U", 0},   {"LO", 1},   {"C", 1},   {"LS", 2},    {"HI", 3},   {"HS", 4},   {"NC", 4},
    {"EQ", 5},  {"Z", 5},    {"NE", 6},  {"NZ", 6},    {"LT", 7},   {"N", 7},    {"LE", 8},
    {"GT", 9},  {"P", 9},    {"GE", 10}, {"NN", 10},   {"NV", 12},  {"V", 13},   {"NUF", 14},
    {"UF", 15}, {"NLV", 16}, {"LV", 17}, {"NLUF", 18}, {"LUF", 19}, {"ZUF", 20},
};

enum class Family {
    Branch,
    BranchDelayed,
    Call,
    Decrement,
    DecrementDelayed,
    LoadFloat,
    LoadInt,
    ReturnInterrupt,
    ReturnSubroutine,
    Trap
};

// Appends rows, in the order of the calls, to a vector it does not own and that must outlive it.
// That order settles which row names a word that several accept.
class Builder {
public:
    explicit Builder(std::vector<InstructionRow>& rows) : rows_(rows) {}

    // The class defaults to ordinary, so a row that changes the flow of control must name its
    // class for flowInfo to see it.
    void row(const char* mnemonic, std::vector<DecodeNode> tree,
             std::uint32_t instructionClass = ClassOrdinary) {
        rows_.push_back({mnemonic, "", std::move(tree), instructionClass});
    }
    void parallel(const char* first, const char* second, std::vector<DecodeNode> tree) {
        rows_.push_back({first, second, std::move(tree), ClassParallel});
    }
    // Opcodes are given as plain numbers and shifted here to bits 28-23: OP_LDI, 10h, becomes
    // 08000000h.
    void general(const char* mnemonic, std::uint32_t opcode, const GeneralForm& form) {
        row(mnemonic, generalTree(opcode << 23, form));
    }
    // The general opcodes reach no higher than bit 28, so bit 29 sets this format apart: opcode 2
    // gives 21000000h.
    void three(const char* mnemonic, std::uint32_t opcode, K registerKind, bool hasDestination = true) {
        row(mnemonic, threeTree(0x20000000 | opcode << 23, registerKind, hasDestination));
    }

    // The 27 rows of a conditional family, U first.
    void family(Family kind) {
        for (const Condition& condition : CONDITIONS) {
            // Branches, calls, returns and traps hold the condition in bits 20-16, below the nine
            // index bits, so the names of such a family share index entries and are told apart by
            // their trees. The conditional loads hold it in bits 27-23, as part of the opcode:
            // LDFEQ is 42800000h.
            std::uint32_t c = condition.code << 16;
            // For code 0 the row takes the unconditional class, from which flowInfo concludes that
            // a branch to a known target has no fall-through.
            bool unconditional = condition.code == 0;
            switch (kind) {
            case Family::Branch:
                add("B", condition.name, "", conditionalTree(0x68000000 | c, PC_RELATIVE),
                    unconditional ? ClassBranch : ClassConditionalBranch);
                break;
            case Family::BranchDelayed:
                add("B", condition.name, "D", conditionalTree(0x68200000 | c, DELAYED_PC_RELATIVE),
                    unconditional ? ClassBranch : ClassConditionalBranch);
                break;
            case Family::Call:
                add("CALL", condition.name, "", conditionalTree(0x70000000 | c, PC_RELATIVE),
                    unconditional ? ClassCall : ClassConditionalCall);
                break;
            case Family::Decrement:
                // Conditional even for U, since the counter can still end the loop.
                add("DB", condition.name, "", decrementTree(0x6C000000 | c, PC_RELATIVE),
                    ClassConditionalBranch);
                break;
            case Family::DecrementDelayed:
                add("DB", condition.name, "D", decrementTree(0x6C200000 | c, DELAYED_PC_RELATIVE),
                    ClassConditionalBranch);
                break;
            case Family::LoadFloat:
                add("LDF", condition.name, "", generalTree(0x40000000 | condition.code << 23, FLOAT_FORM),
                    ClassOrdinary);
                break;
            case Family::LoadInt:
                add("LDI", condition.name, "", generalTree(0x50000000 | condition.code << 23, INT_FORM),
                    ClassOrdinary);
                break;
            case Family::ReturnInterrupt:
                add("RETI", condition.name, "", {exactLeaf(0x78000000 | c)},
                    unconditional ? ClassReturnFromInterrupt : ClassConditionalReturnFromInterrupt);
                break;
            case Family::ReturnSubroutine:
                add("RETS", condition.name, "", {exactLeaf(0x78800000 | c)},
                    unconditional ? ClassReturnFromSubroutine : ClassConditionalReturnFromSubroutine);
                break;
            case Family::Trap:
                add("TRAP", condition.name, "", trapTree(0x74800020 | c),
                    unconditional ? ClassTrap : ClassConditionalTrap);
                break;
            }
        }
    }

private:
    void add(const char* prefix, const char* condition, const char* suffix, std::vector<DecodeNode> tree,
             std::uint32_t instructionClass) {
        rows_.push_back({std::string(prefix) + condition + suffix, "", std::move(tree), instructionClass});
    }

    std::vector<InstructionRow>& rows_;
};

// The opcodes of the general format, bits 28-23.
enum GeneralOpcode : std::uint32_t {
    OP_ABSF = 0x00,
    OP_ABSI = 0x01,
    OP_ADDC = 0x02,
    OP_ADDF = 0x03,
    OP_ADDI = 0x04,
    OP_AND = 0x05,
    OP_ANDN = 0x06,
    OP_ASH = 0x07,
    OP_CMPF = 0x08,
    OP_CMPI = 0x09,
    OP_FIX = 0x0A,
    OP_FLOAT = 0x0B,
    OP_IDLE = 0x0C,
    OP_LDE = 0x0D,
    OP_LDF = 0x0E,
    OP_LDFI = 0x0F,
    OP_LDI = 0x10,
    OP_LDII = 0x11,
    OP_LDM = 0x12,
    OP_LSH = 0x13,
    OP_MPYF = 0x14,
    OP_MPYI = 0x15,
    OP_NEGB = 0x16,
    OP_NEGF = 0x17,
    OP_NEGI = 0x18,
    OP_NOP = 0x19,
    OP_NORM = 0x1A,
    OP_NOT = 0x1B,
    OP_POP = 0x1C,
    OP_POPF = 0x1D,
    OP_PUSH = 0x1E,
    OP_PUSHF = 0x1F,
    OP_OR = 0x20,
    OP_POWER = 0x21,
    OP_RND = 0x22,
    OP_ROL = 0x23,
    OP_ROLC = 0x24,
    OP_ROR = 0x25,
    OP_RORC = 0x26,
    OP_RPTS = 0x27,
    OP_STF = 0x28,
    OP_STFI = 0x29,
    OP_STI = 0x2A,
    OP_STII = 0x2B,
    OP_SIGI = 0x2C,
    OP_SUBB = 0x2D,
    OP_SUBC = 0x2E,
    OP_SUBF = 0x2F,
    OP_SUBI = 0x30,
    OP_SUBRB = 0x31,
    OP_SUBRF = 0x32,
    OP_SUBRI = 0x33,
    OP_TSTB = 0x34,
    OP_XOR = 0x35,
    OP_IACK = 0x36,
};

// The opcodes of the three-operand format, bits 27-23.
enum ThreeOpcode : std::uint32_t {
    OP3_ADDC = 0x00,
    OP3_ADDF = 0x01,
    OP3_ADDI = 0x02,
    OP3_AND = 0x03,
    OP3_ANDN = 0x04,
    OP3_ASH = 0x05,
    OP3_CMPF = 0x06,
    OP3_CMPI = 0x07,
    OP3_LSH = 0x08,
    OP3_MPYF = 0x09,
    OP3_MPYI = 0x0A,
    OP3_OR = 0x0B,
    OP3_SUBB = 0x0C,
    OP3_SUBF = 0x0D,
    OP3_SUBI = 0x0E,
    OP3_TSTB = 0x0F,
    OP3_XOR = 0x10,
};

// The parallel opcodes, bits 31-25 (stores) or 31-26 (multiply with add or subtract).
enum ParallelOpcode : std::uint32_t {
    // These are whole base words and are not shifted again. The pairs with seven opcode bits lie
    // 02000000h apart.
    PAR_STF_STF = 0xC0000000,
    PAR_STI_STI = 0xC2000000,
    PAR_LDF_LDF = 0xC4000000,
    PAR_LDI_LDI = 0xC6000000,
    PAR_ABSF_STF = 0xC8000000,
    PAR_ABSI_STI = 0xCA000000,
    PAR_ADDF3_STF = 0xCC000000,
    PAR_ADDI3_STI = 0xCE000000,
    PAR_AND3_STI = 0xD0000000,
    PAR_ASH3_STI = 0xD2000000,
    PAR_FIX_STI = 0xD4000000,
    PAR_FLOAT_STF = 0xD6000000,
    PAR_LDF_STF = 0xD8000000,
    PAR_LDI_STI = 0xDA000000,
    PAR_LSH3_STI = 0xDC000000,
    PAR_MPYF3_STF = 0xDE000000,
    PAR_MPYI3_STI = 0xE0000000,
    PAR_NEGF_STF = 0xE2000000,
    PAR_NEGI_STI = 0xE4000000,
    PAR_NOT_STI = 0xE6000000,
    PAR_OR3_STI = 0xE8000000,
    PAR_SUBF3_STF = 0xEA000000,
    PAR_SUBI3_STI = 0xEC000000,
    PAR_XOR3_STI = 0xEE000000,
    // Only six opcode bits here: bits 25-24 hold the source form, so these lie 04000000h apart.
    PAR_MPYF3_ADDF3 = 0x80000000,
    PAR_MPYF3_SUBF3 = 0x84000000,
    PAR_MPYI3_ADDI3 = 0x88000000,
    PAR_MPYI3_SUBI3 = 0x8C000000,
};

// How a parallel pair's operands go: whether the two sources of its first operation may be swapped, and
// whether its store comes first.
constexpr bool COMMUTATIVE = true, ORDERED = false, SWAPPED = true, STRAIGHT = false;

// The single instructions in their order, ABSF to LDM.
void addInstructionsToLdm(Builder& b) {
    b.general("ABSF", OP_ABSF, FLOAT_FORM);
    b.general("ABSI", OP_ABSI, INT_FORM);
    b.general("ADDC", OP_ADDC, INT_FORM);
    b.three("ADDC3", OP3_ADDC, K::AnyRegister);
    b.general("ADDF", OP_ADDF, FLOAT_FORM);
    b.three("ADDF3", OP3_ADDF, K::ExtendedRegister);
    b.general("ADDI", OP_ADDI, INT_FORM);
    b.three("ADDI3", OP3_ADDI, K::AnyRegister);
    b.general("AND", OP_AND, LOGIC_FORM);
    b.three("AND3", OP3_AND, K::AnyRegister);
    b.general("ANDN", OP_ANDN, LOGIC_FORM);
    b.three("ANDN3", OP3_ANDN, K::AnyRegister);
    // ASH reads its immediate signed, so a field of FFFFh prints as -1; LSH takes it unsigned and
    // prints 65535.
    b.general("ASH", OP_ASH, INT_FORM);
    b.three("ASH3", OP3_ASH, K::AnyRegister);
    b.family(Family::Branch);
    b.family(Family::BranchDelayed);
    b.row("BR", address24Tree(0x60000000), ClassBranch);
    b.row("BRD", address24Tree(0x61000000), ClassBranch);
    b.row("CALL", address24Tree(0x62000000), ClassCall);
    b.family(Family::Call);
    b.general("CMPF", OP_CMPF, FLOAT_FORM);
    b.three("CMPF3", OP3_CMPF, K::ExtendedRegister, false);
    b.general("CMPI", OP_CMPI, INT_FORM);
    b.three("CMPI3", OP3_CMPI, K::AnyRegister, false);
    b.family(Family::Decrement);
    b.family(Family::DecrementDelayed);
    b.general("FIX", OP_FIX, FIX_FORM);
    b.general("FLOAT", OP_FLOAT, FLOAT_FROM_INT_FORM);
    b.general("IACK", OP_IACK, IACK_FORM);
    b.row("IDLE", {exactLeaf(OP_IDLE << 23)});
    b.row("IDLE2", {exactLeaf(OP_IDLE << 23 | 1)});
    b.general("LDE", OP_LDE, FLOAT_FORM);
    b.general("LDF", OP_LDF, FLOAT_FORM);
    b.general("LDFI", OP_LDFI, LOAD_FLOAT_INTERLOCKED);
    b.family(Family::LoadFloat);
    // Must come before LDI, whose tree accepts the same words; behind it, LDP would not appear in
    // the disassembly.
    b.row("LDP", ldpTree(OP_LDI << 23));
    b.general("LDI", OP_LDI, INT_FORM);
    b.general("LDII", OP_LDII, LOAD_INT_INTERLOCKED);
    b.family(Family::LoadInt);
    b.general("LDM", OP_LDM, FLOAT_FORM);
}

// The single instructions in their order, LOPOWER to XOR3.
void addInstructionsFromLopower(Builder& b) {
    b.row("LOPOWER", {exactLeaf(OP_POWER << 23 | 1)});
    b.general("LSH", OP_LSH, UNSIGNED_INT_FORM);
    b.three("LSH3", OP3_LSH, K::AnyRegister);
    b.row("MAXSPEED", {exactLeaf(OP_POWER << 23)});
    b.general("MPYF", OP_MPYF, FLOAT_FORM);
    b.three("MPYF3", OP3_MPYF, K::ExtendedRegister);
    b.general("MPYI", OP_MPYI, INT_FORM);
    b.three("MPYI3", OP3_MPYI, K::AnyRegister);
    b.general("NEGB", OP_NEGB, INT_FORM);
    b.general("NEGF", OP_NEGF, FLOAT_FORM);
    b.general("NEGI", OP_NEGI, INT_FORM);
    b.row("NOP", nopTree(OP_NOP << 23));
    b.general("NORM", OP_NORM, FLOAT_FORM);
    b.general("NOT", OP_NOT, LOGIC_FORM);
    b.general("OR", OP_OR, LOGIC_FORM);
    b.three("OR3", OP3_OR, K::AnyRegister);
    b.row("POP", stackTree(OP_POP << 23, DST_R2));
    b.row("POPF", stackTree(OP_POPF << 23, DST_R1));
    b.row("PUSH", stackTree(OP_PUSH << 23, DST_R2));
    b.row("PUSHF", stackTree(OP_PUSHF << 23, DST_R1));
    b.family(Family::ReturnInterrupt);
    b.family(Family::ReturnSubroutine);
    b.general("RND", OP_RND, FLOAT_FORM);
    b.row("ROL", rotateTree(OP_ROL << 23));
    b.row("ROLC", rotateTree(OP_ROLC << 23));
    b.row("ROR", rotateTree(OP_ROR << 23));
    b.row("RORC", rotateTree(OP_RORC << 23));
    // Ordinary class although it names an address: RPTB itself goes on to the next word, so
    // flowInfo reports no jump.
    b.row("RPTB", address24Tree(0x64000000));
    b.general("RPTS", OP_RPTS, RPTS_FORM);
    b.row("SIGI", {exactLeaf(OP_SIGI << 23)});
    b.row("STF", storeTree(OP_STF << 23, SRC_R1));
    b.row("STFI", storeTree(OP_STFI << 23, SRC_R1));
    b.row("STI", storeTree(OP_STI << 23, SRC_R2));
    b.row("STII", storeTree(OP_STII << 23, SRC_R2));
    b.general("SUBB", OP_SUBB, INT_FORM);
    b.three("SUBB3", OP3_SUBB, K::AnyRegister);
    b.general("SUBC", OP_SUBC, UNSIGNED_INT_FORM);
    b.general("SUBF", OP_SUBF, FLOAT_FORM);
    b.three("SUBF3", OP3_SUBF, K::ExtendedRegister);
    b.general("SUBI", OP_SUBI, INT_FORM);
    b.three("SUBI3", OP3_SUBI, K::AnyRegister);
    b.general("SUBRB", OP_SUBRB, INT_FORM);
    b.general("SUBRF", OP_SUBRF, FLOAT_FORM);
    b.general("SUBRI", OP_SUBRI, INT_FORM);
    // The word holds no trap number; flowInfo tells SWI from the other traps by its name.
    b.row("SWI", {exactLeaf(0x66000000)}, ClassTrap);
    b.family(Family::Trap);
    b.general("TSTB", OP_TSTB, LOGIC_FORM);
    b.three("TSTB3", OP3_TSTB, K::AnyRegister, false);
    b.general("XOR", OP_XOR, LOGIC_FORM);
    b.three("XOR3", OP3_XOR, K::AnyRegister);
}

// The parallel pairs written with the operation first and its store or second operation after it.
void addParallelPairs(Builder& b) {
    // These go in before the swapped pairs, which accept the same words, so that the disassembly
    // shows the operation first.
    b.parallel("ABSF", "STF", unaryStoreTree(PAR_ABSF_STF, STRAIGHT));
    b.parallel("ABSI", "STI", unaryStoreTree(PAR_ABSI_STI, STRAIGHT));
    b.parallel("ADDF3", "STF", binaryStoreTree(PAR_ADDF3_STF, COMMUTATIVE, STRAIGHT));
    b.parallel("ADDI3", "STI", binaryStoreTree(PAR_ADDI3_STI, COMMUTATIVE, STRAIGHT));
    b.parallel("AND3", "STI", binaryStoreTree(PAR_AND3_STI, COMMUTATIVE, STRAIGHT));
    b.parallel("ASH3", "STI", binaryStoreTree(PAR_ASH3_STI, ORDERED, STRAIGHT));
    b.parallel("FIX", "STI", unaryStoreTree(PAR_FIX_STI, STRAIGHT));
    b.parallel("FLOAT", "STF", unaryStoreTree(PAR_FLOAT_STF, STRAIGHT));
    // Two loads, like two stores, carry the same name on both sides of the bars, so they have no
    // swapped row.
    b.parallel("LDF", "LDF", loadLoadTree(PAR_LDF_LDF));
    b.parallel("LDF", "STF", unaryStoreTree(PAR_LDF_STF, STRAIGHT));
    b.parallel("LDI", "LDI", loadLoadTree(PAR_LDI_LDI));
    b.parallel("LDI", "STI", unaryStoreTree(PAR_LDI_STI, STRAIGHT));
    b.parallel("LSH3", "STI", binaryStoreTree(PAR_LSH3_STI, ORDERED, STRAIGHT));
    b.parallel("MPYF3", "STF", binaryStoreTree(PAR_MPYF3_STF, COMMUTATIVE, STRAIGHT));
    b.parallel("MPYF3", "ADDF3", multiplyAddTree(PAR_MPYF3_ADDF3, STRAIGHT));
    b.parallel("MPYF3", "SUBF3", multiplyAddTree(PAR_MPYF3_SUBF3, STRAIGHT));
    b.parallel("MPYI3", "STI", binaryStoreTree(PAR_MPYI3_STI, COMMUTATIVE, STRAIGHT));
    b.parallel("MPYI3", "ADDI3", multiplyAddTree(PAR_MPYI3_ADDI3, STRAIGHT));
    b.parallel("MPYI3", "SUBI3", multiplyAddTree(PAR_MPYI3_SUBI3, STRAIGHT));
    b.parallel("NEGF", "STF", unaryStoreTree(PAR_NEGF_STF, STRAIGHT));
    b.parallel("NEGI", "STI", unaryStoreTree(PAR_NEGI_STI, STRAIGHT));
    b.parallel("NOT", "STI", unaryStoreTree(PAR_NOT_STI, STRAIGHT));
    b.parallel("OR3", "STI", binaryStoreTree(PAR_OR3_STI, COMMUTATIVE, STRAIGHT));
    b.parallel("STF", "STF", storeStoreTree(PAR_STF_STF));
    b.parallel("STI", "STI", storeStoreTree(PAR_STI_STI));
    b.parallel("SUBF3", "STF", binaryStoreTree(PAR_SUBF3_STF, ORDERED, STRAIGHT));
    b.parallel("SUBI3", "STI", binaryStoreTree(PAR_SUBI3_STI, ORDERED, STRAIGHT));
    b.parallel("XOR3", "STI", binaryStoreTree(PAR_XOR3_STI, COMMUTATIVE, STRAIGHT));
}

// The same pairs written the other way round: the store, or the adding operation, first.
void addSwappedParallelPairs(Builder& b) {
    b.parallel("STF", "ABSF", unaryStoreTree(PAR_ABSF_STF, SWAPPED));
    b.parallel("STI", "ABSI", unaryStoreTree(PAR_ABSI_STI, SWAPPED));
    b.parallel("STF", "ADDF3", binaryStoreTree(PAR_ADDF3_STF, COMMUTATIVE, SWAPPED));
    b.parallel("STI", "ADDI3", binaryStoreTree(PAR_ADDI3_STI, COMMUTATIVE, SWAPPED));
    b.parallel("STI", "AND3", binaryStoreTree(PAR_AND3_STI, COMMUTATIVE, SWAPPED));
    b.parallel("STI", "ASH3", binaryStoreTree(PAR_ASH3_STI, ORDERED, SWAPPED));
    b.parallel("STI", "FIX", unaryStoreTree(PAR_FIX_STI, SWAPPED));
    b.parallel("STF", "FLOAT", unaryStoreTree(PAR_FLOAT_STF, SWAPPED));
    b.parallel("STF", "LDF", unaryStoreTree(PAR_LDF_STF, SWAPPED));
    b.parallel("STI", "LDI", unaryStoreTree(PAR_LDI_STI, SWAPPED));
    b.parallel("STI", "LSH3", binaryStoreTree(PAR_LSH3_STI, ORDERED, SWAPPED));
    b.parallel("STF", "MPYF3", binaryStoreTree(PAR_MPYF3_STF, COMMUTATIVE, SWAPPED));
    b.parallel("ADDF3", "MPYF3", multiplyAddTree(PAR_MPYF3_ADDF3, SWAPPED));
    b.parallel("SUBF3", "MPYF3", multiplyAddTree(PAR_MPYF3_SUBF3, SWAPPED));
    b.parallel("STI", "MPYI3", binaryStoreTree(PAR_MPYI3_STI, COMMUTATIVE, SWAPPED));
    b.parallel("ADDI3", "MPYI3", multiplyAddTree(PAR_MPYI3_ADDI3, SWAPPED));
    b.parallel("SUBI3", "MPYI3", multiplyAddTree(PAR_MPYI3_SUBI3, SWAPPED));
    b.parallel("STF", "NEGF", unaryStoreTree(PAR_NEGF_STF, SWAPPED));
    b.parallel("STI", "NEGI", unaryStoreTree(PAR_NEGI_STI, SWAPPED));
    b.parallel("STI", "NOT", unaryStoreTree(PAR_NOT_STI, SWAPPED));
    b.parallel("STI", "OR3", binaryStoreTree(PAR_OR3_STI, COMMUTATIVE, SWAPPED));
    b.parallel("STF", "SUBF3", binaryStoreTree(PAR_SUBF3_STF, ORDERED, SWAPPED));
    b.parallel("STI", "SUBI3", binaryStoreTree(PAR_SUBI3_STI, ORDERED, SWAPPED));
    b.parallel("STI", "XOR3", binaryStoreTree(PAR_XOR3_STI, COMMUTATIVE, SWAPPED));
}

std::vector<InstructionRow> buildRows() {
    std::vector<InstructionRow> rows;
    // 80 single rows, 10 families of 27, 28 pairs and 24 swapped ones make 402. Change it along
    // with the rows; a wrong figure costs only a reallocation or some spare room.
    rows.reserve(402);
    Builder b(rows);
    addInstructionsToLdm(b);
    addInstructionsFromLopower(b);
    addParallelPairs(b);
    addSwappedParallelPairs(b);
    return rows;
}

// Whether a word whose top nine bits are `top` can match `node`.
bool canMatchTop(const DecodeNode& node, std::uint32_t top) {
    std::uint32_t high = top << 23;
    if (!node.hasRule)
        return (node.value & 0xFF800000) == high;
    // Bits the mask leaves out count as a match, so the answer may be yes for a word the tree
    // later refuses, but not no for one it would accept. BR, with a mask of FF000000h, passes for
    // the top values C0h and C1h, since bit 23 belongs to its address.
    return (high & node.mask & 0xFF800000) == (node.value & node.mask & 0xFF800000);
}

} // namespace

// Built on the first call and shared from then on, so the row and leaf pointers in a Decoded stay
// good for as long as the table lives.
const C30Table& C30Table::instance() {
    static const C30Table table;
    return table;
}

// Nine bits give 512 entries. Rows are scanned in ascending order, so each entry keeps the table's
// order, on which the choice among aliases, between LDP and LDI, and between straight and swapped
// pairs rests.
C30Table::C30Table() : rows_(buildRows()), index_(512) {
    for (std::uint32_t top = 0; top < 512; ++top) {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            for (const DecodeNode& node : rows_[r].tree) {
                if (canMatchTop(node, top)) {
                    index_[top].push_back(static_cast<std::uint16_t>(r));
                    // One matching root is enough; without the break NOP, whose two roots share
                    // their top nine bits, would be listed twice.
                    break;
                }
            }
        }
    }
}

} // namespace zephas
