/*
 * Turns the chosen list texts into settings, builds a repeating bit pattern, shifts it through a
 * JTAG chain in bypass and judges what comes back. Settings should pass settingsError() before
 * ScanRun::start(), which opens the access, fills the buffers and does the one-time reset and
 * bypass. Each pass() then scans and passes the bytes to checkScan(), whose result becomes the
 * text of passText(). finish() gives the access back, and the buffers and last text stay until the
 * next start.
 */
#include "JtagScanTestRules.h"

#include "interfaces/IOrvJtagAcc.h"
#include "interfaces/IOrvJtagLow.h"

#include <cctype>
#include <cstdio>
#include <thread>

namespace scan_test {

// readSettings() recognises these texts by words inside them, so rewording an item can change its
// meaning. The same holds for the sequence, error, repeat, scan and bit lists.
const std::vector<const char*> ResetItems = {"Reset JTAG only once", "Reset JTAG before each pass",
                                             "Do not reset JTAG"};
const std::vector<const char*> SequenceItems = {"IR bypass scan only one time/test",
                                                "IR bypass scan before each pass", "No IR bypass scans"};
// The first item has no colon and so no pattern of its own, which makes patternWords() take all
// the others. In those, the digits after the first colon are the pattern.
const std::vector<const char*> PatternItems = {"All patterns in one scan (positive and negative)",
                                               "Unique: 01001001_10001000_11100001_00001111",
                                               "Fast Pulse: 01",
                                               "Pulse2: 0011",
                                               "Pulse3: 000111",
                                               "Pulse4: 00001111",
                                               "Pulse8: 00000000_11111111",
                                               "Bit#0: 10000000_00000000",
                                               "Bit#7: 00000001_00000000",
                                               "Bit#8: 00000000_10000000",
                                               "Bit#9: 00000000_01000000",
                                               "Bit#15: 00000000_00000001",
                                               "Mix Width: 0101_0011_00001111_0000000011111111",
                                               "Mix Rare: 0101_0001_00000001_0000000000000001"};
const std::vector<const char*> ErrorItems = {"Check for errors", "Pulse DBGRQ/EMU0 pin on error",
                                             "Do not check for errors",
                                             "Do not check for errors, display every 0.5s (fastest)"};
const std::vector<const char*> RepeatItems = {"Loop",        "1 pass",    "10 passes",  "100 passes",
                                              "1000 passes", "5 seconds", "10 seconds", "30 seconds"};
const std::vector<const char*> ScanItems = {"10 scans/pass", "1 scan/pass", "100 scans/pass"};
const std::vector<const char*> BitItems = {"1024 bits/scan", "128 bits/scan", "32 bits/scan",
                                           "4096 bits/scan", "16384 bits/scan"};

namespace {

bool contains(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// Bits count from the low end of each byte: n = 9 is bit 1 of buffer[1]. writeBuffer() lays out
// its words in the same order.
bool bit(const uint8_t* buffer, int n) {
    return (buffer[n >> 3] >> (n & 7)) & 1;
}

} // namespace

int numberInText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // The cap is tested before each digit is added, so the result has at most nine digits and fits
    // an int.
    long value = 0;
    // Capped well above any list's number, so a long run of digits cannot overflow.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100000000; ++i)
        value = value * 10 + (text[i] - '0');
    return static_cast<int>(value);
}

Settings readSettings(const Choices& c) {
    Settings s;
    // The order of the tests matters only for texts holding both words; "Do not reset JTAG" holds
    // neither and falls through to Never.
    s.reset = contains(c.reset, "once")   ? Settings::Once
              : contains(c.reset, "pass") ? Settings::EachPass
                                          : Settings::Never;
    if (c.useTrst) {
        s.trstLowUs = 10;
        s.afterTrstUs = 1000;
    }
    s.repeat = numberInText(c.repeat);
    // "10 seconds" gives 10 with the flag set, "10 passes" gives 10 without it, and "Loop" has no
    // digit, so its 0 means run until stopped.
    s.repeatSeconds = s.repeat != 0 && contains(c.repeat, "second");
    s.scansPerPass = numberInText(c.scans);
    s.bitsPerScan = numberInText(c.bits);
    s.bypass = contains(c.sequence, "IR bypass scan only one time/test") ? Settings::Once
               : contains(c.sequence, "IR bypass scan before each pass") ? Settings::EachPass
                                                                         : Settings::Never;
    // Both "Do not check" items contain "not"; the second also contains "every", which turns off
    // the display of each pass.
    s.check = !contains(c.errors, "not");
    s.pulseOnError = s.check && contains(c.errors, "EMU0");
    s.showEveryPass = !contains(c.errors, "every");
    s.stopOnError = c.stopOnError;
    return s;
}

const char* settingsError(const Settings& s) {
    if (s.scansPerPass <= 0)
        return "Incorrect numbers of scans";
    if (s.bitsPerScan <= 0 || s.bitsPerScan > MaxScanBits)
        return "Incorrect numbers of scan bits (<= 0 or > 32K)";
    return nullptr;
}

// Reads the 0 and 1 digits after the first colon and skips other characters, such as the
// underscores. A text without a colon returns false with no error, which separates "no pattern"
// from a faulty one. word is written only on success.
bool patternWord(const std::string& text, uint32_t& word, std::string* error) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    uint32_t pattern = 0;
    int length = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] != '0' && text[i] != '1')
            continue;
        if (length == 32) {
            if (error)
                *error = "Pattern bigger than 32 bits";
            return false;
        }
        // The first digit becomes bit 0, the first bit in scan order. "0011" gives 0xC, with
        // length 4.
        if (text[i] == '1')
            pattern |= 1u << length;
        ++length;
    }
    if (length == 0) {
        if (error)
            *error = "Wrong syntax of pattern";
        return false;
    }
    // Repeats the pattern up to bit 31, so 0xC becomes 0xCCCCCCCC. A length that does not divide
    // 32, such as the six digits of "000111", is cut off at the top; the 64-bit shift keeps the
    // bits whole until the cast drops them. Length is at least 1 here, or the loop would not end.
    word = 0;
    for (int at = 0; at < 32; at += length)
        word |= static_cast<uint32_t>(static_cast<uint64_t>(pattern) << at);
    return true;
}

