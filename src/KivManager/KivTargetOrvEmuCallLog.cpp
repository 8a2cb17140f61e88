// The call log of a module target: every emulator call through the logging proxy, and the link's lines,
// written to the target's log stream while logging is on.

#include "KivManager/KivTargetOrvEmu.h"

#include <string>

#include "KivManager/KivLinkLog.h"
#include "KivManager/KivTargetEvents.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"
#include "orvemu/OrvEmuLog.h"

// Routes the target's emulator calls through a logging proxy and writes their lines, with those of
// the communication link, to the stream connected to `logGate()`. Starting puts `callLog_` in
// front of `emu_` and registers callbacks that end in `writeCommLog()`; stopping restores the
// interface behind the proxy. Since the bank manager, events and performance analysis hold their
// own emulator pointer, both directions finish with `rebindEngines()`. The shared `KivLinkLog`
// level must be at least 2 for callback lines to reach the stream.
bool KivTargetOrvEmuConnection::writeCommLog(const char* text) {
    KivKey<KivOStream> stream{logGate()};
    if (!stream)
        return false;
    const std::string line = name() + ": " + (text != nullptr ? text : "");
    stream->write(line.data(), static_cast<std::streamsize>(line.size()));
    stream->flush();
    return true;
}

void KivTargetOrvEmuConnection::linkLogCallback(void* context, int flag, const char* text) {
    auto* target = static_cast<KivTargetOrvEmu*>(context);
    KivLinkLog& ring = KivLinkLog::instance();
    // The ring takes the line at whatever level is set; the level below decides only about the
    // stream. A null text is appended as an empty one.
    ring.append(text != nullptr ? text : "", target != nullptr ? target->name() : std::string());
    if (flag == 0)
        ring.flush(target != nullptr ? target->name() : std::string());
    if (ring.level() < 2 || target == nullptr)
        return;
    target->writeCommLog(text);
}

bool KivTargetOrvEmuConnection::emuCallLogCallback(std::uintptr_t context, int, const char* text) {
    auto* target = reinterpret_cast<KivTargetOrvEmu*>(context);
    // Below level 2 the answer is still true, although nothing is written; false is left for a
    // stream that is not there.
    if (KivLinkLog::instance().level() < 2 || target == nullptr)
        return true;
    // A null text asks only whether the lines are wanted.
    return text == nullptr ? static_cast<bool>(KivKey<KivOStream>{target->logGate()})
                           : target->writeCommLog(text);
}

// Call it after `emu_` has been changed, since it passes on the current value.
void KivTargetOrvEmuConnection::rebindEngines() {
    // Their calls go where the target's own go, through the call log or past it.
    if (BankManager* banks = bankManager())
        banks->setEmulator(emu_);
    if (events_ != nullptr)
        events_->connect(emu_);
    if (perfAnl_ != nullptr)
        perfAnl_->rebind(emu_);
}

void KivTargetOrvEmuConnection::startCallLogging() {
    auto version = [](int value) { return std::to_string(value); };
    if (countChannelUsers(false) <= 1 && link_ != nullptr) {
        if (KivKey<KivOStream> stream{logGate()}) {
            const std::string line = std::string("OrvCom ") +
                                     (link_->Name() != nullptr ? link_->Name() : "") +
                                     " version: " + version(link_->Version()) + "\n";
            stream->write(line.data(), static_cast<std::streamsize>(line.size()));
            stream->flush();
        }
        link_->SetLogFun(&KivTargetOrvEmu::linkLogCallback, this);
        linkLogAttached_ = true;
    }
    if (emu_ == nullptr)
        return;
    if (KivKey<KivOStream> stream{logGate()}) {
        const std::string line = std::string("OrvEmu ") + (emu_->Name() != nullptr ? emu_->Name() : "") +
                                 " version: " + version(emu_->Version()) + "\n";
        stream->write(line.data(), static_cast<std::streamsize>(line.size()));
        stream->flush();
    }
    // With the proxy already in place, going on would make it its own target, and a forwarded call
    // would never reach the emulator.
    if (callLog_ && emu_ == callLog_.get())
        return;
    if (!callLog_)
        callLog_ = std::make_unique<OrvEmuLog>();
    // The proxy must take the real interface before `emu_` is overwritten, because
    // `stopCallLogging()` gets it back from `getTarget()`.
    callLog_->setTarget(emu_);
    callLog_->setOutput(reinterpret_cast<std::uintptr_t>(this), &KivTargetOrvEmu::emuCallLogCallback);
    emu_ = callLog_.get();
    rebindEngines();
}

void KivTargetOrvEmuConnection::stopCallLogging() {
    if (countChannelUsers(true) < 2 && link_ != nullptr) {
        link_->ParamSet("_log", "0");
        link_->SetLogFun(nullptr, nullptr);
        linkLogAttached_ = false;
    }
    // Nothing to undo unless the proxy is in front. The proxy object itself is kept afterwards, so
    // a later start reuses it.
    if (!callLog_ || emu_ != callLog_.get())
        return;
    emu_ = callLog_->getTarget();
    rebindEngines();
}

void KivTargetOrvEmuConnection::startLogging(KivOStream* stream) {
    KivLinkLog& level = KivLinkLog::instance();
    // Raises a lower level to 2 but leaves a higher one alone; `stopLogging()` does not lower it
    // again.
    if (level.level() < 2)
        level.setLevel(2);
    startCallLogging();
    if (stream != nullptr)
        logGate().connect(stream);
}

void KivTargetOrvEmuConnection::stopLogging() {
    stopCallLogging();
    logGate().disconnect();
}

int KivTargetOrvEmuConnection::setLogOption(const char* name, const char* value) {
    // The proxy is created by the first start of call logging, so before that the option is
    // dropped and the result is 0.
    return callLog_ ? callLog_->setOption(name, value) : 0;
}

bool KivTargetOrvEmuConnection::setModuleParameter(const char* name, const char* value) {
    // Goes to the module interface instead of `emu_`, which may be the logging proxy. True says
    // that a module was there, not that it accepted the parameter.
    IOrvEmu* module = moduleInterface();
    if (module == nullptr)
        return false;
    module->ParamSet(name, value);
    return true;
}
