/*
 * Runs the console side of a target's virtual I/O. applyStyle turns the chosen or detected style
 * into emulator parameters and a breakpoint; when the target stops, HandleStop compares the
 * address with that breakpoint and calls the handler of the style. The console and string helpers
 * copy the interface pointers under lock_ and call the emulator or the terminal after releasing
 * it. Init begins a session by running Term, and Term must see the DCC thread ended before it
 * closes the thread's wake event and drops the relay.
 */
#include "KivVio/OrvVio.h"

#include "KivVio/VioCommand.h"
#include "KivVio/VioEthLink.h"
#include "core/KivThreadTable.h"
#include "core/OsEvent.h"
#include "core/StopWatch.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvEmuDx.h"
#include "interfaces/IOrvSym.h"
#include "interfaces/IOrvTerminal.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Ignores case. Only the first name may be null; the second is a literal at each call.
bool sameName(const char* a, const char* b) {
    return a != nullptr && ::strcasecmp(a, b) == 0;
}

// Target memory is read and printed in pieces of this size.
constexpr int piece = 112;

} // namespace

OrvVio::OrvVio() = default;

OrvVio::~OrvVio() {
    {
        // The DCC thread may still be running, so the file is closed and its pointer cleared in
        // one step under the log lock.
        std::lock_guard guard(logLock_);
        logClock_.reset();
        if (logFile_ != nullptr)
            std::fclose(logFile_);
        logFile_ = nullptr;
    }
    Term();
    closeAllFiles();
}

// The switch has no default, so a compiler can warn when a new style is not handled; Disabled and
// values outside the enumeration share the last return.
const char* OrvVio::styleName(Style style) {
    switch (style) {
    case Style::orvprint:
        return "orvprint";
    case Style::SWI:
        return "SWI";
    case Style::GHS:
        return "GHS";
    case Style::LinuxDCC:
        return "LinuxDCC";
    case Style::Disabled:
        break;
    }
    return "Disabled";
}

IOrvInterface* OrvVio::AcquireInterface(const char* name) {
    return error_.AcquireInterface(name);
}

// The name alone decides the cast, so the object must really be of that type. A null object
// detaches the interface, and an unknown name changes nothing.
bool OrvVio::AttachInterface(const char* name, IOrvInterface* object) {
    std::lock_guard guard(lock_);
    if (sameName(name, "IOrvEmu"))
        emulator_ = static_cast<IOrvEmu*>(object);
    else if (sameName(name, "IOrvSym"))
        symbols_ = static_cast<IOrvSym*>(object);
    else if (sameName(name, "IOrvTerminal"))
        terminal_ = static_cast<IOrvTerminal*>(object);
    else
        return false;
    return true;
}

const char* OrvVio::Init(std::intptr_t, std::intptr_t) {
    // Term runs before the lock is taken, because it waits for the DCC thread and that wait must
    // not happen under lock_.
    Term();
    std::lock_guard guard(lock_);
    initialized_ = true;
    autoStyle_ = false;
    style_ = Style::Disabled;
    // Modules fill parameter values up to the size the common interface fixes.
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    // A result of 0 means the parameter gave no value. With a value, anything but "0" starts the
    // session in the SWI style.
    if (emulator_ != nullptr && emulator_->ParamGetValue("semihosting_enabled", value) != 0 &&
        std::strcmp(value, "0") != 0)
        style_ = Style::SWI;
    return nullptr;
}

// Works in three steps: under the lock it makes OnEvent and applyStyle return early, without the
// lock it waits for the thread, and under the lock again it releases what the thread used. It may
// run repeatedly, since each step copes with things already gone.
void OrvVio::Term() {
    {
        std::lock_guard guard(lock_);
        dccMode_ = false;
        removeHandlerBreakpoint();
        initialized_ = false;
    }
    stopDccThread();
    std::lock_guard guard(lock_);
    osCloseHandle(wakeEvent_);
    wakeEvent_ = -1;
    ethLink_.reset();
}

