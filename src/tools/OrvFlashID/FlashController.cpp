/*
 * Drives a flash module through a byte link: it selects the module, loads a programming routine
 * into it, then erases, writes, reads and compares flash. probe has to succeed first, because it
 * sets the version numbers by which gate, leave, loadRoutine and removeRoutine choose their way.
 * Block commands carry no address, so the device must already stand at the start of the area when
 * program or verify is called; readArea sends its own pointing command. Failures pass through
 * fail, which keeps the text in error_ and gives the false that the caller returns.
 */
#include "tools/OrvFlashID/FlashController.h"

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvFlashID.h"
#include "tools/OrvFlashID/FlashRoutines.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orvflash {

namespace {

constexpr std::uint8_t ECHO_PROBE = 0x10;
constexpr std::uint8_t LEAVE = 0x11;
constexpr std::uint8_t READ_BLOCK = 0x0A;
constexpr std::uint8_t PROGRAM_BYTE = 0x09;
constexpr std::uint8_t LOAD_ROUTINE = 0x0D;
constexpr std::uint8_t READ_ROUTINE = 0x0C;
constexpr int BLOCK = 256;
// Counted in image bytes; each travels behind its own command byte, so a full block is 1024 bytes
// on the link.
constexpr std::size_t PROGRAM_BLOCK = 512;
// The module keeps this much of the link's error text.
constexpr std::size_t LINK_ERROR_KEPT = 255;
constexpr int LEAVE_PAUSE_MS = 100;
constexpr int POLL_PERIOD_MS = 100;

} // namespace

FlashController::FlashController(IOrvCom& link, int module, std::ostream* progress, WaitFunction wait)
    : link_(link), module_(module), progress_(progress), wait_(std::move(wait)) {}

// Takes buffer before count, while the link wants count before buffer; the result is the link's
// own, which callers compare with the number of bytes they expect.
int FlashController::exchange(const std::uint8_t* send, int sendCount, std::uint8_t* reply, int replyCount) {
    return link_.txrx(sendCount, send, replyCount, reply);
}

bool FlashController::sendBytes(const std::uint8_t* bytes, int count) {
    return link_.tx(count, bytes) == count;
}

std::string FlashController::linkError() {
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    link_.LastError(text);
    text[LINK_ERROR_KEPT] = '\0';
    return text;
}

// Returns false in every case, so a caller can report and leave in one statement. Text beyond 1023
// characters is cut.
bool FlashController::fail(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_ = text;
    return false;
}

// Flushed at once, so that the dots appear during a long operation and not after it. Without a
// stream nothing is written.
void FlashController::progress(const char* text) {
    if (progress_)
        *progress_ << text << std::flush;
}

// Works in three steps: the device must echo the probe byte, then echo the three selecting bytes,
// and then answer the same probe byte with something else. That last answer is the module's
// version, major in the high four bits and minor in the low: 0x42 gives version 4, subversion 2.
bool FlashController::probe() {
    std::uint8_t reply[3] = {};
    if (exchange(&ECHO_PROBE, 1, reply, 1) < 1)
        return fail("Communication error %s in the first transfer to the device.", linkError().c_str());
    if (reply[0] != ECHO_PROBE)
        return fail("The device is not in the echo mode (0x%02X received instead of 0x10).", reply[0]);
    const std::uint8_t select[3] = {0xA5, 0x5A, std::uint8_t(module_)};
    if (exchange(select, 3, reply, 3) != 3 || std::memcmp(reply, select, 3) != 0)
        return fail("The device is not in the echo mode.");
    if (exchange(&ECHO_PROBE, 1, reply, 1) < 1)
        return fail("Module 0x%X does not respond.", unsigned(module_));
    // A plain echo here means that no module took over after the selection.
    if (reply[0] == ECHO_PROBE)
        return fail("Module 0x%X does not exist in the device.", unsigned(module_));
    // Versions from 5 up are refused, so the code after this only has to tell 4 from the older
    // ones.
    if (reply[0] >= 0x50)
        return fail("Module 0x%X is too new (compatibility version %d) for this software.", unsigned(module_),
                    reply[0] / 16);
    version_ = reply[0] >> 4;
    subVersion_ = reply[0] & 0x0F;
    return true;
}

