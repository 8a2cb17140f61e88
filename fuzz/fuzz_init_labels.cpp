// The reader of the label lists that the command interpreter module answers for INIT /list.

#include "KivCommand/InitLabelList.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string labels(reinterpret_cast<const char*>(data), size);
    std::ostringstream out;
    writeInitLabels(labels.c_str(), out); // the module's answer is a C text
    return 0;
}
