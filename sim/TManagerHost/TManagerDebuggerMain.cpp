// Stands in for a debugger that connects through the connection module, which hands the call to the
// target manager unless the choices say otherwise:
//   TManagerDebugger <program folder> <specification> <choices>
// It prints "connected <interface>|<the connection's specification>" or "none", keeps the connection
// until a line or the end of standard input comes, and gives it back.

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvConnect.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: TManagerDebugger <program folder> <specification> <choices>\n");
        return 2;
    }
    setOrvAPIFolder(argv[1]);
    IOrvAPI* broker = getOrvAPI();
    if (!broker)
        return 1;
    broker->SetDllFolder(argv[1]);
    broker->SetBaseFolder(argv[1]);
    auto* connect = static_cast<IOrvConnect*>(broker->ObjectCreate(IORV_CONNECT_NAME, "Brevoc", ""));
    if (!connect)
        return 1;
    IOrvInterface* connection = connect->Connect(argv[2], argv[3]);
    if (connection)
        std::cout << "connected " << connection->InterfaceName() << "|" << connect->GetConnectSpec(connection)
                  << std::endl;
    else
        std::cout << "none" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (connection)
        connect->Disconnect(connection);
    broker->ObjectRelease(connect);
    releaseOrvAPI();
    return 0;
}
