/*
 * Keeps three replaceable dialog functions, one static each, and passes the pages' requests on to
 * them. A hook that was not filled answers like a cancelled dialog: -1, false, or nothing run.
 */
#include "JtagDialogHooks.h"

namespace jtag_dialogs {

namespace {

FormatChooser& formatChooser() {
    static FormatChooser chooser;
    return chooser;
}

PinEditor& pinEditor() {
    static PinEditor editor;
    return editor;
}

AdvancedTest& advancedTest() {
    static AdvancedTest test;
    return test;
}

} // namespace

void setAdvancedTest(AdvancedTest test) {
    advancedTest() = std::move(test);
}

// Lets a caller find out beforehand, since runAdvancedTest returns silently when no test was set.
bool hasAdvancedTest() {
    return static_cast<bool>(advancedTest());
}

void runAdvancedTest(QWidget* parent, const std::string& clockText, int kHz, IOrvJtag* jtag) {
    if (advancedTest())
        advancedTest()(parent, clockText, kHz, jtag);
}

void setFormatChooser(FormatChooser chooser) {
    formatChooser() = std::move(chooser);
}

void setPinEditor(PinEditor editor) {
    pinEditor() = std::move(editor);
}

int chooseFormat(QWidget* parent, int format) {
    return formatChooser() ? formatChooser()(parent, format) : -1;
}

bool editPins(QWidget* parent, PinRequest& request) {
    return pinEditor() && pinEditor()(parent, request);
}

} // namespace jtag_dialogs
