#pragma once
// What the listing cursor knows between calls, and how it finds its place: the mode, the source file and
// line, the line of the current instruction address, the reference addresses, and the look-ups of the
// source line of an address and the address of a source line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KivCode/KivCodeDisas.h"
#include "KivCode/KivCodeSource.h"
#include "KivDataSrc/CpuAddress.h"

class KivCode;
class KivSymBase;

class KivCodeCursorBase {
public:
    enum Mode : int { ModeNone = 0, ModeDisassembly = 2, ModeMixed = 3, ModeSource = 4 };
    // Which line of the current instruction address is current in modes 2 and 3.
    enum SubLine : int { SourceLine = 0, LabelLine = 1, InstructionLine = 2 };
    static constexpr CpuAddress emptyAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};

    explicit KivCodeCursorBase(KivCode& servers);
    KivCodeCursorBase(const KivCodeCursorBase&) = delete;
    KivCodeCursorBase& operator=(const KivCodeCursorBase&) = delete;

    // Makes the source line of the address current: 0 found, -1 not found, -2 the line lies in another
    // file than the given one (-1 accepts any).
    int lineFind(const CpuAddress& address, int fileFilter);
    int getFile() const { return file; }
    KivCodeDisas& cache() { return *disas; }

protected:
    // Every positioning operation starts here: notices new symbols.
    void symbolCheck();
    std::optional<std::uint32_t> linearOf(const CpuAddress& address);
    // The first record of the current file's line (mode 4), its address in out.
    bool sourceLineAddress(CpuAddress& out);

    KivCode& servers;
    int mode = ModeNone;
    int file = -1;
    int line = 0;
    KivCodeSource source;
    std::unique_ptr<KivCodeDisas> disas;
    int subLine = SourceLine;
    bool hasReference = false;
    CpuAddress reference = emptyAddress;
    std::uint32_t symAge = 0;
    // The line texts grow as the lines need; they are handed out until the next call.
    std::string textBuffer;
    std::string lineBuffer;

private:
    KivSymBase* symbolsSeen_ = nullptr;
};
