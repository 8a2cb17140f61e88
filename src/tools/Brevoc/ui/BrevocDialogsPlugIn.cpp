// The connection module's windows, loaded beside it by a process that shows windows: the dialogs and
// the progress window over the real device scan, handed to the module as a table.

#include "core/OrvAPILocator.h"
#include "platform/Library.h"
#include "tools/Brevoc/DialogTable.h"
#include "tools/Brevoc/LinkDeviceScan.h"
#include "tools/Brevoc/PortSearch.h"
#include "tools/Brevoc/ui/QtConnectDialogs.h"

#include <QApplication>

namespace {

struct Windows {
    Windows() {
        // The link classes of the scan and of the help buttons come from the broker beside the module,
        // one folder up.
        setOrvAPIFolder(
            (platform::folderOfCode(reinterpret_cast<const void*>(&setOrvAPIFolder)) + "/..").c_str());
    }
    brevoc::BrokerLinkFactory links;
    brevoc::LinkDeviceScan scan{links};
    brevoc::QtConnectDialogs dialogs{scan, &links};
    brevoc::DialogTableOf table{dialogs};
};

} // namespace

extern "C" __attribute__((visibility("default"))) const BrevocDialogTable* BrevocConnectDialogs() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    static Windows windows;
    return &windows.table.table();
}
