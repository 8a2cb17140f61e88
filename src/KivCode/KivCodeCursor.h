#pragma once
// The listing cursor a code window drives: the kind and text of the current line, moves by lines, and
// positioning by address and by source line, in source, mixed or disassembly mode.
//
//     KivCode servers("KivCodeView-kivCode");    // the window connects its gates
//     KivCodeCursor cursor(servers);
//     cursor.setMode(KivCodeCursor::ModeMixed);
//     cursor.gotoAddress(pc);
//     for (int row = 0; row < rows && ...; ++row, cursor.move(1))
//         draw(cursor.getLineKind(), cursor.getLineText());
//
// A line text may hold colour codes: the byte 0x7F followed by a code byte (0x80 the line kind's
// default, 0x81 labels, 0x82 opcodes, 0x84 addresses, 0x91 + n the source syntax class n, 1 to 6).

#include <cstdint>
#include <string>

#include "KivCode/KivCodeCursorBase.h"

class KivDataSrc;

// Line kinds of getLineKind.
enum KivCodeLineKind : int {
    LineNone = 0,
    LineSource = 2,
    LineLabel = 3,
    LineInstruction = 4,
    // An instruction line without code: padding, unreadable memory, a data directive.
    LineNoCode = 5,
};

// The colour-code byte and the codes of the line texts.
inline constexpr char colourCode = '\x7F';
enum : std::uint8_t {
    ColourDefault = 0x80,
    ColourLabel = 0x81,
    ColourOpcode = 0x82,
    ColourAddress = 0x84,
    ColourSyntaxBase = 145
};

// The age of a data source: the newer of its data and attribute ages.
std::uint32_t lastChange(KivDataSrc& source);

class KivCodeCursor : public KivCodeCursorBase {
public:
    explicit KivCodeCursor(KivCode& code) : KivCodeCursorBase(code) {}

    int getMode() const { return mode; }
    // 0 done or unchanged; -1 for 0 and 1; -3 without an address universe, or for source mode where the
    // current address has no source line.
    int setMode(int m);
    // The signed number of lines moved.
    int move(int n);
    int gotoAddress(const CpuAddress& address);
    int gotoLine(std::uint32_t n);
    int getLineKind();
    // Valid until the next call.
    const char* getLineText();
    // 1 with the current line's address, 0 (and the empty address) when it has none.
    int getAddress(CpuAddress& out);
    std::uint32_t getPosition(int& fileOut);
    void getRange(std::uint32_t& min, std::uint32_t& max);
    std::uint32_t getAge();
    // Null where the mode shows no file.
    const char* getFileName();
    void setReferenceAddresses(const CpuAddress* list, int count);
    std::uint32_t disasOption(std::int32_t request, std::uint32_t value);

private:
    void normalise();
    bool stepCacheBack(bool& prefetched, int remaining);
    std::string addressText(const CpuAddress& address, std::uint32_t linear);
    std::string opcodeColumn(std::uint32_t linear);

    std::string fileName_;
};
