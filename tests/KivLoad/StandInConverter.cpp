// Stands in for the converter: appends its arguments, one per line and an empty line after them, to the
// file named by KIV_STANDIN_LOG, and exits with the code in KIV_STANDIN_EXIT (0 when unset).
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (const char* log = std::getenv("KIV_STANDIN_LOG")) {
        std::ofstream out(log, std::ios::app);
        for (int k = 1; k < argc; ++k)
            out << argv[k] << '\n';
        out << '\n';
    }
    const char* code = std::getenv("KIV_STANDIN_EXIT");
    return code ? std::atoi(code) : 0;
}
