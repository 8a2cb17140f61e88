/*
 * Turns typed CPU addresses into linear ones and back, and renders them as text, by rules that
 * follow from a style derived once from the CPU name. getLinearAddress goes from an address to a
 * number and hands frame and register types to helpers; formatIdsAddress goes the other way and
 * gives a number a type suited to a reference address; formatAddress makes the text. Frame
 * addresses need the CPU gate and in some styles the stack gate, and banked ones ask banks_ when
 * it has areas.
 */
#include "orvemu/CpuAddressUniverseOrvEmu.h"

#include "core/KivframeDebug.h"

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Digits of a linear address, by style.
int addressDigits(CpuAddressUniverseOrvEmu::Style style) {
    switch (style) {
    case CpuAddressUniverseOrvEmu::STYLE_I186:
    case CpuAddressUniverseOrvEmu::STYLE_CR16:
        return 5;
    case CpuAddressUniverseOrvEmu::STYLE_WORD:
    case CpuAddressUniverseOrvEmu::STYLE_Z8:
        return 4;
    case CpuAddressUniverseOrvEmu::STYLE_C3X:
    case CpuAddressUniverseOrvEmu::STYLE_C166:
        return 6;
    default:
        return 8;
    }
}

std::string armRegister(std::uint32_t number) {
    std::string text = "R" + std::to_string(number);
    if (number == 13)
        text += " (SP)";
    else if (number == 14)
        text += " (LR)";
    else if (number == 15)
        text += " (PC)";
    return text;
}

} // namespace

// Looks for case-sensitive parts of the name, so a longer variant name still finds its family;
// only "2xlp" has to be the whole name. Without a match the style stays STYLE_PLAIN.
CpuAddressUniverseOrvEmu::Style CpuAddressUniverseOrvEmu::styleOf(std::string_view cpu) {
    // Later tests win over earlier ones.
    Style style = STYLE_PLAIN;
    if (contains(cpu, "186"))
        style = STYLE_I186;
    if (cpu == "2xlp" || cpu == "C50" || cpu == "C5x" || cpu == "C54x" || contains(cpu, "C2x") ||
        contains(cpu, "C50") || contains(cpu, "C54x") || contains(cpu, "C5x"))
        style = STYLE_WORD;
    if (contains(cpu, "CR32"))
        style = STYLE_CR32;
    if (contains(cpu, "C3x"))
        style = STYLE_C3X;
    if (contains(cpu, "CR16"))
        style = STYLE_CR16;
    if (contains(cpu, "Tricore"))
        style = STYLE_TRICORE;
    if (contains(cpu, "Z8"))
        style = STYLE_Z8;
    if (contains(cpu, "ARM"))
        style = STYLE_ARM;
    if (contains(cpu, "C166"))
        style = STYLE_C166;
    return style;
}

CpuAddressUniverseOrvEmu::CpuAddressUniverseOrvEmu(std::string_view cpuName, std::string_view name)
    : CpuAddressUniverse(name), cpu_(this->name() + "-cpu"), stack_(this->name() + "-stack"),
      cpuName_(cpuName), style_(styleOf(cpuName)) {}

CpuAddressUniverseOrvEmu::~CpuAddressUniverseOrvEmu() {
    shutdown();
    cpu_.disconnect();
    stack_.disconnect();
}

// The default is resolved before spaces are merged, and the order matters: with both the address
// and defaultSpace at CPU_SPACE_DEFAULT, the space becomes CPU_SPACE_MEMORY and then
// CPU_SPACE_CODE.
std::uint32_t CpuAddressUniverseOrvEmu::foldSpace(const CpuAddress& address,
                                                  std::uint32_t defaultSpace) const {
    std::uint32_t space = address.space;
    if (space == CPU_SPACE_DEFAULT)
        space = defaultSpace == CPU_SPACE_DEFAULT ? std::uint32_t{CPU_SPACE_MEMORY} : defaultSpace;
    if (space == CPU_SPACE_MEMORY)
        space = CPU_SPACE_CODE;
    else if (space == CPU_SPACE_STACK)
        space = CPU_SPACE_DATA;
    return space;
}

