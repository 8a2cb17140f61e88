/*
 * Turns one machine word into text, and separately into a record of what it does to the flow of
 * control. Both entry points go through decodeWord, which asks the table for candidate rows and
 * walks each row's tree until a leaf accepts the word. disassembleWord then prints the leaf's
 * operand fields in order through a Line, which cuts the text off at the buffer's end. flowInfo
 * needs only the row's class and name and picks the target out of the word itself.
 */
#include "tools/Zephas/C30Disassembler.h"

#include "tools/Zephas/C30Registers.h"
#include "tools/Zephas/ShortFloat.h"

#include <cstdio>
#include <cstring>

namespace zephas {

namespace {

// Depth first, and the first leaf that accepts the word wins, so the order of alternatives in a
// tree decides between leaves with equal masks. A branch that matches but holds no matching leaf
// does not end the search; its next sibling is tried.
const DecodeNode* findLeaf(const std::vector<DecodeNode>& nodes, std::uint32_t word) {
    for (const DecodeNode& node : nodes) {
        if (!node.matches(word))
            continue;
        if (node.isLeaf())
            return &node;
        if (const DecodeNode* found = findLeaf(node.subTree, word))
            return found;
    }
    return nullptr;
}

// Appends texts and numbers without the cost of a formatted print per operand; the disassembly window
// and the trace views decode many words per screen.
class Line {
public:
    // One byte is held back for the terminating zero, so at most DISASSEMBLY_SIZE - 1 characters
    // are kept and further ones are dropped silently.
    explicit Line(char* buffer) : at_(buffer), end_(buffer + DISASSEMBLY_SIZE - 1) { *at_ = '\0'; }

    void text(const char* s) {
        while (*s && at_ < end_)
            *at_++ = *s++;
        *at_ = '\0';
    }
    void character(char c) {
        if (at_ < end_)
            *at_++ = c;
        *at_ = '\0';
    }
    void decimal(std::uint32_t value) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (n)
            character(digits[--n]);
    }
    void signedDecimal(std::int32_t value) {
        if (value < 0) {
            character('-');
            // Negated as unsigned, so even the most negative value does not overflow.
            decimal(0u - static_cast<std::uint32_t>(value));
        } else {
            decimal(static_cast<std::uint32_t>(value));
        }
    }
    void hexDigits(std::uint32_t value) {
        char digits[8];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value);
        while (n)
            character(digits[--n]);
    }
    // "0" digits "h", as the assembler reads it back.
    void hex(std::uint32_t value) {
        character('0');
        hexDigits(value);
        character('h');
    }
    // `start` is the beginning of the buffer and `width` must stay below DISASSEMBLY_SIZE: once
    // the buffer is full, character() stops moving at_ and the loop would not end.
    void pad(std::size_t width, const char* start) {
        while (static_cast<std::size_t>(at_ - start) < width)
            character(' ');
    }
    char* position() const { return at_; }

private:
    char* at_;
    char* end_;
};

// A five-bit field can also hold 28 to 31, which name no register.
void registerName(Line& line, std::uint32_t number) {
    line.text(number < REGISTER_COUNT ? REGISTER_NAMES[number] : "R???");
}

void numberedRegister(Line& line, const char* prefix, std::uint32_t shown, bool valid) {
    if (!valid)
        line.text("?\?(");
    line.text(prefix);
    line.decimal(shown);
    if (!valid)
        line.character(')');
}

