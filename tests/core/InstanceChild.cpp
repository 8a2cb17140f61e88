// A second instance for the instance-registry tests:
//   serve GROUPS     registers, sets its group bits, and acknowledges every command it is sent,
//                    storing it first as the shared value "ack" + its number; ends when "quit" is set
//   silent           registers and never acknowledges; runs until it is ended
//   crash            registers and ends without leaving the registry
//   lock-and-die     opens the registry block, takes its lock and ends holding it

#include "core/OrvMultiApp.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void setGroups(OrvMultiApp& app, std::uint32_t groups) {
    unsigned char record[OrvMultiApp::instanceRecordSize];
    app.Lock(-1);
    if (app.ReadRecord(app.ownOffset(), record, sizeof record)) {
        for (int i = 0; i < 4; ++i)
            record[32 + i] = static_cast<unsigned char>(groups >> (8 * i));
        app.WriteRecord(app.ownOffset(), record);
    }
    app.Unlock();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "lock-and-die") {
        OrvShMem* block = OrvShMem::Open(OrvMultiApp::blockName, 0);
        if (!block || !OrvShMem::Lock(block, 5000))
            return 3;
        ::_exit(0);
    }

    auto* app = new OrvMultiApp(1); // not destroyed on the crash path: the process ends registered
    if (!app->hasBlock())
        return 3;
    if (mode == "crash")
        ::_exit(0);
    if (mode == "silent") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (mode != "serve" || argc < 3)
        return 2;
    setGroups(*app, static_cast<std::uint32_t>(std::atoi(argv[2])));
    app->SetValue(("ready" + std::to_string(app->number())).c_str(), 1, 0);
    std::string ackName = "ack" + std::to_string(app->number());
    while (app->GetValue("quit", 0, 0) == 0) {
        if (!app->waitOwnEvent(100))
            continue;
        if (int command = app->GetOwnCommand()) {
            app->SetValue(ackName.c_str(), command, 0);
            app->AckOwnCommand();
        }
    }
    delete app;
    return 0;
}
