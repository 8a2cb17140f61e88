#pragma once
// A bit field's value inside a register value: the field's ranges join in list order, each from its
// highest bit down, so the first range gives the most significant bits.

#include <cstdint>
#include <string>

#include "interfaces/IRegManager.h"

// The field's total bit count; 0 means it has no bits.
inline int regFieldBitCount(const RegFieldDef& field) {
    int bits = 0;
    for (const RegBitRange& r : field.ranges) {
        if (r.count == 0)
            break;
        bits += r.count;
    }
    return bits;
}

inline std::uint32_t regFieldValue(const RegFieldDef& field, std::uint32_t value) {
    std::uint32_t result = 0;
    for (const RegBitRange& r : field.ranges) {
        if (r.count == 0)
            break;
        for (int bit = r.first + r.count - 1; bit >= r.first; --bit)
            result = (result << 1) | (bit < 32 ? (value >> bit) & 1u : 0u);
    }
    return result;
}

// The value with the field's bits replaced by fieldValue.
inline std::uint32_t regFieldStore(const RegFieldDef& field, std::uint32_t value, std::uint32_t fieldValue) {
    int remaining = regFieldBitCount(field);
    for (const RegBitRange& r : field.ranges) {
        if (r.count == 0)
            break;
        for (int bit = r.first + r.count - 1; bit >= r.first; --bit) {
            --remaining;
            if (bit >= 32)
                continue;
            const std::uint32_t one = remaining < 32 ? (fieldValue >> remaining) & 1u : 0u;
            value = (value & ~(1u << bit)) | (one << bit);
        }
    }
    return value;
}

// "7-4,0": each range as its highest and lowest bit, or one bit alone.
inline std::string regFieldRangesText(const RegFieldDef& field) {
    std::string text;
    for (const RegBitRange& r : field.ranges) {
        if (r.count == 0)
            break;
        if (!text.empty())
            text += ',';
        text += std::to_string(r.first + r.count - 1);
        if (r.count > 1)
            text += '-' + std::to_string(r.first);
    }
    return text;
}
