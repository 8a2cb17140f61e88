/*
 * Answers the trace-file writer from the borrowed source; a block of samples counts in full or,
 * when the read fails, as 0.
 */
#include "KivLo/KivLoTraceServer.h"

std::uint32_t KivLoTraceServer::Status(std::uint32_t* count) {
    KivTraceIndex samples = 0;
    source_.getCount(samples);
    if (count != nullptr)
        *count = samples;
    return source_.isRecording() ? MACTIVE : 0;
}

std::uint16_t KivLoTraceServer::GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) {
    return source_.getSamples(from, buffer, count) ? count : 0;
}
