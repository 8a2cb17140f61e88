/*
 * Drives the controller one byte at a time through a status word and a data register, with no
 * output buffer. Write waits for the ready bit around each byte and stores replies that turn up
 * meanwhile in readAhead_. Read empties that queue before polling for more, so replies keep their
 * order. Both give up after POLL_LIMIT polls without a status change.
 */
#include "WiglerRegisterLow.h"

#include "IEmuHardware.h"
#include "QvtEmulator.h"

#include <cstdio>

namespace {
constexpr int STATUS_REGISTER = 2, DATA_REGISTER = 0;
constexpr int READY = 0x8000, REPLY_WAITING = 0x4000;
} // namespace

void WiglerRegisterLow::Attach(QvtEmulator* emulator) {
    emulator_ = emulator;
    hardware_ = emulator ? static_cast<IEmuHardware*>(emulator->GetInterface("IEmuHardware")) : nullptr;
}

void WiglerRegisterLow::traceStatus(int status) {
    if (status == lastStatus_)
        return;
    lastStatus_ = status;
    if (trace_) {
        char line[64];
        std::snprintf(line, sizeof line, " %s: %04X\n", " STATUS", status);
        *trace_ << line;
    }
}

void WiglerRegisterLow::traceFailure(int status) {
    if (trace_) {
        char line[64];
        std::snprintf(line, sizeof line, " %s: %04X\n", " FAILED", status);
        *trace_ << line;
    }
}

void WiglerRegisterLow::traceByte(const char* name, int byte) {
    if (trace_) {
        char line[64];
        std::snprintf(line, sizeof line, " %s:         %02X\n", name, byte & 0xFF);
        *trace_ << line;
    }
}

int WiglerRegisterLow::Begin() {
    started_ = true;
    if (hardware_) {
        hardware_->SetMode("raw");
        hardware_->WriteWord(STATUS_REGISTER, 1);
        hardware_->WriteWord(STATUS_REGISTER, 0);
    }
    return 0;
}

// Sends nothing, since Write has already delivered the bytes; it only reports and clears the
// failure.
int WiglerRegisterLow::Execute() {
    const bool failed = error_;
    error_ = false;
    return failed ? 1 : 0;
}

int WiglerRegisterLow::pollStatus() {
    const int status = hardware_->ReadWord(STATUS_REGISTER) & 0xFFFF;
    traceStatus(status);
    return status;
}

bool WiglerRegisterLow::waitReady() {
    int unchanged = 0;
    int previous = -1;
    for (;;) {
        const int status = pollStatus();
        // A waiting reply is taken even when the controller is ready too, so that it is neither
        // lost nor left blocking the stream.
        if (status & REPLY_WAITING) {
            const int byte = hardware_->ReadByte(DATA_REGISTER);
            readAhead_.push_back(static_cast<unsigned char>(byte));
            traceByte("READ   ", byte);
        }
        if (status & READY)
            return true;
        // Counts only repeats of the same status; any change starts the limit of 2000 again.
        unchanged = status == previous ? unchanged + 1 : 0;
        previous = status;
        if (unchanged >= POLL_LIMIT) {
            // A controller that never takes the byte would otherwise hold the caller for ever.
            error_ = true;
            traceFailure(status);
            return false;
        }
    }
}

int WiglerRegisterLow::Write(int count, const void* data) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!started_)
        Begin();
    if (count <= 0 || !bytes)
        return 0;
    if (!hardware_) {
        error_ = true;
        return 0;
    }
    completeLongCount(count, bytes);
    // No 16-bit status equals -1, so the first poll of each call is traced.
    lastStatus_ = -1;
    // One round more than there are bytes: the last only waits until the controller is ready
    // again. For one byte that is wait, write, wait. A failure in that last wait returns the full
    // count but leaves error_ set.
    for (int i = 0; i <= count; ++i) {
        if (!waitReady())
            return i;
        if (i < count) {
            hardware_->WriteByte(DATA_REGISTER, bytes[i]);
            traceByte("WRITE", bytes[i]);
        }
    }
    return count;
}

int WiglerRegisterLow::Read(int count, void* out) {
    auto* buffer = static_cast<unsigned char*>(out);
    if (!started_)
        Begin();
    if (count <= 0 || !buffer)
        return 0;
    int delivered = 0;
    while (delivered < count && !readAhead_.empty()) {
        buffer[delivered++] = readAhead_.front();
        readAhead_.pop_front();
    }
    if (delivered < count && !hardware_) {
        error_ = true;
        forgetScan();
        return delivered;
    }
    lastStatus_ = -1;
    int unchanged = 0;
    int previous = -1;
    while (delivered < count) {
        const int status = pollStatus();
        if (status & REPLY_WAITING) {
            const int byte = hardware_->ReadByte(DATA_REGISTER);
            buffer[delivered++] = static_cast<unsigned char>(byte);
            traceByte("READ", byte);
            // Each byte received restarts the limit, so a long reply is bounded by silence, not by
            // its total length.
            unchanged = 0;
            continue;
        }
        unchanged = status == previous ? unchanged + 1 : 0;
        previous = status;
        if (unchanged >= POLL_LIMIT) {
            traceFailure(status);
            forgetScan();
            return delivered;
        }
    }
    alignReply(buffer, count);
    return count;
}

int WiglerRegisterLow::Cnt1(int n) {
    return writeScanRecorded(n);
}

int WiglerRegisterLow::Scan(int mode) {
    return writeScanModeRecorded(mode);
}

// The high part keeps six bits and gains 0x40 as the mark of a long count; high 1 and low 0x2C
// pass 0x41 to Cnt1 and then write 0x2C. The low byte goes through Write, where completeLongCount
// sees it.
int WiglerRegisterLow::Cnt2(int high, int low) {
    Cnt1((high & 0x3F) | 0x40);
    const unsigned char b = static_cast<unsigned char>(low);
    return Write(1, &b);
}
