/*
 * Sends each memory access of the target to the emulator or to the flash programmer, according to
 * where its addresses lie. MemRead and MemWrite take the mutex, have initialise() make the
 * programmer ready, and let route() cut the range at the sector groups and call the matching
 * driver function for each piece. Settings and links are kept in the driver; a change of the map,
 * the emulator or the programmer clears its initialised flag, so the next access configures again.
 * A programmer is created here only when none is linked.
 */
#include "tools/Quorra/Quorra.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvFlash.h"
#include "interfaces/IOrvTerminal.h"
#include "modules/frame/FormatString.h"
#include "tools/Quorra/MemoryMapSyntax.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The position is the index ParamGetName takes; its limit of 3 and ParamCount() must follow any
// change here.
constexpr const char* parameterNames[] = {"MemoryMap", "Mode", "ErasePolicy"};
constexpr const char* logLink = "OrvTerminalLog";
constexpr const char* errorLink = "OrvTerminalError";
constexpr const char* terminalInterface = "IOrvTerminal";

bool sameName(const char* a, const char* b) {
    return ::strcasecmp(a, b) == 0;
}

// The object's own interface name, as the link it is attached under requires.
bool speaks(void* object, const char* interfaceName) {
    const char* name = static_cast<IOrvInterface*>(object)->InterfaceName();
    return name != nullptr && sameName(name, interfaceName);
}

// A whole number after the given prefix ("0x" for hexadecimal), as the settings are written.
bool readNumber(const char* text, bool hexadecimal, unsigned long long& value) {
    const char* digits = text;
    if (hexadecimal) {
        if (std::strncmp(text, "0x", 2) != 0)
            return false;
        digits = text + 2;
    } else {
        while (*digits == ' ' || *digits == '\t')
            ++digits;
        if (*digits == '-' || *digits == '+')
            ++digits;
    }
    // strtoull would take blanks or a sign after the prefix and report no error for a text without
    // digits, so the first character is checked here.
    if (!std::isxdigit(static_cast<unsigned char>(*digits)) ||
        (!hexadecimal && !std::isdigit(static_cast<unsigned char>(*digits))))
        return false;
    errno = 0;
    char* end = nullptr;
    if (hexadecimal) {
        value = std::strtoull(digits, &end, 16);
    } else {
        // Converted from text and not from digits, so that the sign counts: "-1" gives -1 and
        // becomes all ones in the unsigned result.
        const long long number = std::strtoll(text, &end, 10);
        value = static_cast<unsigned long long>(number);
    }
    return errno == 0;
}

std::string hexText(std::uint32_t value) {
    std::string text;
    formatString(text, "0x%x", value);
    return text;
}

} // namespace

Quorra::Quorra() {
    setInterface(IORV_MEMACC_NAME, IORV_MEMACC_VERSION);
    setName("Quorra");
    setVersion(111);
    // A failed allocation leaves driver_ null. The public methods that use the driver test it
    // first, and initialise() and route() rely on that.
    driver_.reset(new (std::nothrow) FlashProgrammerDriver);
}

Quorra::~Quorra() {
    releaseOwnProgrammer();
    driver_.reset();
}

// Gives the created programmer back to the broker that made it; a linked one is not touched. With
// none there it does nothing, so it can be called twice.
void Quorra::releaseOwnProgrammer() {
    if (ownProgrammer_ == nullptr)
        return;
    // Cleared before the release, so that the driver is not left pointing at an object already
    // given back.
    if (driver_ && driver_->programmer == static_cast<IOrvFlash*>(ownProgrammer_))
        driver_->programmer = nullptr;
    if (ownBroker_ != nullptr)
        ownBroker_->ObjectRelease(ownProgrammer_);
    ownProgrammer_ = nullptr;
    ownBroker_ = nullptr;
}

int Quorra::ParamGetName(int index, char* buffer) {
    if (index < 0 || index >= 3 || buffer == nullptr)
        return 0;
    // The buffer needs room for the longest name, "ErasePolicy", 12 bytes with its terminator.
    std::strcpy(buffer, parameterNames[index]);
    return 1;
}

int Quorra::ParamGetValue(const char* name, char* buffer) {
    if (!driver_ || buffer == nullptr || name == nullptr)
        return 0;
    std::string value;
    if (sameName(name, "MemoryMap"))
        value = driver_->memoryMap;
    else if (sameName(name, "Mode"))
        formatString(value, "0x%lx", static_cast<unsigned long>(driver_->mode));
    else if (sameName(name, "ErasePolicy"))
        value = "2";
    else
        return 0;
    // The caller's buffer is the common text buffer.
    const std::size_t length = std::min(value.size(), static_cast<std::size_t>(ORV_TEXT_BUFFER_SIZE - 1));
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return 1;
}

