// The C3x emulator object's trace: the trace model it drives the trace board through, the settings it
// sends it, and its log lines.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "core/LittleEndian.h"

#include <cstdio>
#include <cstring>
#include <string>

void OrvEmuUrdo::attachLog(OrvLog* sink) {
    // A module is removed only if it was registered, which a non-negative index shows. The old
    // sink must go before the new one is stored, and a null sink simply detaches.
    if (logClient_.sink && logClient_.index >= 0)
        logClient_.sink->RemoveModule(logClient_.index);
    logClient_ = {};
    if (!sink)
        return;
    logClient_.sink = sink;
    logClient_.index = sink->AddModule(&logClient_, "OrvEmuUrdo");
}

// `word` decides the level: "**ERROR**" is written at level 0, other words at level 1, and a line
// above the client's level is dropped. `values` may be null and brings its own leading space and
// line end.
void OrvEmuUrdo::traceLog(const char* method, const char* word, const char* values) const {
    const int level = std::strcmp(word, "**ERROR**") == 0 ? 0 : 1;
    if (!logClient_.sink || logClient_.level < level)
        return;
    // Each line is built in its own buffer: emulator objects on other threads log at the same time.
    char line[256];
    if (values)
        std::snprintf(line, sizeof line, "OrvEmuUrdo::%s: %s %s", method, values, word);
    else
        std::snprintf(line, sizeof line, "OrvEmuUrdo::%s: %s", method, word);
    logClient_.sink->Write(line, level, logClient_.index);
}

void OrvEmuUrdo::sendTraceFilter() {
    if (!activeTrace_)
        return;
    // Command 2 takes a 16-bit byte count and then the bytes, here a count of 1 and the filter, so
    // the length is 3. The answer overwrites the first four bytes, and a non-zero one marks the
    // filter as accepted.
    std::uint8_t buffer[16] = {0x02, 0x01, 0x00, traceFilter_};
    if (activeTrace_->TraceEscape(3, 0, buffer) && (buffer[0] | buffer[1] | buffer[2] | buffer[3]))
        traceFilterAccepted_ = traceFilter_;
}

void OrvEmuUrdo::sendTraceClock() {
    if (!activeTrace_)
        return;
    std::uint8_t buffer[16] = {0x03};
    putLe32(buffer + 1, std::int32_t(traceClock_));
    // The model answers with the clock in effect, which replaces the one asked for. _TraceClock
    // therefore reads back what the board uses.
    if (activeTrace_->TraceEscape(4, 0, buffer))
        traceClock_ = std::uint32_t(getLe32(buffer));
}

void OrvEmuUrdo::sendTraceSkip(unsigned long first, unsigned long last) {
    if (!activeTrace_) {
        // With no trace the pair is just kept, and TraceInit sends it later. With one, the fields
        // change only after the model has accepted the command, so they match what it uses.
        skipA_ = first, skipB_ = last;
        return;
    }
    std::uint8_t buffer[16] = {0x04};
    putLe32(buffer + 1, std::int32_t(std::uint32_t(first)));
    putLe32(buffer + 5, std::int32_t(std::uint32_t(last)));
    if (activeTrace_->TraceEscape(8, 0, buffer))
        skipA_ = first, skipB_ = last;
}

void OrvEmuUrdo::sendRawTimeStamps() {
    if (!activeTrace_)
        return;
    // The value goes out as 16 bits, low byte first; the model tests it for non-zero.
    std::uint8_t buffer[16] = {0x06, std::uint8_t(rawTs_), std::uint8_t(rawTs_ >> 8)};
    activeTrace_->TraceEscape(2, 0, buffer);
}

std::uint32_t OrvEmuUrdo::TraceInit() {
    traceLog("TraceInit", "BEGIN");
    if (!traceInstalled_)
        return ORV_EMU_LINK_FAILED;
    // A second call starts afresh: the old model is released before a new one takes over the same
    // framing.
    if (traceInitialised_)
        TraceTerm();
    activeTrace_ = nullptr;
    auto model = std::make_unique<OrvTraceQVT>();
    if (logClient_.sink) {
        // The model's lines follow the level the user sets for this emulator, whenever it is changed.
        model->SetLog(
            [this](int level, const std::string& line) {
                if (logClient_.sink && logClient_.level >= level)
                    logClient_.sink->Write(line.c_str(), level, logClient_.index);
            },
            2);
    }
    // The protocol must be set before Init, which talks to the board through it and fails without
    // one.
    model->SetProtocol(&framing_);
    model->SetFormat(0);
    if (model->Init() == 0) {
        traceLog("TraceInit", "**ERROR**");
        return ORV_EMU_LINK_FAILED;
    }
    // The model becomes the active one only after Init has succeeded, so after a failure
    // `activeTrace_` is still null and the other trace calls refuse.
    traceModel_ = std::move(model);
    activeTrace_ = traceModel_.get();
    // Settings made while no trace was active were only stored, and a new model knows none of
    // them, so they are sent now.
    sendTraceClock();
    sendTraceFilter();
    sendTraceSkip(skipA_, skipB_);
    sendRawTimeStamps();
    // Polling must be on before the TraceStatus call below, which would otherwise repeat the
    // cached values instead of asking the board.
    traceInitialised_ = tracePolling_ = true;
    std::uint32_t status = 0, count = 0;
    TraceStatus(&status, &count);
    traceLog("TraceInit", "OK");
    return ORV_EMU_OK;
}

