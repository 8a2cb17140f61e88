#pragma once
// The command sets a module target's chain is made of, as far as this program has them. Activation uses
// it unless a test installs a factory of its own.

#include <string>

#include "KivCommand/KivCommandChain.h"

// The set of the row under its full name; null for a row whose set this program does not have.
KivComParser* makeModuleCommandSet(const KivChainRow& row, const std::string& name);
