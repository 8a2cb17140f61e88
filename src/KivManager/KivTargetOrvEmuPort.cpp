// What the module-family layers ask of a module target beyond its emulator: its virtual-I/O object, its
// assembler module and error boxes.

#include <string>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivVioPlugIn.h"
#include "interfaces/IOrvInterface.h"

void KivTargetOrvEmu::executeVio(const char* command) {
    if (graph_ != nullptr && graph_->vio != nullptr && command != nullptr)
        graph_->vio->execute(command, nullptr);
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