// Refuses subversion 0 of versions up to 3; version 4 passes with any subversion.
bool FlashController::gate() {
    if (version_ <= 3 && subVersion_ == 0)
        return fail("%s", ORV_FLASH_BETA_TEXT);
    return true;
}

// Only versions up to 3 with subversion 2 or more get the leave command; the others are left by
// resetting the link and pausing. So 3.2 is sent the byte, while 3.1 and 4.2 are reset.
void FlashController::leave() {
    if (version_ > 3 || subVersion_ < 2) {
        link_.Reset();
        wait_(LEAVE_PAUSE_MS);
    } else {
        sendBytes(&LEAVE, 1);
    }
}

// Header and image go out in one transfer, which must bring back as many bytes as were sent. The
// flag only picks the word in the message.
bool FlashController::loadLegacy(const std::uint8_t* image, bool removal) {
    std::uint8_t send[3 + LEGACY_ROUTINE_SIZE] = {LOAD_ROUTINE, 0x00, 0x80};
    std::memcpy(send + 3, image, LEGACY_ROUTINE_SIZE);
    std::uint8_t reply[sizeof send];
    if (exchange(send, int(sizeof send), reply, int(sizeof reply)) < int(sizeof reply))
        return fail("\nError %s FLASH programmer", removal ? "\"removing\"" : "\"loading\"");
    return true;
}

// Unlike the older form, only the three header bytes are answered; the body is sent without
// waiting for a reply.
bool FlashController::loadV4(const std::uint8_t* packed) {
    const std::uint8_t head[3] = {LOAD_ROUTINE, 0x00, 0x00};
    std::uint8_t reply[3];
    if (exchange(head, 3, reply, 3) < 3)
        return fail("\nError: Failed loading the flash programmer.");
    if (!sendBytes(packed, int(V4_ROUTINE_BYTES)))
        return fail("\nError: Failed loading the flash programmer body.");
    return true;
}

bool FlashController::loadRoutine() {
    // Serves both branches, so it must hold a legacy block of 256 bytes as well as the packed
    // version 4 routine.
    std::uint8_t back[V4_ROUTINE_BYTES];
    if (version_ == 4) {
        if (!loadV4(packV4Words(V4_ROUTINE).data()))
            return false;
        if (exchange(&READ_ROUTINE, 1, back, int(V4_ROUTINE_BYTES)) < int(V4_ROUTINE_BYTES))
            return fail("\nError: Failed reading the flash programmer.");
        // Compared word by word after unpacking, four bytes to a word, instead of as raw bytes.
        for (std::size_t i = 0; i < V4_ROUTINE_WORDS; ++i)
            if (unpackV4Word(back + 4 * i) != V4_ROUTINE[i])
                return fail("\nError: Failed verification of the flash programmer.");
        return true;
    }
    if (!loadLegacy(LEGACY_ROUTINE.data(), false))
        return false;
    if (exchange(&READ_ROUTINE, 1, back, BLOCK) < BLOCK)
        return fail("\nError %s FLASH programmer", "\"reading\"");
    if (!std::equal(LEGACY_ROUTINE.begin(), LEGACY_ROUTINE.end(), back))
        return fail("\nError %s FLASH programmer", "\"verifying\"");
    return true;
}

// Overwrites the routine by loading the removal image the same way, without reading it back.
bool FlashController::removeRoutine() {
    if (version_ == 4)
        return loadV4(packV4Words(v4RemovalWords()).data());
    return loadLegacy(LEGACY_REMOVAL.data(), true);
}

// Sends the command, then polls every 100 ms for a status byte. Silence through all the polls
// leads to another attempt with the command sent again; a status other than 0xFF ends the erase at
// once without a retry.
bool FlashController::erase(std::uint8_t command) {
    for (int attempt = 0; attempt < ERASE_ATTEMPTS; ++attempt) {
        if (!sendBytes(&command, 1))
            return fail("\nCommunication error %s in flash reading", linkError().c_str());
        for (int poll = 0; poll < ERASE_POLLS; ++poll) {
            wait_(POLL_PERIOD_MS);
            // One dot for ten polls, about one a second.
            if (poll % 10 == 0)
                progress(".");
            std::uint8_t status = 0;
            if (link_.rxNoWait(1, &status) != 1)
                continue;
            if (status == 0xFF)
                return true;
            return fail("\nFlash erasing aborted with the flash memory status code 0x%x.", unsigned(status));
        }
    }
    return fail(command == CHIP_ERASE ? "\nFlash erasing timout." : "\nFlash sector erasing timout.");
}