// Codes 0 to 7 use the displacement, 8 to 15 IR0 and 16 to 23 IR1, while the low three bits choose
// the punctuation: code 13 is 8 + 5, so with AR2 it gives *AR2--(IR0). The short form has no
// displacement bits and stands for 1. A displacement of 9 prints as (9), one of 16 as (010h).
void indirect(Line& line, std::uint32_t code, std::uint32_t ar, std::uint32_t displacement, bool shortForm) {
    if (code >= 24) {
        line.text("*AR");
        line.decimal(ar);
        if (code == 25)
            line.text("++(IR0)B");
        return;
    }
    static const char* const PREFIXES[] = {"*+AR", "*-AR", "*++AR", "*--AR", "*AR", "*AR", "*AR", "*AR"};
    static const char* const SUFFIXES[] = {"", "", "", "", "++", "--", "++", "--"};
    std::uint32_t form = code & 7;
    line.text(PREFIXES[form]);
    line.decimal(ar);
    line.text(SUFFIXES[form]);
    line.character('(');
    if (code >= 16)
        line.text("IR1");
    else if (code >= 8)
        line.text("IR0");
    else if (shortForm)
        line.character('1');
    else if (displacement < 10)
        line.hexDigits(displacement);
    else
        line.hex(displacement);
    line.character(')');
    if (form >= 6)
        line.character('%');
}

std::int32_t displacement16(std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

void operand(Line& line, const OperandField& field, std::uint32_t word, std::uint32_t address) {
    std::uint32_t v = field.extract(word);
    switch (field.kind) {
    case OperandKind::ExtendedRegister:
        numberedRegister(line, "R", v, v <= 7);
        break;
    case OperandKind::AnyRegister:
        registerName(line, v);
        break;
    case OperandKind::DataPageRegister:
        line.text("DP");
        break;
    case OperandKind::R0OrR1:
        numberedRegister(line, "R", v, v <= 1);
        break;
    case OperandKind::R2OrR3:
        numberedRegister(line, "R", v + 2, v <= 1);
        break;
    case OperandKind::Direct:
        line.character('@');
        line.hex(v);
        break;
    case OperandKind::ShortFloat: {
        char number[64];
        std::snprintf(number, sizeof number, "%f",
                      static_cast<double>(shortFloatToSingle(static_cast<std::uint16_t>(v))));
        line.text(number);
        break;
    }
    case OperandKind::SignedImmediate:
        line.signedDecimal(displacement16(v));
        break;
    case OperandKind::UnsignedImmediate:
    case OperandKind::Number5:
        line.decimal(v);
        break;
    case OperandKind::IndirectLong:
        indirect(line, (v >> 11) & 0x1F, (v >> 8) & 7, v & 0xFF, false);
        break;
    case OperandKind::IndirectShort:
        indirect(line, (v >> 3) & 0x1F, v & 7, 1, true);
        break;
    case OperandKind::ParallelSeparator:
        line.text(" ||");
        break;
    case OperandKind::PcRelative:
        // The displacement counts from the following word: at 0100h a field of FFFEh is -2 and
        // gives 0FFh. The unsigned sum wraps, so negative displacements need no case of their own.
        line.hex(address + static_cast<std::uint32_t>(displacement16(v)) + 1);
        break;
    case OperandKind::DelayedPcRelative:
        // A delayed branch counts from three words on, behind its delay slots, so the same field
        // gives 0101h.
        line.hex(address + static_cast<std::uint32_t>(displacement16(v)) + 3);
        break;
    case OperandKind::Address24:
        line.hex(v);
        break;
    case OperandKind::DataPage:
        line.hex(v << 16);
        break;
    case OperandKind::AuxiliaryRegister:
        numberedRegister(line, "AR", v, v <= 7);
        break;
    default:
        line.text("???");
        break;
    }
}

} // namespace

Decoded decodeWord(std::uint32_t word) {
    const C30Table& table = C30Table::instance();
    // Several rows may accept one word, such as LDP and LDI or the aliases of a condition; the
    // first candidate that decodes gives the printed name.
    for (std::uint16_t r : table.candidates(word)) {
        const InstructionRow& row = table.rows()[r];
        if (const DecodeNode* leaf = findLeaf(row.tree, word))
            return {&row, leaf};
    }
    return {};
}

