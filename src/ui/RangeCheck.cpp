/*
 * Reads a whole number from a field and, when it is unusable, warns the user and returns the focus
 * to the field.
 */
#include "ui/RangeCheck.h"

#include <string>

#include "ui/Responder.h"

namespace ui {

std::optional<long long> integerInRange(QLineEdit& field, long long low, long long high) {
    bool number = false;
    const long long value = field.text().trimmed().toLongLong(&number);
    // Both bounds are accepted; empty text, "12a" and numbers too large for long long leave number
    // false and are refused alike.
    if (number && value >= low && value <= high)
        return value;
    const std::string text =
        "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
    messageBox(field.window(), {text, field.window()->windowTitle().toStdString(),
                                platform::MessageButtons::Ok, platform::MessageIcon::Warning});
    field.setFocus(Qt::OtherFocusReason);
    field.selectAll();
    return std::nullopt;
}

} // namespace ui
