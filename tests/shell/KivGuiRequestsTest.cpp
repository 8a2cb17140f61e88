/*
 * Calls the GUI manager from worker threads and checks both the answer each call returns and its
 * effect on the windows, the profile or the installed sinks. A worker's call goes through
 * fromWorker, which keeps the GUI thread handling events until the call has returned, while
 * Recorder views keep the messages that arrive. Posted requests take effect only after settle,
 * whereas sent ones are complete when the call returns. The later tests cover several senders at
 * once, a refresh asked for during another refresh, and the refusals once the application is
 * ending.
 */
#include "ShellGuiFixture.h"

#include "shell/KivFormFrame.h"
#include "ui/Responder.h"

#include <QDialog>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using KivGuiRequestsTest = ShellGuiTest;

namespace {

// Runs the call on a worker thread while the GUI thread keeps handling events, as a target's thread
// would reach the windows.
template <class F> auto fromWorker(F call) {
    std::atomic<bool> done = false;
    // The result starts as a default value, so the call must return a type that has one and cannot
    // return void. The worker writes it before setting done and it is read after the join, so it
    // needs no lock.
    decltype(call()) result{};
    std::thread worker([&] {
        result = call();
        done = true;
    });
    // Joining straight away would deadlock with a call that waits for the GUI thread, so events
    // are handled until the worker has its answer.
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    return result;
}

// A window that records the registered messages it receives.
class Recorder : public QLabel {
public:
    bool event(QEvent* event) override {
        // Everything from QEvent::User upwards is read as a ui::MessageEvent, so a view of this
        // class relies on getting no other kind of event in that range. Recorded messages are not
        // passed on to the label.
        if (event->type() >= QEvent::User) {
            auto* message = static_cast<ui::MessageEvent*>(event);
            received.push_back({static_cast<unsigned>(event->type()), message->wParam(), message->lParam()});
            return true;
        }
        return QLabel::event(event);
    }
    struct Message {
        unsigned type;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    // Messages stand in order of arrival. The tests look at the last entry for the newest message,
    // or remember the size beforehand to pick out those that came later.
    std::vector<Message> received;
};

} // namespace

TEST_F(KivGuiRequestsTest, EveryRequestRunsOnTheGuiThreadWhenSentFromAWorker) {
    manager->setViewFactory("WATCH", [](KivViewContext&) { return new Recorder; });
    int plugInEvent = 0;
    std::string setupTarget, setupText;
    // The sinks are static members of KivGuiManager and these lambdas refer to locals of this
    // test, so both are emptied again at its end. Left in place, they would refer to dead
    // variables in later tests.
    KivGuiManager::setPlugInEventSink([&](int code) { plugInEvent = code; });
    KivGuiManager::setSetupCommandSink([&](const std::string& t, const std::string& text) {
        setupTarget = t;
        setupText = text;
        // An answer that is not empty is a refusal. "lsetup.stp" begins with l, so the text after
        // that letter gives "Cannot open setup.stp", which must come back to the sender through
        // the refusal string.
        return text.starts_with("l") ? "Cannot open " + text.substr(1) : std::string();
    });

    EXPECT_EQ(fromWorker([&] { return manager->openNamed("T1:watch.1"); }), 1); // 1
    EXPECT_EQ(fromWorker([&] { return manager->openNamed("T1:watch.2"); }), 1);
    auto* recorder = dynamic_cast<Recorder*>(window("T1:watch.1")->widget());
    ASSERT_NE(recorder, nullptr);
    // The name is written in another case than the one the window was opened with, so the search
    // must ignore case. A name that matches nothing gives a null pointer.
    EXPECT_EQ(fromWorker([&] { return manager->findWindow("t1:WATCH.2"); }), window("T1:watch.2")); // 7
    EXPECT_EQ(fromWorker([&] { return manager->findWindow("nothing"); }), nullptr);
    EXPECT_EQ(fromWorker([&] { return manager->setWindowPos("T1:watch.1", 5, 6, 200, 150, 0); }), 1); // 4
    EXPECT_EQ(window("T1:watch.1")->geometry(), QRect(5, 6, 200, 150));
    EXPECT_EQ(fromWorker([&] { return manager->showWindows("T1:watch.1", ShowMinimized); }), 1); // 8
    EXPECT_TRUE(window("T1:watch.1")->isMinimized());
    EXPECT_EQ(fromWorker([&] { return manager->requestActivate(window("T1:watch.2")); }), 1); // 9
    EXPECT_EQ(frame->activeFrame(), window("T1:watch.2"));
    // The second argument of the refresh travels to the window as lParam. No settle is needed
    // before looking, because the message has been delivered by the time the call returns.
    EXPECT_EQ(fromWorker([&] { return manager->refreshWindows("T1:watch.1", 77); }), 1); // 10
    ASSERT_FALSE(recorder->received.empty());
    EXPECT_EQ(recorder->received.back().type, KivRefreshMsg);
    EXPECT_EQ(recorder->received.back().lParam, 77);
    EXPECT_EQ(fromWorker([&] { return manager->savePlacements("T1:*"); }), 1); // 11
    EXPECT_FALSE(profile->getString("T1", "watch.2.Placement", "").empty());
    EXPECT_EQ(fromWorker([&] { return manager->saveLayout("T1:*"); }), 1); // 12
    // Both windows opened above match the pattern and are still open, so the saved count is 2.
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Count", ""), "2");
    EXPECT_EQ(fromWorker([&] { return manager->showProgress("Loading..."); }), 0); // 13
    ASSERT_NE(manager->progressBox(), nullptr);
    EXPECT_EQ(manager->progressBox()->findChild<QLabel*>("1336")->text(), "Loading...");
    // Asked for again while the box is up, the progress request changes the text of the label and
    // the box stays until closeProgress.
    fromWorker([&] { return manager->showProgress("Almost"); });
    EXPECT_EQ(manager->progressBox()->findChild<QLabel*>("1336")->text(), "Almost");
    EXPECT_EQ(fromWorker([&] { return manager->closeProgress(); }), 0); // 14
    EXPECT_EQ(manager->progressBox(), nullptr);
    targets->state = 0;
    EXPECT_EQ(fromWorker([&] { return manager->showByTargetState("*"); }), 1); // 15
    EXPECT_TRUE(window("T1:watch.2")->isHidden()); // its name begins with a target, not a kind
    // Cleared so that the entry examined below can only come from the focus request and not from
    // the refresh before it.
    recorder->received.clear();
    EXPECT_EQ(fromWorker([&] { return manager->postGuiFocus("T1:watch.1", 0x12345, 9, nullptr); }), 1); // 16
    // The focus message is posted, so it reaches the view only when events are handled. Of 0x12345
    // just the low 16 bits survive in wParam, which leaves 0x2345.
    settle();
    ASSERT_FALSE(recorder->received.empty());
    EXPECT_EQ(recorder->received.back().type, GuiFocus);
    EXPECT_EQ(recorder->received.back().wParam, 0x2345u);                                    // 16 bits
    EXPECT_EQ(fromWorker([&] { return manager->restoreBarState(); }), 1);                    // 17
    EXPECT_EQ(fromWorker([&] { return KivGuiManager::sendGuiRequest18("T1:watch.1"); }), 0); // 18
    // Unlike the posted focus message, this one is already recorded when the call returns, hence
    // no settle in between.
    EXPECT_EQ(recorder->received.back().type, KivReconfigureMsg);
    EXPECT_EQ(fromWorker([&] { return KivGuiManager::postGuiRequest20(42); }), 0); // 20
    settle();
    EXPECT_EQ(plugInEvent, 42);
    std::string refusal;
    EXPECT_EQ(fromWorker([&] { return KivGuiManager::sendGuiRequest21("T1", "lsetup.stp", &refusal); }),
              0); // 21
    EXPECT_EQ(setupTarget, "T1");
    EXPECT_EQ(setupText, "lsetup.stp");
    EXPECT_EQ(refusal, "Cannot open setup.stp") << "the sender hears what the setup answered";
    // lParam carries a pointer to the sender's data, above 4 GB on this build.
    int senderData = 0;
    const auto pointer = reinterpret_cast<std::intptr_t>(&senderData);
    EXPECT_EQ(
        fromWorker([&] { return KivGuiManager::sendGuiRequest23(KivUpdateMsg, 3, pointer, "T1:watch.1"); }),
        1); // 23
    EXPECT_EQ(recorder->received.back().type, KivUpdateMsg);
    EXPECT_EQ(recorder->received.back().lParam, pointer);
    EXPECT_EQ(fromWorker([&] { return manager->closeWindows("T1:watch.2", true); }), 1); // 2, one closed
    EXPECT_EQ(window("T1:watch.2"), nullptr);
    // These numbers go straight to handleRequest, and each must be answered with 0.
    for (int unused : {3, 5, 6, 22, 0, 25})
        EXPECT_EQ(fromWorker([&] { return static_cast<int>(manager->handleRequest(unused, 0)); }), 0)
            << unused;

    KivGuiManager::setPlugInEventSink({});
    KivGuiManager::setSetupCommandSink({});
}

TEST_F(KivGuiRequestsTest, PostedMessageBoxDropsTheTargetMarkAndBlocksTheNext) {
    // The answer is queued before the box is posted, as the box appears only when events are
    // handled. The expected text shows that the mark "@T1@" and the blanks after it are cut off,
    // leaving "link lost".
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "link lost");
        EXPECT_EQ(box.caption, "T1");
        EXPECT_EQ(box.icon, platform::MessageIcon::Warning);
        return static_cast<int>(platform::AnswerOk);
    });
    // The 0 compared here is the answer to the second post. Only one reply is queued, so a second
    // box would have none waiting for it.
    EXPECT_EQ(fromWorker([] {
                  KivGuiManager::postGuiRequest24("T1", "@T1@  link lost", "OK");
                  // Still pending: the next one is dropped.
                  return KivGuiManager::postGuiRequest24("T1", "second", "");
              }),
              0);
    // The first box must be shown and answered before the next post, since a box that is still
    // pending causes later ones to be dropped.
    settle();
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.buttons, platform::MessageButtons::YesNo);
        EXPECT_EQ(box.icon, platform::MessageIcon::Question);
        return static_cast<int>(platform::AnswerNo);
    });
    // Posting does not wait for an answer, so it can be done from the GUI thread itself. The
    // button text also picks the icon: "yes|no" gives a question, "Abort" an error, and "OK" above
    // a warning.
    KivGuiManager::postGuiRequest24("", "Continue?", "yes|no");
    settle();
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        return static_cast<int>(platform::AnswerOk);
    });
    KivGuiManager::postGuiRequest24("", "Stop", "Abort");
    settle();
}

