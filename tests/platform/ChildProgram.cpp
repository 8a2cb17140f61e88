// A child for the process tests: "exit N" ends with N, "sleep MS" sleeps, "args A B ..." ends with 0 only
// when it received exactly "a b", "it's \"quoted\"" and "$(no shell)" as its arguments.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "args") == 0)
        return std::strcmp(argv[2], "a b") == 0 && std::strcmp(argv[3], "it's \"quoted\"") == 0 &&
                       std::strcmp(argv[4], "$(no shell)") == 0
                   ? 0
                   : 9;
    return 99;
}
