// What the module-family layers ask of a module target beyond its emulator: its virtual I/O, with the
// requests the target program makes of it, its assembler module and error boxes.

#include <algorithm>
#include <cstring>
#include <string>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivVioPlugIn.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvTerminal.h"
#include "interfaces/KivTargetCommandSide.h"
#include "interfaces/OrvVioCallback.h"
#include "orvemu/KivLoCpuOrvEmu.h"

void KivTargetOrvEmu::executeVio(const char* command) {
    if (graph_ != nullptr && graph_->vio != nullptr && command != nullptr)
        graph_->vio->execute(command, nullptr);
}

void KivTargetOrvEmu::vioEvent(int event, int argument) {
    if (OrvVioChannel* channel = vioChannel_.load()) {
        auto word = static_cast<std::uint32_t>(argument);
        channel->OnEvent(event, word);
    }
}

std::int32_t KivTargetOrvEmu::terminalRequest(std::int32_t code, std::intptr_t, std::intptr_t) {
    if (code != terminalAbortInput)
        return 0;
    if (KivKey<KivIStream> in{vioInGate_})
        if (KivTargetCommandSide* side = targetCommandSide())
            side->cancelInput(in->rdbuf());
    if (auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(parts().loCpu))
        cpu->wakeStatusThread();
    return 1;
}

OrvVio* KivTargetOrvEmu::vioPlugIn() {
    auto* plugIn = graph_ != nullptr ? dynamic_cast<KivVioPlugIn*>(graph_->vio.get()) : nullptr;
    return plugIn != nullptr ? &plugIn->plugIn() : nullptr;
}

void KivTargetOrvEmu::showError(std::string_view text) {
    // Layers call this from their own threads: the box is posted to the main thread, never shown here.
    KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
    if (gui)
        gui->postGuiRequest24("Krestovan/" + name(), std::string(text), "");
    else
        writeSystemLog(text);
}

bool KivTargetOrvEmu::setAssemblerParam(const char* parameter, const char* value) {
    IOrvObject* assembler = getAsmModule();
    return assembler != nullptr && parameter != nullptr && value != nullptr &&
           assembler->ParamSet(parameter, value) != 0;
}

namespace {

std::int32_t vioHandler(void* context, std::int32_t op, std::int32_t length, char* buffer) {
    return context != nullptr ? static_cast<KivTargetOrvEmu*>(context)->vioRequest(op, length, buffer) : -1;
}

} // namespace

bool KivTargetOrvEmu::registerVio(IOrvEmu* emu) {
    std::uint8_t record[ORV_VIO_RECORD_SIZE];
    orvVioEncode(record, &vioHandler, this);
    std::uint8_t answer[16] = {};
    std::uint16_t answerSize = sizeof answer;
    vioUsable_ = emu != nullptr && emu->KivEscape(sizeof record, record, &answerSize, answer) == ORV_EMU_OK;
    return vioUsable_;
}

void KivTargetOrvEmu::setVioFrame(KivVioFrame* frame) {
    std::lock_guard lock(vioFrameMutex_);
    vioFrame_ = frame;
}

void KivTargetOrvEmu::forgetVioFrame(KivVioFrame* frame) {
    std::lock_guard lock(vioFrameMutex_);
    if (vioFrame_ == frame)
        vioFrame_ = nullptr;
}

std::int32_t KivTargetOrvEmu::vioRequest(std::int32_t op, std::int32_t length, char* buffer) {
    if (!vioUsable_)
        return -1;
    {
        // A hidden window comes back whenever the program has something for the user.
        std::lock_guard lock(vioFrameMutex_);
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
        if (!in || buffer == nullptr || length < 1)
            return -1;
        waitingForInput_ = true;
        std::string line;
        const bool read = static_cast<bool>(std::getline(*in, line));
        waitingForInput_ = false;
        if (!read)
            return -1;
        // The buffer holds `length` characters and the terminating NUL the program expects.
        const std::size_t taken = std::min(line.size(), static_cast<std::size_t>(length - 1));
        std::memcpy(buffer, line.data(), taken);
        buffer[taken] = 0;
        return static_cast<std::int32_t>(taken);
    }
    case 1:
        if (vioTerminal_ != nullptr) {
            vioTerminal_->Puts(buffer);
        } else if (buffer != nullptr) {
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
    case 3:
        return 0;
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