TEST_F(KivGuiRequestsTest, ConcurrentSendersKeepTheirOwnValues) {
    // Each sender moves its own window to a rectangle worked out from its number, for example (30,
    // 21, 103, 83) for window 3. Values mixed up between two senders would therefore show in a
    // final geometry.
    constexpr int windows = 6;
    for (int i = 1; i <= windows; ++i)
        manager->openNamed("T1:memory." + std::to_string(i));
    std::atomic<int> finished = 0;
    std::vector<std::thread> senders;
    for (int i = 1; i <= windows; ++i)
        senders.emplace_back([&, i] {
            for (int round = 0; round < 30; ++round)
                manager->setWindowPos("T1:memory." + std::to_string(i), 10 * i, 7 * i, 100 + i, 80 + i, 0);
            ++finished;
        });
    // Six senders make 30 blocking calls each, 180 in all, which this thread must serve before any
    // sender can be joined, so the wait gets a larger limit.
    EXPECT_TRUE(waitFor([&] { return finished.load() == windows; }, 20000));
    for (std::thread& sender : senders)
        sender.join();
    for (int i = 1; i <= windows; ++i)
        EXPECT_EQ(window("T1:memory." + std::to_string(i))->geometry(), QRect(10 * i, 7 * i, 100 + i, 80 + i))
            << i;
}

