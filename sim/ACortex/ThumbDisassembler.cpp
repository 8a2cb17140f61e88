#include "ThumbDisassembler.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace acortex {

namespace {

const char* const registerNames[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                       "r8", "r9", "sl", "fp", "ip", "sp", "lr", "pc"};
const char* const conditions[16] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                    "hi", "ls", "ge", "lt", "gt", "le", "",   ""};
const char* const shiftNames[4] = {"lsl", "lsr", "asr", "ror"};

const char* reg(unsigned number) {
    return registerNames[number & 15];
}

std::uint32_t signExtend(std::uint32_t value, int bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    return (value ^ sign) - sign;
}

// The text of one instruction: the mnemonic in a column of its own, then the operands.
class Line {
public:
    explicit Line(const char* mnemonic) : text_(mnemonic) {
        if (text_.size() < 8)
            text_.resize(8, ' ');
        else
            text_ += ' ';
    }
    Line& operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char part[96];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(part, sizeof part, format, arguments);
        va_end(arguments);
        text_ += part;
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::string mnemonic(const char* base, const char* suffix = "") {
    return std::string(base) + suffix;
}

// "{r4, r7, lr}" from a register mask.
std::string registerList(std::uint32_t mask) {
    std::string list = "{";
    for (unsigned i = 0; i < 16; ++i)
        if (mask & (1u << i))
            list += std::string(list.size() > 1 ? ", " : "") + reg(i);
    return list + "}";
}

// The immediate of the modified-immediate data-processing instructions.
std::uint32_t expandImmediate(std::uint32_t imm12) {
    const std::uint32_t imm8 = imm12 & 0xFF;
    if ((imm12 >> 10) == 0) {
        switch ((imm12 >> 8) & 3) {
        case 0:
            return imm8;
        case 1:
            return imm8 << 16 | imm8;
        case 2:
            return imm8 << 24 | imm8 << 8;
        default:
            return imm8 << 24 | imm8 << 16 | imm8 << 8 | imm8;
        }
    }
    const std::uint32_t value = 0x80 | (imm12 & 0x7F);
    const unsigned rotation = (imm12 >> 7) & 31;
    return value >> rotation | value << (32 - rotation);
}

// ", lsl #2" after a register operand; nothing for no shift.
std::string shiftText(unsigned type, unsigned amount) {
    if (type == 0 && amount == 0)
        return "";
    if (type == 3 && amount == 0)
        return ", rrx";
    if ((type == 1 || type == 2) && amount == 0)
        amount = 32;
    return ", " + std::string(shiftNames[type]) + " #" + std::to_string(amount);
}

bool decode16(std::uint16_t hw, std::uint32_t address, std::string& out) {
    const unsigned rd = hw & 7, rn = (hw >> 3) & 7;
    const std::uint32_t pc = address + 4;
    if ((hw >> 13) == 0) {
        const unsigned op = (hw >> 11) & 3, imm5 = (hw >> 6) & 31;
        if (op == 0 && imm5 == 0) {
            out = Line("movs")("%s, %s", reg(rd), reg(rn)).text();
        } else if (op < 3) {
            const char* names[3] = {"lsls", "lsrs", "asrs"};
            out = Line(names[op])("%s, %s, #%u", reg(rd), reg(rn), imm5 == 0 ? 32u : imm5).text();
        } else {
            const char* name = (hw & 0x0200) ? "subs" : "adds";
            const unsigned third = (hw >> 6) & 7;
            if (hw & 0x0400)
                out = Line(name)("%s, %s, #%u", reg(rd), reg(rn), third).text();
            else
                out = Line(name)("%s, %s, %s", reg(rd), reg(rn), reg(third)).text();
        }
        return true;
    }
    if ((hw >> 13) == 1) {
        const char* names[4] = {"movs", "cmp", "adds", "subs"};
        out = Line(names[(hw >> 11) & 3])("%s, #%u", reg((hw >> 8) & 7), hw & 0xFFu).text();
        return true;
    }
    if ((hw >> 10) == 0x10) {
        const char* names[16] = {"ands", "eors", "lsls", "lsrs", "asrs", "adcs", "sbcs", "rors",
                                 "tst",  "negs", "cmp",  "cmn",  "orrs", "muls", "bics", "mvns"};
        out = Line(names[(hw >> 6) & 15])("%s, %s", reg(rd), reg(rn)).text();
        return true;
    }
    if ((hw >> 10) == 0x11) {
        const unsigned op = (hw >> 8) & 3, rm = (hw >> 3) & 15, rdn = (hw & 7) | ((hw >> 4) & 8);
        if (op == 3) {
            if (hw & 7)
                return false;
            out = Line((hw & 0x80) ? "blx" : "bx")("%s", reg(rm)).text();
            return true;
        }
        const char* names[3] = {"add", "cmp", "mov"};
        out = Line(names[op])("%s, %s", reg(rdn), reg(rm)).text();
        return true;
    }
    if ((hw >> 11) == 0x09) {
        out = Line("ldr")("%s, [pc, #%u]", reg((hw >> 8) & 7), (hw & 0xFFu) * 4).text();
        return true;
    }
    if ((hw >> 12) == 0x5) {
        const char* names[8] = {"str", "strh", "strb", "ldrsb", "ldr", "ldrh", "ldrb", "ldrsh"};
        out = Line(names[(hw >> 9) & 7])("%s, [%s, %s]", reg(rd), reg(rn), reg((hw >> 6) & 7)).text();
        return true;
    }
    if ((hw >> 13) == 0x3 || (hw >> 12) == 0x8) {
        const unsigned imm5 = (hw >> 6) & 31;
        const bool load = hw & 0x0800;
        const char* name;
        unsigned scale;
        if ((hw >> 12) == 0x8) {
            name = load ? "ldrh" : "strh";
            scale = 2;
        } else if (hw & 0x1000) {
            name = load ? "ldrb" : "strb";
            scale = 1;
        } else {
            name = load ? "ldr" : "str";
            scale = 4;
        }
        out = Line(name)("%s, [%s, #%u]", reg(rd), reg(rn), imm5 * scale).text();
        return true;
    }
    if ((hw >> 12) == 0x9) {
        out =
            Line((hw & 0x0800) ? "ldr" : "str")("%s, [sp, #%u]", reg((hw >> 8) & 7), (hw & 0xFFu) * 4).text();
        return true;
    }
    if ((hw >> 12) == 0xA) {
        out = Line("add")("%s, %s, #%u", reg((hw >> 8) & 7), (hw & 0x0800) ? "sp" : "pc", (hw & 0xFFu) * 4)
                  .text();
        return true;
    }
    if ((hw >> 12) == 0xB) {
        if ((hw & 0xFF00) == 0xB000) {
            out = Line((hw & 0x80) ? "sub" : "add")("sp, #%u", (hw & 0x7Fu) * 4).text();
            return true;
        }
        if ((hw & 0xF500) == 0xB100) {
            const std::uint32_t offset = ((hw >> 9) & 1) << 6 | ((hw >> 3) & 31) << 1;
            out = Line((hw & 0x0800) ? "cbnz" : "cbz")("%s, %x", reg(rd), pc + offset).text();
            return true;
        }
        if ((hw & 0xFF00) == 0xB200) {
            const char* names[4] = {"sxth", "sxtb", "uxth", "uxtb"};
            out = Line(names[(hw >> 6) & 3])("%s, %s", reg(rd), reg(rn)).text();
            return true;
        }
        if ((hw & 0xFE00) == 0xB400) {
            out = Line("push")("%s", registerList((hw & 0xFFu) | ((hw & 0x100u) << 6)).c_str()).text();
            return true;
        }
        if ((hw & 0xFE00) == 0xBC00) {
            out = Line("pop")("%s", registerList((hw & 0xFFu) | ((hw & 0x100u) << 7)).c_str()).text();
            return true;
        }
        if ((hw & 0xFFEF) == 0xB662) {
            out = Line((hw & 0x10) ? "cpsid" : "cpsie")("i").text();
            return true;
        }
        if ((hw & 0xFF00) == 0xBA00 && ((hw >> 6) & 3) != 2) {
            const char* names[4] = {"rev", "rev16", "", "revsh"};
            out = Line(names[(hw >> 6) & 3])("%s, %s", reg(rd), reg(rn)).text();
            return true;
        }
        if ((hw & 0xFF00) == 0xBE00) {
            out = Line("bkpt")("0x%04x", hw & 0xFFu).text();
            return true;
        }
        if ((hw & 0xFF0F) == 0xBF00 && (hw & 0xF0) <= 0x40) {
            const char* names[5] = {"nop", "yield", "wfe", "wfi", "sev"};
            out = Line(names[(hw >> 4) & 15]).text();
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            return true;
        }
        return false;
    }
    if ((hw >> 12) == 0xC) {
        const unsigned base = (hw >> 8) & 7;
        const std::uint32_t list = hw & 0xFFu;
        const bool load = hw & 0x0800;
        const bool writeBack = !load || !(list & (1u << base));
        out = Line(load ? "ldmia" : "stmia")("%s%s, %s", reg(base), writeBack ? "!" : "",
                                             registerList(list).c_str())
                  .text();
        return true;
    }
    if ((hw >> 12) == 0xD) {
        const unsigned condition = (hw >> 8) & 15;
        if (condition == 15) {
            out = Line("svc")("%u", hw & 0xFFu).text();
            return true;
        }
        if (condition == 14) {
            out = Line("udf")("#%u", hw & 0xFFu).text();
            return true;
        }
        out = Line(mnemonic("b", conditions[condition]).append(".n").c_str())(
                  "%x", pc + signExtend((hw & 0xFFu) << 1, 9))
                  .text();
        return true;
    }
    if ((hw >> 11) == 0x1C) {
        out = Line("b.n")("%x", pc + signExtend((hw & 0x7FFu) << 1, 12)).text();
        return true;
    }
    return false;
}

bool dataProcessing(unsigned op, bool setFlags, unsigned rn, unsigned rd, const std::string& operand,
                    std::string& out) {
    const char* s = setFlags ? "s" : "";
    // Comparisons write no register; moves read none.
    const auto compare = [&](const char* name) {
        out = Line(mnemonic(name, ".w").c_str())("%s, %s", reg(rn), operand.c_str()).text();
        return true;
    };
    const auto move = [&](const char* name) {
        out = Line((mnemonic(name, s) + ".w").c_str())("%s, %s", reg(rd), operand.c_str()).text();
        return true;
    };
    const auto three = [&](const char* name, bool wide) {
        out = Line((mnemonic(name, s) + (wide ? ".w" : "")).c_str())("%s, %s, %s", reg(rd), reg(rn),
                                                                     operand.c_str())
                  .text();
        return true;
    };
    switch (op) {
    case 0:
        return rd == 15 && setFlags ? compare("tst") : three("and", true);
    case 1:
        return three("bic", true);
    case 2:
        return rn == 15 ? move("mov") : three("orr", true);
    case 3:
        return rn == 15 ? move("mvn") : three("orn", false);
    case 4:
        return rd == 15 && setFlags ? compare("teq") : three("eor", true);
    case 8:
        return rd == 15 && setFlags ? compare("cmn") : three("add", true);
    case 10:
        return three("adc", true);
    case 11:
        return three("sbc", true);
    case 13:
        return rd == 15 && setFlags ? compare("cmp") : three("sub", true);
    case 14:
        return three("rsb", false);
    default:
        return false;
    }
}

bool decode32(std::uint16_t hw1, std::uint16_t hw2, std::uint32_t address, std::string& out) {
    const std::uint32_t pc = address + 4;
    const unsigned rn = hw1 & 15, rd = (hw2 >> 8) & 15, rt = (hw2 >> 12) & 15;
    // Branches and calls.
    if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000)) {
        const std::uint32_t s = (hw1 >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
        if ((hw2 & 0x5000) == 0x5000 || (hw2 & 0x5000) == 0x1000) {
            const std::uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
            const std::uint32_t offset =
                signExtend(s << 24 | i1 << 23 | i2 << 22 | (hw1 & 0x3FFu) << 12 | (hw2 & 0x7FFu) << 1, 25);
            out = Line((hw2 & 0x4000) ? "bl" : "b.w")("%x", pc + offset).text();
            return true;
        }
        const unsigned condition = (hw1 >> 6) & 15;
        if ((hw2 & 0x5000) == 0 && condition < 14) {
            const std::uint32_t offset =
                signExtend(s << 20 | j2 << 19 | j1 << 18 | (hw1 & 0x3Fu) << 12 | (hw2 & 0x7FFu) << 1, 21);
            out = Line(mnemonic("b", conditions[condition]).append(".w").c_str())("%x", pc + offset).text();
            return true;
        }
        return false;
    }
    // Data processing with a modified immediate.
    if ((hw1 & 0xFA00) == 0xF000 && !(hw2 & 0x8000)) {
        const std::uint32_t imm12 = ((hw1 >> 10) & 1u) << 11 | ((hw2 >> 12) & 7u) << 8 | (hw2 & 0xFFu);
        return dataProcessing((hw1 >> 5) & 15, hw1 & 0x10, rn, rd,
                              "#" + std::to_string(expandImmediate(imm12)), out);
    }
    // Data processing with a plain 12- or 16-bit immediate.
    if ((hw1 & 0xFB00) == 0xF200 && !(hw2 & 0x8000)) {
        const std::uint32_t imm12 = ((hw1 >> 10) & 1u) << 11 | ((hw2 >> 12) & 7u) << 8 | (hw2 & 0xFFu);
        switch ((hw1 >> 4) & 0x1F) {
        case 0x00:
            out = Line("addw")("%s, %s, #%u", reg(rd), reg(rn), imm12).text();
            return true;
        case 0x0A:
            out = Line("subw")("%s, %s, #%u", reg(rd), reg(rn), imm12).text();
            return true;
        case 0x04:
        case 0x0C:
            out = Line((hw1 & 0x80) ? "movt" : "movw")("%s, #%u", reg(rd), imm12 | (hw1 & 15u) << 12).text();
            return true;
        default:
            return false;
        }
    }
    // Data processing with a shifted register.
    if ((hw1 & 0xFE00) == 0xEA00 && !(hw2 & 0x8000)) {
        const unsigned amount = ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3), type = (hw2 >> 4) & 3;
        return dataProcessing((hw1 >> 5) & 15, hw1 & 0x10, rn, rd, reg(hw2 & 15) + shiftText(type, amount),
                              out);
    }
    // Shifts by a register.
    if ((hw1 & 0xFF80) == 0xFA00 && (hw2 & 0xF0F0) == 0xF000) {
        const char* names[4] = {"lsl", "lsr", "asr", "ror"};
        out = Line((mnemonic(names[(hw1 >> 5) & 3], (hw1 & 0x10) ? "s" : "") + ".w").c_str())(
                  "%s, %s, %s", reg(rd), reg(rn), reg(hw2 & 15))
                  .text();
        return true;
    }
    // Multiplies and divides.
    if ((hw1 & 0xFFF0) == 0xFB00 && (hw2 & 0x00F0) == 0) {
        if (rt == 15)
            out = Line("mul.w")("%s, %s, %s", reg(rd), reg(rn), reg(hw2 & 15)).text();
        else
            out = Line("mla")("%s, %s, %s, %s", reg(rd), reg(rn), reg(hw2 & 15), reg(rt)).text();
        return true;
    }
    if (((hw1 & 0xFFF0) == 0xFB90 || (hw1 & 0xFFF0) == 0xFBB0) && (hw2 & 0xF0F0) == 0xF0F0) {
        out = Line((hw1 & 0x20) ? "udiv" : "sdiv")("%s, %s, %s", reg(rd), reg(rn), reg(hw2 & 15)).text();
        return true;
    }
    // Push and pop of several registers.
    if (hw1 == 0xE92D || hw1 == 0xE8BD) {
        out = Line(hw1 == 0xE92D ? "stmdb" : "ldmia.w")("sp!, %s", registerList(hw2).c_str()).text();
        return true;
    }
    // Loads and stores of one register.
    if ((hw1 & 0xFE00) == 0xF800 && (hw1 & 0x60) != 0x60) {
        const bool load = hw1 & 0x10, isSigned = hw1 & 0x100;
        if (isSigned && !load)
            return false;
        const char* names[2][3] = {{"strb", "strh", "str"}, {"ldrb", "ldrh", "ldr"}};
        const char* signedNames[2] = {"ldrsb", "ldrsh"};
        const unsigned size = (hw1 >> 5) & 3;
        const std::string name = isSigned ? signedNames[size & 1] : names[load][size];
        if (hw1 & 0x80 || rn == 15) {
            const unsigned imm12 = hw2 & 0xFFF;
            if (rn == 15)
                out = Line((name + ".w").c_str())("%s, [pc, #%s%u]", reg(rt), (hw1 & 0x80) ? "" : "-", imm12)
                          .text();
            else
                out = Line((name + ".w").c_str())("%s, [%s, #%u]", reg(rt), reg(rn), imm12).text();
            return true;
        }
        if ((hw2 & 0x0FC0) == 0) {
            const unsigned amount = (hw2 >> 4) & 3;
            out = Line((name + ".w").c_str())("%s, [%s, %s%s]", reg(rt), reg(rn), reg(hw2 & 15),
                                              shiftText(0, amount).c_str())
                      .text();
            return true;
        }
        if (hw2 & 0x0800) {
            const bool index = hw2 & 0x400, add = hw2 & 0x200, writeBack = hw2 & 0x100;
            const unsigned imm8 = hw2 & 0xFF;
            if (index && add && !writeBack)
                return false;
            const char* sign = add ? "" : "-";
            if (!index)
                out = Line((name + ".w").c_str())("%s, [%s], #%s%u", reg(rt), reg(rn), sign, imm8).text();
            else
                out = Line((name + ".w").c_str())("%s, [%s, #%s%u]%s", reg(rt), reg(rn), sign, imm8,
                                                  writeBack ? "!" : "")
                          .text();
            return true;
        }
        return false;
    }
    return false;
}

} // namespace

int thumbLength(std::uint16_t first) {
    return (first >> 11) >= 0x1D ? 4 : 2;
}

int disassembleThumb(const std::uint8_t* code, std::size_t available, std::uint32_t address, char* text,
                     std::size_t size) {
    if (size > 0)
        text[0] = 0;
    if (code == nullptr || available < 2 || address % 2 != 0)
        return 0;
    const std::uint16_t first = static_cast<std::uint16_t>(code[0] | code[1] << 8);
    const int length = thumbLength(first);
    std::string line;
    bool decoded = false;
    if (length == 2) {
        decoded = decode16(first, address, line);
    } else if (available >= 4) {
        decoded = decode32(first, static_cast<std::uint16_t>(code[2] | code[3] << 8), address, line);
    }
    if (!decoded)
        return 0;
    if (size > 0)
        std::snprintf(text, size, "%s", line.c_str());
    return length;
}

} // namespace acortex
