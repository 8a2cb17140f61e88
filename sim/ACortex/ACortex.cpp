#include "ACortex.h"

#include <algorithm>

#include "KivAsm/ThumbInstrInfo.h"
#include "ThumbDisassembler.h"

namespace acortex {

ACortex::ACortex() {
    // Code is addressed in bytes; the longest instruction has four.
    unitSize_ = 1;
    maxInstrLength_ = 4;
}

int ACortex::Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF*) {
    char* out = text ? text : text_;
    // The host's buffers hold ORV_TEXT_BUFFER_SIZE characters, more than a Thumb line takes.
    return disassembleThumb(code, static_cast<std::size_t>(maxInstrLength_), address, out, TEXT_SIZE);
}

int ACortex::DisasLength(std::uint32_t first, std::uint32_t) {
    return thumbLength(static_cast<std::uint16_t>(first));
}

int ACortex::GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info, OrvAsmIF*) {
    if (code == nullptr || info == nullptr)
        return 0;
    KivInstrInfo decoded;
    thumbInstrInfo(code, address, decoded);
    const std::uint32_t* words = decoded.words();
    std::copy(words, words + 6, info);
    return 1;
}

} // namespace acortex
