#include "KivSym/KivSymTransfer.h"

#include "KivFormat/C3xFloat.h"
#include "KivSym/KivSymAcc.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The widest value a transfer moves: 64 bits, on units of up to 32 bits.
constexpr std::uint32_t SCRATCH_BYTES = 16;

constexpr std::uint32_t maskOf(int n) {
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

// Big-endian memory keeps its most significant unit first: the units change places, the bytes inside a
// unit are the data source's to order.
void reverseUnits(std::uint8_t* bytes, std::uint32_t units, std::uint32_t unitBytes) {
    for (std::uint32_t i = 0, j = units - 1; i < j; ++i, --j)
        for (std::uint32_t k = 0; k < unitBytes; ++k)
            std::swap(bytes[i * unitBytes + k], bytes[j * unitBytes + k]);
}

void storeAddress(void* buffer, const CpuAddress& a) {
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::memcpy(out, &a.value, 4);
    std::memcpy(out + 4, &a.type, 2);
    std::memcpy(out + 6, &a.space, 2);
}

CpuAddress loadAddress(const void* buffer) {
    const std::uint8_t* in = static_cast<const std::uint8_t*>(buffer);
    CpuAddress a;
    std::memcpy(&a.value, in, 4);
    std::memcpy(&a.type, in + 4, 2);
    std::memcpy(&a.space, in + 6, 2);
    return a;
}

void exchangeHalves(std::uint8_t* bytes) {
    std::swap(bytes[0], bytes[2]);
    std::swap(bytes[1], bytes[3]);
}

bool isLongWord(std::int32_t type) {
    return type == 5 || type == 6;
}

struct Geometry {
    std::uint32_t u, unitBytes, s, b, n;
};

Geometry geometryOf(KivSymTransferPath& path, std::uint32_t sizeBits) {
    Geometry g;
    g.u = std::uint32_t(path.unitBits());
    g.unitBytes = g.u / 8;
    g.s = sizeBits;
    g.b = (g.s + 7) / 8;
    // A path of no units is refused by the caller; it must not divide by them first.
    g.n = g.u != 0 ? (g.u + g.s - 1) / g.u : 0;
    return g;
}

// The path opened and the units it moves; nothing when it does not open or its units are not whole bytes
// of at most 32 bits.
std::optional<Geometry> openedGeometry(KivSymTransferPath& path, std::uint32_t sizeBits) {
    if (!path.open())
        return std::nullopt;
    const Geometry g = geometryOf(path, sizeBits);
    if (g.u == 0 || g.u % 8 != 0 || g.u > 32)
        return std::nullopt;
    return g;
}

// The 32-bit word a bitfield lies in, read from memory with its units in value order, and the units it
// covers; both ways of a transfer start from it.
struct BitfieldWord {
    std::uint32_t units = 0;
    bool swap = false;
    std::uint8_t bytes[4] = {};

    std::uint32_t value() const {
        std::uint32_t w = 0;
        std::memcpy(&w, bytes, 4);
        return w;
    }
};

// False (said) when the field exceeds a 32-bit word or its word cannot be read.
bool readBitfieldWord(const KivSymTransferValue& v, KivSymTransferPath& path, const Geometry& g,
                      BitfieldWord& word) {
    const std::uint32_t d = v.record.count;
    // A field wider than the word is as much too large as one that runs past it.
    word.units = v.sizeBits > 32 ? 0 : (g.u + d + g.s - 1) / g.u;
    if (v.sizeBits > 32 || std::uint64_t(g.unitBytes) * word.units > 4 || d >= 32) {
        path.report("bitfield larger than DWORD");
        return false;
    }
    word.swap = path.bigEndian();
    if (word.swap)
        word.units = 4 / g.unitBytes;
    if (!path.readUnits(word.units, word.bytes, sizeof word.bytes)) {
        path.report("Cannot read memory");
        return false;
    }
    if (word.units > 1 && word.swap)
        reverseUnits(word.bytes, word.units, g.unitBytes);
    return true;
}

// A function, label, constant or typed-address pointer is its own address: it is never read from or
// written to memory.
bool isAddressValue(const KivSymTransferValue& v) {
    return v.kind == KEY_FUNCTION || v.kind == KEY_LABEL || v.kind == KEY_CONST ||
           (v.kind == KEY_POINTER && v.mark != 0);
}

// One transfer through an opened path: the key, the target model and the units it moves.
struct Transfer {
    const KivSymAcc& acc;
    const KivSymTransferValue& v;
    KivSymTransferPath& path;
    const Geometry& g;

    bool readBitfield(void* buffer) {
        BitfieldWord word;
        if (!readBitfieldWord(v, path, g, word))
            return false;
        const std::uint32_t value = (word.value() >> v.record.count) & KIV_BIT_MASK[g.s];
        std::memcpy(buffer, &value, g.unitBytes * word.units);
        return true;
    }

    bool readPointer(void* buffer) {
        const bool swap = g.n > 1 && path.bigEndian();
        std::uint8_t word[SCRATCH_BYTES] = {};
        if (g.n * g.unitBytes > 4 || !path.readUnits(g.n, word, g.n * g.unitBytes)) {
            path.report("Cannot read memory");
            return false;
        }
        if (swap)
            reverseUnits(word, g.n, g.unitBytes);
        std::uint32_t p = 0;
        std::memcpy(&p, word, 4);
        CpuAddress result{p, 0, 6};
        if (v.record.attributes != 0 && !pointedAddress(p, result))
            return false;
        storeAddress(buffer, result);
        return true;
    }

    // The address a pointer with attributes holds, by the target model's pointer kinds.
    bool pointedAddress(std::uint32_t p, CpuAddress& result) {
        if (acc.targetModel == 1) {
            CpuAddressUniverse* universe = path.universe();
            if (g.u * g.n == 16 && (v.record.attributes & 1) && universe) {
                // A near pointer is an offset in the current data segment.
                const CpuAddress nearPointer{p, CPU_ADDR_DATA_OFFSET, CPU_SPACE_DATA};
                const std::optional<std::uint32_t> linear = universe->getLinearAddress(nearPointer);
                if (!linear) {
                    path.report("Cannot read memory");
                    return false;
                }
                result = universe->formatIdsAddress(*linear, nearPointer);
            } else {
                result = {p, 1, 6};
            }
        } else if (acc.targetModel == 4) {
            result.value = p * 2; // word address to byte address
        }
        return true;
    }

    bool readValue(void* buffer) {
        const bool swap = g.n > 1 && path.bigEndian();
        std::uint8_t scratch[SCRATCH_BYTES] = {};
        if (g.n * g.unitBytes > SCRATCH_BYTES || g.b > 8 || !readValueUnits(scratch)) {
            path.report("Cannot read memory");
            return false;
        }
        if (swap)
            reverseUnits(scratch, g.n, g.unitBytes);
        if (acc.targetModel == 8 && v.floating) {
            c3xToIeee(g.s == 16 ? 16 : g.s == 32 ? 32 : 40, scratch, buffer);
            return true;
        }
        if (acc.targetModel == 10 && isLongWord(v.type) && g.b >= 4)
            exchangeHalves(scratch);
        std::memcpy(buffer, scratch, g.b);
        return true;
    }

    bool readValueUnits(std::uint8_t* scratch) {
        if (acc.targetModel == 14 && v.address.space == CPU_SPACE_REG && g.s == 32 && path.readsRegisters())
            return readRegisterPair(scratch);
        return path.readUnits(g.n, scratch, g.n * g.unitBytes);
    }

    // The 32-bit value lies in a pair of registers: the address names the low one in its low bits and the
    // high one in bits 20 to 23; the high register's units follow at byte n.
    bool readRegisterPair(std::uint8_t* scratch) {
        const std::optional<std::uint32_t> linear = path.linearAddress();
        return linear && g.n + g.n * g.unitBytes <= SCRATCH_BYTES &&
               path.readRegisterUnits(*linear & 0x8000000Fu, g.n, scratch, g.n * g.unitBytes) &&
               path.readRegisterUnits(((*linear >> 20) & 0xFu) | 0x80000000u, g.n, scratch + g.n,
                                      g.n * g.unitBytes);
    }

    bool writeBitfield(const void* buffer) {
        BitfieldWord word;
        if (!readBitfieldWord(v, path, g, word))
            return false;
        const std::uint32_t n = word.units;
        std::uint32_t value = 0;
        std::memcpy(&value, buffer, g.unitBytes * n);
        const std::uint32_t d = v.record.count;
        const std::uint32_t merged =
            (word.value() & ~(KIV_BIT_MASK[g.s] << d)) | ((value & KIV_BIT_MASK[g.s]) << d);
        std::memcpy(word.bytes, &merged, 4);
        if (n > 1 && word.swap)
            reverseUnits(word.bytes, n, g.unitBytes);
        return writeUnits(n, word.bytes, g.unitBytes * n);
    }

    bool writePointer(const void* buffer) {
        const bool swap = g.n > 1 && path.bigEndian();
        std::uint8_t scratch[SCRATCH_BYTES] = {};
        const CpuAddress pointer = loadAddress(buffer);
        std::uint32_t value = pointer.value;
        if (v.record.attributes != 0 && !pointerValue(pointer, value))
            return false;
        if (g.u * g.n == 16)
            value &= 0xFFFF;
        if (g.n * g.unitBytes > 4)
            return false;
        std::memcpy(scratch, &value, 4);
        if (swap)
            reverseUnits(scratch, g.n, g.unitBytes);
        return writeUnits(g.n, scratch, g.n * g.unitBytes);
    }

    // What a pointer with attributes holds in memory for the address it points to.
    bool pointerValue(const CpuAddress& pointer, std::uint32_t& value) {
        if (acc.targetModel == 1 && g.u * g.n == 16 && (v.record.attributes & 1))
            return nearPointerOffset(pointer, value);
        if (acc.targetModel == 4)
            value >>= 1;
        return true;
    }

    bool nearPointerOffset(const CpuAddress& pointer, std::uint32_t& value) {
        CpuAddressUniverse* universe = path.universe();
        if (!universe)
            return false;
        const CpuAddress segmentStart{0, CPU_ADDR_DATA_OFFSET, CPU_SPACE_DATA};
        const std::optional<std::uint32_t> baseLinear = universe->getLinearAddress(segmentStart);
        const std::optional<std::uint32_t> pointerLinear = universe->getLinearAddress(pointer);
        if (!baseLinear || !pointerLinear)
            return false;
        const CpuAddress base = universe->formatIdsAddress(*baseLinear, segmentStart);
        const CpuAddress converted = universe->formatIdsAddress(*pointerLinear, base);
        if ((converted.value >> 16) != (base.value >> 16))
            return false; // outside the data segment a near pointer cannot point
        value = converted.value;
        return true;
    }

    bool writeValue(const void* buffer) {
        const bool swap = g.n > 1 && path.bigEndian();
        std::uint8_t scratch[SCRATCH_BYTES] = {};
        const std::uint32_t unitsBytes = g.n * g.unitBytes;
        if (unitsBytes > SCRATCH_BYTES || g.b > 8)
            return false;
        if (unitsBytes != g.b)
            keepRestOfLastUnit(scratch, unitsBytes);
        std::uint8_t value[SCRATCH_BYTES] = {};
        targetValue(buffer, value);
        // The caller's value is never changed: everything below works on copies.
        if (unitsBytes != g.b)
            std::memcpy(scratch, value, g.b);
        else
            std::memcpy(scratch, value, unitsBytes);
        if (swap)
            reverseUnits(scratch, g.n, g.unitBytes);
        return writeUnits(g.n, scratch, unitsBytes);
    }

    // The value does not fill whole units: the rest of the last unit keeps what memory holds. A unit that
    // cannot be read (write-only) is filled with zeros.
    void keepRestOfLastUnit(std::uint8_t* scratch, std::uint32_t unitsBytes) {
        if (!path.readUnits(g.n, scratch, unitsBytes)) {
            path.report("Cannot read memory");
            std::memset(scratch, 0, SCRATCH_BYTES);
        }
    }

    // The caller's value in the target's own form: C3x floating point, C54x long words with their halves
    // exchanged.
    void targetValue(const void* buffer, std::uint8_t* value) {
        if (acc.targetModel == 8 && v.floating) {
            ieeeToC3x(g.s == 16 ? 16 : g.s == 32 ? 32 : 40, buffer, value);
        } else {
            std::memcpy(value, buffer, g.b);
            if (acc.targetModel == 10 && isLongWord(v.type) && g.b >= 4)
                exchangeHalves(value);
        }
    }

    bool writeUnits(std::uint32_t count, const std::uint8_t* bytes, std::uint32_t size) {
        if (!path.writeUnits(count, bytes, size)) {
            path.report("Cannot write memory");
            return false;
        }
        return true;
    }
};

} // namespace