int Quorra::ParamSet(const char* name, const char* value) {
    if (!driver_ || value == nullptr || name == nullptr)
        return 0;
    unsigned long long number = 0;
    if (sameName(name, "MemoryMap")) {
        // std::mutex is not recursive, so the pending sector is written through the driver's
        // flush() below; Quorra::Flush would lock again.
        std::lock_guard lock(mutex_);
        // The pending sector belongs to the old map: once the map changed it could not be written back,
        // and its data would be lost. When it cannot be written the map stays as it was.
        if (driver_->sectorPending() && !driver_->flush())
            return 0;
        // A map with more regions than the table holds is refused when it is set, with the reason.
        if (const MemoryMapParse map = parseMemoryMap(value); !map.dropped.empty()) {
            driver_->error(map.dropped.front());
            return 0;
        }
        driver_->memoryMap = value;
        driver_->initialised = false;
        return 1;
    }
    if (sameName(name, "Mode")) {
        // Hexadecimal goes first: read as decimal, "0x10" would stop at the x and give 0.
        if (!readNumber(value, true, number) && !readNumber(value, false, number))
            return 0;
        driver_->mode = static_cast<std::uint32_t>(number);
        return 1;
    }
    if (sameName(name, "ErasePolicy"))
        // This module always erases what it programs; the number is accepted and changes nothing.
        return readNumber(value, true, number) || readNumber(value, false, number) ? 1 : 0;
    return 0;
}

// An object is accepted only if the link name matches exactly and its own interface name matches
// apart from case; otherwise the answer is -1 and nothing changes. The emulator and flash links
// clear initialised, since initialise() has to join the two again; the terminal links take effect
// at once.
int Quorra::LinkAttach(const char* linkName, void* object) {
    if (linkName == nullptr || object == nullptr || !driver_)
        return -1;
    FlashProgrammerDriver& d = *driver_;
    if (std::strcmp(linkName, IORV_EMU_NAME) == 0 && speaks(object, IORV_EMU_NAME)) {
        d.emulator = static_cast<IOrvEmu*>(object);
        d.initialised = false;
        return 0;
    }
    if (std::strcmp(linkName, IORV_FLASH_NAME) == 0 && speaks(object, IORV_FLASH_NAME)) {
        // A linked programmer replaces the one made here, which is given back at once; after the
        // link is released, initialise() creates a new one.
        releaseOwnProgrammer();
        d.programmer = static_cast<IOrvFlash*>(object);
        d.initialised = false;
        return 0;
    }
    if (std::strcmp(linkName, logLink) == 0 && speaks(object, terminalInterface)) {
        d.logStream.attach(static_cast<IOrvTerminal*>(object));
        return 0;
    }
    if (std::strcmp(linkName, errorLink) == 0 && speaks(object, terminalInterface)) {
        d.errorStream.attach(static_cast<IOrvTerminal*>(object));
        d.errorTerminal = static_cast<IOrvTerminal*>(object);
        // A programmer already present gets the terminal now; with initialised still set,
        // initialise() would return before handing it over.
        if (d.programmer != nullptr)
            d.programmer->Attach(terminalInterface, object);
        return 0;
    }
    return -1;
}

int Quorra::LinkRelease(const char* linkName) {
    if (linkName == nullptr || !driver_)
        return -1;
    FlashProgrammerDriver& d = *driver_;
    if (std::strcmp(linkName, logLink) == 0) {
        d.logStream.detach();
        return 0;
    }
    if (std::strcmp(linkName, errorLink) == 0) {
        d.errorStream.detach();
        d.errorTerminal = nullptr;
        if (d.programmer != nullptr)
            d.programmer->Attach(terminalInterface, nullptr);
        return 0;
    }
    if (std::strcmp(linkName, IORV_EMU_NAME) == 0) {
        d.emulator = nullptr;
        d.initialised = false;
        return 0;
    }
    if (std::strcmp(linkName, IORV_FLASH_NAME) == 0) {
        // A programmer made by this module stays in ownProgrammer_ and is taken up again by
        // initialise().
        d.programmer = nullptr;
        d.initialised = false;
        return 0;
    }
    return -1;
}

void* Quorra::Reserved26(void* record, std::intptr_t) {
    if (record != nullptr)
        *static_cast<std::uint32_t*>(record) = 0;
    return record;
}

bool Quorra::Reserved36(std::intptr_t flag, std::intptr_t* out1, std::intptr_t* out2) {
    if (out1 == nullptr || out2 == nullptr || flag != 0)
        return false;
    *out1 = 0;
    *out2 = -1;
    return true;
}

