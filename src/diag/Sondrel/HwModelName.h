#pragma once
// The names of the emulators' hardware models, as the diagnostics program prints them.

#include <string>

namespace sondrel {

// 1 with the model's name for a listed model, 0 with the "unknown" text otherwise.
int hwModelName(unsigned model, std::string& name);

} // namespace sondrel
