#pragma once
// Lets host code write with an output stream into a terminal that a module or plug-in supplied:
//
//     OrvTerminalProxy proxy;
//     proxy.attach(moduleTerminal);
//     if (std::ostream* out = proxy.stream())
//         *out << "ready\n";
//     proxy.detach();
//
// Text reaches the terminal a line at a time, or in pieces of 300 characters when a line is longer.

#include <array>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>

class IOrvTerminal;

class OrvTerminalProxy {
public:
    class StreamBuf : public std::streambuf {
    public:
        static constexpr int capacity = 300;

        explicit StreamBuf(IOrvTerminal* sink) : sink_(sink) {}
        ~StreamBuf() override;
        // Passes what is buffered to the old sink first.
        void setSink(IOrvTerminal* sink);

    protected:
        int_type overflow(int_type c) override;
        int sync() override;
        int_type underflow() override { return traits_type::eof(); }

    private:
        void passLocked();

        std::mutex mutex_;
        IOrvTerminal* sink_;
        int count_ = 0;
        std::array<char, capacity> buffer_{};
    };

    class OStream : public std::ostream {
    public:
        explicit OStream(IOrvTerminal* sink) : std::ostream(nullptr), buf_(sink), sink_(sink) {
            rdbuf(&buf_);
        }
        void setSink(IOrvTerminal* sink) {
            flush();
            buf_.setSink(sink);
            sink_ = sink;
        }
        IOrvTerminal* sink() const { return sink_; }

    private:
        StreamBuf buf_;
        IOrvTerminal* sink_;
    };

    OrvTerminalProxy() = default;
    ~OrvTerminalProxy() { detach(); }
    OrvTerminalProxy(const OrvTerminalProxy&) = delete;
    OrvTerminalProxy& operator=(const OrvTerminalProxy&) = delete;

    // A terminal that offers an "ostream" interface is written directly; null stops writing but keeps
    // the owned stream for the next terminal.
    void attach(IOrvTerminal* terminal);
    void detach();
    // The stream in use, or null.
    std::ostream* stream() const { return stream_; }

private:
    std::ostream* stream_ = nullptr;
    std::unique_ptr<OStream> owned_;
};
