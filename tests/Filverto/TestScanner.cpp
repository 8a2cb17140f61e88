// A scanner library for the converter's tests, built in several variants: without Check, with a Check
// that refuses, with a Convert that fails, and with a Convert that writes a small OXF file naming the
// key, the inputs and the options it was given. The streaming variants copy the OXF file named by the
// options in small chunks with pauses between them, as a scanner writes a large output, and can fail
// once all is written; they leave beside that file (its name and ".threads") how many threads the
// converter ran while they wrote.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
std::string options;
[[maybe_unused]] std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\' || *p == '"')
            out += '\\';
        out += *p;
    }
    return out;
}
} // namespace

extern "C" {

#ifndef TEST_NO_CHECK
__attribute__((visibility("default"))) int Check(const char*, const char*) {
#ifdef TEST_REFUSE
    return 0;
#else
    return 1;
#endif
}
#endif

__attribute__((visibility("default"))) void SetOptions(const char* text) {
    options = text ? text : "";
}

__attribute__((visibility("default"))) const char* Convert(const char* key, const char* inputs,
                                                           const char* oxfName, int testLevel) {
#if defined(TEST_STREAM)
    (void)key, (void)inputs, (void)testLevel;
    std::FILE* in = std::fopen(options.c_str(), "rb");
    std::FILE* out = std::fopen(oxfName, "wb");
    if (!in || !out)
        return "Cannot create OXF file";
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        std::fwrite(chunk, 1, n, out);
        std::fflush(out);
        ::usleep(1000);
    }
    std::fclose(in);
    std::fclose(out);
    std::FILE* status = std::fopen("/proc/self/status", "r");
    std::FILE* threads = std::fopen((options + ".threads").c_str(), "wb");
    char line[256];
    while (status && threads && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Threads:", 8) == 0)
            std::fprintf(threads, "%d", std::atoi(line + 8));
    if (status)
        std::fclose(status);
    if (threads)
        std::fclose(threads);
#ifdef TEST_CONVERT_FAILS
    return "Conversion error";
#else
    return nullptr;
#endif
#elif defined(TEST_CONVERT_FAILS)
    (void)key, (void)inputs, (void)oxfName, (void)testLevel;
    return "Conversion error";
#else
    // As the symbol-file library does: a list file given with an at sign names its OXF file without it.
    if (inputs[0] == '@' && oxfName[0] == '@')
        ++oxfName;
    std::FILE* out = std::fopen(oxfName, "wb");
    if (!out)
        return "Cannot create OXF file";
    std::fprintf(out, "// written by the test scanner\r\n");
    std::fprintf(out, "Module.0{\r\nname=\"testmod\";\r\nlanguage=c;\r\n}\r\n");
    std::fprintf(out, "Symbol.0{\r\nname=\"main\";\r\naddress=code 0x100;\r\nmodule=@Module.0;\r\n}\r\n");
    std::fprintf(out, "Attrib.0{\r\nname=\"KEY\";\r\nvalue=\"%s\";\r\n}\r\n", escaped(key).c_str());
    std::fprintf(out, "Attrib.1{\r\nname=\"INPUTS\";\r\nvalue=\"%s\";\r\n}\r\n", escaped(inputs).c_str());
    std::fprintf(out, "Attrib.2{\r\nname=\"OPTIONS\";\r\nvalue=\"%s\";\r\n}\r\n",
                 escaped(options.c_str()).c_str());
    std::fprintf(out, "Attrib.3{\r\nname=\"TEST\";\r\nvalue=\"%d\";\r\n}\r\n", testLevel);
    std::fclose(out);
    return nullptr;
#endif
}
}
