/*
 * Holds the identifiers of the program's registered window messages and clipboard formats and
 * fills them from one table. Each row ties a name and its kind to the variable that receives the
 * result, so registerKivMessages() can walk the rows in order and write straight through the
 * pointers. Until that call has run, every identifier is 0, the same value a refused name keeps.
 */
#include "core/KivMessages.h"

#include <iterator>

unsigned postFrameMsg = 0;
unsigned KivReconfigureMsg = 0;
unsigned KivRefreshMsg = 0;
unsigned KivUpdateMsg = 0;
unsigned KivData = 0;
unsigned CpuAddressClipboardFormat = 0;
unsigned GuiManagerRequest = 0;
unsigned GuiFocus = 0;
unsigned KivSocketMessage = 0;
unsigned KivTerm2ViewPuts = 0;
unsigned EnableKivTermInput = 0;
unsigned postLogMsgMsg = 0;
unsigned rebuildTargetListMsg = 0;
unsigned updateTargetStateMsg = 0;

namespace {

// The order of the program's process-wide objects: the two clipboard formats come between
// KivUpdateMsg and GuiManagerRequest.
const KivRegisteredName registeredNames[] = {
    {KivRegisteredName::Message, "postFrameMsg", &postFrameMsg},
    {KivRegisteredName::Message, "KivReconfigureMsg", &KivReconfigureMsg},
    {KivRegisteredName::Message, "KivRefreshMsg", &KivRefreshMsg},
    {KivRegisteredName::Message, "KivUpdateMsg", &KivUpdateMsg},
    {KivRegisteredName::ClipboardFormat, "KivData", &KivData},
    {KivRegisteredName::ClipboardFormat, "CpuAddress", &CpuAddressClipboardFormat},
    {KivRegisteredName::Message, "GuiManagerRequest", &GuiManagerRequest},
    {KivRegisteredName::Message, "GuiFocus", &GuiFocus},
    {KivRegisteredName::Message, "KivSocketMessage", &KivSocketMessage},
    {KivRegisteredName::Message, "KivTerm2ViewPuts", &KivTerm2ViewPuts},
    {KivRegisteredName::Message, "EnableKivTermInput", &EnableKivTermInput},
    {KivRegisteredName::Message, "postLogMsgMsg", &postLogMsgMsg},
    {KivRegisteredName::Message, "rebuildTargetListMsg", &rebuildTargetListMsg},
    {KivRegisteredName::Message, "updateTargetStateMsg", &updateTargetStateMsg},
};

} // namespace

const KivRegisteredName* kivRegisteredNames(int& count) {
    count = static_cast<int>(std::size(registeredNames));
    return registeredNames;
}

// An empty registrar counts as a refusal for each name of its kind, and the loop goes on after a
// refusal so the remaining names still get their identifiers. With a working message registrar and
// an empty format registrar, the two format rows stay 0 and the result is 2.
int registerKivMessages(const KivNameRegistrar& registerMessage, const KivNameRegistrar& registerFormat) {
    int refused = 0;
    for (const KivRegisteredName& entry : registeredNames) {
        const KivNameRegistrar& registrar =
            entry.kind == KivRegisteredName::Message ? registerMessage : registerFormat;
        *entry.identifier = registrar ? registrar(entry.name) : 0;
        if (*entry.identifier == 0)
            ++refused;
    }
    return refused;
}
