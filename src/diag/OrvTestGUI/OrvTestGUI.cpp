// The command-entry library's one export: a window for the test object, or none.

#include "CCommandEntryDlg.h"

#include "platform/ProgramProfile.h"

namespace {
orvtestgui::CCommandEntryDlg* dialog = nullptr;
} // namespace

extern "C" __attribute__((visibility("default"))) void OrvTestGUI(IOrvTest* test, const char* name) {
    if (!test) {
        if (dialog) {
            orvtestgui::CCommandEntryDlg* gone = dialog;
            dialog = nullptr;
            gone->discard();
        }
        return;
    }
    if (!dialog)
        dialog =
            new orvtestgui::CCommandEntryDlg(test, name ? name : "", &dialog, platform::programProfilePath());
    dialog->setTest(test);
    dialog->QDialog::show();
}
