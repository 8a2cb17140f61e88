// A child for the process and named-object tests:
//   exit N               ends with N
//   sleep MS             sleeps, then ends with 0
//   args A B C           ends with 0 only when it received exactly "a b", "it's \"quoted\"" and "$(no shell)"
//   die-owning NAME      takes the named mutex and ends without giving it back
//   set-event NAME       opens the named event and sets it
//   leave-block NAME T   creates the named block, writes T into it and ends without closing it
//   code-folder          ends with 0 only when its own code is placed in the program's folder
//   write N              writes N lines "line <i>" to its standard output

#include "platform/Library.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/SharedMemory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

void codeOfTheProgram() {}

} // namespace

int main(int argc, char** argv) {
    auto is = [&](const char* command, int count) {
        return argc == count && std::strcmp(argv[1], command) == 0;
    };
    if (is("code-folder", 2))
        return platform::folderOfCode(reinterpret_cast<const void*>(&codeOfTheProgram)) ==
                       platform::programFolder()
                   ? 0
                   : 9;
    if (is("exit", 3))
        return std::atoi(argv[2]);
    if (is("sleep", 3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (is("write", 3)) {
        for (int i = 0; i < std::atoi(argv[2]); ++i)
            std::printf("line %d\n", i);
        return 0;
    }
    if (is("args", 5))
        return std::strcmp(argv[2], "a b") == 0 && std::strcmp(argv[3], "it's \"quoted\"") == 0 &&
                       std::strcmp(argv[4], "$(no shell)") == 0
                   ? 0
                   : 9;
    if (is("die-owning", 3)) {
        static platform::NamedMutex mutex; // never destroyed: the process ends holding it
        if (!mutex.create(argv[2], false) || mutex.lock(1000) == platform::NamedMutex::Wait::TimedOut)
            return 2;
        ::_exit(0);
    }
    if (is("set-event", 3)) {
        platform::NamedEvent event;
        if (!event.open(argv[2]))
            return 2;
        event.set();
        return 0;
    }
    if (is("leave-block", 4)) {
        static platform::SharedMemory block;
        if (!block.create(argv[2], 64))
            return 2;
        std::strncpy(reinterpret_cast<char*>(block.data()), argv[3], 63);
        ::_exit(0);
    }
    return 99;
}
