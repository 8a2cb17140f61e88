#pragma once
// Walks, in address order, over the points where an instruction must begin: the addresses of source-line
// records and of labels in the symbol database, the program counter as the CPU layer reports it, and the
// reference addresses the code window hands to its cursor. The disassembly line cache keeps one walker
// after its window and one before it, to cut instructions at these points and to start its backward
// search on them.
//
//     KivCodeSymWalker walker;
//     walker.rebind(symbols, cpu, &referenceCount, references);
//     walker.seek(0x8000);                 // the last point at or below 0x8000
//     while (walker.kind != 0 && walker.position < 0x8100) {
//         if (walker.kind & KivCodeSymWalker::Line) ...   // walker.lineRecord
//         walker.next();
//     }
//
// The walker only reads its sources during a call; the caller keeps them alive (under its gate keys)
// from rebind() to the last move.

#include <cstdint>

#include "KivCode/KivCodeBankCursor.h"
#include "KivDataSrc/CpuAddress.h"

class BankManager;
class KivLoCpu;
class KivSymBase;

class KivCodeSymWalker {
public:
    // Bits of kind.
    enum Kind : std::uint32_t { Line = 1, Label = 2, Pc = 4, Reference = 8 };
    static constexpr CpuAddress emptyAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};

    // Handed to both index cursors; entries of banks not switched in are passed by.
    void setBankManager(BankManager* banks);
    // New cursors over the symbols' line and symbol tables (none without symbols), positioned at the
    // current position, and the point there again. references holds *referenceCount addresses.
    void rebind(KivSymBase* symbols, KivLoCpu* cpu, const std::uint32_t* referenceCount,
                const CpuAddress* references);
    // The last point at or below lin; position 0 and kind 0 when there is none.
    void seek(std::uint32_t lin);
    // The following point; position 0xFFFFFFFF and kind 0 past the last.
    void next();
    // The preceding point; position 0 and kind 0 before the first.
    void prev();

    // The linear value of a reference address: segment × 16 + offset for segment:offset, the offset
    // within the bank for a banked address, else the value.
    std::uint32_t referenceLinear(const CpuAddress& address) const;

    // The point: the sources there (Kind bits), its linear address and its full address, from the
    // label when there is one, else the line record, the program counter or the reference address.
    std::uint32_t kind = 0;
    std::uint32_t position = 0;
    CpuAddress address = emptyAddress;
    std::int32_t labelRecord = -1;
    std::int32_t lineRecord = -1;

private:
    bool pcLinear(std::uint32_t& pc) const;
    enum Direction { Seek, Forward, Backward };
    // Takes the nearest point of all sources in the direction from p, the kinds at it combined.
    void pick(Direction direction, std::uint32_t p);
    void fill();
    std::int32_t chooseLabel() const;

    KivSymBase* symServer_ = nullptr;
    KivLoCpu* cpuServer_ = nullptr;
    const std::uint32_t* referenceCount_ = nullptr;
    const CpuAddress* references_ = nullptr;
    BankManager* bankManager_ = nullptr;
    KivCodeBankCursor lineCursor_;
    KivCodeBankCursor labelCursor_;
};
