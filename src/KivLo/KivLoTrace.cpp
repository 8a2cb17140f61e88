/*
 * Writes a layer's samples to a trace file and puts the reason for a failure into the caller's
 * buffer. save() wraps the layer in an adapter that the file writer reads from, then sends the
 * writer's message through fileError() to copyText(). load() refuses unless a family overrides it.
 */
#include "KivLo/KivLoTrace.h"

#include <algorithm>
#include <cstring>

#include "KivLo/KivLoTraceServer.h"
#include "KivTrace/TraceFileIO.h"

void KivLoTrace::copyText(const char* text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0)
        return;
    // One byte is kept for the terminator: a size of 8 cuts a 10-character text to 7.
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void KivLoTrace::fileError(const TraceFileIO& file, const char* text, const char* path, char* buffer,
                           std::size_t size) {
    std::string message = text;
    if (!file.openProblem().empty())
        message += std::string(" ") + (path != nullptr ? path : "") + ": " + file.openProblem();
    copyText(message.c_str(), buffer, size);
}

KivLoTrace::KivLoTrace(std::string_view name) : KivTraceSrc(name), KivLo("KivLo") {}

KivLoTrace::~KivLoTrace() {
    shutdown();
}

bool KivLoTrace::save(const char* path, char* error, std::size_t errorSize) {
    KivLoTraceServer adapter(*this);
    TraceFileIO file;
    // Starts zeroed, so fileError() gets a valid string even if Write() puts nothing there.
    char text[TraceFileIO::ERROR_TEXT_SIZE + 1] = {};
    const bool saved = file.Write(adapter, path, text) != 0;
    if (!saved)
        fileError(file, text, path, error, errorSize);
    return saved;
}

bool KivLoTrace::load(const char*, char* error, std::size_t errorSize) {
    copyText(loadRefused, error, errorSize);
    return false;
}
