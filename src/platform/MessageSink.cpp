#include "platform/MessageSink.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex sinkMutex;
MessageSink& currentSink() {
    static MessageSink sink;
    return sink;
}

int firstButton(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
        return AnswerYes;
    case MessageButtons::RetryCancel:
        return AnswerRetry;
    case MessageButtons::AbortRetryIgnore:
        return AnswerAbort;
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
        break;
    }
    return AnswerOk;
}

} // namespace

MessageSink setMessageSink(MessageSink sink) {
    std::lock_guard lock(sinkMutex);
    MessageSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

int showMessage(const MessageRequest& request) {
    MessageSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink();
    }
    if (sink)
        return sink(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return firstButton(request.buttons);
}

} // namespace platform
