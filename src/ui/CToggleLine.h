#pragma once
// An edit line that never edits: the characters it accepts go to its owner, which sets the text itself
// (the bus-match dialog's bit-pattern field sets or cycles the position at the caret). Caret movement
// works as usual; Delete, Insert and every other character are swallowed.

#include <QLineEdit>
#include <functional>
#include <string>

namespace ui {

class CToggleLine : public QLineEdit {
public:
    using Callback = std::function<void(char)>;

    explicit CToggleLine(QWidget* parent = nullptr);

    void setCallback(Callback callback) { ownerMethod = std::move(callback); }
    void setChars(std::string chars) { acceptedChars = std::move(chars); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Callback ownerMethod;
    std::string acceptedChars;
};

} // namespace ui
