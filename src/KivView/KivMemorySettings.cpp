/*
 * Moves a memory window's settings between a KivConfig profile and a KivMemorySettings value.
 * Reading starts from the struct's defaults and leaves the address or format empty when its bytes
 * are absent or refused. Writing turns both into fixed-size byte arrays under the same entry
 * names. A stored format record is accepted only after its kind and width are recognised, and a
 * new KivFormat is then built from its flags.
 */
#include "KivView/KivMemorySettings.h"

#include <cstring>

#include "core/KivConfig.h"

namespace {

// Reads and writes share this value, so what one stores the other looks up in the same place.
constexpr int scope = 1;

bool knownKind(int kind) {
    switch (kind) {
    case KivFormat::IeeeSingle:
    case KivFormat::IeeeDouble:
    case KivFormat::Binary:
    case KivFormat::Octal:
    case KivFormat::Decimal:
    case KivFormat::Hexadecimal:
    case KivFormat::SegmentLinear:
    case KivFormat::SegmentPacked:
    case KivFormat::C3xShort:
    case KivFormat::C3xSingle:
    case KivFormat::C3xExtended:
    case KivFormat::Character:
        return true;
    default:
        return false;
    }
}

// The element sizes the window lays out; the TI extended float is the one 40-bit value.
bool knownWidth(int width, int kind) {
    // Only 40 depends on the kind: 40 with C3xSingle is refused, while 32 passes with any known
    // kind.
    return width == 8 || width == 16 || width == 32 || width == 64 ||
           (width == 40 && kind == KivFormat::C3xExtended);
}

// Lowest byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void putWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The bytes are widened before the shift, since a promoted int could not hold at[3] << 24 for 0x80
// and above.
std::uint32_t getWord(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

} // namespace

void encodeFormatRecord(const KivFormat& format, std::uint8_t record[kivFormatRecordSize]) {
    // Bytes that no field covers would otherwise carry leftover memory into the profile.
    std::memset(record, 0, kivFormatRecordSize);
    record[0] = format.width;
    record[1] = format.kind;
    std::memcpy(record + 2, format.outputPattern, sizeof format.outputPattern);
    // The last byte of the copied pattern is forced to 0, so the text ends within its own area
    // even if the source array was full.
    record[2 + sizeof format.outputPattern - 1] = 0;
    std::memcpy(record + 18, format.inputPattern, sizeof format.inputPattern);
    record[18 + sizeof format.inputPattern - 1] = 0;
    putWord(record + 36, format.options);
    putWord(record + 40, format.baseSegment);
}

std::optional<KivFormat> decodeFormatRecord(const std::uint8_t record[kivFormatRecordSize]) {
    const int width = record[0];
    const int kind = record[1];
    // Must come before format.set, which then sees only listed kinds and widths.
    if (!knownKind(kind) || !knownWidth(width, kind))
        return std::nullopt;
    const std::uint32_t flags = getWord(record + 36);
    KivFormat format;
    // The window always passes the caller flag as 0.
    format.set(width, kind, (flags & KivFormat::PrefixOrSign) ? 1 : 0, 0,
               (flags & KivFormat::NoZeroFill) ? 1 : 0);
    // The record holds four bytes here, of which the low 16 bits are taken: 0x00012345 gives
    // 0x2345.
    format.baseSegment = static_cast<std::uint16_t>(getWord(record + 40));
    return format;
}

std::optional<CpuAddress> readMemoryAddress(const KivConfig& config, const std::string& object) {
    std::uint8_t bytes[8];
    if (!config.readBytes(scope, object.c_str(), "Addr", bytes, 8))
        return std::nullopt;
    return cpuAddressFromBytes(bytes);
}

std::optional<KivFormat> readMemoryFormat(const KivConfig& config, const std::string& object) {
    std::uint8_t record[kivFormatRecordSize];
    if (!config.readBytes(scope, object.c_str(), "Format", record, kivFormatRecordSize))
        return std::nullopt;
    return decodeFormatRecord(record);
}

KivMemorySettings readMemorySettings(const KivConfig& config, const std::string& object) {
    KivMemorySettings settings;
    const char* name = object.c_str();
    config.readInt(scope, name, "DataFocus", settings.followDataFocus);
    config.readInt(scope, name, "SplitView", settings.splitView);
    config.readInt(scope, name, "TipFormat", settings.tipFormat);
    settings.address = readMemoryAddress(config, object);
    settings.format = readMemoryFormat(config, object);
    config.readInt(scope, name, "KeepMemorySpace", settings.keepMemorySpace);
    return settings;
}

void writeMemorySettings(KivConfig& config, const std::string& object, const KivMemorySettings& settings) {
    const char* name = object.c_str();
    config.writeInt(scope, name, "DataFocus", settings.followDataFocus);
    config.writeInt(scope, name, "SplitView", settings.splitView);
    config.writeInt(scope, name, "TipFormat", settings.tipFormat);
    // An empty address or format writes nothing, so an entry stored earlier is left as it was.
    if (settings.address) {
        std::uint8_t bytes[8];
        cpuAddressToBytes(*settings.address, bytes);
        config.writeBytes(scope, name, "Addr", bytes, 8);
    }
    if (settings.format) {
        std::uint8_t record[kivFormatRecordSize];
        encodeFormatRecord(*settings.format, record);
        config.writeBytes(scope, name, "Format", record, kivFormatRecordSize);
    }
    config.writeInt(scope, name, "KeepMemorySpace", settings.keepMemorySpace);
}
