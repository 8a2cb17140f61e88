#pragma once
// Message boxes and modal dialogs go through one responder. In a normal run it shows them; a test answers
// them ahead, in the order they will come up, and in strict mode a box or dialog that nobody answered is
// reported as a failure and dismissed at once instead of waiting for a user who is not there.

#include "platform/MessageSink.h"

#include <QDialog>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ui {

class Responder {
public:
    using MessageScript = std::function<int(const platform::MessageRequest&)>;
    using DialogScript = std::function<void(QDialog&)>;
    using FailureHandler = std::function<void(const std::string& what)>;

    // The one responder of the process.
    static Responder& instance();

    void setStrict(bool strict);
    bool isStrict() const;

    // The next message box is answered with this button.
    void answerMessage(int answer);
    // The next message box is answered by the script, which may also check what the box says.
    void answerMessage(MessageScript script);
    // The next modal dialog is shown without a modal loop, the script (if any) sets its controls, and it
    // closes with the result: accept() for Accepted, reject() for Rejected, done() otherwise, so that the
    // dialog's own handling of OK and Cancel runs.
    void answerDialog(int result, DialogScript script = {});
    // The next modal dialog is handled by the script alone, which must close it (e.g. by clicking a button).
    void answerDialog(DialogScript script);

    // Answers given ahead and not yet used.
    std::size_t pending() const;
    void clear();

    // Receives every failure; returns the handler it replaces. Without one, failures go to the Qt log.
    FailureHandler setFailureHandler(FailureHandler handler);

    // For messageBox and execModal: the scripted answer, or nothing when the real box should be shown.
    std::optional<int> respond(const platform::MessageRequest& request);
    std::optional<int> respond(QDialog& dialog);

private:
    struct Answer {
        bool forDialog = false;
        MessageScript message;
        std::optional<int> dialogResult;
        DialogScript dialog;
    };

    std::optional<Answer> next(bool forDialog);
    void fail(const std::string& what);

    mutable std::mutex mutex_;
    bool strict_ = false;
    std::deque<Answer> answers_;
    FailureHandler onFailure_;
};

// Shows a message box and returns the answer's number (platform::MessageAnswer). Callable from any
// thread: the box itself is shown on the GUI thread.
int messageBox(QWidget* parent, const platform::MessageRequest& request);

// Runs a modal dialog and returns its result. Callable from any thread; the dialog lives on the GUI thread.
int execModal(QDialog& dialog);

// The answer a box gives when it is dismissed without a button: Cancel where it has one.
int dismissAnswer(platform::MessageButtons buttons);

} // namespace ui
