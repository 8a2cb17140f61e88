#include "shell/KivRegisterWindows.h"

#include <QTimer>

#include "KivManager/KivManager.h"
#include "KivView/KivSfr.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "shell/CRSESelectDlg.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"
#include "ui/Application.h"
#include "ui/Responder.h"

namespace {

std::optional<KivSfr::RegisterSetChoice> selectRegisterSet(QWidget* parent, bool load) {
    CRSESelectDlg dialog(parent);
    dialog.load = load;
    // The program's settings store lives as long as the program; the history reads and writes it while
    // the dialog is open.
    dialog.comboBox().setStorage(kivConfigGate.server(), 0, "RSE");
    dialog.comboBox().setFileType("Register Set Files", "rse");
    if (ui::execModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    KivSfr::RegisterSetChoice choice;
    dialog.comboBox().getText(choice.file);
    choice.description = dialog.description();
    if (choice.file.empty())
        return std::nullopt;
    return choice;
}

} // namespace

void registerRegisterWindows(KivGuiManager& manager) {
    manager.setViewFactory("SFR", [](KivViewContext& context) -> QWidget* {
        KivTarget* target = nullptr;
        std::optional<KivKey<KivManager>> targets;
        if (context.target) {
            targets.emplace(kivManagerGate);
            if (*targets)
                target = (*targets)->findTarget(context.target->name);
        }
        KivSfr* view = createKivSfr(target, context.title);
        // A new window offers to add registers however it was opened; in a run without a screen nobody is
        // there to answer the offer that a command's window would make.
        if (context.byCommand && ui::Application::isOffscreen())
            view->model().openNoDialogs();
        // Rows added or gone: the window's size is looked at again once the rows are shown.
        view->setContentChanged([view] {
            QTimer::singleShot(0, view, [view] {
                if (KivKey<KivGuiManager> windows{kivGuiManagerGate})
                    windows->fitContent(dynamic_cast<KivMdiChild*>(view->parentWidget()));
            });
        });
        view->setRegisterSetSelector(selectRegisterSet);
        return view;
    });
}
