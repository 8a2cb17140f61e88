#include "platform/MessageSink.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageSinkTest, WithoutASinkTheFirstButtonAnswers) {
    MessageSink previous = setMessageSink(nullptr);
    EXPECT_EQ(showMessage({"text", "caption", MessageButtons::YesNo, MessageIcon::Question}), AnswerYes);
    EXPECT_EQ(showMessage({"text", "caption", MessageButtons::OkCancel, MessageIcon::None}), AnswerOk);
    EXPECT_EQ(showMessage({"text", "caption", MessageButtons::RetryCancel, MessageIcon::Error}), AnswerRetry);
    setMessageSink(previous);
}

TEST(MessageSinkTest, TheInstalledSinkSeesTheRequestAndAnswers) {
    MessageRequest seen;
    MessageSink previous = setMessageSink([&](const MessageRequest& request) {
        seen = request;
        return static_cast<int>(AnswerNo);
    });
    EXPECT_EQ(showMessage({"Save changes?", "Krestovan", MessageButtons::YesNoCancel, MessageIcon::Question}),
              AnswerNo);
    EXPECT_EQ(seen.text, "Save changes?");
    EXPECT_EQ(seen.caption, "Krestovan");
    EXPECT_EQ(seen.buttons, MessageButtons::YesNoCancel);
    setMessageSink(previous);
}