std::vector<uint32_t> patternWords(const std::vector<const char*>& items, int chosen, bool negate,
                                   std::vector<std::string>* errors) {
    std::vector<uint32_t> words;
    auto wordOf = [&](const char* item, uint32_t& word) {
        std::string error;
        bool has = patternWord(item, word, &error);
        if (!error.empty() && errors)
            errors->push_back(error);
        return has;
    };
    uint32_t word = 0;
    // An item with a pattern of its own gives exactly one word. Otherwise control goes on to the
    // full list, where negate has no effect because each complement is included anyway.
    if (chosen >= 0 && chosen < static_cast<int>(items.size()) && wordOf(items[std::size_t(chosen)], word)) {
        words.push_back(negate ? ~word : word);
        return words;
    }
    for (const char* item : items) {
        // Words are added in pairs, so the limit is tested for two. The thirteen patterns of
        // PatternItems give 26 words, a group of 832 bits.
        if (words.size() + 2 > MaxPatternWords)
            break;
        if (wordOf(item, word)) {
            words.push_back(word);
            words.push_back(~word);
        }
    }
    return words;
}

std::vector<uint8_t> writeBuffer(const std::vector<uint32_t>& words, int bits) {
    const std::size_t group = words.size() * 32;
    // The loop below writes whole groups, and the last one can run past the scan's end. For 1024
    // bits and 26 words it writes 208 bytes, where the scan itself needs 128; the extra group in
    // the size makes room for that.
    std::vector<uint8_t> buffer((static_cast<std::size_t>(bits > 0 ? bits : 0) + group + 7) / 8 + 4, 0);
    if (group == 0)
        return buffer;
    // Each word goes out low byte first, whatever the byte order of the host, so that bit n of the
    // scan is what bit() reads. A group of size 0 has returned above, since at would never
    // advance.
    for (std::size_t at = 0; at < static_cast<std::size_t>(bits); at += group)
        for (std::size_t w = 0; w < words.size(); ++w)
            for (int b = 0; b < 4; ++b)
                buffer[(at + w * 32) / 8 + std::size_t(b)] = static_cast<uint8_t>(words[w] >> (8 * b));
    return buffer;
}

