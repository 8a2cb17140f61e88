/*
 * Answers message boxes and modal dialogs from a queue of prepared answers, or lets the real
 * window run when respond returns nothing. messageBox and execModal ask respond first; next hands
 * out the front answer if its kind matches, and that answer is then checked against the box's
 * buttons or played out on the dialog by runScriptedDialog. Problems go through fail, and the
 * caller still gets a dismissing result. The mutex guards the queue, the strict flag and the
 * failure handler, and is not held while a script or handler runs.
 */
#include "ui/Responder.h"

#include "platform/DismissAnswer.h"
#include "ui/GuiThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <span>
#include <utility>

namespace ui {

namespace {

using platform::MessageButtons;

// One row of a button table, read both ways: showMessageBox turns the clicked button into its
// answer, and offers looks for a scripted answer among the rows.
struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int answer;
};

// The arrays are static, so the returned span stays valid after the call.
std::span<const ButtonAnswer> buttonsOf(MessageButtons buttons) {
    static const ButtonAnswer ok[] = {{QMessageBox::Ok, platform::AnswerOk}};
    static const ButtonAnswer okCancel[] = {{QMessageBox::Ok, platform::AnswerOk},
                                            {QMessageBox::Cancel, platform::AnswerCancel}};
    static const ButtonAnswer yesNo[] = {{QMessageBox::Yes, platform::AnswerYes},
                                         {QMessageBox::No, platform::AnswerNo}};
    static const ButtonAnswer yesNoCancel[] = {{QMessageBox::Yes, platform::AnswerYes},
                                               {QMessageBox::No, platform::AnswerNo},
                                               {QMessageBox::Cancel, platform::AnswerCancel}};
    static const ButtonAnswer retryCancel[] = {{QMessageBox::Retry, platform::AnswerRetry},
                                               {QMessageBox::Cancel, platform::AnswerCancel}};
    static const ButtonAnswer abortRetryIgnore[] = {{QMessageBox::Abort, platform::AnswerAbort},
                                                    {QMessageBox::Retry, platform::AnswerRetry},
                                                    {QMessageBox::Ignore, platform::AnswerIgnore}};
    switch (buttons) {
    case MessageButtons::Ok:
        return ok;
    case MessageButtons::OkCancel:
        return okCancel;
    case MessageButtons::YesNo:
        return yesNo;
    case MessageButtons::YesNoCancel:
        return yesNoCancel;
    case MessageButtons::RetryCancel:
        return retryCancel;
    case MessageButtons::AbortRetryIgnore:
        return abortRetryIgnore;
    }
    return ok;
}

bool offers(MessageButtons buttons, int answer) {
    for (const ButtonAnswer& b : buttonsOf(buttons)) {
        if (b.answer == answer)
            return true;
    }
    return false;
}

QMessageBox::Icon qtIcon(platform::MessageIcon icon) {
    switch (icon) {
    case platform::MessageIcon::None:
        return QMessageBox::NoIcon;
    case platform::MessageIcon::Information:
        return QMessageBox::Information;
    case platform::MessageIcon::Warning:
        return QMessageBox::Warning;
    case platform::MessageIcon::Error:
        return QMessageBox::Critical;
    case platform::MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// exec returns the value of the standard button that was clicked, which the same table that
// supplied the buttons maps to an answer; a value found in no row counts as a dismissal.
int showMessageBox(QWidget* parent, const platform::MessageRequest& request) {
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, parent);
    for (const ButtonAnswer& b : buttonsOf(request.buttons))
        box.addButton(b.button);
    const int clicked = box.exec();
    for (const ButtonAnswer& b : buttonsOf(request.buttons)) {
        if (b.button == clicked)
            return b.answer;
    }
    return platform::dismissAnswer(request.buttons);
}

std::string describe(const platform::MessageRequest& request) {
    return "message box \"" + request.caption + "\": " + request.text;
}

std::string describe(const QWidget& dialog) {
    return std::string("dialog ") + dialog.metaObject()->className() + " \"" +
           dialog.windowTitle().toStdString() + "\"";
}

// The dialogs whose scripted answers are being given, innermost last (GUI thread only).
std::vector<const QWidget*>& scriptedDialogs() {
    // A stack, because a script can itself reach execModal and so start a second scripted dialog
    // inside the first.
    static std::vector<const QWidget*> dialogs;
    return dialogs;
}

// While a scripted answer is given: a modal window that the dialog opens of its own, which no script
// answers (a file box's "file not found", shown by its accept), would wait for a user who is not there.
// It is reported and closed, so the answer goes on and the test fails rather than hangs.
class UnscriptedModalGuard {
public:
    explicit UnscriptedModalGuard(std::string& failure) {
        // A zero interval fires on each pass of the event loop, so the check also runs inside the
        // nested loop of a modal window that is holding up the script.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [&failure] {
            QWidget* modal = QApplication::activeModalWidget();
            const auto& scripted = scriptedDialogs();
            // Each dialog on the stack is exempt, not just the innermost, since an outer one may
            // itself be modal.
            if (modal == nullptr || std::find(scripted.begin(), scripted.end(), modal) != scripted.end())
                return;
            if (failure.empty())
                failure = "unscripted " + describe(*modal) + " opened while a scripted answer was given";
            if (auto* box = qobject_cast<QDialog*>(modal))
                box->done(QDialog::Rejected);
            else
                modal->close();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// Plays one answer without exec: shows the dialog, runs the script, then closes the dialog with
// the result if the script has not. failure comes in empty; if it is set on return, the result is
// Rejected whatever the dialog itself ended with.
int runScriptedDialog(QDialog& dialog, const std::optional<int>& result,
                      const Responder::DialogScript& script, std::string& failure) {
    bool finished = false;
    // Tracked by signal because result() alone cannot tell a dialog that was rejected from one
    // that is still open.
    const auto connection = QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    // Registered before the guard starts, so that the guard does not take this dialog for an
    // unscripted one.
    scriptedDialogs().push_back(&dialog);
    {
        const UnscriptedModalGuard guard(failure);
        if (script)
            script(dialog);
        // A script may have closed the dialog already, and closing it again would run its handling
        // twice. With no result given, closing is up to the script.
        if (!finished && result) {
            if (*result == QDialog::Accepted)
                dialog.accept();
            else if (*result == QDialog::Rejected)
                dialog.reject();
            else
                dialog.done(*result);
        }
    }
    scriptedDialogs().pop_back();
    // The lambda refers to the local finished, and the dialog outlives this call.
    QObject::disconnect(connection);
    if (!failure.empty()) {
        dialog.hide();
        return QDialog::Rejected;
    }
    if (!finished) {
        // The dialog refused to close (e.g. its OK found a field in error): a user would still be looking
        // at it.
        failure = describe(dialog) + " did not close with the scripted answer";
        dialog.hide();
        return QDialog::Rejected;
    }
    return dialog.result();
}

} // namespace

int dismissAnswer(MessageButtons buttons) {
    return platform::dismissAnswer(buttons);
}

Responder& Responder::instance() {
    static Responder responder;
    return responder;
}

void Responder::setStrict(bool strict) {
    std::lock_guard lock(mutex_);
    strict_ = strict;
}

bool Responder::isStrict() const {
    std::lock_guard lock(mutex_);
    return strict_;
}

// The number is not checked here but in respond, once the box and its buttons are known.
void Responder::answerMessage(int answer) {
    answerMessage([answer](const platform::MessageRequest&) { return answer; });
}

void Responder::answerMessage(MessageScript script) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{false, std::move(script), std::nullopt, {}});
}

void Responder::answerDialog(int result, DialogScript script) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{true, {}, result, std::move(script)});
}

