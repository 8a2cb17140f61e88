// The target error window under the offscreen platform, its poll timer delivered by the test.

#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "shell/KivTargetError.h"
#include "ui/Colour.h"
#include "ui/DialogControls.h"

namespace {

// A target whose connection result is set by the test: init() fails for as long as linkError holds
// text, and reset() first runs duringReset, if there is one, and then the real reset.
class FlakyTarget : public KivTarget {
public:
    explicit FlakyTarget(const char* name) : KivTarget(name, KivManager::kindTable()[0]) {}
    // Shutting down here, not in the base destructor, means that virtual calls made on the way
    // still reach this class's overrides.
    ~FlakyTarget() override { shutdown(); }
    // An empty linkError gives 1 and an empty error text; "Link lost" gives 0 and hands that text
    // to the caller.
    std::int32_t init(std::string& error) override {
        error = linkError;
        return linkError.empty() ? 1 : 0;
    }
    std::int32_t reset(std::int32_t mode) override {
        // Runs before the base reset, so the callback sees the window while the restart is still
        // under way.
        if (duringReset)
            duringReset();
        return KivTarget::reset(mode);
    }
    std::string linkError;
    std::function<void()> duringReset;
};

QString shown(KivTargetError& view) {
    return ui::findControl<QTextEdit>(&view, KivTargetError::IDC_MESSAGE)->toPlainText();
}

QColor corner(KivTargetError& view) {
    return view.grab().toImage().pixelColor(1, 1);
}

TEST(KivTargetErrorTest, ShowsRecoveryInWordsAndColourThenCloses) {
    FlakyTarget target("Flaky");
    target.linkError = "Link lost";
    // Allocated on the heap because the window deletes itself at the end; the QPointer turns null
    // when that happens.
    QPointer<KivTargetError> view = new KivTargetError;
    view->model().targetGate().connect(&target);
    view->resize(300, 120);
    view->show();
    for (int id :
         {KivTargetError::IDC_RESTART, KivTargetError::IDC_CONFIGURE, KivTargetError::IDC_DEACTIVATE})
        EXPECT_NE(ui::findControl<QPushButton>(view, id), nullptr) << id;
    EXPECT_TRUE(ui::findControl<QTextEdit>(view, KivTargetError::IDC_MESSAGE)->isReadOnly());

    EXPECT_FALSE(view->captionFlashing());
    view->onTimer(KivTargetError::pollTimer);
    EXPECT_EQ(shown(*view), "Communication error: Link lost");
    EXPECT_EQ(corner(*view), ui::toQColor(KivTargetErrorModel::red));
    EXPECT_TRUE(view->captionFlashing());

    // From here init() succeeds, so the next poll finds the link healthy again.
    target.linkError.clear();
    view->onTimer(KivTargetError::pollTimer);
    EXPECT_EQ(shown(*view), "Target reset...");
    EXPECT_EQ(corner(*view), ui::toQColor(KivTargetErrorModel::yellow));
    EXPECT_FALSE(view->captionFlashing()) << "the first healthy poll stops the flashing";
    view->onTimer(KivTargetError::topTimer); // only raises the frame
    view->onTimer(KivTargetError::pollTimer);
    view->onTimer(KivTargetError::pollTimer);
    EXPECT_EQ(shown(*view), "Target OK");
    EXPECT_EQ(corner(*view), ui::toQColor(KivTargetErrorModel::green));
    view->onTimer(KivTargetError::pollTimer);
    // No event loop runs in this test, so the queued deletion has to be delivered by hand before
    // the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

TEST(KivTargetErrorTest, TheWaitTextShowsWhileTheRestartIsStillGoingOn) {
    FlakyTarget target("Slow");
    KivTargetError view;
    view.model().targetGate().connect(&target);
    view.show();
    QString during;
    // Reads the text from inside the reset. Were no reset to run during click(), the string would
    // stay empty and the comparison would fail.
    target.duringReset = [&] { during = shown(view); };
    ui::findControl<QPushButton>(&view, KivTargetError::IDC_RESTART)->click();
    EXPECT_EQ(during, "Restarting connection. Please wait ...");
    view.model().targetGate().disconnect();
}

TEST(KivTargetErrorTest, ClosesAtTheNextPollOnceItsTargetIsGone) {
    QPointer<KivTargetError> view = new KivTargetError;
    {
        // The inner block ends the target's life while the window is still connected to it, so the
        // poll below meets a gate whose target is gone.
        FlakyTarget target("Gone");
        view->model().targetGate().connect(&target);
        view->show();
    }
    view->onTimer(KivTargetError::pollTimer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

} // namespace