TEST_F(KivGuiRequestsTest, RefreshRefusesReentry) {
    // The value -1 means that the filter has not run yet. It differs from the 0 of a refusal, so a
    // filter that was never reached cannot pass for one.
    int nested = -1;
    manager->setViewFactory("WATCH", [&](KivViewContext&) {
        auto* view = new Recorder;
        return view;
    });
    manager->openNamed("T1:watch.1");
    // A refresh that a window's own refresh handling starts again is refused.
    class Reentrant : public QObject {
    public:
        Reentrant(KivGuiManager& m, int& n) : manager(m), nested(n) {}
        bool eventFilter(QObject*, QEvent* event) override {
            // The nested call is made just once, from inside the delivery of the outer refresh and
            // on the same thread. Waiting for the outer one could never end there, so the nested
            // call must come back with 0 while the outer one still answers 1.
            if (event->type() == static_cast<QEvent::Type>(KivRefreshMsg) && nested == -1)
                nested = manager.refreshWindows("*");
            return false;
        }
        KivGuiManager& manager;
        int& nested;
    } filter(*manager, nested);
    window("T1:watch.1")->installEventFilter(&filter);
    EXPECT_EQ(manager->refreshWindows("*"), 1);
    EXPECT_EQ(nested, 0);
    window("T1:watch.1")->removeEventFilter(&filter);
}