void Responder::answerDialog(DialogScript script) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{true, {}, std::nullopt, std::move(script)});
}

std::size_t Responder::pending() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

void Responder::clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
}

Responder::FailureHandler Responder::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(mutex_);
    return std::exchange(onFailure_, std::move(handler));
}

// Looks only at the front: if a dialog's answer is there when a message box asks, the box gets
// nothing and the dialog's answer stays queued. The answer is moved out so that its script can run
// after the lock is released.
std::optional<Responder::Answer> Responder::next(bool forDialog) {
    std::lock_guard lock(mutex_);
    if (answers_.empty() || answers_.front().forDialog != forDialog)
        return std::nullopt;
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

// The handler is copied under the lock and called outside it, so it may call back into the
// responder; the mutex is not recursive and would otherwise deadlock.
void Responder::fail(const std::string& what) {
    FailureHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onFailure_;
    }
    if (handler)
        handler(what);
    else
        qWarning("%s", what.c_str());
}

std::optional<int> Responder::respond(const platform::MessageRequest& request) {
    std::optional<Answer> answer = next(false);
    if (!answer) {
        if (!isStrict())
            return std::nullopt;
        fail("unanswered " + describe(request));
        return platform::dismissAnswer(request.buttons);
    }
    const int given = answer->message(request);
    // The answer is already used up here, so a wrong one is not offered to the next box.
    if (!offers(request.buttons, given)) {
        fail("scripted answer " + std::to_string(given) + " is not a button of the " + describe(request));
        return platform::dismissAnswer(request.buttons);
    }
    return given;
}

std::optional<int> Responder::respond(QDialog& dialog) {
    std::optional<Answer> answer = next(true);
    if (!answer) {
        if (!isStrict())
            return std::nullopt;
        fail("unanswered " + describe(dialog));
        return QDialog::Rejected;
    }
    std::string failure;
    const int result = runScriptedDialog(dialog, answer->dialogResult, answer->dialog, failure);
    if (!failure.empty())
        fail(failure);
    return result;
}

// respond runs on the calling thread, so a message script does too; only the real box is sent to
// the GUI thread.
int messageBox(QWidget* parent, const platform::MessageRequest& request) {
    if (std::optional<int> scripted = Responder::instance().respond(request))
        return *scripted;
    return sendToGui([&] { return showMessageBox(parent, request); });
}

int execModal(QDialog& dialog) {
    return sendToGui([&] {
        // Asked inside the sent call, unlike in messageBox, because the script works on the
        // dialog's widgets.
        if (std::optional<int> scripted = Responder::instance().respond(dialog))
            return *scripted;
        return dialog.exec();
    });
}

} // namespace ui
