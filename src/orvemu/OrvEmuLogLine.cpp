/*
 * Formats a call's name, parameters and result as pieces of text and gathers them in one line
 * buffer that goes to a sink function. The value writers pass through append, which formats a
 * piece, breaks the line first if the piece no longer fits, and copies it in. A call runs as
 * beginCall, parameters, flushLine, result, flushLine, endCall. The name and the watch set in
 * beginCall serve the later steps, and writeText goes around the buffer.
 */
#include "orvemu/OrvEmuLogLine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr char cutMark[] = "...";

} // namespace

OrvEmuLogLine::OrvEmuLogLine() {
    // Gives the first time stamp a starting point, since beginCall reads the watch before
    // restarting it.
    watch_.start();
}

void OrvEmuLogLine::setSink(std::uintptr_t context, Sink sink) {
    context_ = context;
    sink_ = sink;
    // A new sink begins with text wanted, even if the one before it had declined.
    if (sink != nullptr)
        textWanted_ = true;
}

int OrvEmuLogLine::setTimerMode(int mode) {
    const int old = timerMode_;
    timerMode_ = mode;
    return old;
}

int OrvEmuLogLine::setArrayLimit(int limit) {
    const int old = arrayLimit_;
    arrayLimit_ = limit;
    return old;
}

void OrvEmuLogLine::append(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int wanted = std::vsnprintf(piece_, sizeof piece_, format, arguments);
    va_end(arguments);
    if (wanted < 0)
        return;
    std::size_t size = static_cast<std::size_t>(wanted);
    if (size >= sizeof piece_) {
        // Cut, and say so where the cut is.
        size = sizeof piece_ - 1;
        // A piece of 400 characters keeps its first 337, then the dots at 337 to 339; the zero
        // that vsnprintf put at 340 stays.
        std::memcpy(piece_ + size - (sizeof cutMark - 1), cutMark, sizeof cutMark - 1);
    }
    // With 95 characters held, an 11-character piece would make 106, so the line is broken first.
    // An empty line is not broken, or a long piece would leave a blank line before it.
    if (length_ > 0 && length_ + size > breakColumn)
        flushLine("\\");
    std::memcpy(line_ + length_, piece_, size);
    length_ += size;
    line_[length_] = '\0';
}

void OrvEmuLogLine::flushLine(const char* terminator) {
    // The line always has room: a piece, then " ", a one-character terminator, "\n" and the zero.
    if (terminator == nullptr || *terminator == '\0') {
        line_[length_++] = '\n';
    } else {
        line_[length_++] = ' ';
        line_[length_++] = terminator[0];
        line_[length_++] = '\n';
    }
    line_[length_] = '\0';
    // The sink is called even while it declines text, as its answer is the way to ask for text
    // again.
    if (sink_ != nullptr)
        textWanted_ = sink_(context_, kind_, textWanted_ ? line_ : nullptr);
    // Set after the sink call, so that the broken line keeps its own kind and what follows counts
    // as its continuation.
    if (terminator != nullptr && std::strcmp(terminator, "\\") == 0)
        kind_ = Continuation;
    length_ = 0;
    line_[0] = '\0';
}

void OrvEmuLogLine::beginCall(const char* functionName) {
    kind_ = Call;
    if (timerMode_ >= 2) {
        // Read before the restart below, so it shows the time since the watch was last started, as
        // a rule at the previous call.
        append("\n; Time stamp   =%7lu us", static_cast<unsigned long>(watch_.elapsedMicroseconds()));
        flushLine("");
    }
    if (timerMode_ >= 1)
        watch_.start();
    // Copied because the result line names the call again.
    std::snprintf(name_, sizeof name_, "%s", functionName != nullptr ? functionName : "");
    if (timerMode_ >= 2)
        append(" %s ", name_);
    else
        append("\n %s ", name_);
    lastResult_ = 0;
}

void OrvEmuLogLine::logByte(const char* name, std::uint8_t value) {
    append("%s=", name);
    append("0x%.2x ", value);
}

