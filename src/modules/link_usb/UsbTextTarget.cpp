/*
 * Passes text to the attached object, directly through its stream if it has one, else gathered
 * until a line end or the length limit; one lock covers attaching and writing.
 */
#include "modules/link_usb/UsbTextTarget.h"

void UsbTextTarget::attach(void* object) {
    std::lock_guard guard(lock_);
    // An unfinished line is dropped rather than sent to the next object.
    line_.clear();
    object_ = static_cast<IOrvTextOutput*>(object);
    stream_ = object_ ? static_cast<IOrvTextOutput*>(object_->AcquireInterface(ORV_OSTREAM_NAME)) : nullptr;
}

void UsbTextTarget::write(std::string_view text) {
    std::lock_guard guard(lock_);
    if (!object_)
        return;
    if (stream_) {
        stream_->TextOut(text.data(), static_cast<int>(text.size()));
        return;
    }
    for (char c : text) {
        line_ += c;
        if (c == '\r' || c == '\n' || line_.size() == LINE_LIMIT)
            flush();
    }
}

void UsbTextTarget::flush() {
    if (!line_.empty())
        object_->TextOut(line_.data(), static_cast<int>(line_.size()));
    line_.clear();
}
