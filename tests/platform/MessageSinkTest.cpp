/*
 * Checks where a message box request ends up and which answer comes back. With a sink installed,
 * showMessage passes the request to it and returns its answer; without one, the text goes to
 * standard error and a fixed dismissal answer is returned for the buttons. The sink is shared
 * state of the whole process, reaching even into loaded libraries, so each test installs its own
 * through a scope object that puts the former one back.
 */
#include "platform/MessageSink.h"
#include "platform/DismissAnswer.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

// One row ties a set of buttons to the answer a box gives when nobody is there to press one.
struct DismissCase {
    MessageButtons buttons;
    int answer;
};

// A box nobody answers must not make its caller ask again: Retry, Yes and OK-of-OK/Cancel never come back.
const DismissCase dismissCases[] = {
    {MessageButtons::Ok, AnswerOk},
    {MessageButtons::OkCancel, AnswerCancel},
    {MessageButtons::YesNo, AnswerNo},
    {MessageButtons::YesNoCancel, AnswerCancel},
    {MessageButtons::RetryCancel, AnswerCancel},
    {MessageButtons::AbortRetryIgnore, AnswerAbort},
};

// Installs a sink for a block. setMessageSink returns the one it replaces, which the destructor
// installs again, so scopes can be nested and must end in reverse order.
class SinkScope {
public:
    explicit SinkScope(MessageSink sink) : previous_(setMessageSink(std::move(sink))) {}
    ~SinkScope() { setMessageSink(std::move(previous_)); }

private:
    MessageSink previous_;
};

} // namespace

TEST(MessageSinkTest, WithoutASinkTheTextGoesToStandardErrorAndTheBoxIsDismissed) {
    SinkScope none(nullptr);
    for (const DismissCase& c : dismissCases) {
        // The rule is checked on its own and then through showMessage, so a wrong table and a
        // wrong use of it can be told apart.
        EXPECT_EQ(dismissAnswer(c.buttons), c.answer) << static_cast<int>(c.buttons);
        testing::internal::CaptureStderr();
        EXPECT_EQ(showMessage({"Emulator cannot be found", "Lookup", c.buttons, MessageIcon::Error}),
                  c.answer)
            << static_cast<int>(c.buttons);
        // Caption, colon, text and one line end, and nothing about the buttons or the icon.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lookup: Emulator cannot be found\n");
    }
}

TEST(MessageSinkTest, TheInstalledSinkSeesTheRequestAndAnswers) {
    // Declared before the scope, and so destroyed after it: the sink writes into this object by
    // reference.
    MessageRequest seen;
    SinkScope sink([&](const MessageRequest& request) {
        seen = request;
        return static_cast<int>(AnswerNo);
    });
    EXPECT_EQ(showMessage({"Save changes?", "Krestovan", MessageButtons::YesNoCancel, MessageIcon::Question}),
              AnswerNo);
    EXPECT_EQ(seen.text, "Save changes?");
    EXPECT_EQ(seen.caption, "Krestovan");
    EXPECT_EQ(seen.buttons, MessageButtons::YesNoCancel);
}

// A library loaded at run time links its own copy of the platform library, yet its boxes reach the sink the
// program installed, before and after it was loaded, and without one they are dismissed as in the program.
TEST(MessageSinkTest, ALoadedLibrarysBoxReachesTheProgramsSink) {
    std::vector<MessageRequest> seen;
    SinkScope sink([&](const MessageRequest& request) {
        seen.push_back(request);
        return static_cast<int>(AnswerRetry);
    });
    Library library;
    ASSERT_TRUE(library.open("platform_box_probe.so", {KIV_TESTLIB_DIR})) << library.error();
    auto probeBox = library.function<int (*)(int)>("probeBox");
    ASSERT_NE(probeBox, nullptr) << library.error();

    // Retry proves that the sink answered, since a dismissed Retry/Cancel box would have given
    // Cancel.
    EXPECT_EQ(probeBox(static_cast<int>(MessageButtons::RetryCancel)), AnswerRetry);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Asked by a library");
    EXPECT_EQ(seen[0].caption, "Probe");
    EXPECT_EQ(seen[0].buttons, MessageButtons::RetryCancel);
    EXPECT_EQ(seen[0].icon, MessageIcon::Question);

    {
        // Installed after the library was loaded. Yes can come only from this sink, because
        // dismissal gives No.
        SinkScope other([](const MessageRequest&) { return static_cast<int>(AnswerYes); });
        EXPECT_EQ(probeBox(static_cast<int>(MessageButtons::YesNo)), AnswerYes);
    }
    {
        SinkScope none(nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(probeBox(static_cast<int>(MessageButtons::RetryCancel)), AnswerCancel);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Probe: Asked by a library\n");
    }
    // Still one request: neither the box for the inner sink nor the dismissed one reached the
    // outer sink.
    EXPECT_EQ(seen.size(), 1u);
}