void OrvEmuLogLine::logWord(const char* name, std::uint16_t value) {
    append("%s=", name);
    append("0x%.4x ", value);
}

void OrvEmuLogLine::logDword(const char* name, std::uint32_t value) {
    append("%s=", name);
    append("0x%.8lx ", static_cast<unsigned long>(value));
}

void OrvEmuLogLine::logText(const char* name, const char* text) {
    append("%s=", name);
    if (text == nullptr)
        text = "";
    // A text too long for the piece is cut inside its quotes, so that the line still reads back.
    constexpr int room = static_cast<int>(pieceSize) - 1 - 3 - (sizeof cutMark - 1);
    // room is 341 - 1 - 3 - 3 = 334: with two quotes, the dots and the blank, that fills the 340
    // characters of a piece exactly.
    if (std::strlen(text) > static_cast<std::size_t>(room))
        append("\"%.*s%s\" ", room, text, cutMark);
    else
        append("\"%s\" ", text);
}

template <class Element>
void OrvEmuLogLine::logArray(const char* name, const Element* elements, std::uint32_t count,
                             const char* format) {
    append("%s=", name);
    std::uint32_t written = count;
    // With limit 4 and count 10, four elements are written, then "... [6 more]".
    if (arrayLimit_ >= 0 && static_cast<std::uint32_t>(arrayLimit_) < count)
        written = static_cast<std::uint32_t>(arrayLimit_);
    // A null array with a nonzero count writes no element and reports the whole count as left out.
    if (elements == nullptr)
        written = 0;
    for (std::uint32_t i = 0; i < written; ++i)
        append(format, static_cast<unsigned long>(elements[i]));
    if (written < count)
        append("... [%d more]", static_cast<int>(count - written));
}

void OrvEmuLogLine::logByteArray(const char* name, const std::uint8_t* elements, std::uint32_t count) {
    logArray(name, elements, count, "0x%.2lx ");
}

void OrvEmuLogLine::logWordArray(const char* name, const std::uint16_t* elements, std::uint32_t count) {
    logArray(name, elements, count, "0x%.4lx ");
}

void OrvEmuLogLine::logDwordArray(const char* name, const std::uint32_t* elements, std::uint32_t count) {
    logArray(name, elements, count, "0x%.8lx ");
}

void OrvEmuLogLine::logPointer(const char* name, std::uintptr_t value) {
    // Followed by a blank like every other value, so that the next item does not run into it.
    append("%s=0x%lx ", name, static_cast<unsigned long>(value));
}

void OrvEmuLogLine::logPointerResult(std::uintptr_t value) {
    kind_ = Result;
    lastResult_ = static_cast<std::uint32_t>(value);
    append("~%s RET=0x%lx ", name_, static_cast<unsigned long>(value));
}

void OrvEmuLogLine::logErrorCode(std::uint32_t code) {
    kind_ = Result;
    lastResult_ = code;
    append("~%s ERR_CODE=0x%.2x ", name_, code);
}

void OrvEmuLogLine::logSignedResult(std::int32_t value) {
    kind_ = Result;
    lastResult_ = static_cast<std::uint32_t>(value);
    append("~%s RET=%d ", name_, value);
}

void OrvEmuLogLine::logDwordResult(std::uint32_t value) {
    kind_ = Result;
    lastResult_ = value;
    append("~%s", name_);
    append(" RET=");
    append("0x%.8lx ", static_cast<unsigned long>(value));
}

void OrvEmuLogLine::endCall() {
    if (timerMode_ >= 1) {
        append("; Time elapsed =%7lu us", static_cast<unsigned long>(watch_.elapsedMicroseconds()));
        flushLine("");
    }
}

void OrvEmuLogLine::writeText(const std::string& text) {
    // Leaves kind_ and the line buffer alone, so a half-built line is not disturbed.
    if (sink_ != nullptr)
        textWanted_ = sink_(context_, Call, textWanted_ ? text.c_str() : nullptr);
}
