// The services a module target lends its modules and the program: the gates, the system log, the setup
// dialogs, and the virtual-I/O requests of the target program.

#include "KivManager/KivTargetOrvEmuHost.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetSetup.h"
#include "KivManager/OrvMessageBox.h"
#include "core/KivframeDebug.h"
#include "core/KivframeOrvLog.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvTerminal.h"
#include "interfaces/KivTargetCommandSide.h"
#include "interfaces/OrvVioCallback.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

// Each gate is named after the target plus a suffix, so a target "A" gets "A.log" and "A.vioIn",
// and the gates of differently named targets stay apart.
KivTargetOrvEmuHost::KivTargetOrvEmuHost(std::string_view name, const KivTargetKind& kind)
    : KivTarget(name, kind), logGate_(std::string(name) + ".log"), vioInGate_(std::string(name) + ".vioIn"),
      vioOutGate_(std::string(name) + ".vioOut"), symGate_(std::string(name) + ".symGate"),
      evalGate_(std::string(name) + ".evalGate"), cpuSetGate_(std::string(name) + ".cpuSetGate") {
    // Module and call-log lines go to the communication log file while it is open; Logging On moves them
    // to the target's log window later.
    if (KivframeDebug* programLog = KivframeDebug::instance())
        if (KivKey<KivOStream> stream{programLog->commGate()})
            logGate_.connect(&*stream);
    orvLog_ = std::make_unique<KivframeOrvLog>();
    orvLog_->setOwner(this);
    messageBox_ = std::make_unique<OrvMessageBox>(this);
}

KivTargetOrvEmuHost::~KivTargetOrvEmuHost() = default;

KivTargetSetup* KivTargetOrvEmuHost::setup() const {
    // A setup set on this target wins over the one installed for the whole program.
    return setup_ != nullptr ? setup_ : KivTargetSetup::installed();
}

void KivTargetOrvEmuHost::writeSystemLog(std::string_view line) {
    if (systemLog_ != nullptr)
        systemLog_(systemLogContext_, line);
    else
        KIV_LOG(1, std::string(line));
}

// False also when the gate has no server or there is no command side; wasRunning is then left
// untouched, so callers should read it only after true.
bool KivTargetOrvEmuHost::cpuSuspended(bool& wasRunning) {
    KivKey<KivServer> key{cpuSetGate_};
    KivTargetCommandSide* side = targetCommandSide();
    return key && side != nullptr && side->cpuSuspended(*key, wasRunning);
}

void KivTargetOrvEmuHost::vioEvent(int event, int argument) {
    // The pointer is loaded once, so the null check and the call see the same channel even if
    // another thread replaces it meanwhile.
    if (OrvVioChannel* channel = vioChannel_.load()) {
        auto word = static_cast<std::uint32_t>(argument);
        channel->OnEvent(event, word);
    }
}

// Answers 1 for the abort code even when no input was waiting, and 0 for a code it doesn't handle.
std::int32_t KivTargetOrvEmuHost::terminalRequest(std::int32_t code, std::intptr_t, std::intptr_t) {
    if (code != terminalAbortInput)
        return 0;
    if (KivKey<KivIStream> in{vioInGate_})
        if (KivTargetCommandSide* side = targetCommandSide())
            side->cancelInput(in->rdbuf());
    if (auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu))
        cpu->wakeStatusThread();
    return 1;
}

namespace {

// A plain function the emulator can call; context is the target that registerVio put in the
// record.
std::int32_t vioHandler(void* context, std::int32_t op, std::int32_t length, char* buffer) {
    return context != nullptr ? static_cast<KivTargetOrvEmuHost*>(context)->vioRequest(op, length, buffer)
                              : -1;
}

} // namespace

bool KivTargetOrvEmuHost::registerVio(IOrvEmu* emu) {
    std::uint8_t record[ORV_VIO_RECORD_SIZE];
    orvVioEncode(record, &vioHandler, this);
    std::uint8_t answer[16] = {};
    std::uint16_t answerSize = sizeof answer;
    // A null or refusing emulator leaves vioUsable_ false, and vioRequest then answers -1 to
    // everything.
    vioUsable_ = emu != nullptr && emu->KivEscape(sizeof record, record, &answerSize, answer) == ORV_EMU_OK;
    return vioUsable_;
}

void KivTargetOrvEmuHost::setVioFrame(KivVioFrame* frame) {
    std::lock_guard lock(vioFrameMutex_);
    vioFrame_ = frame;
}

void KivTargetOrvEmuHost::forgetVioFrame(KivVioFrame* frame) {
    std::lock_guard lock(vioFrameMutex_);
    // Compared first, so a window that goes away late can't clear a newer one set in its place.
    if (vioFrame_ == frame)
        vioFrame_ = nullptr;
}

std::int32_t KivTargetOrvEmuHost::vioRequest(std::int32_t op, std::int32_t length, char* buffer) {
    if (!vioUsable_)
        return -1;
    {
        // A hidden window comes back whenever the program has something for the user.
        std::lock_guard lock(vioFrameMutex_);
        // Posted under the lock, so forgetVioFrame can't finish in between. The block ends before
        // any reading starts, so a long wait for input doesn't hold this mutex.
        if (vioFrame_ != nullptr)
            vioFrame_->postFrameMessage();
    }
    auto openWindow = [this] {
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->openNamed(name() + ":VIO");
    };
    switch (op) {
    case 0: {
        if (vioTerminal_ != nullptr)
            return vioTerminal_->ReadLine(buffer, length);
        openWindow();
        KivKey<KivIStream> in{vioInGate_};
        // A length below 1 must stop here: length - 1 would turn into a huge unsigned size further
        // down.
        if (!in || buffer == nullptr || length < 1)
            return -1;
        waitingForInput_ = true;
        std::string line;
        const bool read = static_cast<bool>(std::getline(*in, line));
        // Cleared before the result is checked, so a failed read doesn't leave the flag set.
        waitingForInput_ = false;
        if (!read)
            return -1;
        // The buffer holds `length` characters and the terminating NUL the program expects.
        const std::size_t taken = std::min(line.size(), static_cast<std::size_t>(length - 1));
        // length counts the NUL too: with length 5 the line "abcdef" gives "abcd", a NUL at index
        // 4 and the result 4. The rest of the line is lost, and an empty line returns 0.
        std::memcpy(buffer, line.data(), taken);
        buffer[taken] = 0;
        return static_cast<std::int32_t>(taken);
    }
    case 1:
        if (vioTerminal_ != nullptr) {
            vioTerminal_->Puts(buffer);
        } else if (buffer != nullptr) {
            // The window is asked for only while nothing is connected to the output gate. If the
            // key still finds no server, the text is dropped and the request succeeds all the
            // same.
            if (vioOutGate_.connectedServer() == nullptr)
                openWindow();
            if (KivKey<KivOStream> out{vioOutGate_})
                *out << buffer;
        }
        return 0;
    case 2:
        if (vioTerminal_ != nullptr)
            vioTerminal_->Puts("");
        else if (KivKey<KivOStream> out{vioOutGate_})
            out->flush();
        return 0;
    // Accepted without doing anything, unlike an unknown request, which gets -1.
    case 3:
        return 0;
    // Without a terminal this takes the same path as an abort through terminalRequest, whose
    // result is ignored.
    case 4:
        if (vioTerminal_ != nullptr)
            vioTerminal_->Control(-1);
        else
            terminalRequest(terminalAbortInput, 0, 0);
        return 0;
    default:
        return -1;
    }
}
