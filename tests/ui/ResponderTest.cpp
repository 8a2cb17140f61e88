#include "ui/Responder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using platform::MessageButtons;
using platform::MessageRequest;

namespace {

// The buttons are Yes, No and Cancel unless a test overwrites them in the returned request, as
// several do to see how the answer depends on them.
MessageRequest question(std::string text) {
    MessageRequest request;
    request.text = std::move(text);
    request.caption = "Krestovan";
    request.buttons = MessageButtons::YesNoCancel;
    request.icon = platform::MessageIcon::Question;
    return request;
}

// Takes the failures the responder reports for the length of one test, so that a test can check them
// without failing itself.
class CapturedFailures {
public:
    // Installing the handler returns the one it replaces, kept for the destructor to put back. The
    // handler captures this and appends to failures, which is declared before previous_ and so is
    // already constructed when the handler goes in.
    CapturedFailures()
        : previous_(ui::Responder::instance().setFailureHandler(
              [this](const std::string& what) { failures.push_back(what); })) {}
    ~CapturedFailures() { ui::Responder::instance().setFailureHandler(previous_); }
    std::vector<std::string> failures;

private:
    ui::Responder::FailureHandler previous_;
};

// A dialog that, like the system's own, checks its fields when OK is pressed and stays open on an error.
class NameDialog : public QDialog {
public:
    NameDialog() {
        setWindowTitle(QStringLiteral("Name"));
        auto* layout = new QVBoxLayout(this);
        name = new QLineEdit(this);
        remember = new QCheckBox(QStringLiteral("Remember"), this);
        ok = new QPushButton(QStringLiteral("OK"), this);
        layout->addWidget(name);
        layout->addWidget(remember);
        layout->addWidget(ok);
        // accept is virtual, so connecting to QDialog::accept still reaches the override below,
        // and a click on OK goes through the same check as a direct call.
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    // An empty name returns without calling the base class, so the dialog stays open and accepted
    // stays empty. Otherwise the name is copied before the base class closes the dialog with the
    // result Accepted.
    void accept() override {
        if (name->text().isEmpty())
            return;
        accepted = name->text();
        QDialog::accept();
    }
    QLineEdit* name;
    QCheckBox* remember;
    QPushButton* ok;
    QString accepted;
};

} // namespace

TEST(ResponderTest, MessageBoxesTakeTheScriptedAnswersInOrder) {
    ui::Responder& responder = ui::Responder::instance();
    responder.answerMessage(platform::AnswerNo);
    std::string seen;
    // An answer may also be a function, which sees the request and returns the button. Here it
    // stores the text, proving that the second answer went to the second box and not to the first.
    responder.answerMessage([&seen](const MessageRequest& request) {
        seen = request.text;
        return platform::AnswerYes;
    });
    EXPECT_EQ(ui::messageBox(nullptr, question("Save the workspace?")), platform::AnswerNo);
    EXPECT_EQ(ui::messageBox(nullptr, question("Overwrite the file?")), platform::AnswerYes);
    EXPECT_EQ(seen, "Overwrite the file?");
    EXPECT_EQ(responder.pending(), 0u);
}

TEST(ResponderTest, AWorkerThreadsMessageBoxIsAnsweredToo) {
    ui::Responder::instance().answerMessage(platform::AnswerCancel);
    int answer = 0;
    std::thread worker([&answer] { answer = ui::messageBox(nullptr, question("Stop the target?")); });
    // This thread sits in join without running events, so the worker must get its answer without
    // any help from the GUI thread's event loop.
    worker.join();
    EXPECT_EQ(answer, platform::AnswerCancel);
}

TEST(ResponderTest, UnansweredBoxesAndDialogsAreFailuresNotWaits) {
    CapturedFailures captured;
    ui::Responder& responder = ui::Responder::instance();
    ASSERT_TRUE(responder.isStrict());

    // The value returned for an unanswered box depends on its buttons: Cancel where there is one,
    // and No for the Yes/No box that follows.
    EXPECT_EQ(ui::messageBox(nullptr, question("Save the workspace?")), platform::AnswerCancel);
    MessageRequest yesNo = question("Reset the target?");
    yesNo.buttons = MessageButtons::YesNo;
    EXPECT_EQ(ui::messageBox(nullptr, yesNo), platform::AnswerNo);
    NameDialog dialog;
    EXPECT_EQ(ui::execModal(dialog), QDialog::Rejected);

    ASSERT_EQ(captured.failures.size(), 3u);
    EXPECT_NE(captured.failures[0].find("Save the workspace?"), std::string::npos) << captured.failures[0];
    EXPECT_NE(captured.failures[1].find("Reset the target?"), std::string::npos) << captured.failures[1];
    // A dialog has no message text to quote, so its failure is recognised by the window title in
    // quotation marks.
    EXPECT_NE(captured.failures[2].find("\"Name\""), std::string::npos) << captured.failures[2];
}

TEST(ResponderTest, AnswersOutOfTurnOrNotOnTheBoxAreFailures) {
    CapturedFailures captured;
    ui::Responder& responder = ui::Responder::instance();

    // A box comes up where the test expected a dialog: the dialog's answer is kept for the dialog.
    responder.answerDialog(QDialog::Accepted,
                           [](QDialog& d) { static_cast<NameDialog&>(d).name->setText("x"); });
    EXPECT_EQ(ui::messageBox(nullptr, question("Unexpected?")), platform::AnswerCancel);
    EXPECT_EQ(responder.pending(), 1u);
    NameDialog dialog;
    // The answer left over from above is used here: its script fills in "x", so the dialog's own
    // check passes and Accepted can take effect.
    EXPECT_EQ(ui::execModal(dialog), QDialog::Accepted);

    MessageRequest ok = question("Done.");
    ok.buttons = MessageButtons::Ok;
    responder.answerMessage(platform::AnswerYes);
    // Yes is not on a box that has only OK, so the scripted answer is reported and the box returns
    // what dismissing it would give.
    EXPECT_EQ(ui::messageBox(nullptr, ok), platform::AnswerOk);

    ASSERT_EQ(captured.failures.size(), 2u);
    EXPECT_NE(captured.failures[0].find("unanswered"), std::string::npos) << captured.failures[0];
    EXPECT_NE(captured.failures[1].find("not a button"), std::string::npos) << captured.failures[1];
}

TEST(ResponderTest, ScriptedDialogRunsItsOwnOkHandling) {
    ui::Responder& responder = ui::Responder::instance();
    // The script runs while the dialog is on screen, before the result is applied. Accepted then
    // goes through the dialog's own accept, which is what copies "main.c" into dialog.accepted;
    // merely setting a result code would leave that member empty.
    responder.answerDialog(QDialog::Accepted, [](QDialog& d) {
        auto& dialog = static_cast<NameDialog&>(d);
        EXPECT_TRUE(dialog.isVisible());
        dialog.name->setText(QStringLiteral("main.c"));
        dialog.remember->setChecked(true);
    });
    NameDialog dialog;
    EXPECT_EQ(ui::execModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.accepted, QStringLiteral("main.c"));
    EXPECT_TRUE(dialog.remember->isChecked());
    EXPECT_FALSE(dialog.isVisible());

    // The script may close the dialog itself, through its own buttons.
    responder.answerDialog([](QDialog& d) {
        auto& named = static_cast<NameDialog&>(d);
        named.name->setText(QStringLiteral("crt0.s"));
        named.ok->click();
    });
    NameDialog second;
    EXPECT_EQ(ui::execModal(second), QDialog::Accepted);
    EXPECT_EQ(second.accepted, QStringLiteral("crt0.s"));
}

TEST(ResponderTest, ADialogThatRefusesToCloseIsAFailure) {
    CapturedFailures captured;
    ui::Responder::instance().answerDialog(QDialog::Accepted); // the name stays empty, so OK is refused
    NameDialog dialog;
    // The refused OK leaves the dialog open, so the responder reports it and closes it as
    // Rejected; otherwise execModal would not return.
    EXPECT_EQ(ui::execModal(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(captured.failures.size(), 1u);
    EXPECT_NE(captured.failures[0].find("did not close"), std::string::npos) << captured.failures[0];
}

// The file box's own accept warns of a file that is not there in a box of its own, which no script
// answers: the warning is closed and reported, and the file box with it, rather than waited on.
TEST(ResponderTest, ABoxTheScriptedAnswerOpensOfItsOwnIsAFailureNotAWait) {
    CapturedFailures captured;
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(QStringLiteral("/nonexistent/of/this/test.stp"));
    });
    QFileDialog box;
    // Qt's own widget dialog is needed here, because its warning is a QMessageBox the responder
    // can find and close; a native dialog would be outside its reach.
    box.setOption(QFileDialog::DontUseNativeDialog);
    // ExistingFile is what makes accept check that the selected file is there, and so brings up
    // the warning.
    box.setFileMode(QFileDialog::ExistingFile);
    EXPECT_EQ(ui::execModal(box), QDialog::Rejected);
    EXPECT_FALSE(box.isVisible());
    // Neither the file box nor its warning may stay behind as a modal window, since that would
    // block input to the windows of later tests.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(captured.failures.size(), 1u);
    EXPECT_NE(captured.failures[0].find("unscripted dialog QMessageBox"), std::string::npos)
        << captured.failures[0];
}

TEST(ResponderTest, DismissingABoxGivesCancelWhereThereIsOne) {
    struct Case {
        MessageButtons buttons;
        int answer;
    };
    // Cancel wins wherever the box has it. Without it the answer is No for Yes/No, Abort for
    // Abort/Retry/Ignore, and OK when that is the only button.
    const Case cases[] = {
        {MessageButtons::Ok, platform::AnswerOk},
        {MessageButtons::OkCancel, platform::AnswerCancel},
        {MessageButtons::YesNo, platform::AnswerNo},
        {MessageButtons::YesNoCancel, platform::AnswerCancel},
        {MessageButtons::RetryCancel, platform::AnswerCancel},
        {MessageButtons::AbortRetryIgnore, platform::AnswerAbort},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::dismissAnswer(c.buttons), c.answer) << static_cast<int>(c.buttons);
}

TEST(ResponderTest, OutsideTestsTheRealBoxIsShownAndItsButtonsGiveTheAnswers) {
    // One row per button set: the button to press, the answer messageBox must return for it, and
    // how many buttons the real box must show.
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButton click;
        int answer;
        int buttonCount;
    };
    const Case cases[] = {
        {MessageButtons::Ok, QMessageBox::Ok, platform::AnswerOk, 1},
        {MessageButtons::OkCancel, QMessageBox::Cancel, platform::AnswerCancel, 2},
        {MessageButtons::YesNo, QMessageBox::No, platform::AnswerNo, 2},
        {MessageButtons::YesNoCancel, QMessageBox::Yes, platform::AnswerYes, 3},
        {MessageButtons::RetryCancel, QMessageBox::Retry, platform::AnswerRetry, 2},
        {MessageButtons::AbortRetryIgnore, QMessageBox::Ignore, platform::AnswerIgnore, 3},
    };
    ui::Responder& responder = ui::Responder::instance();
    // Turned on again after the loop, because the responder is shared with the tests that follow.
    // The loop uses EXPECT, which carries on after a failure, so that line is still reached.
    responder.setStrict(false);
    for (const Case& c : cases) {
        QString shownText;
        int buttonCount = 0;
        // Plays the user: once the box is up, read it and press the button.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            shownText = box->text();
            buttonCount = static_cast<int>(box->buttons().size());
            // If the expected button is missing, the box is rejected instead, so the test fails on
            // the answer rather than waiting forever.
            if (QAbstractButton* button = box->button(c.click))
                button->click();
            else
                box->reject();
        });
        MessageRequest request = question("Flash the target?");
        request.buttons = c.buttons;
        EXPECT_EQ(ui::messageBox(nullptr, request), c.answer) << static_cast<int>(c.buttons);
        EXPECT_EQ(shownText, QStringLiteral("Flash the target?"));
        EXPECT_EQ(buttonCount, c.buttonCount);
    }
    responder.setStrict(true);
}
