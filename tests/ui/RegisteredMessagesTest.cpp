/*
 * Checks that a name maps to one number for the whole process, whether it is registered as a
 * message or as a clipboard format. A message number doubles as a Qt event type, so the tests pass
 * it to Receiver, which takes matching events in customEvent, records both parameters and sets a
 * result. Sending gives that result back to the caller, while posting only queues the message
 * until waitFor lets events run.
 */
#include "ui/RegisteredMessages.h"

#include "WaitFor.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

class Receiver : public QWidget {
public:
    explicit Receiver(int type) : type_(type) {}
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> received;

protected:
    // Qt hands over events numbered from QEvent::User upwards here, which is why a registered
    // number must lie in that range. Events of another type are left out before the cast, since
    // only the registered type is known to be a MessageEvent. The result is the sum of both
    // parameters, so 40 and 2 give the sender 42.
    void customEvent(QEvent* event) override {
        if (event->type() != type_)
            return;
        auto* message = static_cast<ui::MessageEvent*>(event);
        received.emplace_back(message->wParam(), message->lParam());
        message->setResult(static_cast<std::intptr_t>(message->wParam()) + message->lParam());
    }

private:
    int type_;
};

} // namespace

TEST(RegisteredMessagesTest, OneNumberPerNameWhateverTheCase) {
    const int update = ui::registerMessage("KivViewUpdate");
    const int refresh = ui::registerMessage("KivViewRefresh");
    EXPECT_GE(update, QEvent::User);
    EXPECT_LE(update, QEvent::MaxUser);
    EXPECT_NE(update, refresh);
    EXPECT_EQ(ui::registerMessage("kivviewupdate"), update);
    EXPECT_EQ(ui::registerMessage("KIVVIEWUPDATE"), update);
    EXPECT_EQ(ui::registerMessage(""), 0);
}

TEST(RegisteredMessagesTest, ThreadsRegisteringTheSameNamesAgree) {
    // All four inner vectors exist before the first thread starts, so the references the threads
    // hold stay valid and each thread writes only to its own vector.
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    for (auto& numbers : seen) {
        threads.emplace_back([&numbers] {
            for (int i = 0; i < 50; ++i)
                numbers.push_back(ui::registerMessage("KivRace" + std::to_string(i % 10)));
        });
    }
    for (auto& t : threads)
        t.join();
    for (const auto& numbers : seen)
        EXPECT_EQ(numbers, seen.front());
    // With i % 10 the 50 calls cycle through ten names, five times each, so a thread's 50 numbers
    // must shrink to exactly ten different ones.
    EXPECT_EQ(std::set<int>(seen.front().begin(), seen.front().end()).size(), 10u);
}

TEST(RegisteredMessagesTest, PostedAndSentMessagesReachTheWindowsHandler) {
    const int type = ui::registerMessage("KivBreakpointChanged");
    Receiver window(type);

    EXPECT_EQ(ui::sendMessage(&window, type, 40, 2), 42);
    ASSERT_EQ(window.received.size(), 1u);

    ui::postMessage(&window, type, 7, -1);
    EXPECT_EQ(window.received.size(), 1u); // posted: not yet
    ASSERT_TRUE(waitFor([&] { return window.received.size() == 2; }));
    EXPECT_EQ(window.received[1], std::make_pair(std::uintptr_t{7}, std::intptr_t{-1}));

    // A pointer fits in the parameters.
    int value = 0;
    ui::postMessage(&window, type, 0, reinterpret_cast<std::intptr_t>(&value));
    ASSERT_TRUE(waitFor([&] { return window.received.size() == 3; }));
    EXPECT_EQ(reinterpret_cast<int*>(window.received[2].second), &value);

    // Sent from a worker, it is handled on the GUI thread and the worker gets the result.
    std::intptr_t result = 0;
    std::thread worker([&] { result = ui::sendMessage(&window, type, 100, 5); });
    // Wait before joining: the worker stays in sendMessage until this thread has handled the
    // message, so joining first would leave both waiting for each other.
    ASSERT_TRUE(waitFor([&] { return window.received.size() == 4; }));
    worker.join();
    EXPECT_EQ(result, 105);
}

TEST(RegisteredMessagesTest, ClipboardFormatsByName) {
    const ui::ClipboardFormat lines = ui::registerClipboardFormat("Kiv Source Lines");
    const ui::ClipboardFormat memory = ui::registerClipboardFormat("KivMemory");
    EXPECT_GE(lines.id, 0xC000u);
    EXPECT_NE(lines.id, memory.id);
    EXPECT_NE(lines.mimeType, memory.mimeType);
    const ui::ClipboardFormat again = ui::registerClipboardFormat("KIV SOURCE LINES");
    EXPECT_EQ(again.id, lines.id);
    EXPECT_EQ(again.mimeType, lines.mimeType);
    EXPECT_EQ(memory.mimeType, QStringLiteral("application/x-kiv-kivmemory"));
    // The MIME type is built from the lower-cased name with spaces percent-encoded, which is why
    // the spelling in capitals above gives the same type.
    EXPECT_EQ(lines.mimeType, QStringLiteral("application/x-kiv-kiv%20source%20lines"));
    EXPECT_EQ(ui::registerClipboardFormat("").id, 0u);
}