// The failure text is used as a format and must hold exactly one %s, for the link's error.
bool FlashController::point(std::uint8_t command, const char* failure) {
    if (!sendBytes(&command, 1)) {
        const std::string why = linkError();
        return fail(failure, why.c_str());
    }
    return true;
}

// Sends a command byte before each data byte and expects one echo byte per pair. A length of 700
// goes out as blocks of 512 and 188 bytes.
bool FlashController::program(const std::uint8_t* image, std::size_t offset, std::size_t length) {
    if (!image || length == 0)
        return fail("No data provided for programming.");
    std::unique_ptr<std::uint8_t[]> send(new (std::nothrow) std::uint8_t[2 * PROGRAM_BLOCK]);
    if (!send)
        return fail("No memory for %d bytes.", int(2 * PROGRAM_BLOCK));
    std::unique_ptr<std::uint8_t[]> echo(new (std::nothrow) std::uint8_t[PROGRAM_BLOCK]);
    if (!echo)
        return fail("No memory for %d bytes.", int(PROGRAM_BLOCK));
    std::size_t block = 0;
    for (std::size_t done = 0; done < length; done += PROGRAM_BLOCK, ++block) {
        const std::size_t count = std::min(PROGRAM_BLOCK, length - done);
        const std::uint8_t* data = image + offset + done;
        for (std::size_t i = 0; i < count; ++i) {
            send[2 * i] = PROGRAM_BYTE;
            send[2 * i + 1] = data[i];
        }
        if (block % 10 == 0)
            progress(".");
        const int got = exchange(send.get(), int(2 * count), echo.get(), int(count));
        // A result of zero or less counts as nothing received, which puts the failure at the start
        // of the block.
        const std::size_t received = got > 0 ? std::size_t(got) : 0;
        // The first byte that did not come back as sent is the first not known to be written.
        const std::size_t confirmed =
            std::size_t(std::mismatch(data, data + received, echo.get()).first - data);
        // Catches a short reply as well as a wrong byte. If the second block, with offset 0,
        // brings back 100 good bytes, the message names 512 + 100 = 612, or 0x264.
        if (confirmed < count)
            return fail("Flash writing failed at address offset 0x%x", unsigned(offset + done + confirmed));
    }
    return true;
}

bool FlashController::verify(const std::uint8_t* image, std::size_t offset, std::size_t length) {
    // The device delivers whole blocks, so the count is rounded up: 700 bytes need 3 blocks, or
    // 768 bytes, of which only the first 700 are compared.
    const std::size_t blocks = (length + BLOCK - 1) / BLOCK;
    std::vector<std::uint8_t> read(blocks * BLOCK);
    for (std::size_t i = 0; i < blocks; ++i)
        if (exchange(&READ_BLOCK, 1, read.data() + i * BLOCK, BLOCK) < BLOCK)
            return fail("Communication error %s in flash verification", linkError().c_str());
    const auto difference =
        std::mismatch(read.begin(), read.begin() + std::ptrdiff_t(length), image + offset);
    if (difference.first != read.begin() + std::ptrdiff_t(length))
        return fail("Flash verification failed at offset 0x%x.",
                    unsigned(offset + std::size_t(difference.first - read.begin())));
    return true;
}

// The target must have room for blocks * 256 bytes. Each block arrives in a local buffer first, so
// a failed transfer leaves its part of the target untouched, while the blocks before it stay
// filled.
bool FlashController::readArea(std::uint8_t pointCommand, std::uint8_t* into, int blocks) {
    if (!point(pointCommand, "Communication error %s in flash reading"))
        return false;
    std::uint8_t block[BLOCK];
    for (int i = 0; i < blocks; ++i) {
        if (exchange(&READ_BLOCK, 1, block, BLOCK) < BLOCK)
            return fail("Communication error %s in flash reading", linkError().c_str());
        std::memcpy(into + std::size_t(i) * BLOCK, block, BLOCK);
    }
    return true;
}

} // namespace orvflash
