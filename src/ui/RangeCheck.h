#pragma once
// The range check a dialog's number field gets when OK is pressed, as the system's dialogs check theirs: a
// number outside its range is refused with a word, never in silence, and the field is where the user goes
// on typing.

#include <QLineEdit>
#include <optional>

namespace ui {

// The whole number the field holds when it lies within low and high. Otherwise the user is told "Please
// enter an integer between <low> and <high>." under the dialog's caption, the field takes the focus with
// its text selected, and there is none.
std::optional<long long> integerInRange(QLineEdit& field, long long low, long long high);

} // namespace ui
