#pragma once
// One conversation with the flash controller module inside the emulator, over a link the caller has
// opened: probe and select the module, refuse controllers this software cannot serve, load and remove
// the programming routine, erase, program, verify and read, and leave the module again. Every step
// answers false with its text in error().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class IOrvCom;

namespace orvflash {

// Sleeps the given milliseconds; tests hand one that only counts.
using WaitFunction = std::function<void(int milliseconds)>;

class FlashController {
public:
    static constexpr std::uint8_t CHIP_ERASE = 0x08;
    static constexpr std::uint8_t SECTOR_ERASE = 0x0B;
    static constexpr std::uint8_t POINT_MAIN = 0x05;
    static constexpr std::uint8_t POINT_ID = 0x06;
    static constexpr int ERASE_ATTEMPTS = 5;
    static constexpr int ERASE_POLLS = 600;

    FlashController(IOrvCom& link, int module, std::ostream* progress, WaitFunction wait);

    // Echo check, module selection and its version byte.
    bool probe();
    // False, with the Beta text, for a controller of version 3 or lower with sub-version 0.
    bool gate();
    // Back out of the module: a link reset for controllers that cannot leave by command.
    void leave();

    int version() const { return version_; }
    int subVersion() const { return subVersion_; }
    bool routineNeeded() const { return version_ == 4 || subVersion_ >= 3; }
    bool loadRoutine();
    bool removeRoutine();

    bool erase(std::uint8_t command);
    // Sends one pointer command; `failure` takes the link's error text.
    bool point(std::uint8_t command, const char* failure);
    bool program(const std::uint8_t* image, std::size_t offset, std::size_t length);
    bool verify(const std::uint8_t* image, std::size_t offset, std::size_t length);
    // Points at an area and reads `blocks` blocks of 256 bytes into `into`; the blocks read before a
    // failure stay there.
    bool readArea(std::uint8_t pointCommand, std::uint8_t* into, int blocks);

    const std::string& error() const { return error_; }

private:
    int exchange(const std::uint8_t* send, int sendCount, std::uint8_t* reply, int replyCount);
    bool sendBytes(const std::uint8_t* bytes, int count);
    // The link's own error text, cut as the module keeps it.
    std::string linkError();
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void progress(const char* text);
    bool loadLegacy(const std::uint8_t* image, bool removal);
    bool loadV4(const std::uint8_t* packed);

    IOrvCom& link_;
    int module_;
    std::ostream* progress_;
    WaitFunction wait_;
    int version_ = 0;
    int subVersion_ = 0;
    std::string error_;
};

} // namespace orvflash
