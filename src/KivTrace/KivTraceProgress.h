#pragma once
// The progress of a long trace scan, shared by every trace window: a wait dialog that shows only when a
// scan of many steps outlasts the next whole second, is updated at most once a second, and whose Cancel
// stops the scan. The dialog and the clock are handed in, so that the rules run without a window.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KivTrace/KivTraceCursor.h"

class KivTraceProgress {
public:
    class Dialog {
    public:
        virtual ~Dialog() = default;
        virtual void setText(const std::string& text) = 0;
        // Whether Cancel was clicked since the last question; the dialog handles its pending input here.
        virtual bool cancelClicked() = 0;
    };
    // Whole seconds of some steady clock.
    using Clock = std::function<std::int64_t()>;
    // Makes the shown dialog with the title "Processing trace - please wait ...".
    using DialogFactory = std::function<std::unique_ptr<Dialog>()>;

    static constexpr const char* title = "Processing trace - please wait ...";

    static KivTraceProgress& instance();
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setDialogFactory(DialogFactory factory) { factory_ = std::move(factory); }

    // One report of the cursor: count 0 starts a scan, -1 ends it. Sets abortFlag and answers 1 when the
    // user cancelled.
    std::int32_t report(KivTraceIndex index, std::int32_t count, bool& abortFlag);
    bool dialogShown() const { return dialog_ != nullptr; }

private:
    KivTraceProgress();

    Clock clock_;
    DialogFactory factory_;
    std::unique_ptr<Dialog> dialog_;
    std::int64_t startSecond_ = 0;
    std::int64_t lastUpdate_ = 0;
};
