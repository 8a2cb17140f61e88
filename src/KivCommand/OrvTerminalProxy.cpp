/*
 * Buffers text written to an output stream and hands it in pieces to the terminal's Write. No put
 * area is set up, so characters arrive one by one at overflow, which stores them under the mutex
 * until passLocked empties the buffer. Attaching flushes the old stream first, then picks the
 * terminal's own stream or the owned one.
 */
#include "KivCommand/OrvTerminalProxy.h"

#include "interfaces/IOrvTerminal.h"

OrvTerminalProxy::StreamBuf::~StreamBuf() {
    std::lock_guard lock(mutex_);
    passLocked();
}

void OrvTerminalProxy::StreamBuf::setSink(IOrvTerminal* sink) {
    std::lock_guard lock(mutex_);
    passLocked();
    sink_ = sink;
}

void OrvTerminalProxy::StreamBuf::passLocked() {
    if (count_ > 0 && sink_ != nullptr)
        sink_->Write(buffer_.data(), count_);
    // Reset without a sink too: the text is dropped, which keeps the next index inside the buffer.
    count_ = 0;
}

OrvTerminalProxy::StreamBuf::int_type OrvTerminalProxy::StreamBuf::overflow(int_type c) {
    // Eof carries no character; not_eof answers success, where eof would mean failure.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    std::lock_guard lock(mutex_);
    const char character = traits_type::to_char_type(c);
    buffer_[static_cast<std::size_t>(count_++)] = character;
    if (count_ == capacity || character == '\r' || character == '\n')
        passLocked();
    return c;
}

int OrvTerminalProxy::StreamBuf::sync() {
    std::lock_guard lock(mutex_);
    passLocked();
    return 0;
}

void OrvTerminalProxy::attach(IOrvTerminal* terminal) {
    if (stream_ != nullptr)
        stream_->flush();
    if (terminal == nullptr) {
        stream_ = nullptr;
        return;
    }
    // A terminal that is a stream inside this process says so by answering "ostream" with itself as one.
    if (IOrvInterface* direct = terminal->AcquireInterface("ostream")) {
        stream_ = reinterpret_cast<std::ostream*>(direct);
        return;
    }
    if (owned_)
        owned_->setSink(terminal);
    else
        owned_ = std::make_unique<OStream>(terminal);
    stream_ = owned_.get();
}

void OrvTerminalProxy::detach() {
    if (stream_ != nullptr)
        stream_->flush();
    stream_ = nullptr;
    owned_.reset();
}
