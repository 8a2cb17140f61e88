// Bringing a connected module target's link and processor back by reset, and what the target tells of
// its connection: whether it may be used and its information record.

#include "KivManager/KivTargetOrvEmu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "KivManager/KivLinkLog.h"
#include "KivManager/KivTargetUtil.h"
#include "core/KivIfaceLock.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"

// Takes a target back to a working connection layer by layer: link first, then emulator, then
// processor, where a failing layer ends the reset. The state carries the outcome between calls.
// Once it is Error, init() refuses the target without looking at the link, and a successful reset
// with a nonzero mode is what moves it on here. The link and emulator steps are left out for mode
// 0 and for a shared interface. The information record is built separately and copes with a
// missing link or emulator.
std::int32_t KivTargetOrvEmuConnection::init(std::string& error) {
    if (getState() == Error) {
        error = "Target initialization failed";
        return 0;
    }
    if (link_ == nullptr) {
        error = "No communication layer";
        setState(Error);
        return 0;
    }
    error = linkError(link_);
    if (error.empty())
        return 1;
    setState(Error);
    return 0;
}

// Clears and refills the buffer that infoText() gives and returns that pointer, not a copy.
// Without a link or an emulator their sections are left out.
const char* KivTargetOrvEmuConnection::getInfoText() {
    // Four fields: emulator line (32), its version (32), an empty third one (40) and free text (1024).
    char* record = infoText();
    std::memset(record, 0, infoTextSize);
    // Copies at most size - 1 bytes and ends them with a zero, so a 32-byte field holds 31
    // characters. The size must be at least 1, or the subtraction wraps.
    auto put = [](char* field, std::size_t size, const std::string& text) {
        const std::size_t taken = std::min(text.size(), size - 1);
        std::memcpy(field, text.data(), taken);
        field[taken] = 0;
    };
    // The number holds hundredths: 512 becomes " 5.12" and 1203 becomes "12.03".
    auto version = [](unsigned value) {
        char text[16];
        std::snprintf(text, sizeof text, "%2u.%02u", value / 100, value % 100);
        return std::string(text);
    };
    put(record, 32, "OrvEmu(" + SelectedTarget + ", " + SelectedEmulator + ")");
    // Stays 0 without an emulator, which the record then shows as " 0.00".
    std::uint16_t emuVersion = 0;
    if (emu_ != nullptr)
        emu_->KivVersion(&emuVersion);
    put(record + 32, 32, version(emuVersion));
    std::string text;
    if (link_ != nullptr) {
        // The null test is needed because a std::string must not be built from a null pointer.
        text += std::string("OrvCom(") + (link_->Name() != nullptr ? link_->Name() : "") + ") version " +
                version(static_cast<unsigned>(link_->Version()) & 0xFFFF) + "\n";
        const int count = link_->ParamCount();
        if (count > 0)
            text += "Communication parameters:\n";
        for (int i = 0; i < count; ++i) {
            char paramName[ORV_TEXT_BUFFER_SIZE] = {};
            if (!link_->ParamGetName(i, paramName)) {
                // A parameter whose name cannot be read still gets its line, and the loop goes on
                // with the next.
                text += "  ???\n";
                continue;
            }
            char value[ORV_TEXT_BUFFER_SIZE] = {};
            text += std::string("  ") + paramName + "=" +
                    (link_->ParamGetValue(paramName, value) ? value : "???") + "\n";
        }
    }
    if (emu_ != nullptr) {
        for (std::uint8_t i = 0;; ++i) {
            char line[ORV_EMU_ERROR_TEXT_SIZE] = {};
            if (emu_->KivInfo(i, line) != ORV_EMU_OK || line[0] == 0 || i == 255)
                break;
            if (i == 0)
                text += "Additional INFO:\n";
            text += std::string("  ") + line + "\n";
        }
    }
    std::string info;
    if (getProperty("INFO", info))
        text += info + "\n";
    // The dashes come last, so they are the first to go when the text is too long for its field.
    text += std::string(26, '-') + "\n";
    // A text longer than its field is cut there.
    put(record + 104, infoTextSize - 104, text);
    return record;
}

