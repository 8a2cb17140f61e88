#pragma once
// A fixture for the connection check: links that the program makes, one nobody gives, and a hook.

#include <functional>
#include <string>

class Reporter {
public:
    using Sink = std::function<void(const std::string&)>;
    void setMessageSink(Sink sink) { sink_ = std::move(sink); }
    // Nothing in the program hands this one over: only a test would.
    void setErrorSink(Sink sink) { error_ = std::move(sink); }
    static void setOwner(Reporter* owner);
    void setWidth(int width) { width_ = width; } // a value, not a link
    void setClock(long (*clock)());              // allowed below, but the program calls it

    struct Hooks {
        std::function<void()> atExit; // called by the program, never assigned
        std::function<void()> atStart;
    };

private:
    Sink sink_;
    Sink error_;
    int width_ = 0;
};