// Call this without holding lock_. The mutex is recursive, so an outer hold would last through the
// wait and could keep the DCC thread from finishing its pass.
void OrvVio::stopDccThread() {
    int slot;
    std::int32_t wake;
    {
        std::lock_guard guard(lock_);
        slot = dccThread_;
        wake = wakeEvent_;
    }
    if (slot < 0)
        return;
    // The stop flag is set before the event, so a thread woken by the event already finds the
    // flag.
    threadRequestStop(slot);
    osSetEvent(wake);
    // Threads cannot be killed here. Every wait of a pass is bounded and the thread looks at its stop
    // flag on every pass, so after the usual second the wait goes on only until the current pass ends.
    if (threadWait(slot, 1000) == 1)
        while (threadWait(slot, 1000) == 1) {
        }
    threadKill(slot);
    std::lock_guard guard(lock_);
    // Cleared only after the wait, so dccThreadRunning stays true until the thread has ended.
    dccThread_ = -1;
}

void OrvVio::setHostFolder(std::string folder) {
    std::lock_guard guard(lock_);
    hostFolder_ = std::move(folder);
}

void OrvVio::setLogFolder(std::string folder) {
    // The log folder belongs to the log lock; ethLog reads it while holding that one.
    std::lock_guard guard(logLock_);
    logFolder_ = std::move(folder);
}

OrvVio::Style OrvVio::style() const {
    std::lock_guard guard(lock_);
    return style_;
}
bool OrvVio::autoStyle() const {
    std::lock_guard guard(lock_);
    return autoStyle_;
}
bool OrvVio::dccMode() const {
    std::lock_guard guard(lock_);
    return dccMode_;
}
bool OrvVio::handlerSet() const {
    std::lock_guard guard(lock_);
    return handlerSet_;
}
std::uint32_t OrvVio::handlerAddress() const {
    std::lock_guard guard(lock_);
    return handlerAddress_;
}
std::uint32_t OrvVio::breakType() const {
    std::lock_guard guard(lock_);
    return breakType_;
}
std::string OrvVio::pendingInput() const {
    std::lock_guard guard(lock_);
    return pendingInput_;
}
std::size_t OrvVio::openFileCount() const {
    std::lock_guard guard(lock_);
    return files_.size();
}
int OrvVio::ethPort() const {
    std::lock_guard guard(lock_);
    return ethPort_;
}
bool OrvVio::hasEthLink() const {
    std::lock_guard guard(lock_);
    return ethLink_ != nullptr;
}
int OrvVio::logLevel() const {
    std::lock_guard guard(logLock_);
    return logLevel_;
}
bool OrvVio::dccThreadRunning() const {
    std::lock_guard guard(lock_);
    return dccThread_ >= 0;
}

void OrvVio::setError(const char* text) {
    std::lock_guard guard(lock_);
    error_.setText(text);
}

// Class 2 is passed in and checked again afterwards, because the lookup may change it. The address
// is written only on success, so a caller can try a second name with the same variable.
bool OrvVio::findCodeSymbol(const char* name, std::uint32_t& address) {
    if (symbols_ == nullptr || name == nullptr)
        return false;
    std::uint32_t symClass = 2;
    std::uint32_t space = 0;
    std::uint32_t size = 0;
    std::uint32_t found = 0;
    if (symbols_->GetSymbolInfo(name, &symClass, &space, &size, &found) != 0 || symClass != 2)
        return false;
    address = found;
    return true;
}

// The caller holds lock_. The flag is cleared even without an emulator, so HandleStop no longer
// claims the old address.
void OrvVio::removeHandlerBreakpoint() {
    if (!handlerSet_)
        return;
    if (emulator_ != nullptr) {
        const std::uint32_t clearing = 0x8040;
        emulator_->BreakSetAttr(0, 1, &handlerAddress_, &clearing);
        emulator_->BreakClr(0, 1, &handlerAddress_);
    }
    handlerSet_ = false;
    // In automatic mode the style came from detection, so it falls back to Disabled and applyStyle
    // can detect again. A style the user named is kept.
    if (autoStyle_)
        style_ = Style::Disabled;
}

