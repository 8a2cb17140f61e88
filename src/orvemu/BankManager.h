#pragma once
// Code banks of a module-family target: bank areas, windows of code memory into which one of several
// banks is switched, and the banked address that names code by area, bank and offset:
//
//     bits 28-31 area, bits 20-27 bank (255: no bank), bits 0-19 offset
//
// Areas come from the BANK command; each keeps the image of the breakpoint structure that the target's
// bank-switch routine reads, whose first word is the area's current bank.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "orvemu/CpuAddressBanks.h"

class DefComp;
class IOrvEmu;
class KivSymBase;
class SoftBrk;

class BankManager {
public:
    static constexpr std::uint32_t unknownBank = 0xFFFF;

    BankManager();
    ~BankManager();

    IOrvEmu* setEmulator(IOrvEmu* emulator) { return emulator_ = emulator; }

    std::uint32_t getAreaCount() const { return static_cast<std::uint32_t>(areas_.size()); }
    std::uint32_t getAreaStart(std::uint32_t i) const { return i < getAreaCount() ? areas_[i].first : 0; }
    std::uint32_t getAreaEnd(std::uint32_t i) const { return i < getAreaCount() ? areas_[i].last : 0; }
    std::uint32_t getAreaIndex(std::uint32_t i) const { return i < getAreaCount() ? areas_[i].index : 0; }
    // Null when i is past the areas.
    const char* getAreaName(std::uint32_t i) const {
        return i < getAreaCount() ? areas_[i].name.c_str() : nullptr;
    }
    // 0xFFFF while the target runs or when the emulator could not tell.
    std::uint32_t getCurrentBank(std::uint32_t i) const;
    std::uint32_t getBrkExit() const { return areas_.empty() ? 0 : brkExit_; }
    std::uint32_t getSyncFlag() const { return areas_.empty() ? 0 : syncFlag_; }

    // An address above 16 bits is folded into the area's window first.
    CpuAddress makeBankedAddress(std::uint32_t address, std::uint32_t area, std::uint32_t bank) const;
    // The area, bank and linear offset of a plain or banked address; false without areas and for an
    // address below the first area that no area holds. In style 2 the banks of an area follow each
    // other in the linear offset.
    bool splitAddress(std::uint32_t address, std::uint32_t* area, std::uint32_t* bank,
                      std::uint32_t* offset) const;

    // Whether a breakpoint of the table stands at the address as the current banks show it.
    bool isBreakpointAt(SoftBrk* table, std::uint32_t address) const;
    // Around every run: before it, breakpoints of unbanked code and of the selected banks are planted
    // and each area's breakpoint structure is written when it changed; after it, the current banks are
    // read, the planted ones restored and the emulator resynchronised.
    void beforeGo(SoftBrk* table);
    void afterStop(SoftBrk* table);

    // Takes the areas of the bank definition file that the symbols name under "BANKDEF"; areas given
    // by "@" stay. False, with the reason in error, when the file cannot be used.
    bool loadBankDef(KivSymBase* symbols, std::string* error);

    // The BANK command; with execute false only the syntax is checked.
    bool execCommand(const char* text, std::string* error, std::ostream& out, bool execute);
    void clear();

private:
    struct Area {
        std::string name;
        std::uint32_t index = 0;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint16_t structureMemoryType = 0;
        std::uint32_t structureAddress = 4;
        std::uint32_t recordAddressSize = 2;
        std::uint32_t structureCapacity = 0;
        std::uint32_t structureLength = 1;
        std::vector<std::uint8_t> image;
        std::uint32_t style = 2;

        std::uint32_t size() const { return last - first + 1; }
        std::uint32_t currentBank() const { return static_cast<std::uint32_t>(image[0] | image[1] << 8); }
    };

    // False, with the reason in error, for a window of no or of the whole 32-bit size.
    bool defineArea(Area& area, const std::string& name, std::uint32_t index, std::uint32_t first,
                    std::uint32_t last, std::uint32_t brkCount, const std::string& brkStruName,
                    std::string* error);
    bool defineFromFile(const std::string& fileName, std::string* error, std::ostream& out);
    // The symbol's address, or false when there is none of that name.
    bool symbolAddress(const std::string& name, std::uint32_t& address) const;
    std::uint32_t readCurrentBank() const;
    bool splitsInto(std::uint32_t address, std::uint32_t area, std::uint32_t* bank) const;
    void writeStructure(Area& area, const std::vector<std::uint8_t>& image, std::uint16_t memoryType);
    void resynchronise(SoftBrk* table);
    void list(std::ostream& out) const;
    void showBanks(std::ostream& out) const;

    IOrvEmu* emulator_ = nullptr;
    KivSymBase* symbols_ = nullptr;
    std::unique_ptr<DefComp> definitionFile_;
    std::vector<Area> areas_;
    // Set from the start of a run to the stop that ends it.
    bool running_ = false;
    std::uint32_t brkExit_ = 0;
    std::uint32_t syncFlag_ = 0;
};

// The bank manager as the module-family address universe asks it; lives no longer than the manager.
class BankManagerAddressBanks final : public CpuAddressBanks {
public:
    explicit BankManagerAddressBanks(const BankManager& banks) : banks_(banks) {}
    std::uint32_t getAreaCount() override { return banks_.getAreaCount(); }
    bool splitAddress(std::uint32_t address, std::uint32_t* area, std::uint32_t* bank,
                      std::uint32_t* offset) override {
        return banks_.splitAddress(address, area, bank, offset);
    }
    CpuAddress makeBankedAddress(std::uint32_t address, std::uint32_t area, std::uint32_t bank) override {
        return banks_.makeBankedAddress(address, area, bank);
    }

private:
    const BankManager& banks_;
};
