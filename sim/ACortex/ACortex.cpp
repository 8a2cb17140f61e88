#include "ACortex.h"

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

} // namespace acortex