int disassembleWord(std::uint32_t word, std::uint32_t address, char* text) {
    text[0] = '\0';
    Decoded decoded = decodeWord(word);
    if (!decoded)
        return 0;
    Line line(text);
    line.text(decoded.row->mnemonic.c_str());
    // The longest mnemonics have eight letters, so at least one blank stands before the operands.
    line.pad(9, text);
    bool first = true;
    for (const OperandField& field : decoded.leaf->operands) {
        // The separator stands right after the operand before it; the second name replaces its comma.
        if (field.kind == OperandKind::ParallelSeparator) {
            operand(line, field, word, address);
            line.character(' ');
            line.text(decoded.row->second.c_str());
            line.character(' ');
            first = true;
            continue;
        }
        if (!first)
            line.character(',');
        first = false;
        operand(line, field, word, address);
    }
    return 1;
}

bool flowInfo(std::uint32_t word, std::uint32_t address, FlowInfo& info) {
    Decoded decoded = decodeWord(word);
    if (!decoded)
        return false;
    info = FlowInfo{};
    // Starting values for a word that just runs on. An unconditional jump to a known target
    // overwrites both, a conditional jump or a call only `target`, leaving `next` as the word
    // after it. With a register target both stay as they are and `number` names the register.
    info.next = info.target = address + 1;
    const std::string& name = decoded.row->mnemonic;
    bool relative = word & (1u << 25);
    bool delayed = word & (1u << 21);
    std::uint32_t displaced = address + static_cast<std::uint32_t>(displacement16(word)) + (delayed ? 3 : 1);
    auto registerTarget = [&] {
        info.flags |= FlowInfo::TargetInRegister;
        info.number = word & 0x1F;
    };
    auto callLike = [&] {
        if (relative)
            info.target = address + static_cast<std::uint32_t>(displacement16(word)) + 1;
        else
            registerTarget();
    };
    // Trap is 9 and so carries the TargetInRegister bit as well.
    auto trapLike = [&] {
        info.number = word & 0x1F;
        info.flags |= FlowInfo::Trap;
    };
    switch (decoded.row->instructionClass) {
    case ClassBranch:
        info.kind = FlowInfo::Jump;
        // Handled apart because the 24-bit address covers bit 21, and bit 25 is clear in both
        // words: the general path would take BR 0200000h for a delayed jump through a register.
        if (name == "BR" || name == "BRD") {
            info.next = info.target = word & 0xFFFFFF;
            // BRD is the delayed form of BR, though its word keeps the delay elsewhere than bit 21.
            if (name == "BRD")
                info.flags |= FlowInfo::Delayed;
            break;
        }
        if (relative)
            info.next = info.target = displaced;
        else
            registerTarget();
        if (delayed)
            info.flags |= FlowInfo::Delayed;
        break;
    case ClassConditionalBranch:
        info.kind = FlowInfo::Jump;
        if (relative)
            info.target = displaced;
        else
            registerTarget();
        if (delayed)
            info.flags |= FlowInfo::Delayed;
        break;
    case ClassCall:
        info.kind = FlowInfo::Call;
        if (name == "CALL")
            info.target = word & 0xFFFFFF;
        else
            callLike();
        break;
    case ClassTrap:
        info.kind = FlowInfo::Call;
        if (name == "SWI") {
            info.flags |= FlowInfo::TargetInRegister;
            info.number = 0xFFFFFFFF;
        } else {
            trapLike();
        }
        break;
    case ClassConditionalCall:
    case ClassConditionalTrap:
        info.kind = FlowInfo::Call;
        if (name.compare(0, 4, "CALL") == 0)
            callLike();
        else if (name.compare(0, 4, "TRAP") == 0)
            trapLike();
        break;
    case ClassReturnFromSubroutine:
    case ClassReturnFromInterrupt:
    case ClassConditionalReturnFromSubroutine:
    case ClassConditionalReturnFromInterrupt:
        // `kind` stays Ordinary; the flag alone marks a return, with or without a condition.
        info.flags |= FlowInfo::Return;
        break;
    default:
        break;
    }
    return true;
}

} // namespace zephas
