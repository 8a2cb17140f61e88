#pragma once
// The unwinder classes a target can make, by the class name its CPU family names. A family whose class is
// not registered here gets no unwinder, and whatever walks its stack says it cannot reach it.

#include "KivStack/KivStackFrame.h"

#include <memory>
#include <string>
#include <string_view>

class KivDataSrc;
class KivLoCpu;
class KivState;
class KivSymBase;

struct KivStackFrameRequest {
    std::string name;
    const char* stackSpec = "";
    // The C2x/C5x/C54x variant; 0 for the other families.
    std::int32_t variant = 0;
    // The 80186 unwinder reads the registers by the module family's numbering.
    bool moduleNumbering = false;
};

// The servers an unwinder reads: its ".state", ".symGate", ".mem" and ".cpu" gates are connected to those
// given (a null one stays unconnected).
struct KivStackFrameLinks {
    KivState* state = nullptr;
    KivSymBase* symbols = nullptr;
    KivDataSrc* memory = nullptr;
    KivLoCpu* cpu = nullptr;
    // The C2x/C5x/C54x unwinder reads the code words before the program counter from the code memory.
    KivDataSrc* code = nullptr;
};

// Null for a class that is not registered.
std::unique_ptr<KivStackFrame> makeStackFrame(std::string_view className, const KivStackFrameRequest& request,
                                              const KivStackFrameLinks& links);
bool isStackFrameRegistered(std::string_view className);
