#pragma once
// The program image held in the loaded symbol database, seen as a read-only data source: windows read
// the program as it was linked, and the loader writes it into target memory and verifies it (pumpOut).
// Each target makes one named after itself plus ".KivSymDataSrc" and connects symbolGate() to its symbol
// server. The object has no lock of its own: callers do not overlap transfers on one target.

#include <cstdint>
#include <memory>
#include <string_view>

#include "KivDataSrc/KivAttrMap.h"
#include "KivDataSrc/KivDataPump.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivSym/SymCodeCursor.h"
#include "core/KivGate.h"
#include "core/StopWatch.h"

class CpuAddressUniverse;
class KivSymBase;

class KivSymDataSrc : public KivDataSrc, public KivDataPump {
public:
    static constexpr std::uint32_t defaultPacketSize = 4096;
    static constexpr std::uint32_t largestPacket = 0x10000;
    static constexpr std::uint32_t smallestPacket = 0x100;
    enum Flags : std::uint32_t { Write = 0x1, VerifyAll = 0x2, VerifyFirst = 0x20 };

    // The clock times the pieces of a transfer; tests hand in one of their own.
    KivSymDataSrc(std::string_view name, std::uint32_t elementSize, std::uint32_t bigEndian,
                  StopWatch::Counter clock = &StopWatch::monotonicNanoseconds);
    ~KivSymDataSrc() override;

    KivGate<KivSymBase>& symbolGate() { return symbols_; }
    // Turns banked section addresses into linear ones; not owned.
    void setUniverse(CpuAddressUniverse* universe) { universe_ = universe; }
    // 0 gives the default; above 0x10000 is refused.
    bool setPacketSize(std::uint32_t bytes);
    std::uint32_t packetSize() const { return packetSize_; }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    std::int32_t writeData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                           std::uint32_t) override;
    std::int32_t fillData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                          std::uint32_t) override;
    std::int32_t findData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                          std::uint32_t*) override;
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override;
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) override;
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override;
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                            std::uint16_t bits) override;
    std::int32_t setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) override;
    std::int32_t clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) override;
    std::uint16_t getAttrMask(std::int32_t index) override;
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t getAttrKivAsk(std::uint32_t, std::uint32_t) override { return 0; }

    // Image address a goes to target address a − start + destinationAddress. start and count 0: the
    // whole image. 0 done, 1 stopped by the progress function, -1 no symbol server, unreadable section
    // or a piece too large to verify, -2 a write refused, -3 a read-back refused, -4 a difference.
    std::int32_t pumpOut(std::uint32_t start, KivDataSrcBase* target, std::uint32_t destinationAddress,
                         std::uint32_t count, KivPumpCallback progress, std::uintptr_t context,
                         std::uint32_t flags, std::int32_t space) override;
    std::int32_t pumpIn(std::uint32_t, KivDataSrcBase*, std::uint32_t, std::uint32_t, KivPumpCallback,
                        std::uintptr_t, std::uint32_t, std::int32_t) override;

private:
    class Pump;

    // The cursor for the server, renewed when the server changed.
    SymCodeCursor& cursorFor(KivSymBase& server);
    void rebuildAttributes();

    KivGate<KivSymBase> symbols_;
    std::unique_ptr<SymCodeCursor> cursor_;
    KivAttrMap attributes_;
    CpuAddressUniverse* universe_ = nullptr;
    std::uint32_t packetSize_ = defaultPacketSize;
    StopWatch::Counter clock_;
};