// The caller must hold mutex_ and have checked driver_. A failure leaves initialised false, so the
// next access tries again; a programmer already created is kept and reused.
bool Quorra::initialise() {
    FlashProgrammerDriver& d = *driver_;
    if (d.initialised)
        return true;
    IOrvAPI* broker = getOrvAPI();
    if (d.emulator == nullptr || broker == nullptr)
        return false;
    if (d.programmer == nullptr) {
        if (ownProgrammer_ == nullptr) {
            IOrvInterface* object = broker->ObjectCreate(IORV_FLASH_NAME, ORV_FLASH_CLASS, "");
            if (object == nullptr)
                return false;
            // Whatever answers to the class must speak the interface before it is driven as one.
            if (!speaks(object, IORV_FLASH_NAME)) {
                broker->ObjectRelease(object);
                return false;
            }
            ownProgrammer_ = object;
            ownBroker_ = broker;
        }
        d.programmer = static_cast<IOrvFlash*>(ownProgrammer_);
    }
    d.programmer->Attach(IORV_EMU_NAME, d.emulator);
    d.programmer->Attach(terminalInterface, d.errorTerminal);
    if (!d.configure())
        return false;
    d.initialised = true;
    return true;
}

namespace {

// Walks a transfer through the sector groups in address order: parts outside them go to `memory`,
// parts inside a group to `flash`, each part logged. The number of bytes done before the first part
// that failed, else the length.
template <class MemoryPart, class FlashPart>
int route(FlashProgrammerDriver& d, bool writing, std::uint32_t address, std::uint32_t length,
          MemoryPart memory, FlashPart flash) {
    const char* memoryLine = writing ? "    Writing memory at=" : "    Reading memory at=";
    const char* flashLine = writing ? "    Writing flash  at=" : "    Reading flash  at=";
    d.log(std::string(writing ? "--- Write: addr=" : "--- Read: addr=") + hexText(address) +
          ", len=" + hexText(length) + " ---\n");
    // Counts the bytes finished so far and is also the offset into the caller's buffer. With
    // address 0x3FFFF0, length 0x30 and a 64K group at 0x400000, the first turn sends 0x10 bytes
    // to memory and the second the other 0x20 to flash.
    std::uint32_t done = 0;
    const auto& groups = d.groups();
    for (std::size_t g = 0; g < groups.size() && done < length;) {
        const std::uint32_t at = address + done;
        const std::uint32_t remaining = length - done;
        const SectorGroup& group = groups[g];
        if (at < group.start) {
            // The part stops at the group's start and g stays, so the next turn finds the address
            // inside this same group.
            const std::uint32_t part = std::min(remaining, group.start - at);
            d.log(memoryLine + hexText(at) + "\n");
            if (!memory(at, part, done))
                return static_cast<int>(done);
            done += part;
        } else if (at < group.end()) {
            // The minimum is taken in 64 bits and fits 32 again, as it is never more than
            // remaining.
            const auto part =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, group.end() - at));
            d.log(flashLine + hexText(at) + ", len=" + hexText(part) + "\n");
            if (!flash(g, at, part, done))
                return static_cast<int>(done);
            done += part;
            ++g;
        } else {
            ++g;
        }
    }
    // What lies past the last group goes to memory in one part; without any group that is the
    // whole transfer.
    if (done < length) {
        const std::uint32_t at = address + done;
        d.log(memoryLine + hexText(at) + ", len=" + hexText(length - done) + "\n");
        if (!memory(at, length - done, done))
            return static_cast<int>(done);
    }
    return static_cast<int>(length);
}

} // namespace

// Returns -1 when there is no driver or it cannot be configured, else the byte count from route(),
// which is short when a part failed. The lock covers configuring and the whole transfer, so a new
// memory map cannot come in between.
int Quorra::MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address, std::uint32_t length,
                    std::uint8_t* buffer) {
    std::lock_guard lock(mutex_);
    if (!driver_ || !initialise())
        return -1;
    FlashProgrammerDriver& d = *driver_;
    return route(
        d, false, address, length,
        [&](std::uint32_t at, std::uint32_t part, std::uint32_t offset) {
            return d.emulatorRead(space, accessSize, at, part, buffer + offset);
        },
        [&](std::size_t group, std::uint32_t at, std::uint32_t part, std::uint32_t offset) {
            return d.flashRead(group, space, accessSize, at, part, buffer + offset);
        });
}

// Works as MemRead does, but only the memory parts carry space and accessSize; flashWrite() is
// called without them.
int Quorra::MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                     std::uint32_t length, const std::uint8_t* data) {
    std::lock_guard lock(mutex_);
    if (!driver_ || !initialise())
        return -1;
    FlashProgrammerDriver& d = *driver_;
    return route(
        d, true, address, length,
        [&](std::uint32_t at, std::uint32_t part, std::uint32_t offset) {
            return d.emulatorWrite(space, accessSize, at, part, data + offset);
        },
        [&](std::size_t group, std::uint32_t at, std::uint32_t part, std::uint32_t offset) {
            return d.flashWrite(group, at, part, data + offset);
        });
}

// Does not call initialise(), so a flush neither creates nor configures a programmer; the argument
// plays no part.
int Quorra::Flush(int) {
    std::lock_guard lock(mutex_);
    if (!driver_)
        return -1;
    return driver_->flush() ? 0 : -1;
}
