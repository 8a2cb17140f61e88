#pragma once
// The call-stack window: a report list of the target's frames, innermost first ("Location", "Source",
// "Address"), refreshed once a second when the unwinder's ages moved; a double-click asks the target's
// other windows to show the row's address.

#include "KivStack/KivCallStackRows.h"
#include "ui/CListViewEx.h"

#include <string>

class KivTarget;

class KivCallStackView : public ui::CListViewEx {
public:
    explicit KivCallStackView(std::string title, QWidget* parent = nullptr);
    ~KivCallStackView() override;

    KivCallStackRows& rows() { return rows_; }
    // The refresh check of timer 1 and of the refresh message.
    void refreshCheck();
    void updateList();
    int charWidth() const { return charWidth_; }

    static constexpr int timerPeriod = 1000;

protected:
    void timerEvent(QTimerEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void showRows();
    // Each source position as its column shows it: a path that does not fit gives up its start, never
    // the line; the tool tip holds it whole.
    void shortenSources();
    // The columns shared out over the view's width: first once the window has its place, then at each
    // resize.
    void layOutColumns();

    KivCallStackRows rows_;
    std::string title_;
    int charWidth_ = 8;
    int timer_ = 0;
    bool laidOut_ = false;
};

// The window of the kind "CALLSTACK" over the target's unwinder and address universe; without a target
// or an unwinder it stays empty.
KivCallStackView* createCallStackView(KivTarget* target, const std::string& title);
