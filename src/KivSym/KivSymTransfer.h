#pragma once
// How a bound symbol key becomes target memory traffic: how many address units a value spans, how
// bitfields are extracted and merged, how big-endian memory is reordered, how pointers become addresses
// (80186 near pointers, CR16 word pointers) and how C3x floating point and C54x long words are
// converted. The database accessors differ only in the path by which they reach memory.

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivExprValue.h"

#include <cstdint>
#include <optional>

class KivSymAcc;

// mask[n] = 2^n − 1 for n = 0 to 32.
extern const std::uint32_t KIV_BIT_MASK[33];

// One accessor's way to the target memory at the key's address.
class KivSymTransferPath {
public:
    // False (with its message logged) when memory cannot be reached.
    virtual bool open() = 0;
    // Bits per address unit.
    virtual int unitBits() const = 0;
    virtual bool readUnits(std::uint32_t count, void* buffer, std::uint32_t bufferBytes) = 0;
    virtual bool writeUnits(std::uint32_t count, const void* buffer, std::uint32_t bufferBytes) = 0;
    virtual bool bigEndian() = 0;
    // For the 80186 near pointers: the universe that converts addresses, null when there is none.
    virtual CpuAddressUniverse* universe() = 0;
    // Logs a failure at the plain level under the accessor's own source tag.
    virtual void report(const char* message) = 0;

    // Registers are reached by id only on the path of the frame's locals, where a 32-bit value of one
    // target model may lie in a pair of them. The other paths keep these defaults.
    virtual bool readsRegisters() const { return false; }
    // The linear address of the key's address; empty when it cannot be converted.
    virtual std::optional<std::uint32_t> linearAddress() { return std::nullopt; }
    // count units of the register with that id.
    virtual bool readRegisterUnits(std::uint32_t, std::uint32_t, void*, std::uint32_t) { return false; }

protected:
    ~KivSymTransferPath() = default;
};

// What a transfer needs to know of the bound key.
struct KivSymTransferValue {
    std::int32_t kind = 0;
    CpuAddress address;
    std::int32_t type = -1;
    KivTypeRecord record;
    std::uint32_t mark = 0; // the value mark of a key made from a typed address text
    std::uint32_t sizeBits = 0;
    bool bitfield = false;
    bool floating = false;
};

bool kivSymRead(const KivSymAcc& acc, const KivSymTransferValue& value, KivSymTransferPath& path,
                void* buffer);
bool kivSymWrite(const KivSymAcc& acc, const KivSymTransferValue& value, KivSymTransferPath& path,
                 const void* buffer);
