/*
 * Gives the shared progress of trace scans a visible window: the factory registered here makes a
 * dialog that shows itself when constructed and then takes texts and reports a cancel click.
 */
#include "KivTrace/KivTraceWaitDialog.h"

#include <QCoreApplication>

#include "KivTrace/KivTraceProgress.h"
#include "ui/KivWaitDialog.h"

namespace {

class WaitDialog final : public KivTraceProgress::Dialog {
public:
    WaitDialog() {
        dialog_.setWindowTitle(QString::fromLatin1(KivTraceProgress::title));
        dialog_.show();
        // The scan dispatches no messages: the dialog is drawn now.
        QCoreApplication::processEvents();
    }
    void setText(const std::string& text) override {
        dialog_.setText(QString::fromStdString(text));
        // Paints at once, since no event loop runs during the scan to do it later.
        dialog_.repaint();
    }
    bool cancelClicked() override { return dialog_.isCancelClicked(); }

private:
    ui::KivWaitDialog dialog_;
};

} // namespace

void installTraceWaitDialog() {
    static const bool installed = [] {
        KivTraceProgress::instance().setDialogFactory([] { return std::make_unique<WaitDialog>(); });
        return true;
    }();
    (void)installed;
}
