#pragma once
// The servers one code listing reads: the line cache's six gates and the source server, each named by
// the model's name followed by its role ("KivCodeView-kivCode.srcServer"). The owner (a code window)
// connects them; the cursor over the model never connects or disconnects anything.

#include <string>
#include <string_view>

#include "KivCode/KivCodeGates.h"
#include "KivSymSourceServer/KivSymSourceServer.h"

class KivCode : public KivCodeGates {
public:
    explicit KivCode(std::string_view name)
        : KivCodeGates(name), srcServer(std::string(name) + ".srcServer") {}
    KivCode(const KivCode&) = delete;
    KivCode& operator=(const KivCode&) = delete;

    KivGate<KivSymSourceServer> srcServer;
};
