#pragma once
// The advanced scan test without its window: the settings read from the chosen list texts, the pattern
// words, the check of one scan and the texts of a pass, and the run itself, one pass at a time, on the
// whole-chain access of a chain object.

#include "interfaces/IOrvJtag.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace scan_test {

extern const std::vector<const char*> ResetItems;
extern const std::vector<const char*> SequenceItems;
extern const std::vector<const char*> PatternItems;
extern const std::vector<const char*> ErrorItems;
extern const std::vector<const char*> RepeatItems;
extern const std::vector<const char*> ScanItems;
extern const std::vector<const char*> BitItems;

constexpr int MaxPatternWords = 50;
constexpr int MaxScanBits = 32768;

// The decimal number that begins at the text's first digit; 0 without a digit.
int numberInText(const std::string& text);

struct Settings {
    enum Mode { Never, Once, EachPass };
    Mode reset = Never;
    Mode bypass = Never;
    int trstLowUs = 0;   // t1
    int afterTrstUs = 0; // t2
    int repeat = 0;      // 0: until stopped
    bool repeatSeconds = false;
    int scansPerPass = 0;
    int bitsPerScan = 0;
    bool check = true;
    bool pulseOnError = false;
    bool showEveryPass = true; // else at most once per timer tick
    bool stopOnError = false;
};

struct Choices {
    std::string reset, sequence, errors, repeat, scans, bits;
    bool useTrst = false;
    bool stopOnError = false;
};
Settings readSettings(const Choices& choices);
// Null when the settings can run, else the text of the refusal.
const char* settingsError(const Settings& settings);

// The 32-bit word of a pattern text; false when the text has none. error gets the text's fault, if any.
bool patternWord(const std::string& text, uint32_t& word, std::string* error = nullptr);
// The words one scan group is made of: the chosen item's word (complemented with negate), or, for an item
// without a pattern, each item's word and its complement in list order.
std::vector<uint32_t> patternWords(const std::vector<const char*>& items, int chosen, bool negate,
                                   std::vector<std::string>* errors = nullptr);
// The words repeated from bit 0 until they cover the scan, with room for one more group.
std::vector<uint8_t> writeBuffer(const std::vector<uint32_t>& words, int bits);

// The number of bypassed devices the scan went through, or a failure: -1 TDO always 1, -2 always 0,
// -3 no pattern found, -(100 + k) bit k wrong at the offset an earlier scan found.
int checkScan(int bits, const uint8_t* written, const uint8_t* read, int previous);
std::string failureReason(int result);
// The text of a pass; failedPasses counts the failures so far and grows with this one.
std::string passText(bool checked, int result, int pass, int scan, int& failedPasses);

// One run on a chain object. start() opens the whole-chain access; each pass() runs one pass and says
// whether the run goes on; finish() closes the access. stop() asks to end after the current pass.
class ScanRun {
public:
    // Null when the run started, else the refusal to show.
    const char* start(IOrvJtag* jtag, int clockKHz, const Settings& settings, std::vector<uint32_t> words);
    bool pass();
    void finish();
    void stop() {
        if (running > 0)
            running = -1;
    }
    bool isRunning() const { return running != 0; }
    bool stopRequested() const { return running < 0; }
    int passNumber() const { return passes; }
    const std::string& text() const { return lastText; }
    bool lastFailed() const { return failedLast; }

private:
    IOrvJtag* jtag = nullptr;
    IOrvJtagAcc* access = nullptr;
    Settings s;
    std::vector<uint8_t> written;
    std::vector<uint8_t> read;
    std::vector<uint8_t> ones;
    std::chrono::steady_clock::time_point started;
    int running = 0;
    int passes = 0;
    int failedPasses = 0;
    bool failedLast = false;
    std::string lastText;

    void reset(int t1, int t2);
    void bypass();
};

} // namespace scan_test
