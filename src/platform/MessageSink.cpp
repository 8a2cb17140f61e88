/*
 * Hands message requests to the installed sink, or prints them to standard error and answers with
 * the dismissing choice.
 */
#include "platform/MessageSink.h"

#include "platform/DismissAnswer.h"
#include "platform/ProcessSlot.h"

#include <cstdio>
#include <utility>

namespace platform {

namespace {

ProcessSlot<MessageSink>& sinkSlot() {
    // Deliberately never deleted, so messages shown from static destructors at exit still find the
    // slot.
    static auto* instance = new ProcessSlot<MessageSink>;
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
    return sinkSlot().exchange(std::move(sink));
}

int showMessage(const MessageRequest& request) {
    // The call goes through a local sink object, so one installed meanwhile does not destroy the
    // function being run.
    const MessageSink sink = sinkSlot().get();
    if (sink)
        return sink(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return dismissAnswer(request.buttons);
}

} // namespace platform
