// Stands in for the manager program that shares one emulator between debuggers: it loads the target
// manager through the broker and runs what a test asks, one command a line on standard input, one
// answer a line on standard output:
//   TManagerHost <program folder> [<module folder searched first>]
//   activate | deactivate | state <wait> | connect [<specification>] | list | quit

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvTManager.h"
#include "platform/DismissAnswer.h"
#include "platform/MessageSink.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void answer(const std::string& line) {
    std::cout << line << std::endl;
}

void listRows(IOrvTManager& manager) {
    const int changed = manager.ListDevices(0);
    const int count = manager.DeviceCount();
    answer("list " + std::to_string(changed) + " " + std::to_string(count));
    for (int row = 0; row < count; ++row)
        answer(std::string("row ") + manager.DeviceName(row) + "|" + manager.DeviceTitle(row) + "|" +
               manager.DeviceState(row));
}

// The manager program's user, who has no window here: every box is printed on standard error, where the
// tests read it; a question whether to try other ports and modes is answered Yes, as the user of the
// manager program would to connect it, every other box as when closed without a button.
int standInUser(const platform::MessageRequest& request) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    if (request.buttons == platform::MessageButtons::YesNo ||
        request.buttons == platform::MessageButtons::YesNoCancel)
        return platform::AnswerYes;
    return platform::dismissAnswer(request.buttons);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: TManagerHost <program folder> [<module folder>]\n");
        return 2;
    }
    platform::setMessageSink(standInUser);
    setOrvAPIFolder(argv[1]);
    IOrvAPI* broker = getOrvAPI();
    if (!broker) {
        answer("ready 0");
        return 1;
    }
    broker->SetDllFolder(argc > 2 ? argv[2] : argv[1]);
    broker->SetBaseFolder(argv[1]);
    auto* manager = static_cast<IOrvTManager*>(broker->ObjectCreate(IORV_TMANAGER_NAME, "OrvTManager", ""));
    answer(manager ? "ready 1" : std::string("ready 0 ") + broker->LastError());
    if (!manager)
        return 1;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "activate") {
            answer("activate " + std::to_string(manager->Activate()));
        } else if (command == "deactivate") {
            answer("deactivate " + std::to_string(manager->Deactivate()));
        } else if (command == "state") {
            int wait = 0;
            words >> wait;
            answer("state " + std::to_string(manager->GetState(wait)));
        } else if (command == "connect") {
            std::string specification;
            std::getline(words >> std::ws, specification);
            IOrvInterface* connection =
                manager->Connect(specification.empty() ? nullptr : specification.c_str(), nullptr, nullptr);
            answer(std::string("connect ") + (connection ? connection->InterfaceName() : "none"));
        } else if (command == "list") {
            listRows(*manager);
        } else if (command == "quit") {
            break;
        } else {
            answer("unknown " + command);
        }
    }
    broker->ObjectRelease(manager);
    releaseOrvAPI();
    return 0;
}
