/*
 * Emulates a flash controller as a state machine fed one byte at a time. take() hands a byte to
 * command() when idle, otherwise to the state that is gathering a command's operands. Reads and
 * programming share one pointer that moves on by itself. An erase is only noted by command();
 * poll() carries it out later and returns its status. Where a routine is needed, programming and
 * erasing change the flash only while routineLoaded_ is set, which routineArrived() decides from
 * the uploaded bytes.
 */
#include "StrovikFlashController.h"

#include "tools/OrvFlashID/FlashRoutines.h"

#include <algorithm>

namespace sim {

namespace {
constexpr std::size_t BLOCK = 256;
} // namespace

StrovikFlashController::StrovikFlashController(int version, int subVersion)
    : version_(version), subVersion_(subVersion), flash_(FLASH_SIZE, 0xFF) {}

std::vector<std::uint8_t> StrovikFlashController::take(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t byte : bytes) {
        // A leave also drops the rest of the same write; select() must clear the flag before bytes
        // count again.
        if (left_)
            break;
        switch (state_) {
        case State::Idle:
            command(byte, out);
            break;
        case State::ProgramByte: {
            state_ = State::Idle;
            // Compared before the count goes up: with dropEchoFrom_ at 2, bytes 0 and 1 are echoed
            // and the third is not.
            const bool echo = !dropEchoFrom_ || programmed_ < *dropEchoFrom_;
            ++programmed_;
            std::uint8_t value = byte;
            if (wrongAt_ && *wrongAt_ == pointer_)
                value ^= 0x01;
            // Without its routine the controller cannot write.
            if (pointer_ < FLASH_SIZE && (!routineNeeded() || routineLoaded_))
                flash_[pointer_] &= value;
            // The pointer moves even when nothing was written, so later bytes keep their offsets.
            ++pointer_;
            if (echo)
                out.push_back(byte);
            break;
        }
        case State::LoadHead:
            collected_.push_back(byte);
            if (collected_.size() < 2)
                break;
            // Any other head returns to Idle, and the bytes after it are then read as commands.
            if (collected_[0] == 0x00 && collected_[1] == 0x80 && version_ != 4) {
                state_ = State::LoadLegacy;
            } else if (collected_[0] == 0x00 && collected_[1] == 0x00 && version_ == 4) {
                // Version 4 answers the head at once and never echoes the data; the legacy answer
                // waits for the whole routine.
                out.insert(out.end(), {0x0D, 0x00, 0x00});
                state_ = State::LoadV4;
            } else {
                state_ = State::Idle;
            }
            collected_.clear();
            break;
        case State::LoadLegacy:
        case State::LoadV4: {
            collected_.push_back(byte);
            const bool legacy = state_ == State::LoadLegacy;
            if (collected_.size() < (legacy ? orvflash::LEGACY_ROUTINE_SIZE : orvflash::V4_ROUTINE_BYTES))
                break;
            if (legacy) {
                out.insert(out.end(), {0x0D, 0x00, 0x80});
                out.insert(out.end(), collected_.begin(), collected_.end());
            }
            // routineArrived() reads routine_, so it must be stored first. It also serves the
            // later read-back.
            routine_ = collected_;
            collected_.clear();
            state_ = State::Idle;
            routineArrived();
            break;
        }
        }
    }
    return out;
}

// An upload that matches neither the routine nor its removal image leaves routineLoaded_ as it
// was.
void StrovikFlashController::routineArrived() {
    if (version_ == 4) {
        std::array<std::uint32_t, orvflash::V4_ROUTINE_WORDS> words{};
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = orvflash::unpackV4Word(routine_.data() + 4 * i);
        if (words == orvflash::V4_ROUTINE)
            routineLoaded_ = true;
        else if (words == orvflash::v4RemovalWords())
            routineLoaded_ = false, ++routineRemovals_;
        return;
    }
    if (std::equal(routine_.begin(), routine_.end(), orvflash::LEGACY_ROUTINE.begin()))
        routineLoaded_ = true;
    else if (std::equal(routine_.begin(), routine_.end(), orvflash::LEGACY_REMOVAL.begin()))
        routineLoaded_ = false, ++routineRemovals_;
}

void StrovikFlashController::command(std::uint8_t byte, std::vector<std::uint8_t>& out) {
    switch (byte) {
    case 0x10:
        // Version 3 with sub-version 2 gives 0x32; a sub-version above 15 would spill into the
        // version bits.
        out.push_back(std::uint8_t(version_ << 4 | subVersion_));
        break;
    case 0x11:
        if (leavesByCommand()) {
            left_ = true;
            ++leaves_;
        }
        break;
    case 0x05:
        pointer_ = 0;
        break;
    case 0x06:
        pointer_ = ID_AREA_START;
        break;
    case 0x0A: {
        // Offsets past the end read as 0xFF. From 0x7F000, 16 blocks reach the end of the flash.
        for (std::size_t i = 0; i < BLOCK; ++i)
            out.push_back(pointer_ + i < FLASH_SIZE ? flash_[pointer_ + i] : 0xFF);
        pointer_ += BLOCK;
        if (shortRead_ && *shortRead_ == reads_)
            out.pop_back();
        ++reads_;
        break;
    }
    case 0x09:
        state_ = State::ProgramByte;
        break;
    case 0x08:
    case 0x0B:
        // A second erase command before the status is due replaces the first and restarts the poll
        // count.
        ++eraseCommands_;
        pendingErase_ = true;
        pendingCommand_ = byte;
        pollsLeft_ = erasePolls_;
        break;
    case 0x0D:
        state_ = State::LoadHead;
        collected_.clear();
        break;
    case 0x0C: {
        std::vector<std::uint8_t> back;
        if (version_ == 4) {
            std::array<std::uint32_t, orvflash::V4_ROUTINE_WORDS> words{};
            // The size check leaves the words zero when no routine has been uploaded.
            for (std::size_t i = 0; i < words.size() && 4 * i + 3 < routine_.size(); ++i)
                words[i] = orvflash::unpackV4Word(routine_.data() + 4 * i);
            const auto packed = orvflash::packV4Words(words);
            back.assign(packed.begin(), packed.end());
        } else {
            back = routine_;
            // Padding to 256 bytes also gives an empty routine_ a full block, so back[4] exists
            // below.
            back.resize(BLOCK, 0xFF);
        }
        if (corruptReadBack_)
            back[4] ^= 0x20;
        out.insert(out.end(), back.begin(), back.end());
        break;
    }
    default:
        break;
    }
}

std::optional<std::uint8_t> StrovikFlashController::poll() {
    // The countdown is tested last, so it runs only while an erase is pending. With 3 polls set,
    // two return nothing and the third gives the status.
    if (!pendingErase_ || statusNeverComes_ || --pollsLeft_ > 0)
        return std::nullopt;
    pendingErase_ = false;
    if (eraseStatus_)
        return eraseStatus_;
    if (!routineNeeded() || routineLoaded_) {
        // 0x08 clears from offset 0, 0x0B only from 0x7F000.
        const std::size_t from = pendingCommand_ == 0x08 ? 0 : ID_AREA_START;
        std::fill(flash_.begin() + std::ptrdiff_t(from), flash_.end(), 0xFF);
    }
    return 0xFF;
}

// The pointer, flash contents and loaded routine survive a reset, but a pending erase never
// happens. A module already left is not counted again.
void StrovikFlashController::linkReset() {
    state_ = State::Idle;
    collected_.clear();
    pendingErase_ = false;
    if (!left_) {
        left_ = true;
        ++leaves_;
    }
}

} // namespace sim
