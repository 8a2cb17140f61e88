#pragma once
// Decides once per process which compiler wrote the input, from the first producer text met.

enum CompilerKind { kCompilerGhs = 1, kCompilerGnu = 2, kCompilerArm = 3, kCompilerIar = 4, kCompilerTi = 5 };

void IdentifyCompiler(const char* producer);
