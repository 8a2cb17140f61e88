// Source text files of any content: the line table, every line and its syntax classes, and the
// tokenizer alone on the input as one line in both starting states.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "SourceFile/SourceFile.h"

namespace {

void checkClasses(const std::uint8_t* attributes, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k)
        if (attributes[k] > SourceChar)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("fuzz-source-file");
    if (const char* path = input.write(data, size)) {
        SourceFile file;
        if (file.open(path) == 0) {
            for (int line = 0; line < file.getLineCount(); ++line) {
                const char* text = file.lineText(line);
                const std::uint8_t* attributes = file.lineAttributes(line);
                if (text == nullptr || attributes == nullptr)
                    __builtin_trap();
                checkClasses(attributes, std::strlen(text));
            }
            if (file.lineText(file.getLineCount()) != nullptr)
                __builtin_trap();
        }
    }
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.c_str(); // the tokenizer reads up to the first zero
    std::vector<std::uint8_t> attributes(line.size() + 1);
    static const char* const extra[] = {"_asm", nullptr};
    for (int state : {0, 2}) {
        const int next = tokenizeLine(state, line.c_str(), attributes.data(), extra);
        if (next != 0 && next != 2)
            __builtin_trap();
        checkClasses(attributes.data(), line.size());
    }
    return 0;
}
