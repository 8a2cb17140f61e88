#pragma once
// The splash window shown at start-up ("Hello...") and at shut-down; it stays on top and, with a delay,
// closes itself when the delay is over.

#include <QDialog>

class KivGoodbyeDlg : public QDialog {
public:
    enum Template { Hello = 141, Goodbye = 131 };
    KivGoodbyeDlg(Template kind, int delayMs);
    int delayMs() const { return delayMs_; }

private:
    int delayMs_;
};
