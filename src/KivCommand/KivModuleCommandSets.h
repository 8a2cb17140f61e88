#pragma once
// The command sets a module target's chain is made of, as far as this program has them. Activation uses
// it unless a test installs a factory of its own.
//
// The sets of the file commands, the high-level language and maintenance stand on libraries that stand
// on this one; the program registers their makers at start, before any target activates:
//
//     registerModuleCommandSet(".KivComParserHLL", [](const std::string& name) -> KivComParser* {
//         return new KivComParserHLL(name);
//     });

#include <string>

#include "KivCommand/KivCommandChain.h"

// The set of the row under its full name; null for a row whose set this program does not have.
KivComParser* makeModuleCommandSet(const KivChainRow& row, const std::string& name);

// Makes the set of one row under its full name.
using KivComParserMaker = KivComParser* (*)(const std::string& name);
// The maker of the rows with that suffix from now on; null forgets it. A row this library makes itself
// keeps its own set.
void registerModuleCommandSet(const std::string& suffix, KivComParserMaker maker);
