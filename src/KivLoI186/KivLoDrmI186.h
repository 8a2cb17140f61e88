#pragma once
// The debug-resource layer of the 80186 in-circuit emulator: breakpoints, event hardware, line marks
// and program-counter samples, each a record sent through the target's record-protocol server.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "KivDrm/KivBreakList.h"
#include "KivDrm/KivLoDrm.h"
#include "core/KivGate.h"

class RSPServer186;

class KivLoDrmI186 : public KivLoDrm {
public:
    // controlExt codes beyond the small numbers.
    static constexpr std::int32_t Coverage = 0x43565245;
    static constexpr std::int32_t RawRead = 0x5244414D;
    // Bytes of the event image: every signal of the table by its type.
    static constexpr std::size_t eventImageSize = 54;

    explicit KivLoDrmI186(std::string_view name);
    ~KivLoDrmI186() override;

    std::int32_t isSupported(std::int32_t feature) override;
    std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address, std::uint32_t attribute,
                          std::int32_t running) override;
    std::int32_t clearBreaks(std::int32_t kind, std::int32_t running) override;
    std::int32_t controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t a2, std::uintptr_t a3,
                            std::uintptr_t a4, std::uintptr_t a5) override;

    KivGate<RSPServer186>& rspGate() { return rsp_; }
    // The image the event hardware is programmed with, from the stored signal values.
    std::vector<std::uint8_t> eventImage();

private:
    // 0 when the emulator took the record, -1 when the link failed. Every operation takes its key on the
    // server once and sends all its records under it: a server that went away between two of them
    // would leave the emulator half set up.
    static std::int32_t send(RSPServer186& server, const std::vector<std::uint8_t>& record);
    static std::int32_t sendEventImage(RSPServer186& server, const std::vector<std::uint8_t>& image);
    std::int32_t setUserBreaks(RSPServer186& server, std::int32_t op, std::uint32_t address,
                               std::uint32_t attribute);
    std::int32_t setTemporaryBreaks(RSPServer186& server);
    std::int32_t clearComplexEvents(RSPServer186& server);
    std::int32_t sendEventRecord(RSPServer186& server, std::int32_t code, std::uintptr_t a1,
                                 std::uint32_t sub, std::uintptr_t a3, std::uintptr_t a4, std::uintptr_t a5);
    std::int32_t readPcSamples(RSPServer186& server);

    KivBreakList userBreaks_;
    KivBreakList tempBreaks_;
    KivGate<RSPServer186> rsp_;
};
