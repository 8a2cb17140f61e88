#pragma once
// Whole files for the tokenizer, found by name or through one process-wide list of folders.

#include "core/TxtScan.h"

#include <cstdint>
#include <memory>

// Results of txtReadFile and TxtScanFile::open.
enum TxtReadResult : int32_t {
    TxtReadOk = 0,
    TxtReadNoName = 1,
    TxtReadCannotOpen = 2, // neither by its name nor in any folder of the search list
    TxtReadNoMemory = 3,
    TxtReadShort = 4 // fewer bytes read than the file's size
};

// Sets the process-wide folder list, folders separated by ";"; null empties it. The list is not
// guarded: files are opened from one thread.
void txtSetSearchPath(const char* folders);
const char* txtGetSearchPath();

// Reads a whole file into a new NUL-terminated buffer. The name is tried as it is and then in each
// folder of the search list. `length` may be null.
int32_t txtReadFile(const char* name, std::unique_ptr<char[]>& text, int32_t* length);

class TxtScanFile : public TxtScan {
public:
    std::unique_ptr<char[]> fileText; // the owned copy of the file, or null

    TxtScanFile() : TxtScan(nullptr, -1) {}

    // Frees the previous file, reads the new one and starts scanning it. Returns txtReadFile's result.
    int32_t open(const char* name);
    // Frees the file early; the scanner is left on the empty text.
    void close();
};
