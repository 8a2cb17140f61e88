#pragma once
// The running program's own profile, which its windows keep their places in.

#include <string>

namespace platform {

// The INI file in the program's folder that carries the program's name ("Sondrel.ini"); empty when the
// system does not say which program runs.
std::string programProfilePath();

} // namespace platform
