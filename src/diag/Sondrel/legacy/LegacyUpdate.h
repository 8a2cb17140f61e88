#pragma once
// Replacing the firmware of an older unit over a link the caller holds: checks that the image file is
// the unit's, keeps the production files "orvflash.log", "orvflash.csv" and "orvflash.prn" in the
// working folder, and asks before a risky version change through the caller's question sink.

#include "diag/Sondrel/legacy/LegacyClock.h"

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

class IOrvCom;

namespace sondrel {

class ProductionLog;

// A Yes/No question; true only for Yes. Without a sink the default button, No, is the answer.
using QuestionSink = std::function<bool(const std::string& text)>;

// The progress callback's cookie: where its lines go and what it keeps between calls.
struct UpdateProgress {
    std::FILE* progressLog = nullptr;
    ProductionLog* production = nullptr;
    std::ostream* out = nullptr;
    int previousLevel = 2;
    int bannerState = 1; // 0 skipping a line, 1 at a line's start, 2 reading a value
    int keyIndex = 0;
    std::string key;
    std::string value;
};

// Writes each line to the progress log and the console, and reads the unit's restart banner into the
// production log. Never asks for a retry.
std::int32_t updateProgressCallback(void* cookie, int level, const char* text);

// 0 updated; 1 no loader answered; 2 identification unreadable, file not for this unit or programming
// failed; 99 file not opened or update declined.
int legacyUpdateUnit(IOrvCom* link, const char* path, std::ostream& out, int internalLevel,
                     const QuestionSink& ask = {}, LegacyClock& clock = LegacyClock::system());

} // namespace sondrel
