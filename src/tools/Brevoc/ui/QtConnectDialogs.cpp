/*
 * Shows the connection dialogs and the search's progress window on behalf of a caller on another
 * thread. The two modal dialogs are built and run inside a lambda sent to the GUI thread, while
 * their models belong to the calling method, which copies results back only after acceptance. The
 * progress display keeps one window across the messages of a search and reports a cancelled search
 * through its answers.
 */
#include "tools/Brevoc/ui/QtConnectDialogs.h"

#include "tools/Brevoc/ConnectHistory.h"
#include "tools/Brevoc/ui/ConnectDialogWindows.h"
#include "ui/GuiThread.h"
#include "ui/Responder.h"

#include <QCoreApplication>

namespace brevoc {

namespace {

// The progress window lives on the GUI thread; each message of the search is shown there and lets the
// window serve its Cancel button.
class QtProgressDisplay final : public ProgressDisplay {
public:
    explicit QtProgressDisplay(const std::string& specification) : progress_(specification) {
        ui::runOnGui([this] {
            window_ = new ProgressWindow(progress_);
            window_->show();
            window_->repaint();
        });
    }
    ~QtProgressDisplay() override {
        // The window refers to progress_, so it is deleted here, before the members go.
        ui::runOnGui([this] { delete window_; });
    }
    int show(const char* text, int level) override {
        const int answer = progress_.show(text, level);
        ui::runOnGui([this] {
            window_->refresh();
            QCoreApplication::processEvents();
        });
        // Read after the events are processed, so a Cancel pressed while this message was served
        // already turns its answer into 1.
        return progress_.cancelled() ? 1 : answer;
    }

private:
    ConnectProgress progress_;
    ProgressWindow* window_ = nullptr;
};

} // namespace

bool QtConnectDialogs::aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) {
    AboutConnectModel model(history, choice);
    const bool accepted = ui::sendToGui([&] {
        AboutConnectDialog dialog(model);
        return ui::execModal(dialog) == QDialog::Accepted;
    });
    if (!accepted)
        return false;
    // Compared before history is overwritten on the next line; afterwards the two would be equal.
    moved = model.history() != history;
    history = model.history();
    choice = model.choice();
    return true;
}

bool QtConnectDialogs::selectInterface(const std::string& choices, std::string& specification) {
    SelectInterfaceModel model(choices, specification, scan_, defaultServerHost());
    const bool accepted = ui::sendToGui([&] {
        SelectInterfaceDialog dialog(model, links_);
        return ui::execModal(dialog) == QDialog::Accepted;
    });
    if (accepted)
        specification = model.specification();
    return accepted;
}

} // namespace brevoc

namespace brevoc {

std::unique_ptr<ProgressDisplay> QtConnectDialogs::openProgress(const std::string& specification) {
    return std::make_unique<QtProgressDisplay>(specification);
}

} // namespace brevoc
