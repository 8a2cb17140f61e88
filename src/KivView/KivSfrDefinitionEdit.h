#pragma once
// "Edit register definition" of the register window: the register-definition editor runs on the row's
// register, the user registers are saved to the target's user register file, and every register window
// is told that definitions changed.

#include <optional>
#include <string>
#include <vector>

#include "KivView/KantelleClient.h"
#include "KivView/KivSfrModel.h"

// What the command needs of the window and its target.
class KivSfrDefinitionHost {
public:
    virtual ~KivSfrDefinitionHost() = default;
    virtual void message(const std::string& text, const std::string& caption) = 0;
    // The user register file selection, preset with the file: the chosen file and whether to save there
    // without asking for the rest of the run; nothing for "Do not save this time".
    struct UserFileChoice {
        std::string file;
        bool doNotAsk = false;
    };
    virtual std::optional<UserFileChoice> selectUserFile(const std::string& preset) = 0;
    // Without a current target nothing is saved.
    virtual bool hasTarget() = 0;
    virtual std::string targetName() = 0;
    virtual std::string getSetting(const std::string& name) = 0;
    virtual void setSetting(const std::string& name, const std::string& value) = 0;
    virtual void saveUserRegisters(const std::string& file) = 0;
    // KivUpdateMsg with the code to every window.
    virtual void broadcast(std::uintptr_t code, const KivUpdateRegister& changed) = 0;
    // The names of the target's memories, which the editor offers for a register's memory.
    virtual std::vector<std::string> memoryNames() { return {}; }
};

// What the command did: nothing, the value box, the editor missing, cancelled, or edited.
enum class KivSfrDefinitionEditResult { NoRow, ValueShown, EditorMissing, Cancelled, Edited };

KivSfrDefinitionEditResult editRegisterDefinition(KivSfrModel& model, int row, IKantelle& editor,
                                                  KivSfrDefinitionHost& host);
