// ELF and COFF files as the scanner library converts them into OXF text. The scanner reads its inputs
// by name, so each input goes through one temporary file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" const char* Convert(const char* key, const char* inputs, const char* oxfName, int testLevel);

namespace {

const std::string& inputFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_dwarvik_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::close(fd);
        return pattern;
    }();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(inputFile().c_str()); }
} removeAtExit;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(inputFile().c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    Convert("elf", inputFile().c_str(), "/dev/null", 0);
    return 0;
}
