#pragma once
// The sets of a module target's chain that stand above the target connection: the file commands, the
// high-level language and maintenance. The program installs them once at start, before its targets
// activate; from then on every activation builds them at their places in the chain.
//
//     installTargetCommandSets();     // LOAD converts with the converter beside the program

#include <string>

// converterFolder: where LOAD looks for the object-file converter; empty, the program's own folder.
void installTargetCommandSets(const std::string& converterFolder = {});
// Later activations build only the sets of the target connection again.
void removeTargetCommandSets();
