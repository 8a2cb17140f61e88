/*
 * Turns pin reads and writes into commands for an attached low-level object, which it borrows and
 * never frees. LinkAttach has to come first; until then the other calls return 0 and send nothing.
 */
#include "JtagPinDriver.h"

#include <strings.h>

int JtagPinDriver::LinkAttach(const char* name, IOrvJtagLow* low) {
    if (!name || strcasecmp(name, "JtagLow"))
        return 0;
    low_ = low;
    return 1;
}

int JtagPinDriver::WritePins(int value) {
    if (!low_)
        return 0;
    lastPins_ = value;
    return low_->Cmd1(0x1A, value & 0x3F);
}

int JtagPinDriver::WriteXPins(int value) {
    if (!low_)
        return 0;
    lastXPins_ = value;
    return low_->Cmd1(0x1B, value & 0x3F);
}

int JtagPinDriver::ReadPins() {
    if (!low_)
        return 0;
    low_->Cmd0(0x12);
    return low_->ReadByte() & 0xFF;
}

int JtagPinDriver::ReadXPins() {
    if (!low_)
        return 0;
    low_->Cmd0(0x13);
    lastXPins_ = low_->ReadByte() & 0xFF;
    return lastXPins_;
}

int JtagPinDriver::Flush() {
    return low_ ? low_->Execute() : 0;
}

int JtagPinDriver::Delay(int units) {
    if (!low_)
        return 0;
    // Time passes by repeating the last pin write, which leaves the levels unchanged. Before the
    // first WritePins the repeated value is 0x3F.
    for (int i = 0; i < units; ++i)
        low_->Cmd1(0x1A, lastPins_ & 0x3F);
    return 0;
}
