#pragma once
// The window messages and clipboard formats the program registers by name. Each identifier is written
// once at start-up, before any other thread exists, and only read afterwards. The registration itself
// belongs to the window layer: start-up hands its two registrars to registerKivMessages().

#include <functional>
#include <string_view>

extern unsigned postFrameMsg;
extern unsigned KivReconfigureMsg;
extern unsigned KivRefreshMsg;
extern unsigned KivUpdateMsg;
extern unsigned KivData;
// The clipboard format "CpuAddress"; named apart from the address format of the data sources, which a
// source may also see.
extern unsigned CpuAddressClipboardFormat;
extern unsigned GuiManagerRequest;
extern unsigned GuiFocus;
extern unsigned KivSocketMessage;
extern unsigned KivTerm2ViewPuts;
extern unsigned EnableKivTermInput;
extern unsigned postLogMsgMsg;
extern unsigned rebuildTargetListMsg;
extern unsigned updateTargetStateMsg;

struct KivRegisteredName {
    enum Kind { Message, ClipboardFormat };
    Kind kind;
    const char* name;
    unsigned* identifier;
};

// Every registered name, in the order of registration.
const KivRegisteredName* kivRegisteredNames(int& count);

// Registers every name through the registrar of its kind (a result of 0 is a refused registration and
// leaves the identifier 0). Returns the number of names that were refused.
using KivNameRegistrar = std::function<unsigned(std::string_view name)>;
int registerKivMessages(const KivNameRegistrar& registerMessage, const KivNameRegistrar& registerFormat);
