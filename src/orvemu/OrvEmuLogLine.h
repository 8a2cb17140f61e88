#pragma once
// The line builder of the emulator call log: turns a call's name, parameters and result into text lines
// of a fixed format (which the emulator-function interpreter reads back), breaks long lines, adds time
// stamps and elapsed times, and hands each finished line to the owner's sink. Lines are built in fixed
// buffers: nothing is allocated per call.
//
//     line.beginCall("MemRead");
//     line.logWord("space", 0);  line.logDword("addr", 0x100);
//     line.flushLine("");        // " MemRead space=0x0000 addr=0x00000100 \n"
//     line.logErrorCode(0);      line.logByteArray("buf", bytes, 4);
//     line.flushLine("");        // "~MemRead ERR_CODE=0x00 buf=0x12 0x34 0x56 0x78 \n"
//     line.endCall();
//
// A line is broken before it would pass 97 characters: it then ends in " \" and the next line, of kind 0,
// goes on with the next item. An item is never split; one longer than a line stands on a line of its
// own, and one longer than the piece it is formatted in is cut, its end marked with "...".

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/StopWatch.h"

class OrvEmuLogLine {
public:
    // Kinds of line handed to the sink.
    enum Kind : int { Continuation = 0, Call = 1, Result = 2 };
    // The sink gets its context back, the kind and the line (null while it wants no text); its answer
    // says whether it wants the text of the following lines.
    using Sink = bool (*)(std::uintptr_t context, int kind, const char* text);

    static constexpr int breakColumn = 97;
    static constexpr std::size_t pieceSize = 341; // an item, with its terminator
    static constexpr std::size_t nameSize = 341;

    OrvEmuLogLine();
    OrvEmuLogLine(const OrvEmuLogLine&) = delete;
    OrvEmuLogLine& operator=(const OrvEmuLogLine&) = delete;

    void setSink(std::uintptr_t context, Sink sink);
    // Both return the value they replace. Timer mode 0: no times; 1: elapsed times; 2: also time stamps.
    int setTimerMode(int mode);
    // Array elements written per parameter; negative: all.
    int setArrayLimit(int limit);
    int getTimerMode() const { return timerMode_; }
    int getArrayLimit() const { return arrayLimit_; }

    void beginCall(const char* functionName);
    void logByte(const char* name, std::uint8_t value);
    void logWord(const char* name, std::uint16_t value);
    void logDword(const char* name, std::uint32_t value);
    void logText(const char* name, const char* text);
    void logText(const char* name, const char* text, std::size_t) { logText(name, text); }
    void logByteArray(const char* name, const std::uint8_t* elements, std::uint32_t count);
    void logWordArray(const char* name, const std::uint16_t* elements, std::uint32_t count);
    void logDwordArray(const char* name, const std::uint32_t* elements, std::uint32_t count);
    // Interface and buffer pointers, at full pointer width.
    void logPointer(const char* name, std::uintptr_t value);
    // An interface or buffer pointer returned by the call, at full pointer width.
    void logPointerResult(std::uintptr_t value);
    void logErrorCode(std::uint32_t code);
    void logSignedResult(std::int32_t value);
    void logDwordResult(std::uint32_t value);
    // Ends the line: "\n" after it for an empty terminator, else " ", the terminator and "\n".
    void flushLine(const char* terminator);
    void endCall();
    // A text that is no call entry (a listing, an error), handed to the sink as it is.
    void writeText(const std::string& text);

    std::uint32_t lastResult() const { return lastResult_; }

private:
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    template <class Element>
    void logArray(const char* name, const Element* elements, std::uint32_t count, const char* format);

    char name_[nameSize] = {};
    // Room for one piece and the " \" ending of a broken line.
    char line_[pieceSize + 4] = {};
    std::size_t length_ = 0;
    char piece_[pieceSize] = {};
    std::uint32_t lastResult_ = 0;
    Sink sink_ = nullptr;
    std::uintptr_t context_ = 0;
    bool textWanted_ = true;
    int kind_ = Call;
    StopWatch watch_;
    int timerMode_ = 2;
    int arrayLimit_ = -1;
};
