#pragma once
// The source-file object the symbol source server keeps for each source of the loaded program: a
// SourceFile read by line number. Pointers handed out stay valid until the file is closed. Not
// copyable, so no two objects ever share a text buffer.

#include <cstdint>

#include "SourceFile/SourceFile.h"

class KivSourceFile : public SourceFile {
public:
    KivSourceFile() = default;
    ~KivSourceFile() { close(); }

    int open(const char* path) { return SourceFile::open(path != nullptr ? path : ""); }
    // Null for a line outside 0 .. count-1 or an empty object; the current line stays where the
    // clamped move put it.
    const char* getLineTextAt(int line) { return lineText(line); }
    const std::uint8_t* getLineAttributesAt(int line) { return lineAttributes(line); }
};