// A null name only removes the present breakpoint and counts as success. Otherwise the result
// tells whether a new one is set.
bool OrvVio::setHandlerBreakpoint(const char* name) {
    dccMode_ = false;
    removeHandlerBreakpoint();
    if (name == nullptr)
        return true;
    std::uint32_t address = 0;
    // The name without its first character is tried first, then the full name: "___dotsyscall" is
    // looked up as "__dotsyscall" and then as written. The test for an empty name keeps name + 1
    // inside the string.
    if (!(name[0] != '\0' && findCodeSymbol(name + 1, address)) && !findCodeSymbol(name, address))
        return false;
    if (emulator_ == nullptr)
        return false;
    // With the default breakType_ of 12 (0x0C) this gives 0x14D.
    const std::uint32_t attributes = breakType_ | 0x141;
    if (emulator_->BreakSetAttr(0, 1, &address, &attributes) == 0) {
        handlerSet_ = true;
        handlerAddress_ = address;
    }
    return handlerSet_;
}

// Returns false only before Init, without an emulator, or when SWI is refused. A named style whose
// handler cannot be set up still returns true and stays selected.
bool OrvVio::applyStyle() {
    std::lock_guard guard(lock_);
    if (!initialized_)
        return false;
    if (emulator_ == nullptr) {
        handlerSet_ = false;
        return false;
    }
    // Also clears dccMode_, so the DccTerminal parameter written at the end reflects this pass
    // alone.
    setHandlerBreakpoint(nullptr);
    if (style_ == Style::SWI) {
        // ParamSet reports a refusal with 0 here, unlike the breakpoint calls, where 0 is success.
        if (emulator_->ParamSet("semihosting_enabled", "1") == 0) {
            // Emulator modules fill error buffers of the size their interface fixes; a smaller one
            // would be overrun by a long text.
            char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
            emulator_->KivGetError(text);
            text[sizeof text - 1] = '\0';
            setError(text);
            return false;
        }
    } else {
        emulator_->ParamSet("semihosting_enabled", "0");
    }
    // Automatic detection goes from here downwards and the first success wins: once style_ is
    // orvprint, the GHS and LinuxDCC conditions are both false.
    if ((autoStyle_ && style_ == Style::Disabled) || style_ == Style::orvprint) {
        if (detectOrvPrint())
            style_ = Style::orvprint;
    }
    if ((autoStyle_ && style_ == Style::Disabled) || style_ == Style::GHS) {
        if (setHandlerBreakpoint("___dotsyscall"))
            style_ = Style::GHS;
    }
    if ((autoStyle_ && style_ == Style::Disabled) || style_ == Style::LinuxDCC) {
        if (startDcc())
            style_ = Style::LinuxDCC;
    }
    emulator_->ParamSet("DccTerminal", dccMode_ ? "on" : "off");
    return true;
}

