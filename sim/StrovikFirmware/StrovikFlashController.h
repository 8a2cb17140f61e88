#pragma once
// The Strovik emulator's flash controller module: a 512 KB flash whose last 4 KB are the identification
// area, read in 256-byte blocks from two pointers, programmed byte by byte with an echo, erased whole or
// by the identification sector with a status byte that comes after a set number of polls, and, for the
// controllers that need one, a programming routine loaded, read back and removed. Programming can only
// clear bits, as real flash does, so a byte programmed without an erase shows in a verification.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class StrovikFlashController {
public:
    static constexpr std::size_t FLASH_SIZE = 0x80000;
    static constexpr std::size_t ID_AREA_START = 0x7F000;

    // The version byte is version << 4 | sub-version.
    StrovikFlashController(int version, int subVersion);

    int version() const { return version_; }
    int subVersion() const { return subVersion_; }
    bool routineNeeded() const { return version_ == 4 || subVersion_ >= 3; }
    // Controllers up to version 3 from sub-version 2 leave on 0x11; the others only by a link reset.
    bool leavesByCommand() const { return version_ <= 3 && subVersion_ >= 2; }
    void setErasePolls(int polls) { erasePolls_ = polls; }

    // Faults.
    // Programming echoes nothing from the given count of programmed bytes on (counted from 0).
    void dropEchoFrom(std::size_t programmed) { dropEchoFrom_ = programmed; }
    // The erase answers this status in place of 0xFF and erases nothing.
    void setEraseStatus(std::uint8_t status) { eraseStatus_ = status; }
    void setStatusNeverComes(bool never) { statusNeverComes_ = never; }
    // The block read with this index (counted from 0 over every 0x0A) comes one byte short.
    void shortenRead(int index) { shortRead_ = index; }
    // The byte at this flash offset programs with its lowest bit flipped, though its echo is right.
    void programWrongAt(std::size_t offset) { wrongAt_ = offset; }
    // The routine reads back with one byte changed.
    void corruptRoutineReadBack(bool corrupt) { corruptReadBack_ = corrupt; }

    // Bytes that arrive while the module is selected; the answer to send back. Stops at a leave.
    std::vector<std::uint8_t> take(const std::vector<std::uint8_t>& bytes);
    // One poll of the link with nothing waiting: the erase status once it is due.
    std::optional<std::uint8_t> poll();
    // The link was reset: any unfinished command is dropped and the module is left.
    void linkReset();

    bool left() const { return left_; }
    // Called when the module is selected again.
    void select() { left_ = false; }
    int leaves() const { return leaves_; }
    bool routineLoaded() const { return routineLoaded_; }
    int routineRemovals() const { return routineRemovals_; }
    int eraseCommands() const { return eraseCommands_; }
    std::vector<std::uint8_t>& flash() { return flash_; }

private:
    enum class State { Idle, ProgramByte, LoadHead, LoadLegacy, LoadV4 };
    void command(std::uint8_t byte, std::vector<std::uint8_t>& out);
    void routineArrived();

    int version_;
    int subVersion_;
    std::vector<std::uint8_t> flash_;
    std::size_t pointer_ = 0;
    State state_ = State::Idle;
    std::vector<std::uint8_t> collected_;
    std::vector<std::uint8_t> routine_;
    bool routineLoaded_ = false;
    int routineRemovals_ = 0;
    std::size_t programmed_ = 0;
    int reads_ = 0;
    int erasePolls_ = 3;
    std::optional<std::uint8_t> pendingStatus_;
    int pollsLeft_ = 0;
    bool pendingErase_ = false;
    std::uint8_t pendingCommand_ = 0;
    int eraseCommands_ = 0;
    bool left_ = false;
    int leaves_ = 0;

    std::optional<std::size_t> dropEchoFrom_;
    std::optional<std::uint8_t> eraseStatus_;
    bool statusNeverComes_ = false;
    std::optional<int> shortRead_;
    std::optional<std::size_t> wrongAt_;
    bool corruptReadBack_ = false;
};

} // namespace sim
