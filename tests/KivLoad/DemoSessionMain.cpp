// Runs the headless debug session of the demo: KivDemoSession <program folder> <program> <work folder>
// [command ...]. Without commands it shows the registers, stops at the start of record() and shows the
// registers there, the symbol channels and the source lines where the run stopped.

#include <iostream>
#include <string>
#include <vector>

#include "DemoSession.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: KivDemoSession <program folder> <program> <work folder> [command ...]\n";
        return 2;
    }
    std::vector<std::string> commands(argv + 4, argv + argc);
    if (commands.empty())
        commands = {"REG", "BREAK SET record",  "BREAK LIST", "GO", "WTS 5s",
                    "REG", "SYM INFO channels", "LL PC L 3"};
    return runDemoSession(argv[1], argv[2], argv[3], commands, std::cout);
}