// Returns 1 once the processor answers and 0 at the first step that fails. Mode 0 only connects
// the processor and leaves the state alone.
std::int32_t KivTargetOrvEmuConnection::reset(std::int32_t mode) {
    KIV_LOG(2, "KivTargetOrvEmu::reset() - BEGIN");
    if (link_ == nullptr || emu_ == nullptr) {
        KIV_LOG(2, "KivTargetOrvEmu::reset() - FAILED(orvCom == NULL)");
        return 0;
    }
    KivLinkLog::instance().flush(name());
    // A leading '*' marks the interface as shared; such a link is neither reopened here nor is its
    // emulator reconnected. The test for empty must come first, since it guards the index.
    const bool shared = !SelectedInterface.empty() && SelectedInterface[0] == '*';
    const bool channelStep = mode != 0 && !shared;
    if (channelStep && !bringBackChannel(mode))
        return 0;
    IOrvProtocol* protocol = protocolInUse();
    // During a connection the module's layer is held already.
    KivIfaceLock session(connectLock_.isHeld() ? nullptr : protocol);
    // Before the first successful connection there is no emulator session to end, so this step is
    // skipped and KivInit follows directly.
    if (channelStep && emulatorConnected_ && !reconnectEmulator(protocol))
        return 0;
    if (!connectProcessor(protocol, session))
        return 0;
    sendLogSink();
    writeSystemLog(name() +
                   (emulatorConnected_ ? ": Connecting to processor - DONE" : ": Initial connection OK"));
    flashAccess_.attach(emu_);
    // A target still in Start moves to InitOK; one in another state, Error included, becomes
    // Normal.
    if (mode != 0)
        setState(getState() == Start ? InitOK : Normal);
    KIV_LOG(2, "KivTargetOrvEmu::reset() - OK");
    return 1;
}

// Modes other than 3 reopen the link without trying to clear its error. The protocol is prepared
// again even when the link stayed open, but not after a failed reopening.
bool KivTargetOrvEmuConnection::bringBackChannel(std::int32_t mode) {
    // Mode 3 opens the link again only when its error stays.
    const bool reopen = mode != 3 || !clearLinkError();
    if (reopen && !reopenChannel())
        return false;
    prepareProtocol();
    return true;
}

bool KivTargetOrvEmuConnection::clearLinkError() {
    // A link error the link cannot clear (an emulator unplugged and plugged in again, whose old handle is
    // gone) is said, and the link is opened again: re-connecting over it would fail for ever.
    const std::string error = linkError(link_);
    if (error.empty())
        return true;
    if (link_->Reset() != 0) {
        writeSystemLog(name() + ": Communication error cleared");
        return true;
    }
    const std::string why = linkError(link_);
    writeSystemLog(name() + " ERROR: Communication error not cleared: " + (why.empty() ? error : why));
    return false;
}

bool KivTargetOrvEmuConnection::reopenChannel() {
    link_->Close();
    std::string line = name() + ": Re-opening communication channel";
    const std::string description = channelDescription();
    if (!description.empty())
        line += " (" + description + ")";
    writeSystemLog(line);
    // Zero means failure here, unlike the emulator calls, which are compared with ORV_EMU_OK.
    if (link_->Open() == 0) {
        std::string text = linkError(link_);
        writeSystemLog(name() + (text.empty() ? " ERROR: Cannot re-open communication channel" : text));
        setState(Error);
        KIV_LOG(2, "KivTargetOrvEmu::reset() - FAILED(orvCom->Open FAILED)");
        return false;
    }
    writeSystemLog(name() + ": Communication channel re-opened");
    return true;
}

// Ends the old emulator session before starting a new one over the same link. A failure sets Error
// and stops reset() before the processor is touched.
bool KivTargetOrvEmuConnection::reconnectEmulator(IOrvProtocol* protocol) {
    writeSystemLog(name() + ": Re-connecting to emulator - START");
    attachSharedConfig();
    // The module was linked to the emulator connection that ends here.
    giveBackTraceModule();
    emu_->KivTerm();
    char info[1024] = {};
    if (emu_->KivConnect(emulatorLink(protocol, link_), 1, nullptr, info) != ORV_EMU_OK) {
        // The same buffer carries the reason on failure and a description on success. When it is
        // empty the emulator's own error text serves, then a fixed sentence.
        std::string text = info[0] != 0 ? std::string(info) : emulatorError(emu_);
        if (text.empty())
            text = "Cannot connect to emulator";
        writeSystemLog(name() + " ERROR: Connection to emulator FAILED: " + text);
        setState(Error);
        return false;
    }
    writeSystemLog(name() + ": Re-connecting to emulator - DONE" +
                   (info[0] != 0 ? std::string(" (") + info + ")" : std::string()));
    return true;
}

bool KivTargetOrvEmuConnection::connectProcessor(IOrvProtocol* protocol, KivIfaceLock& session) {
    writeSystemLog(
        name() + (emulatorConnected_ ? ": Connecting to processor - START" : ": Initial connection attempt"));
    const std::uint32_t initialised = emu_->KivInit(emulatorLink(protocol, link_));
    // Released as soon as KivInit returns, before the result is looked at, so the lock ends on
    // both paths and is not held while messages are written.
    session.release();
    if (initialised == ORV_EMU_OK)
        return true;
    const std::string text = emulatorError(emu_);
    const std::string detail = text.empty() ? std::string() : ": " + text;
    // A processor that fails behind a connected emulator leaves the state as it was; only a failed
    // initial connection sets Error.
    if (emulatorConnected_) {
        writeSystemLog(name() + " ERROR: Connection to processor FAILED" + detail);
    } else {
        writeSystemLog(name() + " ERROR: Initial connection FAILED" + detail);
        setState(Error);
    }
    KIV_LOG(2, "KivTargetOrvEmu::reset() - FAILED(orvEmu->KivInit FAILED)");
    return false;
}
