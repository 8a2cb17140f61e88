// Stands in for the converter: appends its arguments, one per line and an empty line after them, to the
// file named by KIV_STANDIN_LOG, writes the file named by KIV_STANDIN_SAY to its standard output, and
// exits with the code in KIV_STANDIN_EXIT (0 when unset).
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (const char* log = std::getenv("KIV_STANDIN_LOG")) {
        std::ofstream out(log, std::ios::app);
        for (int k = 1; k < argc; ++k)
            out << argv[k] << '\n';
        out << '\n';
    }
    if (const char* said = std::getenv("KIV_STANDIN_SAY"))
        std::cout << std::ifstream(said, std::ios::binary).rdbuf() << std::flush;
    const char* code = std::getenv("KIV_STANDIN_EXIT");
    return code ? std::atoi(code) : 0;
}
