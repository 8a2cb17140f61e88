#pragma once
// What the VC33 command layer asks of the layer that reaches the target through its scan path: the
// numbered emulation operations, the first error each latched, and the start and close of a target.

#include "TargetCommand.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Emulation operation numbers.
enum Vc33Operation : int {
    EMUOP_RUN_FROM_RESET = 0,
    EMUOP_REG_READ = 1,
    EMUOP_REG_WRITE = 2,
    EMUOP_BLOCK_READ = 3,
    EMUOP_BLOCK_WRITE = 4,
    EMUOP_BLOCK_FILL = 5,
    EMUOP_BP_PLANT = 6,
    EMUOP_BP_LIFT = 7,
    EMUOP_RUN = 8,
    EMUOP_RESET = 9,
    EMUOP_HALT = 10,
    EMUOP_STATUS = 11,
    EMUOP_STEP_MASKED = 12,
    EMUOP_CYCLE_COUNT = 13,
    EMUOP_NOTHING = 14,
    EMUOP_RUN_COUNTING = 15,
    EMUOP_UNSUPPORTED = 16,
    EMUOP_IDENTIFY = 17,
    EMUOP_BLOCK_READ_LIFTED = 18,
    EMUOP_BLOCK_WRITE_RESTORED = 19,
    EMUOP_READ_PC = 20,
    EMUOP_STEP_OVER_BP = 21,
    EMUOP_APPLY_SELECTION = 22,
};

struct LatchedError {
    std::int32_t code = 0;
    std::uint32_t errorClass = 0;
    std::uint32_t address = 0;
};

class Vc33Emulation {
public:
    virtual ~Vc33Emulation() = default;
    // 0, or the latched code of the failure.
    virtual int start(std::uint16_t port, std::uint32_t boardWord, std::uint32_t extraWord,
                      const std::vector<std::uint8_t>& board, int position) = 0;
    virtual int close() = 0;
    // Operation `number` on the record (Vc33Operation); 0 or a negative code. Breakpoint plant and
    // lift pass the saved word through `data`.
    virtual int call(int number, TargetCommand* record) = 0;
    // The first error latched since the last take; true when there was one. Clears it.
    virtual bool takeLatched(LatchedError& error) = 0;
};

using Vc33EmulationFactory = std::function<std::unique_ptr<Vc33Emulation>()>;

// The fast block-transfer counts that "MemFast" sets: status polls of a transfer replaced by that
// many instruction scans; -1 = real polling. One set per loaded driver.
struct Vc33FastAccess {
    int read = 1;
    int write = 1;
};
Vc33FastAccess& vc33FastAccess();