TEST_F(KivGuiRequestsTest, ARefreshAskedForDuringAnotherThreadsRefreshFollowsIt) {
    manager->setViewFactory("WATCH", [](KivViewContext&) { return new Recorder; });
    manager->openNamed("T1:watch.1");
    auto* recorder = dynamic_cast<Recorder*>(window("T1:watch.1")->widget());
    ASSERT_NE(recorder, nullptr);
    // While the first worker's refresh is being handled, a second worker asks for one: a command such as
    // WINUPDATE that must return only once the windows have read the target.
    std::atomic<int> second = -1;
    // Declared outside the handler because the thread outlives the event that starts it. It can
    // finish only after that event has been handled, and it is joined further down.
    std::thread asker;
    class Handler : public QObject {
    public:
        explicit Handler(std::function<void()> during) : during_(std::move(during)) {}
        bool eventFilter(QObject*, QEvent* event) override {
            // The function is taken out of during_ before it is called, so the second refresh,
            // which passes through this filter as well, does not start another thread.
            if (event->type() == static_cast<QEvent::Type>(KivRefreshMsg) && during_)
                std::exchange(during_, nullptr)();
            return false;
        }
        std::function<void()> during_;
    } handler([&] {
        // Mask 2 marks the second request, so it can be told from the first worker's mask 1 among
        // the recorded messages.
        asker = std::thread([&] { second = manager->refreshWindows("*", 2); });
        // Time for the second request to return if it did not wait; it cannot be served before this
        // handling ends.
        for (int i = 0; i < 30 && second.load() == -1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    recorder->installEventFilter(&handler);
    // Messages the view received while it was being opened are left out of the comparison.
    const std::size_t before = recorder->received.size();
    EXPECT_EQ(fromWorker([&] { return manager->refreshWindows("*", 1); }), 1);
    // The second request may still be waiting when the first worker is done, so events are handled
    // until it has its answer. Joining the asker first would block the thread that has to serve
    // it.
    EXPECT_TRUE(waitFor([&] { return second.load() != -1; }));
    asker.join();
    recorder->removeEventFilter(&handler);
    EXPECT_EQ(second.load(), 1);
    std::vector<std::intptr_t> refreshes;
    for (std::size_t i = before; i < recorder->received.size(); ++i)
        if (recorder->received[i].type == KivRefreshMsg)
            refreshes.push_back(recorder->received[i].lParam);
    // The filter runs before the view records a message, so a second refresh delivered inside the
    // first would give 2, 1. A refused one would leave only 1, with 0 as its answer.
    EXPECT_EQ(refreshes, (std::vector<std::intptr_t>{1, 2}));
}

TEST_F(KivGuiRequestsTest, EndingRefusesWindows) {
    // From here on the manager opens, restores and refreshes nothing: each of the calls below
    // answers 0, including a refresh with the pattern "*".
    EXPECT_EQ(manager->exitApplication(), 1);
    EXPECT_TRUE(manager->ending());
    EXPECT_EQ(manager->openNamed("SYSLOG"), 0);
    OpenRequest request{"SYSLOG", {}, false, nullptr};
    EXPECT_EQ(manager->openWindow(&request), 0);
    EXPECT_EQ(manager->restoreWindows(), 0);
    EXPECT_EQ(manager->refreshWindows("*"), 0);
    // The posted exit command would close the frame: the fixture closes it itself.
    QCoreApplication::removePostedEvents(frame.get());
}