void OrvEmuUrdo::TraceTerm() {
    if (!traceModel_ && !traceInitialised_)
        return;
    traceLog("TraceTerm", "BEGIN");
    // Cleared before the model is destroyed, so the plain pointer does not outlive its target.
    activeTrace_ = nullptr;
    traceModel_.reset();
    traceInitialised_ = false;
    traceLog("TraceTerm", "OK");
}

std::uint32_t OrvEmuUrdo::TraceRun() {
    if (!activeTrace_)
        return ORV_EMU_REFUSED;
    // A new recording makes the cached status stale, so TraceStatus has to ask the board again.
    tracePolling_ = true;
    // The answer is read as a signed number, so a negative error code counts as a failure along
    // with 0.
    return std::int32_t(activeTrace_->Start()) > 0 ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

std::uint32_t OrvEmuUrdo::TraceHalt() {
    if (!activeTrace_)
        return ORV_EMU_REFUSED;
    return std::int32_t(activeTrace_->Stop()) > 0 ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
}

// Prepares the trace for a run of the target. The model is told of the run even if tracing was not
// asked for; arming and recording need an earlier TraceStart. `running` is merely passed on to
// ArmTrace.
void OrvEmuUrdo::traceRunChange(bool running) {
    if (activeTrace_)
        activeTrace_->CpuRunningNotify(1);
    if (!traceStarted_)
        return;
    if (setup_ && (kind_ == C2XX || kind_ == C54X))
        setup_->ArmTrace(running);
    TraceRun();
}

std::uint32_t OrvEmuUrdo::TraceGetFormat(std::uint16_t* format) {
    traceLog("TraceGetFormat", "BEGIN");
    if (format)
        *format = traceFormat_;
    char values[64];
    std::snprintf(values, sizeof values, " format=%d\n", int(traceFormat_));
    traceLog("TraceGetFormat", "OK", values);
    return ORV_EMU_OK;
}

// One answer of the model, zeroed first so that a refusal leaves nothing stale with the caller.
template <typename T, typename Ask>
std::uint32_t OrvEmuUrdo::traceAnswer(const char* method, const char* format, T* out, Ask ask) {
    traceLog(method, "BEGIN");
    if (out)
        *out = 0;
    if (!activeTrace_) {
        traceLog(method, "**ERROR**");
        return ORV_EMU_REFUSED;
    }
    const auto value = ask(*activeTrace_);
    if (out)
        *out = T(value);
    char values[64];
    // The value is passed as a long, so `format` must hold exactly one conversion for that type,
    // such as %ld.
    std::snprintf(values, sizeof values, format, long(value));
    traceLog(method, "OK", values);
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::TraceMaxCount(std::uint32_t* count) {
    return traceAnswer("TraceMaxCount", " count=%ld\n", count, [](OrvTrace& t) { return t.MaxCount(); });
}

std::uint32_t OrvEmuUrdo::TraceSize(std::uint16_t* size) {
    // The model's size is 16 bits, so the value fits the text's int either way.
    return traceAnswer("TraceSize", " size=%ld\n", size, [](OrvTrace& t) { return t.Size(); });
}

std::uint32_t OrvEmuUrdo::TraceStart() {
    traceLog("TraceStart", "BEGIN");
    // The wish is remembered apart from the recorder: with a halted target nothing starts now, and
    // the next CpuGo or CpuStep starts the recorder because of this flag.
    traceStarted_ = true;
    if (running_) {
        if (setup_ && (kind_ == C2XX || kind_ == C54X))
            setup_->ArmTrace(running_);
        TraceRun();
    }
    traceLog("TraceStart", "OK");
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuUrdo::TraceStop() {
    traceLog("TraceStop", "BEGIN");
    // Cleared before the halt, so later runs do not record even if halting the recorder fails.
    traceStarted_ = false;
    const std::uint32_t result = TraceHalt();
    traceLog("TraceStop", result == ORV_EMU_OK ? "OK" : "**ERROR**");
    return result;
}

std::uint32_t OrvEmuUrdo::TraceStatus(std::uint32_t* status, std::uint32_t* count) {
    if (!activeTrace_) {
        traceLog("TraceStatus", "BEGIN");
        traceLog("TraceStatus", "**ERROR**");
        return ORV_EMU_REFUSED;
    }
    // The board is asked only while a recording may still change. The first answer without MACTIVE
    // ends the polling, and later calls return the cached pair without traffic or log lines until
    // TraceRun or TraceInit turns polling on again.
    if (tracePolling_) {
        std::uint32_t samples = 0;
        lastStatus_ = activeTrace_->Status(&samples);
        lastCount_ = samples;
        if (!(lastStatus_ & OrvTrace::MACTIVE))
            tracePolling_ = false;
        traceLog("TraceStatus", "BEGIN");
        char values[96];
        std::snprintf(values, sizeof values, " status=%lx, count=%ld\n", (unsigned long)lastStatus_,
                      long(lastCount_));
        traceLog("TraceStatus", "OK", values);
    }
    if (status)
        *status = lastStatus_;
    if (count)
        *count = lastCount_;
    return ORV_EMU_OK;
}
