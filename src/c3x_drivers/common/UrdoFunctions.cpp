/*
 * Translates the host's calls into numbered commands for the target library and turns the
 * library's 0 for success into the host's 1. `Init` obtains the device handle that every later
 * command passes along, `SetDevice` switches between several started targets, and `Quit` closes
 * the current one. A failed command answers 0, and the reason is fetched with `Error` and removed
 * with `ClrError`. The text parameters set the JTAG speed and the shared fast-access counts that
 * the emulation layer reads at each block transfer.
 */
#include "UrdoFunctions.h"

#include "Vc33Emulation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// Bits 3 and 19 of the library's word have no place in the answer and are dropped. For example 66
// (0x42, stopped at a trap) becomes 0x44: bit 1 moves to bit 2 and bit 6 stays.
std::uint32_t MapTargetStatus(std::uint32_t l) {
    std::uint32_t s = 0;
    s |= (l & 0x7) << 1;        // bits 0-2 move up by one
    s |= l & 0x7FFF0;           // bits 4-18 stay
    s |= ((l >> 20) & 1) << 19; // bit 20 comes down to 19
    return s;
}

int UrdoFunctions::Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject) {
    comObject_ = comObject;
    // A start-up that could not reach the emulator leaves nothing for the library to drive: say so
    // now rather than let the first command fail without a reason.
    auto keep = [this] {
        // A handle is listed once even if the library hands out the same one again; a second entry
        // would make the destructor quit it twice.
        if (device_ && std::find(started_.begin(), started_.end(), device_) == started_.end())
            started_.push_back(device_);
    };
    if (startUp && !startUp(comObject)) {
        // The library still gets to set a device here, so that `Error` has a handle through which
        // to fetch the reason.
        library_.failStart(-2156, 0x200, &device_);
        keep();
        return 0;
    }
    TargetStartBlock start;
    start.port = port;
    start.cpuName = cpuName;
    start.boardFile = boardFile;
    const int rc = library_.init(start, &device_);
    keep();
    // Both mode calls run even when the start failed, and their results are dropped: only the
    // start's own code decides the answer.
    library_.mode(0x1, 0, device_);
    library_.mode(0x6, 1, device_);
    return rc == 0 ? 1 : 0;
}

UrdoFunctions::~UrdoFunctions() {
    for (void* device : started_)
        library_.quit(device);
}

int UrdoFunctions::Quit() {
    // The queue is emptied before the device is closed, since its records are reached through that
    // device.
    while (TargetError* e = library_.check(-1, -1, device_))
        library_.dequeue(e, device_);
    // Taken off the list first, so that the destructor does not close this target again. Other
    // started targets stay open.
    started_.erase(std::remove(started_.begin(), started_.end(), device_), started_.end());
    const int rc = library_.quit(device_);
    device_ = nullptr;
    return rc == 0 ? 1 : 0;
}

int UrdoFunctions::Error(char* text) {
    // The record is only read here and stays queued, so a second call gives the same text until
    // `ClrError` removes it.
    const TargetError* e = library_.check(-1, -1, device_);
    if (!e)
        return 0;
    // `text` must have room for 512 bytes. The class is printed signed, so a fatal class of
    // 0x80000000 shows as -2147483648.
    std::snprintf(text, 512, "Urdo error #%d, class:%d, cmd:%d, addr:%d", e->code, int(e->errorClass),
                  e->command, int(e->address));
    return 1;
}

int UrdoFunctions::ClrError() {
    TargetError* e = library_.check(-1, -1, device_);
    if (!e)
        return 0;
    library_.dequeue(e, device_);
    return 1;
}

namespace {

bool isWordAligned(const void* buffer) {
    return reinterpret_cast<std::uintptr_t>(buffer) % alignof(std::uint32_t) == 0;
}

} // namespace

int UrdoFunctions::CmdMBlockRead(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount,
                                 void* buffer) {
    if (byteCount % 4 != 0) {
        if (reportRejectedReads) {
            std::printf("CmdMBlockRead: Incorrect len=%d.\n", int(byteCount));
            std::fflush(stdout);
        }
        return 0;
    }
    TargetCommand r;
    r.address = address;
    r.space = space;
    r.bitLength = byteCount * 8;
    r.data = buffer;
    if (isWordAligned(buffer))
        return command(0, &r);
    // The layers below take the buffer as words; a caller's buffer may sit at any byte.
    std::vector<std::uint32_t> words(byteCount / 4);
    r.data = words.data();
    const int result = command(0, &r);
    // Copied back after a failed command too: the caller then gets whatever words arrived, and
    // zeros for the rest. The test avoids a copy from the null pointer an empty vector may hold.
    if (byteCount)
        std::memcpy(buffer, words.data(), byteCount);
    return result;
}

int UrdoFunctions::CmdMBlockWrite(std::uint8_t space, std::uint32_t address, std::uint32_t byteCount,
                                  const void* buffer) {
    if (byteCount % 4 != 0)
        return 0;
    TargetCommand r;
    r.address = address;
    r.space = space;
    r.bitLength = byteCount * 8;
    r.data = const_cast<void*>(buffer);
    if (isWordAligned(buffer))
        return command(1, &r);
    std::vector<std::uint32_t> words(byteCount / 4);
    if (byteCount)
        std::memcpy(words.data(), buffer, byteCount);
    r.data = words.data();
    return command(1, &r);
}

