#pragma once
// What a module target lends the modules it connects and the program around it: the gates through which
// its log, virtual-I/O streams, symbols and evaluator are reached, the system log, the setup dialogs,
// the message boxes and the per-module log table handed to the emulator module, and the virtual-I/O
// requests of the target program, which the emulator module makes on its own thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "KivLo/KivState.h"
#include "KivManager/KivTarget.h"
#include "core/KivGate.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"

class IOrvEmu;
class IOrvTerminal;
class KivTargetSetup;
class KivframeOrvLog;
class OrvMessageBox;
class OrvVioChannel;

class KivTargetOrvEmuHost : public KivTarget, public KivStateOwner {
public:
    ~KivTargetOrvEmuHost() override;

    KivGate<KivOStream>& logGate() { return logGate_; }
    KivGate<KivIStream>& vioInGate() { return vioInGate_; }
    KivGate<KivOStream>& vioOutGate() { return vioOutGate_; }
    KivGate<KivServer>& symGate() { return symGate_; }
    // The evaluator while the target is active: modules parse symbol names through its accessors.
    KivGate<KivServer>& evalGate() { return evalGate_; }

    // The system log the configuration phase writes to; without one its lines go to the program log.
    using SystemLog = void (*)(void* context, std::string_view line);
    void setSystemLog(SystemLog log, void* context) {
        systemLog_ = log;
        systemLogContext_ = context;
    }
    void setSetup(KivTargetSetup* setup) { setup_ = setup; }
    // The dialogs this target asks: its own, else the program's installed ones; null without either.
    KivTargetSetup* setup() const;
    KivframeOrvLog* orvLog() { return orvLog_.get(); }

    // Requests to the target's terminal. Code 4: the virtual-I/O window drops the input it waits for
    // (its reader gets an empty line) and the CPU status thread polls at once. 1 when handled.
    static constexpr std::int32_t terminalAbortInput = 4;
    std::int32_t terminalRequest(std::int32_t code, std::intptr_t first, std::intptr_t second);

    // The virtual-I/O requests of the target program, called on the emulator module's thread.
    std::int32_t vioRequest(std::int32_t op, std::int32_t length, char* buffer);
    // Registers the handler with the emulator; virtual I/O is usable when the emulator accepts it.
    bool registerVio(IOrvEmu* emu);
    bool isVioUsable() const { return vioUsable_; }
    bool isWaitingForInput() const { return waitingForInput_; }
    // The terminal that serves virtual I/O instead of the target's own stream gates; borrowed.
    void setVioTerminal(IOrvTerminal* terminal) { vioTerminal_ = terminal; }
    // The virtual-I/O window's frame, set when the window opens; forgetting clears it only while it is
    // still that frame, and waits for a request that is using it.
    void setVioFrame(KivVioFrame* frame);
    void forgetVioFrame(KivVioFrame* frame);
    // The state this target's activation made tells it of new symbols: its virtual I/O looks again.
    void vioEvent(int event, int argument) override;

protected:
    KivTargetOrvEmuHost(std::string_view name, const KivTargetKind& kind);

    void writeSystemLog(std::string_view line);
    OrvMessageBox* messageBox() { return messageBox_.get(); }
    // The CPU-control command set, whose SUSPEND the CPU variables look through.
    KivGate<KivServer>& cpuSetGate() { return cpuSetGate_; }
    // True while the CPU-control command set holds the CPU suspended, with whether it ran at suspension.
    bool cpuSuspended(bool& wasRunning);
    // The virtual-I/O plug-in's channel while it is started; the CPU status thread reads it at every poll.
    OrvVioChannel* activeVioChannel() const { return vioChannel_.load(); }
    void setVioChannel(OrvVioChannel* channel) { vioChannel_ = channel; }
    // The emulator that took the handler is gone.
    void forgetVioHandler() { vioUsable_ = false; }

private:
    KivGate<KivOStream> logGate_;
    KivGate<KivIStream> vioInGate_;
    KivGate<KivOStream> vioOutGate_;
    KivGate<KivServer> symGate_;
    KivGate<KivServer> evalGate_;
    KivGate<KivServer> cpuSetGate_;
    std::unique_ptr<KivframeOrvLog> orvLog_;
    // Message boxes the emulator module asks for, handed to it at every connection.
    std::unique_ptr<OrvMessageBox> messageBox_;
    KivTargetSetup* setup_ = nullptr;
    SystemLog systemLog_ = nullptr;
    void* systemLogContext_ = nullptr;
    IOrvTerminal* vioTerminal_ = nullptr;
    std::mutex vioFrameMutex_;
    KivVioFrame* vioFrame_ = nullptr;
    std::atomic<bool> vioUsable_{false};
    std::atomic<OrvVioChannel*> vioChannel_{nullptr};
    std::atomic<bool> waitingForInput_{false};
};
