#pragma once
// Small helpers of the module target that the connection and other parts of the program call: the
// program folder, file tests, board-configuration and register-access checks, object indexes of a
// definition, and the configuration error boxes.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/DefTree.h"

class IOrvCom;
class IOrvEmu;
class IOrvIParam;
class IOrvProtocol;

// The program folder, computed once: the running program's folder without its trailing separator, and
// without a last "Debug" or "Release" folder (any case). "." when the program file cannot be read.
const std::string& getExeFolder();
// The same rule for a given program file; '\' and '/' both separate.
std::string exeFolderOf(std::string_view programFile);

// The folder that was current when the program started; the shell sets it once at start.
void setStartFolder(std::string folder);
const std::string& getStartFolder();

// out = folder (+ separator) + name (+ extension); true when that names an existing file that is not a
// folder. Names keep their '\' and ".." as written; the host lookup maps them.
bool testFileIn(std::string_view folder, std::string_view name, std::string_view extension, std::string& out);

// False only when the object has both "BoardCfg" and "BoardDID" and exactly one of them is empty.
bool checkBoardCfg(IOrvIParam* object);

// Attribute bits of a register record's "Access" list: 6 without the field, else read 2, write 4,
// volatile 32.
std::uint16_t registerAccessBits(const DefTree& tree, DefHandle record);

// Calls visit with every record named `name` among the children of `record`, in file order, until it
// returns false.
template <class Visit>
void defForEachRecord(const DefTree& tree, DefHandle record, const char* name, Visit visit) {
    for (DefHandle child = record != 0 ? tree.findField(record, name) : 0; child != 0;
         child = tree.getNextSame(child))
        if (DefTree::isRecord(child) && !visit(child))
            return;
}

// The first record named `name` among the children of `record`; 0 without one.
DefHandle defFirstRecord(const DefTree& tree, DefHandle record, const char* name);

// The "Name" of a record, written as a text or as a word; the default without one.
const char* defGetName(const DefTree& tree, DefHandle record, const char* defaultText);

// The "Index" of the object named `name` in the `kind` field under the root; 0 when not found.
std::int32_t getEmuIndex(const char* kind, const char* name, std::int32_t* out, const DefTree& tree);

// A box with an OK button and the stop icon.
void showStopBox(std::string_view caption, std::string_view text);
// The fatal configuration error box.
void showConfigError(std::string_view text);
// A Retry/Cancel box captioned "a: b"; 1 for Retry.
std::int32_t askRetry(std::string_view a, std::string_view b, std::string_view text);

// How a serial or parallel link is described in the log and in error boxes; "" for other links.
std::string linkDescription(IOrvCom* link, std::string_view family);

// Whether the emulator module implements the function; false without a module.
bool emulatorImplements(IOrvEmu* emu, const char* function);
// The link's and the emulator's last error texts, "" without one.
std::string linkError(IOrvCom* link);
std::string emulatorError(IOrvEmu* emu);
// What the emulator module is handed as its link: the protocol layer, or the link itself.
void* emulatorLink(IOrvProtocol* protocol, IOrvCom* link);
