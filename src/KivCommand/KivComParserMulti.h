#pragma once
// The command set "Multiple CPU execution control": starts, stops and resets several target CPUs together.
// Targets join in through the bits of their "MultiFlag" property (1 MRESET, 2 MGO, 4 MSTOP), or all
// active targets with the ALL forms. Inside one program instance the lines GO, STOP and RESET are queued
// into each target's own command terminal, except for targets on a multi-core link that the emulator
// starts together; when the program runs as one of several coordinated instances, MGO and MSTOP are sent
// to the other instances instead.
//
//     MGO      MSTOP ALL      MRESET      MLOG on

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivManager/KivManager.h"

class OrvMultiApp;

class KivComParserMulti : public KivComParser {
public:
    static constexpr int slotCount = KivManager::slotCount;
    // The "MultiFlag" bits.
    static constexpr std::uint32_t flagReset = 1;
    static constexpr std::uint32_t flagGo = 2;
    static constexpr std::uint32_t flagStop = 4;

    explicit KivComParserMulti(std::string_view name);
    ~KivComParserMulti() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Fills the three arrays from the manager's table: every active target with the all flag, else those
    // whose "MultiFlag" has a bit of the mask, and which of them start together in the emulator.
    void selectTargets(KivManager& manager, bool all, std::uint32_t mask);

    // The instance coordinator; the process's own unless a test gives another (null: none).
    void setCoordinator(OrvMultiApp* coordinator) {
        coordinator_ = coordinator;
        coordinatorSet_ = true;
    }

    std::array<std::int32_t, slotCount> selected{};
    std::array<std::int32_t, slotCount> groupA{};
    std::array<std::int32_t, slotCount> groupB{};

private:
    OrvMultiApp* coordinator() const;
    // Queues the line into the terminal of every selected target for which the filter holds; false when
    // a target's terminal refused it (reported).
    bool queue(KivManager& manager, const char* line, bool (*filter)(std::int32_t a, std::int32_t b),
               std::ostream& out);
    std::int32_t sendToInstances(KivManager& manager, const char* word, int mask, int command);

    OrvMultiApp* coordinator_ = nullptr;
    bool coordinatorSet_ = false;
};
