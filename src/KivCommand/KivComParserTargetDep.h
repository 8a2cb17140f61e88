#pragma once
// The command set "Target dependent commands": its descriptors come from the "CommandParser" field of the
// processor's definition, so a processor family adds commands without a new program. Each command goes to
// the emulator module as an emulator command and its answer is printed:
//
//     CommandParser { Name = "C51 extras"; Command { Syntax = "stack: STACK $dest[string*0-4]"; } }

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "KivCommand/KivComParser.h"
#include "KivLo/KivState.h"
#include "core/DefTree.h"

class IOrvEmu;

class KivComParserTargetDep : public KivComParser {
public:
    // The answer buffer of an emulator command and the room for the joined destinations.
    static constexpr std::size_t textSize = 1024;

    explicit KivComParserTargetDep(std::string_view name);
    ~KivComParserTargetDep() override;

    // Reads the title and one descriptor per "Command" record of the field and compiles them. Call it
    // once the gates are connected, so that target-filter lines see the target. Always 1.
    std::int32_t loadCommands(const DefTree& tree, DefHandle field);
    // The emulator the commands are sent to; borrowed, null when the target has none.
    void setEmulator(IOrvEmu* emulator) { emulator_ = emulator; }

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Also connects the target's state and the chain's head.
    void connectLinks(const KivCommandLinks& links) override;

    // The values of the parameter, joined by single blanks, cut to size - 1 characters and always
    // NUL-terminated. Always 1.
    static std::int32_t joinValues(const KivCommandParams& params, const char* name, char* buffer,
                                   std::size_t size);

    std::int32_t descriptorCount() const { return count_; }
    bool loaded() const { return loaded_; }

    KivGate<KivState> stateGate;
    KivGate<KivCommand> commandGate;

private:
    IOrvEmu* emulator_ = nullptr;
    std::vector<std::string> syntax_; // one per "Command" record, empty when it had no "Syntax"
    std::int32_t count_ = 0;
    bool loaded_ = false;
};
