#pragma once
// The memory layer of the 80186 in-circuit emulator: its single 1 MB memory, reached by records of the
// record protocol. The emulator maps every 256-byte block either to the target or to its own emulation
// memory; the layer keeps that mapping in its attribute map, re-reads it whenever memory changed since,
// and writes it back when the user moves blocks between the two.

#include <cstdint>
#include <string_view>
#include <vector>

#include "KivDataSrc/KivAttrMap.h"
#include "KivLo/KivLoMemory.h"
#include "KivLoI186/KivLoCpu186.h"
#include "core/KivGate.h"

class RSPServer186;

class KivLoMemoryI186 : public KivLoMemory {
public:
    static constexpr std::uint32_t lastAddress = 0xFFFFF;
    // Forced access modes.
    enum Mode : std::uint32_t { ByMapping = 0, Emulation = 1, Target = 2 };
    // Codes of control().
    enum Control : std::int32_t { WRITE_MAPPER = 0, READ_MAPPER = 1 };

    KivLoMemoryI186(std::string_view name, std::uint32_t forcedMode);
    ~KivLoMemoryI186() override;

    std::int32_t control(std::int32_t code, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override;
    std::int32_t isSupported(std::int32_t feature) override { return feature == 0 || feature == 1 ? 1 : 0; }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;
    std::int32_t fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                          std::uint32_t patternLength, std::uint32_t flags, std::uint32_t noNotify) override;
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override;
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) override;
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override;
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                            std::uint16_t bits) override;
    std::uint16_t getServicedMapping() override { return 0; }

    // What the emulator's mapper reply {count, count entries of start u32, 256-byte blocks u16, flags u8,
    // all high byte first} did to the map's "User" and "Kiv" bits. Entries the reply is too short for
    // are not read; an entry reaching past the memory stops the reply there.
    enum class MapperReply { Taken, Empty, Refused };
    static MapperReply takeMapperReply(KivAttrMap& map, const std::uint8_t* reply, std::size_t length);

    KivGate<RSPServer186>& rspGate() { return rsp_; }
    KivGate<KivLoCpu186>& cpuGate() { return cpu_; }

private:
    // 1 target memory, 2 emulation memory... as the record's mode byte wants it; -1 when the address
    // may not be accessed. runLast: the last address of the same mode.
    std::int32_t accessMode(std::uint32_t address, bool write, std::uint32_t& runLast);
    bool mapperCurrent();
    // The target's coverage server is filling its map; transfers wait for it to finish.
    bool coverageFilling();
    std::int32_t fillRange(std::uint32_t first, std::uint32_t last, std::uint8_t byte);
    std::int32_t send(const std::vector<std::uint8_t>& record);
    bool readMapper();
    bool writeMapper();

    std::uint32_t forcedMode_;
    std::uint32_t mapperAge_ = 0;
    KivAttrMap attrMap_;
    KivGate<RSPServer186> rsp_;
    KivGate<KivLoCpu186> cpu_;
};