// A device in BYPASS delays the data by one bit, so the offset at which the written bits reappear
// is the number of devices. Without an earlier positive result, offsets 0 to 15 are tried and the
// smallest match wins. Example: written 1,0,1,1 and read 0,0,1,0 fail at offsets 0 and 1 and match
// at 2. The first o bits read are not compared.
int checkScan(int n, const uint8_t* w, const uint8_t* r, int previous) {
    if (previous < 0)
        previous = 0;
    const int first = previous > 0 ? previous : 0;
    const int last = previous > 0 ? previous : 15;
    for (int o = first; o <= last; ++o) {
        int k = 0;
        while (k < n - o && bit(r, o + k) == bit(w, k))
            ++k;
        if (k >= n - o)
            return o;
        // A later scan must match at the known offset, so the first wrong bit is reported instead
        // of searching on. A mismatch at k = 13 gives -113, clear of the codes -1 to -3.
        if (previous > 0)
            return -(100 + k);
    }
    if (n <= 0)
        return -1;
    bool anyOne = false, anyZero = false;
    for (int k = 0; k < n; ++k)
        (bit(r, k) ? anyOne : anyZero) = true;
    if (!anyZero)
        return -1;
    if (!anyOne)
        return -2;
    return -3;
}

std::string failureReason(int result) {
    switch (result) {
    case -1:
        return "TDO does not change (always 1)";
    case -2:
        return "TDO does not change (always 0)";
    case -3:
        return "TDO changes, but pattern cannot be found";
    default:
        break;
    }
    // Undoes the coding of checkScan(): -113 gives k = 13, shown as byte #1, bit B5.
    const int k = -result - 100;
    char line[64];
    std::snprintf(line, sizeof line, "At byte #%d, bit B%d", k / 8, k % 8);
    return line;
}

std::string passText(bool checked, int result, int pass, int scan, int& failedPasses) {
    char line[160];
    if (!checked) {
        std::snprintf(line, sizeof line, "Pass #%d (errors not checked)", pass);
        return line;
    }
    if (result < 0) {
        if (scan > 1)
            std::snprintf(line, sizeof line, "Pass #%d, scan #%d - FAILED: ", pass, scan);
        else
            std::snprintf(line, sizeof line, "Pass #%d - FAILED: ", pass);
        std::string shown = line + failureReason(result);
        // Counted before the comparison, so equality means that no pass has succeeded yet. A third
        // failure in pass 5 adds "(2 passes OK)".
        ++failedPasses;
        if (failedPasses != pass) {
            std::snprintf(line, sizeof line, " (%d passes OK)", pass - failedPasses);
            shown += line;
        }
        return shown;
    }
    const char* word = result == 1 ? "device" : "devices";
    if (failedPasses > 0)
        std::snprintf(line, sizeof line, "%d %s, Pass #%d - OK (%d previous passes failed)", result, word,
                      pass, failedPasses);
    else if (pass == 1)
        std::snprintf(line, sizeof line, "%d %s, Pass #%d - OK", result, word, pass);
    else
        std::snprintf(line, sizeof line, "%d %s, Pass #%d - OK (all previous passes OK)", result, word, pass);
    return line;
}

