/*
 * Hands calls from a worker thread to the GUI thread: sendToGui waits and brings back the result
 * or the exception, postToGui only queues. The test body itself is the GUI thread, so it has to
 * keep handling events while a worker waits. Joining a worker before its sent call has run would
 * lock both threads.
 */
#include "ui/GuiThread.h"

#include "WaitFor.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

TEST(GuiThreadTest, AWorkerWaitsForTheGuiThreadsResult) {
    QLabel label(QStringLiteral("PC = 0x1000"));
    std::string text;
    bool ranOnGui = false;
    // Atomic because it is read while the worker still runs; the plain variables are read after
    // join().
    std::atomic<bool> done = false;
    std::thread worker([&] {
        EXPECT_FALSE(ui::isGuiThread());
        text = ui::sendToGui([&] {
            ranOnGui = ui::isGuiThread();
            return label.text().toStdString();
        });
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnGui);
    EXPECT_EQ(text, "PC = 0x1000");
}

TEST(GuiThreadTest, SendingOnTheGuiThreadRunsAtOnce) {
    ASSERT_TRUE(ui::isGuiThread());
    // Without an event loop running, a queued call would never come back.
    EXPECT_EQ(ui::sendToGui([] { return 7; }), 7);
}

TEST(GuiThreadTest, AnExceptionOnTheGuiThreadReachesTheSender) {
    std::atomic<bool> done = false;
    bool thrown = false;
    std::thread worker([&] {
        try {
            ui::sendToGui([] { throw std::runtime_error("no such window"); });
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "no such window";
        }
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(thrown);
}

TEST(GuiThreadTest, PostedCallsArriveOnTheGuiThreadInOrder) {
    std::vector<int> order;
    bool allOnGui = true;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            // The index is copied because the call may run after the loop has moved on.
            ui::postToGui([&, i] {
                allOnGui = allOnGui && ui::isGuiThread();
                order.push_back(i);
            });
        }
    });
    // Posting does not wait, so joining first is possible here.
    worker.join();
    ASSERT_TRUE(waitFor([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnGui);
}