// Adds the address's offset to a base: the unwinder's frame value in the C166, ARM and word
// styles, otherwise the stack pointer, which also serves when the stack gate yields no unwinder.
// Without a CPU the bare offset is returned; with a CPU whose stack pointer cannot be read there
// is no address.
std::optional<std::uint32_t> CpuAddressUniverseOrvEmu::frameAddress(const CpuAddress& address) {
    KivKey<KivLoCpu> cpu{cpu_};
    if (!cpu)
        return address.value;
    std::optional<std::uint32_t> base;
    if (style_ == STYLE_C166 || style_ == STYLE_ARM || style_ == STYLE_WORD) {
        if (KivKey<CpuAddressFrames> stack{stack_}) {
            base = style_ == STYLE_C166  ? stack->currentFrameWord()
                   : style_ == STYLE_ARM ? stack->frameBase()
                                         : stack->frameWord16();
        }
    }
    if (!base) {
        std::uint32_t sp = 0;
        if (!cpu->getSp(sp))
            return std::nullopt;
        base = sp;
    }
    // The sum wraps at 32 bits, so an offset of 0xFFFFFFFC means four below the base. Word style
    // also wraps at 16 bits: base 0xFFF0 plus 0x20 is 0x10010, returned as 0x0010.
    const std::uint32_t linear = *base + address.value;
    return style_ == STYLE_WORD ? linear & 0xFFFF : linear;
}

std::optional<std::uint32_t> CpuAddressUniverseOrvEmu::registerAddress(std::uint32_t n) const {
    if (style_ == STYLE_C3X && n < 33) {
        std::uint32_t m = 0;
        if (n < 8)
            m = 2 * n;
        else if (n < 16)
            m = n + 8;
        else if (n == 19)
            m = 35;
        else if (n == 20)
            m = 33;
        else if (n == 21)
            m = 34;
        else
            return std::nullopt; // no register of that number: it must not land on register 0
        // Index 3 has m = 6 and gives 0x620; index 9 has m = 17 and gives 0x1120. Indexes from 33
        // up skip this branch and come back unchanged.
        return (m << 8) | 0x20;
    }
    // Registers lie four bytes apart. Index 16 gives 64 + 0x2FFFFF40 = 0x2FFFFF80; index 32 gives
    // 128 + 0x2FFFFE80 = 0x2FFFFF00, the same as index 0.
    if (style_ == STYLE_TRICORE) {
        if (n < 16)
            return n * 4 + 0x2FFFFF00;
        if (n < 32)
            return n * 4 + 0x2FFFFF40;
        if (n < 48)
            return n * 4 + 0x2FFFFE80;
    }
    return n;
}

std::optional<std::uint32_t> CpuAddressUniverseOrvEmu::getLinearAddress(const CpuAddress& address) {
    switch (address.type) {
    case CPU_ADDR_FRAME:
        return frameAddress(address);
    case CPU_ADDR_SEGMENTED:
        return (address.value >> 16) * 16 + (address.value & 0xFFFF);
    case CPU_ADDR_BANKED: {
        const std::uint32_t value = address.value & 0x7FFFFFFF;
        if (hasBankAreas()) {
            std::uint32_t area = 0;
            std::uint32_t bank = 0;
            std::uint32_t offset = value;
            banks_->splitAddress(value, &area, &bank, &offset);
            return offset;
        }
        if (style_ == STYLE_WORD)
            return ((value >> 4) & 0xFF0000) | (value & 0xFFFF);
        return value;
    }
    case CPU_ADDR_REGISTER:
        return registerAddress(address.value);
    default:
        return address.value;
    }
}

CpuAddress CpuAddressUniverseOrvEmu::formatIdsAddress(std::uint32_t linear, const CpuAddress& reference) {
    switch (reference.type) {
    case CPU_ADDR_LINEAR:
    case CPU_ADDR_16BIT:
    case CPU_ADDR_REGISTER:
    case CPU_ADDR_8BIT:
    case CPU_ADDR_16BIT_9:
    case CPU_ADDR_16BIT_10:
        return CpuAddress{linear, CPU_ADDR_LINEAR, reference.space};
    case CPU_ADDR_SEGMENTED: {
        CpuAddress segmented = segmentedAddress(linear, reference.value >> 16);
        segmented.space = reference.space;
        return segmented;
    }
    case CPU_ADDR_FRAME:
        return CpuAddress{linear, CPU_ADDR_LINEAR, CPU_SPACE_DATA};
    case CPU_ADDR_BANKED:
        if (hasBankAreas()) {
            std::uint32_t area = 0;
            std::uint32_t bank = 0;
            if (banks_->splitAddress(linear, &area, &bank, nullptr))
                return banks_->makeBankedAddress(linear, area, bank);
            return CpuAddress{linear, CPU_ADDR_BANKED, reference.space};
        }
        // Without areas, the area and bank bits come from the reference and only the low 20 bits
        // from the linear value: reference 0x00312345 with linear 0xABCDE gives 0x003ABCDE.
        return CpuAddress{(reference.value & ~0xFFFFFu) | (linear & 0xFFFFF), CPU_ADDR_BANKED,
                          reference.space};
    default:
        KIV_LOG(2, "Wrong call to formatIdsAddress");
        return CpuAddress{};
    }
}