// The members are set only once both the access and its low interface are there, so a refused
// start leaves the run idle. The settings are not checked here: read holds MaxScanBits, and a
// longer scan would overrun it. The chain object must stay alive until finish(), which calls it.
const char* ScanRun::start(IOrvJtag* chain, int clockKHz, const Settings& settings,
                           std::vector<uint32_t> words) {
    if (!chain)
        return "No access to JTAG";
    IOrvJtagAcc* opened = chain->JtagOpen();
    if (!opened)
        return "No access to JTAG (JtagOpen failed)";
    opened->SetClock(clockKHz);
    IOrvJtagLow* low = opened->GetLow();
    if (!low) {
        chain->JtagClose();
        return "No access to JTAG (LockAccess failed)";
    }
    jtag = chain;
    access = opened;
    s = settings;
    written = writeBuffer(words, s.bitsPerScan);
    read.assign(std::size_t(MaxScanBits / 8), 0);
    // An instruction of all ones is BYPASS in the JTAG standard, so one block of ones suits
    // devices with different instruction lengths.
    ones.assign(1024 / 8, 0xFF);
    // The time limit counts from here, so it includes the first reset and bypass scan.
    started = std::chrono::steady_clock::now();
    passes = 0;
    failedPasses = 0;
    failedLast = false;
    lastText.clear();
    running = 1;

    // The status byte only proves the controller answers before the first scan.
    low->Cmd0(CMD0_GET_STATUS);
    low->ReadByte();
    if (s.reset == Settings::Once) {
        reset(s.trstLowUs, s.afterTrstUs);
    } else if (s.reset == Settings::Never) {
        low->Cmd1(CMD1_PINS_CHANGE, 0x88);
        low->Execute();
    }
    // A reset takes the devices out of BYPASS or may select IDCODE, so a bypass scan follows even
    // when the sequence setting asks for none.
    if (s.reset == Settings::Once || s.bypass == Settings::Once)
        bypass();
    return nullptr;
}

void ScanRun::reset(int t1, int t2) {
    IOrvJtagLow* low = access->GetLow();
    if (t1 > 0) {
        low->Cmd1(CMD1_PINS_CHANGE, 0xF7);
        low->Execute();
        std::this_thread::sleep_for(std::chrono::milliseconds(t1 / 1000));
    }
    low->Cmd1(CMD1_PINS_CHANGE, 0x88);
    low->Execute();
    if (t2 > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(t2 / 1000));
    // Five clocks with TMS high reach Test-Logic-Reset from any TAP state; SetState then names
    // that state to the access object.
    low->Tms5(0x1F);
    access->SetState(JTAG_TEST_LOGIC_RESET);
}

// The 1024 ones must cover the instruction registers of the whole chain; checkScan() can count
// devices only if each one adds a single bit.
void ScanRun::bypass() {
    access->WriteIR(1024, ones.data());
}

// Runs one pass and returns whether another should follow. After stop() or finish() it returns
// false without touching the chain.
bool ScanRun::pass() {
    if (running <= 0 || !access)
        return false;
    ++passes;
    if (s.reset == Settings::EachPass) {
        reset(s.trstLowUs, s.afterTrstUs);
        bypass();
    } else if (s.bypass == Settings::EachPass) {
        bypass();
    }
    // checkScan() treats a negative previous result as none, so the first scan of each pass
    // searches for the offset again. A positive result then binds the later scans of that pass.
    int result = -1;
    int scan = 1;
    for (; scan <= s.scansPerPass; ++scan) {
        access->TransferDR(s.bitsPerScan, written.data(), read.data());
        if (s.check) {
            result = checkScan(s.bitsPerScan, written.data(), read.data(), result);
            if (result < 0)
                break;
        }
    }
    // A loop that ran to its end leaves scan one too high; a break leaves it on the failing scan.
    if (scan > s.scansPerPass)
        scan = s.scansPerPass;
    // Without checking, result is still -1, so the check flag must be part of the test.
    failedLast = s.check && result < 0;
    if (failedLast && s.pulseOnError) {
        // Two toggles of EMU0/DBGRQ: a pulse a logic analyser can trigger on.
        IOrvJtagLow* low = access->GetLow();
        for (int i = 0; i < 2; ++i) {
            low->Cmd1(CMD1_XPINS_CHANGE, 0x41);
            low->Execute();
        }
    }
    lastText = passText(s.check, result, passes, scan, failedPasses);
    if (failedLast && s.stopOnError)
        return false;
    // Time is looked at only after a pass, so at least one pass runs and the last may end beyond
    // the limit.
    if (s.repeatSeconds)
        return std::chrono::steady_clock::now() - started <= std::chrono::seconds(s.repeat);
    if (s.repeat > 0)
        return passes < s.repeat;
    return true;
}

// May be called again or without a start: the access is closed once and then cleared. The last
// text stays readable.
void ScanRun::finish() {
    running = 0;
    if (access) {
        jtag->JtagClose();
        access = nullptr;
    }
}

} // namespace scan_test