void OrvVio::OnEvent(int code, void* argument) {
    std::lock_guard guard(lock_);
    if (!initialized_)
        return;
    if (emulator_ == nullptr) {
        handlerSet_ = false;
        return;
    }
    switch (code) {
    case ORV_VIO_EVENT_CONFIG: {
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        if (emulator_->ParamGetValue("semihosting_enabled", value) == 0)
            return;
        if (std::strcmp(value, "0") == 0) {
            // Switching semihosting off from outside ends only the SWI style; another style does
            // not depend on the parameter and stays.
            if (style_ == Style::SWI) {
                style_ = Style::Disabled;
                autoStyle_ = false;
            }
        } else if (!autoStyle_ && style_ == Style::Disabled) {
            // Semihosting switched on from outside is adopted only when nothing else was chosen,
            // so it never replaces a named style or automatic mode.
            style_ = Style::SWI;
        }
        break;
    }
    case ORV_VIO_EVENT_STATUS: {
        if (argument == nullptr)
            return;
        std::uint32_t status;
        std::memcpy(&status, argument, sizeof status);
        // Only a change counts. From the initial 0x80, a status of 0x82 sets the event, and a
        // second 0x82 does not.
        if (status != cpuStatus_) {
            cpuStatus_ = status;
            if ((status & 0x2) != 0 && wakeEvent_ >= 0)
                osSetEvent(wakeEvent_);
        }
        break;
    }
    case ORV_VIO_EVENT_LOADED:
        // A new program may hold other symbols at other addresses, so breakpoint and detection are
        // redone. applyStyle locks again, which the recursive mutex allows.
        applyStyle();
        break;
    default:
        break;
    }
}

std::int32_t OrvVio::HandleStop(std::uint32_t address) {
    StopWatch watch;
    watch.start();
    Style style;
    bool mine;
    {
        std::lock_guard guard(lock_);
        error_.clear();
        // The decision is taken under the lock, but the handler runs without it, since it may wait
        // for console input.
        mine = initialized_ && handlerSet_ && address == handlerAddress_;
        style = style_;
    }
    std::int32_t result = 0;
    if (mine) {
        if (style == Style::orvprint)
            result = handleOrvPrint();
        else if (style == Style::GHS)
            result = handleGhsSyscall();
    }
    if (result != 0) {
        counters_[handledStops] += 1;
        // Whole milliseconds are added for each stop: 2500 microseconds count as 2, and 900 add
        // nothing.
        counters_[handledMilliseconds] += static_cast<std::int32_t>(watch.elapsedMicroseconds() / 1000);
        counters_[handledCalls] += 1;
    }
    return result;
}

bool OrvVio::CancelInput() {
    if (!readingInput_)
        return false;
    IOrvTerminal* terminal;
    {
        std::lock_guard guard(lock_);
        terminal = terminal_;
    }
    // With a terminal, consoleRead resets the flag itself once its Read returns; only without one
    // is it cleared here.
    if (terminal != nullptr)
        terminal->Control(-1);
    else
        readingInput_ = false;
    return true;
}

// Returns how many characters count as written, by which printTargetText advances. Discarded and
// file output report the full length, so printing goes on as if shown.
int OrvVio::consoleWrite(const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    IOrvTerminal* terminal = nullptr;
    {
        std::lock_guard guard(lock_);
        switch (outputMode_) {
        case OutputMode::window:
            terminal = terminal_;
            break;
        case OutputMode::file:
            outputFile_.write(text, length);
            outputFile_.flush();
            return length;
        case OutputMode::none:
            return length;
        }
    }
    // The terminal is called without the lock: its window may be busy with a vio command.
    return terminal != nullptr ? terminal->Puts(text) : length;
}

int OrvVio::printTargetText(std::uint32_t address, std::int32_t count) {
    IOrvEmu* emulator;
    {
        std::lock_guard guard(lock_);
        if (count == 0 || terminal_ == nullptr)
            return 1;
        emulator = emulator_;
    }
    char buffer[piece + 1];
    for (;;) {
        // A count of 200 is printed as 112 and 88 characters. A negative count means up to the
        // NUL, so every piece is full size.
        const int length = count >= 0 && count < piece ? count : piece;
        if (emulator == nullptr || emulator->MemRead(0, 0, address, static_cast<std::uint32_t>(length),
                                                     reinterpret_cast<std::uint8_t*>(buffer)) != 0)
            return -2;
        buffer[length] = '\0';
        const int written = consoleWrite(buffer);
        if (written < 0)
            return -3;
        if (count > 0) {
            count -= written;
            if (count < 1)
                break;
        }
        address += static_cast<std::uint32_t>(written);
        // A shorter write means the text ended at a NUL inside the piece.
        if (written != length)
            break;
    }
    return 1;
}

