#pragma once
// The address universe of a module-family target. Its address style follows the CPU family: how
// registers, banked and frame-relative addresses convert, and how addresses are shown.

#include <cstdint>
#include <string>
#include <string_view>

#include "KivDataSrc/CpuAddressFrames.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivLo/KivLoCpu.h"
#include "orvemu/CpuAddressBanks.h"

class CpuAddressUniverseOrvEmu : public CpuAddressUniverse {
public:
    enum Style : std::int32_t {
        STYLE_PLAIN = 0,
        STYLE_I186 = 1,
        STYLE_WORD = 2, // word-addressed DSPs
        STYLE_CR32 = 3,
        STYLE_CR16 = 4,
        STYLE_TRICORE = 5,
        STYLE_C3X = 6,
        STYLE_Z8 = 7,
        STYLE_ARM = 8,
        STYLE_C166 = 9,
    };
    static Style styleOf(std::string_view cpuName);

    // The gates are named by the universe's name followed by "-cpu" and "-stack".
    CpuAddressUniverseOrvEmu(std::string_view cpuName, std::string_view name);
    ~CpuAddressUniverseOrvEmu() override;

    std::optional<std::uint32_t> getLinearAddress(const CpuAddress& address) override;
    bool formatAddress(std::string& text, std::uint32_t value, const CpuAddress& reference) override;
    CpuAddress formatIdsAddress(std::uint32_t linear, const CpuAddress& reference) override;
    bool getAddressFormat(const CpuAddress& address, CpuAddressFormat& format) override;

    KivGate<KivLoCpu>& cpuGate() { return cpu_; }
    KivGate<CpuAddressFrames>& stackGate() { return stack_; }
    const std::string& getCpuName() const { return cpuName_; }
    Style getStyle() const { return style_; }
    // The emulator module's code of the register that a definition's index names: every road to a
    // register (expressions, the CPU layer's program counter and stack pointer, the status window)
    // goes through it, so that they all read the same register. None when no register has that index.
    std::optional<std::uint32_t> registerAddress(std::uint32_t number) const;
    // The owning target's bank manager; null while the target has none.
    void setBanks(CpuAddressBanks* banks) { banks_ = banks; }

protected:
    std::uint32_t foldSpace(const CpuAddress& address, std::uint32_t defaultSpace) const override;

private:
    bool hasBankAreas() const { return banks_ != nullptr && banks_->getAreaCount() > 0; }
    std::optional<std::uint32_t> frameAddress(const CpuAddress& address);

    KivGate<KivLoCpu> cpu_;
    KivGate<CpuAddressFrames> stack_;
    std::string cpuName_;
    Style style_;
    CpuAddressBanks* banks_ = nullptr;
};
