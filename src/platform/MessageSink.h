#pragma once
// Message boxes asked for by code that has no window of its own, in the program or in a module: one sink
// for the whole process. A program installs one that shows a window, a test one that answers.

#include <functional>
#include <string>

namespace platform {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Information, Warning, Error, Question };

// The answers keep the numbers the system's callers compare against.
enum MessageAnswer : int {
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerAbort = 3,
    AnswerRetry = 4,
    AnswerIgnore = 5,
    AnswerYes = 6,
    AnswerNo = 7
};

struct MessageRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

using MessageSink = std::function<int(const MessageRequest&)>;

// Installs the sink and returns the one it replaces. Without a sink the text goes to standard error and
// the box is answered as if closed unanswered (platform/DismissAnswer.h), so no caller asks again forever.
MessageSink setMessageSink(MessageSink sink);
int showMessage(const MessageRequest& request);

} // namespace platform
