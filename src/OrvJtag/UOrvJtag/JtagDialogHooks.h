#pragma once
// The file format and pin dialogs live beside the pages that run them; the pages reach them through
// these two entries, which the module fills once at start and a test may fill with its own answers.

#include "JtagHeaderRules.h"

#include <functional>
#include <string>
#include <vector>

class IOrvJtag;
class QWidget;

namespace jtag_dialogs {

// Runs the file format dialog opening on the format given; the chosen format, or -1 after Cancel.
using FormatChooser = std::function<int(QWidget* parent, int format)>;

struct PinRequest {
    std::string title;
    bool setNow = true; // false: the stored power-up state is edited
    bool locked = false;
    std::vector<jtag_header::ExtraLine> rows;
    int pins = 0;  // JTAG pins byte, in and out
    int xpins = 0; // extra pins byte, in and out
};
// Runs the pin dialog; true after OK, with the edited bytes in the request.
using PinEditor = std::function<bool(QWidget* parent, PinRequest& request)>;

// Runs the advanced scan test on the clock shown (its text followed by ", ") and its value in kHz.
using AdvancedTest =
    std::function<void(QWidget* parent, const std::string& clockText, int kHz, IOrvJtag* jtag)>;

void setFormatChooser(FormatChooser chooser);
void setAdvancedTest(AdvancedTest test);
bool hasAdvancedTest();
void runAdvancedTest(QWidget* parent, const std::string& clockText, int kHz, IOrvJtag* jtag);
void setPinEditor(PinEditor editor);
// -1 when no format dialog is there to ask.
int chooseFormat(QWidget* parent, int format);
// False when no pin dialog is there to ask.
bool editPins(QWidget* parent, PinRequest& request);

} // namespace jtag_dialogs