// Returns the characters stored, which are fewer than asked when the terminal's Read gives 0 or
// less, -1 without a terminal, or -2 when the target memory cannot be written.
int OrvVio::consoleRead(std::uint32_t address, std::int32_t count) {
    IOrvTerminal* terminal;
    IOrvEmu* emulator;
    {
        std::lock_guard guard(lock_);
        terminal = terminal_;
        emulator = emulator_;
    }
    if (terminal == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    // The characters go to the target a step at a time, whatever count the target asked for.
    std::vector<char> buffer(std::min<std::uint32_t>(static_cast<std::uint32_t>(count), hostStepBytes));
    std::int32_t received = 0;
    int filled = 0;
    auto flush = [&]() {
        if (filled == 0)
            return true;
        // received already includes the buffered characters, hence the subtraction. For a count of
        // 70000 the first 65536 go to the start address and the last 4464 to address + 65536.
        const bool ok = emulator == nullptr ||
                        emulator->MemWrite(0, 0, address + static_cast<std::uint32_t>(received - filled),
                                           static_cast<std::uint32_t>(filled),
                                           reinterpret_cast<const std::uint8_t*>(buffer.data())) == 0;
        filled = 0;
        return ok;
    };
    while (received < count) {
        const int room =
            std::min<std::int64_t>(count - received, static_cast<std::int64_t>(buffer.size()) - filled);
        readingInput_ = true;
        const int n = terminal->Read(buffer.data() + filled, room);
        readingInput_ = false;
        if (n <= 0)
            break;
        filled += std::min(n, room);
        received += std::min(n, room);
        if (filled == static_cast<int>(buffer.size()) && !flush())
            return -2;
    }
    if (!flush())
        return -2;
    return received;
}

// Returns the bytes up to and including the first NUL, so "abc" gives 4, or count when there is
// none. Whole pieces are read before the search, so bytes after the NUL may be overwritten too.
int OrvVio::readTargetChunk(std::uint32_t address, int count, std::uint8_t* buffer) {
    if (count < 1)
        return 0;
    IOrvEmu* emulator;
    {
        std::lock_guard guard(lock_);
        emulator = emulator_;
    }
    if (emulator == nullptr)
        return -1;
    for (int done = 0; done < count;) {
        const int length = std::min(piece, count - done);
        if (emulator->MemRead(0, 0, address + static_cast<std::uint32_t>(done),
                              static_cast<std::uint32_t>(length), buffer + done) != 0)
            return -1;
        for (int i = 0; i < length; ++i)
            if (buffer[done + i] == 0)
                return done + i + 1;
        done += length;
    }
    return count;
}

// The text excludes the NUL. On false it may hold the part read so far, so callers must look at
// the result first.
bool OrvVio::readTargetString(std::uint32_t address, std::string& text) {
    text.clear();
    std::uint8_t block[256];
    for (;;) {
        const int n = readTargetChunk(address, sizeof block, block);
        if (n < 0)
            return false;
        const auto* end =
            static_cast<const std::uint8_t*>(std::memchr(block, 0, static_cast<std::size_t>(n)));
        text.append(reinterpret_cast<const char*>(block), end != nullptr ? end - block : n);
        // A block with a NUL ends the name even when the NUL is its last byte.
        if (end != nullptr || n < static_cast<int>(sizeof block))
            return true;
        // A name no host can open is not read to its end: a target without a NUL would keep us here.
        if (text.size() > static_cast<std::size_t>(ghsNameMax))
            return false;
        address += sizeof block;
    }
}

// Each command gets a new interpreter; what must last between commands is kept in this object.
const char* OrvVio::Execute(const char* command, IOrvInterface* output) {
    VioOutput out(output);
    VioCommand interpreter(*this, out);
    return interpreter.execute(command);
}
