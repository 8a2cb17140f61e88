#include "platform/MessageSink.h"

#include "platform/DismissAnswer.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

struct SinkState {
    std::mutex mutex;
    MessageSink sink;
};

// Never destroyed: a sink a library installed must not be destroyed at the end of the process, when that
// library's code may be gone already.
SinkState& state() {
    static SinkState* instance = new SinkState;
    return *instance;
}

} // namespace

int dismissAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return AnswerOk;
    case MessageButtons::YesNo:
        return AnswerNo;
    case MessageButtons::AbortRetryIgnore:
        return AnswerAbort;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
    case MessageButtons::RetryCancel:
        break;
    }
    return AnswerCancel;
}

MessageSink setMessageSink(MessageSink sink) {
    SinkState& current = state();
    std::lock_guard lock(current.mutex);
    MessageSink previous = std::move(current.sink);
    current.sink = std::move(sink);
    return previous;
}

int showMessage(const MessageRequest& request) {
    SinkState& current = state();
    MessageSink sink;
    {
        std::lock_guard lock(current.mutex);
        sink = current.sink;
    }
    if (sink)
        return sink(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return dismissAnswer(request.buttons);
}

} // namespace platform
