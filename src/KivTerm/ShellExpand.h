#pragma once
// Expansion of "$$" references in a macro line: the run's locals, then the shell's globals, then the
// target's system variables; $$argv<n> without a value is empty.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

class ShellVarStore;

struct ShellVarScope {
    const ShellVarStore* locals = nullptr;
    const ShellVarStore* globals = nullptr;
    // A text system variable of the target, asked by the name without "$$"; 1 when it has one.
    std::function<int(std::string_view name, std::string& value)> systemVar;
};

// Depth of nested expansion, shared by every shell of the program.
extern std::atomic<std::int32_t> shellExpandDepth;

// 1 with the expanded line in destination, -1 after writing an underlined message to messages (when
// given). A result that would not fit the line buffer is refused.
int expandLine(const ShellVarScope& scope, std::ostream* messages, std::string_view source,
               std::string& destination);

// The end of a "$$" name at the start of the text, or 0 when the text does not begin with one.
std::size_t isVariableToken(std::string_view text);
// Whether the text is a name an assignment, LOCAL or GLOBAL may define: "$$", a letter or "_", then
// letters, digits and "_".
bool isDefinableVariable(std::string_view text);
// Writes an error line underlined, as every message of the executor.
void writeShellError(std::ostream& out, std::string_view text);