int UrdoFunctions::CmdRegRead(std::uint16_t regNumber, std::uint32_t* value, std::uint8_t width) {
    // A width below 32 keeps the low bits: width 8 turns 0x12345678 into 0x78. From 32 up the
    // first word is given whole, because shifting a 32-bit one by 32 is undefined. The second word
    // is not returned.
    if (width == 0)
        return 0;
    // Two words: the 40-bit registers answer a high and a low word.
    std::uint32_t words[2] = {};
    TargetCommand r;
    r.regNumber = regNumber;
    r.data = words;
    if (!command(5, &r)) {
        *value = 0xBAD0BAD0u;
        return 0;
    }
    *value = width < 32 ? words[0] & ((1u << width) - 1) : words[0];
    return 1;
}

int UrdoFunctions::CmdRegWrite(std::uint16_t regNumber, std::uint32_t value, std::uint8_t width) {
    if (width == 0)
        return 0;
    // The width only has to be nonzero; the value is not cut to it. The second word supplies a
    // zero low part for the registers that take two.
    std::uint32_t words[2] = {value, 0};
    TargetCommand r;
    r.regNumber = regNumber;
    r.data = words;
    return command(6, &r);
}

int UrdoFunctions::CmdBpSet(std::uint8_t space, std::uint32_t address) {
    TargetCommand r;
    r.address = address;
    r.space = space;
    r.flags = 1;
    return command(7, &r);
}

int UrdoFunctions::CmdBpReset() {
    TargetCommand r;
    return command(9, &r);
}

int UrdoFunctions::CmdRun(std::uint16_t count) {
    TargetCommand r;
    r.count = count;
    const int ran = command(13, &r);
    // The status asked for after the run is thrown away, as is that command's result; the caller
    // learns only whether the run command itself succeeded.
    std::uint32_t scratch = 0;
    r.data = &scratch;
    command(16, &r);
    return ran;
}

int UrdoFunctions::CmdHalt() {
    TargetCommand r;
    return command(15, &r);
}

int UrdoFunctions::CmdReset() {
    return command(17, nullptr);
}

int UrdoFunctions::CmdStat(std::uint32_t* status) {
    *status = 0;
    // The record is a member and is used again by each call, so its `data` is set every time.
    status_.data = &statusWord_;
    if (!command(16, &status_))
        return 0;
    *status = MapTargetStatus(statusWord_);
    return 1;
}

int UrdoFunctions::ParamSet(const char* key, const char* value) {
    if (!key || !value)
        return 0;
    if (strcasecmp(key, "JtagSpeed") == 0) {
        int speed = -1;
        // -1 stands for "adaptive", and text that does not start with a number becomes 0. What is
        // kept is the speed `setClock` reports, which may differ from the one asked for.
        if (strcasecmp(value, "adaptive") != 0 && std::sscanf(value, "%d", &speed) != 1)
            speed = 0;
        jtagSpeed_ = setClock ? setClock(speed) : speed;
        return 1;
    }
    // Letters choose the directions and the first digit ends the scan. "rw4" sets both counts to
    // 4, "r" sets read to 1 and write to -1, and an empty value turns both to real polling. A
    // character that is neither returns 0 before anything is stored.
    if (strcasecmp(key, "MemFast") == 0) {
        bool read = false, write = false;
        int number = 1;
        for (const char* p = value; *p; ++p) {
            const char c = char(std::tolower(static_cast<unsigned char>(*p)));
            if (c == 'r')
                read = true;
            else if (c == 'w')
                write = true;
            else if (std::isdigit(static_cast<unsigned char>(c))) {
                std::sscanf(p, "%d", &number);
                break;
            } else
                return 0;
        }
        vc33FastAccess().read = read ? number : -1;
        vc33FastAccess().write = write ? number : -1;
        return 1;
    }
    return 0;
}

const char* UrdoFunctions::ParamGet(const char* key) {
    if (!key)
        return nullptr;
    if (strcasecmp(key, "JtagSpeed") == 0) {
        // The pointer handed out belongs to `paramText_` and lasts only until the next query that
        // rebuilds it.
        paramText_ = jtagSpeed_ == -1 ? "adaptive" : std::to_string(jtagSpeed_);
        return paramText_.c_str();
    }
    if (strcasecmp(key, "MemFast") == 0) {
        const Vc33FastAccess& f = vc33FastAccess();
        paramText_.clear();
        if (f.read >= 0)
            paramText_ += 'r';
        if (f.write >= 0)
            paramText_ += 'w';
        // One number is enough, because `ParamSet` gives both directions the same count. With both
        // off the text is empty, which `ParamSet` reads back as both off.
        if (f.read >= 0)
            paramText_ += std::to_string(f.read);
        else if (f.write >= 0)
            paramText_ += std::to_string(f.write);
        return paramText_.c_str();
    }
    return nullptr;
}
