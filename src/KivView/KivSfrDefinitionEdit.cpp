#include "KivView/KivSfrDefinitionEdit.h"

#include <filesystem>

namespace {

constexpr std::size_t maxEditorMemoryNames = 100;

} // namespace

KivSfrDefinitionEditResult editRegisterDefinition(KivSfrModel& model, int row, IKantelle& editor,
                                                  KivSfrDefinitionHost& host) {
    if (row < 0 || row >= int(model.rows().size()))
        return KivSfrDefinitionEditResult::NoRow;
    const KivSfrElem& shown = model.rows()[std::size_t(row)];
    IRegManager* manager = nullptr;
    std::uint32_t number = 0;
    {
        KivKey<KivSymAccWithWrite> acc{model.symAccGate};
        KivExprValue key = shown.value;
        if (!acc || !acc->getRegisterDefinition(&key, &manager, &number) || manager == nullptr)
            manager = nullptr;
    }
    if (manager == nullptr) {
        host.message("Value = " + shown.valueText, shown.name + " register");
        return KivSfrDefinitionEditResult::ValueShown;
    }
    // Without the editor the library's answer 0 would pass for register 0 edited, and the save question
    // and the broadcast would follow for nothing.
    if (!editor.available()) {
        host.message("The register definition editor is not available.", "Edit register definition");
        return KivSfrDefinitionEditResult::EditorMissing;
    }
    // The editor keeps its memory names from one run to the next: empty them and offer the target's,
    // no more than the hundred its table holds. A name beginning with "_" is a space of the debugger's
    // own (its register space), which no definition places a register in.
    editor.Init();
    std::size_t offered = 0;
    for (const std::string& memory : host.memoryNames())
        if (!memory.starts_with('_') && offered < maxEditorMemoryNames) {
            editor.AddMemoryName(memory.c_str());
            ++offered;
        }
    const int before = manager->getRegisterCount();
    const int edited = editor.EditReg(manager, int(number));
    if (edited < 0)
        return KivSfrDefinitionEditResult::Cancelled;
    if (manager->getRegisterCount() != before) {
        KivKey<KivSymAccWithWrite> acc{model.symAccGate};
        if (acc)
            acc->defineRegister(manager, std::uint32_t(edited), false);
    }
    if (host.hasTarget()) {
        std::string file = host.getSetting("UserFile");
        if (file.empty()) {
            std::error_code ignored;
            file = (std::filesystem::current_path(ignored) / (host.targetName() + ".usr")).string();
        }
        if (host.getSetting("UserFileAsk") == "no") {
            host.saveUserRegisters(file);
        } else if (const auto choice = host.selectUserFile(file)) {
            host.saveUserRegisters(choice->file);
            host.setSetting("UserFile", choice->file);
            host.setSetting("UserFileAsk", choice->doNotAsk ? "no" : "yes");
        } else {
            host.setSetting("UserFileAsk", "yes");
        }
    }
    host.broadcast(KivSfrModel::UpdateDefinition, KivUpdateRegister{manager, std::uint32_t(edited)});
    return KivSfrDefinitionEditResult::Edited;
}
