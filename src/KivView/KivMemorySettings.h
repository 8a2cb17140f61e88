#pragma once
// What a memory window keeps in the configuration's profile, under the window's document title: the
// follow and split switches, the tool-tip kind, the top address and the element format.
//
// The element format travels as its 44-byte record, whose print and scan patterns are texts. Anyone who
// edits the profile could hand the window a pattern of their own, so a stored record gives only its
// width, radix and flags, and the patterns are made again from them.

#include <cstdint>
#include <optional>
#include <string>

#include "KivDataSrc/CpuAddress.h"
#include "KivFormat/KivFormat.h"

class KivConfig;

constexpr int kivFormatRecordSize = 44;

// The record as the profile stores it: width, radix code, the two patterns, the flags and the segment
// base, little-endian.
void encodeFormatRecord(const KivFormat& format, std::uint8_t record[kivFormatRecordSize]);
// The format the record's width, radix and flags describe; nothing for a radix or width the window
// cannot show. The stored patterns are never used.
std::optional<KivFormat> decodeFormatRecord(const std::uint8_t record[kivFormatRecordSize]);

struct KivMemorySettings {
    std::int32_t followDataFocus = 0;
    std::int32_t splitView = 1;
    std::int32_t tipFormat = 0;
    std::int32_t keepMemorySpace = 0;
    std::optional<CpuAddress> address;
    std::optional<KivFormat> format;
};

// The values stored for the object, over the defaults. A value that is missing or damaged keeps its
// default.
KivMemorySettings readMemorySettings(const KivConfig& config, const std::string& object);
// "Addr" and "Format" alone, as a window reads them again when it first sees a data source.
std::optional<CpuAddress> readMemoryAddress(const KivConfig& config, const std::string& object);
std::optional<KivFormat> readMemoryFormat(const KivConfig& config, const std::string& object);
void writeMemorySettings(KivConfig& config, const std::string& object, const KivMemorySettings& settings);
