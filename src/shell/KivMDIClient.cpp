#include "shell/KivMDIClient.h"

#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"

KivMDIClient::KivMDIClient(QWidget* parent) : QMdiArea(parent) {
    setObjectName("MDIClient");
}

void KivMDIClient::childGoing(KivMdiChild* child) {
    const std::string title = child->windowTitle().toStdString();
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->savePlacements(title);
}
