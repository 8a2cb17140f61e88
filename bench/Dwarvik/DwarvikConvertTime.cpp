// The scanner library alone on a program given by the caller: how long Convert takes to write the whole
// OXF text, without the converter that reads it. Run by hand, under taskset to choose the processors:
//   dwarvik_convert_time prog.elf out.oxf [runs [library]]
// The library is the program folder's Dwarvik.so unless another is named (to compare two builds).

#include "platform/Library.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s program.elf output.oxf [runs [library]]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    const std::string path = argc > 4 ? argv[4] : std::string(KIV_BIN_DIR) + "/Dwarvik.so";
    platform::Library library;
    if (!library.open(path)) {
        std::fprintf(stderr, "%s cannot be loaded\n", path.c_str());
        return 1;
    }
    using ConvertFn = const char* (*)(const char*, const char*, const char*, int);
    auto convert = library.function<ConvertFn>("Convert");
    int saved = ::dup(1);
    int devNull = ::open("/dev/null", O_WRONLY);
    for (int run = 0; run < runs; ++run) {
        const double cpuBefore = processorSeconds();
        const auto before = std::chrono::steady_clock::now();
        std::fflush(stdout);
        ::dup2(devNull, 1); // the scanner's banner
        const char* error = convert("elf", argv[1], argv[2], 0);
        std::fflush(stdout);
        ::dup2(saved, 1);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - before;
        std::printf("Convert %s: %.3f s wall, %.3f s processor%s%s\n", argv[1], wall.count(),
                    processorSeconds() - cpuBefore, error ? ", error: " : "", error ? error : "");
    }
    return 0;
}
