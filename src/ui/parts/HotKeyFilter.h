#pragma once
// The program's hot keys belong to the main window's commands. A form's edit boxes and lists would
// otherwise take keys such as Home or Ctrl+C for themselves while they have the focus; this filter tries
// the main window's commands first, so a hot key works wherever the focus is.

#include <QObject>
#include <QWidget>

class HotKeyFilter : public QObject {
public:
    // Watches the form and every control it holds now.
    explicit HotKeyFilter(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* form_;
};