const std::uint32_t KIV_BIT_MASK[33] = {
    maskOf(0),  maskOf(1),  maskOf(2),  maskOf(3),  maskOf(4),  maskOf(5),  maskOf(6),
    maskOf(7),  maskOf(8),  maskOf(9),  maskOf(10), maskOf(11), maskOf(12), maskOf(13),
    maskOf(14), maskOf(15), maskOf(16), maskOf(17), maskOf(18), maskOf(19), maskOf(20),
    maskOf(21), maskOf(22), maskOf(23), maskOf(24), maskOf(25), maskOf(26), maskOf(27),
    maskOf(28), maskOf(29), maskOf(30), maskOf(31), maskOf(32)};

bool kivSymRead(const KivSymAcc& acc, const KivSymTransferValue& v, KivSymTransferPath& path, void* buffer) {
    if (v.sizeBits == 0)
        return false;
    if (v.kind == KEY_VARIABLE && v.mark != 0) {
        // A typed address text: the value is the address itself.
        std::uint8_t address[8];
        storeAddress(address, v.address);
        std::memcpy(buffer, address, std::min<std::uint32_t>(v.sizeBits / 8, 8));
        return true;
    }
    if (isAddressValue(v)) {
        storeAddress(buffer, v.address);
        return true;
    }
    const std::optional<Geometry> opened = openedGeometry(path, v.sizeBits);
    if (!opened)
        return false;
    Transfer transfer{acc, v, path, *opened};
    if (v.bitfield)
        return transfer.readBitfield(buffer);
    if (v.kind == KEY_POINTER)
        return transfer.readPointer(buffer);
    return transfer.readValue(buffer);
}

bool kivSymWrite(const KivSymAcc& acc, const KivSymTransferValue& v, KivSymTransferPath& path,
                 const void* buffer) {
    if (v.sizeBits == 0 || isAddressValue(v))
        return false;
    const std::optional<Geometry> opened = openedGeometry(path, v.sizeBits);
    if (!opened)
        return false;
    Transfer transfer{acc, v, path, *opened};
    if (v.bitfield)
        return transfer.writeBitfield(buffer);
    if (v.kind == KEY_POINTER)
        return transfer.writePointer(buffer);
    return transfer.writeValue(buffer);
}