// Types with a look of their own return from inside the switch; the others break out to the shared
// ending, which prints padded hex with a bank prefix where areas apply. False, with text
// untouched, comes only for a type beyond CPU_ADDR_LAST_TYPE.
bool CpuAddressUniverseOrvEmu::formatAddress(std::string& text, std::uint32_t value,
                                             const CpuAddress& reference) {
    const auto hex = [](const char* format, std::uint32_t v) {
        return cpuAddressText(format, static_cast<unsigned long>(v));
    };
    switch (reference.type) {
    case CPU_ADDR_SEGMENTED:
    case CPU_ADDR_FRAME:
    case CPU_ADDR_DATA_OFFSET:
    case CPU_ADDR_CODE_OFFSET:
        if (style_ == STYLE_I186) {
            const CpuAddress segmented = formatIdsAddress(value, reference);
            text = hex("0x%04lX", segmented.value >> 16) + ":" + hex("0x%04lX", segmented.value & 0xFFFF);
            return true;
        }
        break;
    case CPU_ADDR_16BIT:
    case CPU_ADDR_16BIT_9:
    case CPU_ADDR_16BIT_10:
        text = hex("0x%04lX", value);
        return true;
    case CPU_ADDR_8BIT:
        text = hex("0x%02lX", value);
        return true;
    case CPU_ADDR_REGISTER:
        // On ARM, bit 31 marks a register pair, high register in bits 16-27 and low in bits 0-11:
        // 0x80010000 shows as R1,R0.
        if (style_ != STYLE_ARM)
            text = hex("0x%02lX", value);
        else if ((value & 0x80000000u) != 0)
            text = "R" + std::to_string((value >> 16) & 0xFFF) + ",R" + std::to_string(value & 0xFFF);
        else
            text = armRegister(value);
        return true;
    case CPU_ADDR_BANKED: {
        // 0x00300123 has bank 3 and shows as " 3:0x0123"; with bank 0 the general form below is
        // used.
        const std::uint32_t bank = (value >> 20) & 0xFF;
        if (bank != 0) {
            text = cpuAddressText("%2d:", static_cast<int>(bank)) + hex("0x%04lX", value & 0xFFFFF);
            return true;
        }
        break;
    }
    default:
        if (reference.type > CPU_ADDR_LAST_TYPE)
            return false;
        break;
    }
    text.clear();
    std::uint32_t shown = value;
    if (hasBankAreas() && reference.space != CPU_SPACE_DATA && reference.space != CPU_SPACE_IO) {
        std::uint32_t area = 0;
        std::uint32_t bank = 0;
        if (banks_->splitAddress(value, &area, &bank, nullptr)) {
            text = cpuAddressText("%2d:", static_cast<int>(bank));
            shown = banks_->makeBankedAddress(value, area, bank).value;
        } else {
            text = "   ";
        }
    }
    text += cpuAddressText("0x%0*lX", addressDigits(style_), static_cast<unsigned long>(shown));
    return true;
}

bool CpuAddressUniverseOrvEmu::getAddressFormat(const CpuAddress& address, CpuAddressFormat& format) {
    if (address.type == CPU_ADDR_SEGMENTED) {
        format = {32, 33, true};
        return true;
    }
    if (address.type != CPU_ADDR_LINEAR)
        return CpuAddressUniverse::getAddressFormat(address, format);
    // The first number is four times what addressDigits gives for the same style, so the two
    // switches have to be changed together.
    switch (style_) {
    case STYLE_I186:
    case STYLE_CR16:
        format = {20, 16, true};
        break;
    case STYLE_WORD:
    case STYLE_Z8:
        format = {16, 16, true};
        break;
    case STYLE_C3X:
    case STYLE_C166:
        format = {24, 16, true};
        break;
    default:
        format = {32, 16, true};
        break;
    }
    return true;
}
