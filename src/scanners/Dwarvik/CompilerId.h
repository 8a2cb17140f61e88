#pragma once
// Decides once per process which compiler wrote the input, from the first producer text met.

#include <string>

enum CompilerKind { kCompilerGhs = 1, kCompilerGnu = 2, kCompilerArm = 3, kCompilerIar = 4, kCompilerTi = 5 };

// What a producer text (or the -comp option, which wins) tells.
struct CompilerIdentity {
    int kind = kCompilerArm;
    bool writesAttrib = false; // a COMPILER attribute with attribValue
    std::string attribValue;
    bool iarFixOff = false; // an IAR compiler of version 5 or later
};
CompilerIdentity IdentifyCompilerText(const char* producer);
// Takes the identity over into the run's state and writes its attribute.
void ApplyCompilerIdentity(const CompilerIdentity& identity, bool writeAttrib);

void IdentifyCompiler(const char* producer);
