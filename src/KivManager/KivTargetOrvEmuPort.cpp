// What the module-family layers ask of a module target beyond its emulator: its virtual I/O, its
// assembler module, error boxes and the multi-target group flags.

#include <cstdlib>
#include <string>

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivVioPlugIn.h"
#include "core/KivIStream.h"
#include "interfaces/IOrvInterface.h"
#include "interfaces/KivTargetCommandSide.h"
#include "orvemu/KivLoCpuOrvEmu.h"

std::uint32_t KivTargetOrvEmu::memoryByteOrder(std::uint32_t address) {
    KivDataSrc* memory = graph_ != nullptr ? graph_->codeDataSrc : nullptr;
    std::uint16_t word = 0;
    if (memory == nullptr || memory->getAttr(address, 1, &word) != 1)
        return 0;
    if ((word & memory->getAttrMask(KIV_ATTR_INDEX_BIG_ENDIAN)) != 0)
        return 0x200;
    if ((word & memory->getAttrMask(KIV_ATTR_INDEX_LITTLE_ENDIAN)) != 0)
        return 0x400;
    return 0;
}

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

std::uint32_t KivTargetOrvEmu::multiFlag() {
    std::string text;
    if (!getProperty("MultiFlag", text) || text.empty())
        return 0;
    char* end = nullptr;
    const unsigned long flag = std::strtoul(text.c_str(), &end, 0);
    return end != text.c_str() ? static_cast<std::uint32_t>(flag) : 0;
}
