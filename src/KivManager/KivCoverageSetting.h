#pragma once
// Whether a target's coverage was on, kept in the settings under the target's name ("Coverage"), so that
// the next activation turns it on again.

#include <string>

class OrvCvrgServer;

// Turns coverage on when the target left it on.
void restoreCoverage(const std::string& target, OrvCvrgServer& server);
// "enable" while coverage is on, else empty.
void saveCoverage(const std::string& target, OrvCvrgServer& server);
