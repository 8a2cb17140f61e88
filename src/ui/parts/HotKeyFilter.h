#pragma once
// The program's hot keys belong to the main window's commands. A form's edit boxes and lists would
// otherwise take keys such as Home or Ctrl+C for themselves while they have the focus; this filter tries
// the main window's commands first, so a hot key works wherever the focus is.

#include <QObject>
#include <QWidget>
#include <functional>

class HotKeyFilter : public QObject {
public:
    // Watches the form and every control it holds now. A form that handles some of the main window's
    // commands itself (Cut on a form that edits a drawing) answers true from ownCommand for those: as for
    // a menu command, the active view comes before the main window.
    explicit HotKeyFilter(QWidget* form, std::function<bool(int id)> ownCommand = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* form_;
    std::function<bool(int id)> ownCommand_;
};
