#pragma once
// What every part of the JTAG command language reads its lines with (blanks, segment and item ends,
// keywords, numbers, the TAP states' names) and the state all interpreters of a process share.

#include <ext/stdio_filebuf.h>
#include <memory>
#include <ostream>
#include <string>

namespace jtagcmd {

// Buffers shared by every interpreter of the process: a compare may refer to another one's read.
constexpr int WRITE_BYTES = 1004, READ_BYTES = 1040, MASK_BYTES = 1000, ITEM_BYTES = 1000;
struct SharedScanState {
    unsigned char write[WRITE_BYTES];
    unsigned char read[READ_BYTES];
    unsigned char mask[MASK_BYTES];
    unsigned char item[ITEM_BYTES];
    int readLength = -1;
    int maskLength = -1;
    // The log of scripts: open while `logging`, though its file may have failed to open.
    bool logging = false;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> logFile;
    std::ostream log{nullptr};
};

SharedScanState& shared();

// The TAP states by number; a name's capitals and digits are its abbreviation.
extern const char* const STATE_NAMES[16];
std::string abbreviation(const char* name);

bool isWordChar(char c);
void skipBlanks(const char*& p);
// The end of a segment: the line's end, or "|" before the next segment.
bool segmentEnd(const char* p);
// The end of a command's items: its segment's end, or "=", ";" or "//" behind them.
bool itemsEnd(const char* p);
void skipSegment(const char*& p);
// A keyword at p, without regard to case; on a match the word, one "." and blanks are skipped.
bool keyword(const char*& p, const char* word);
bool decimal(const char*& p, long long& value);
std::string format(const char* pattern, long long a, long long b = 0);

} // namespace jtagcmd
