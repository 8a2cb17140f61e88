// Parameter lists of a test object: arbitrary text read item by item, then the items written back into
// the caller's 2049-byte buffer and read again.

#include "diag/test_interface/OrvTestBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes every pair it is handed and answers them as its parameters.
class Recorder : public OrvTestBase {
public:
    std::vector<std::pair<std::string, std::string>> pairs;
    int ParamSet(const char* name, const char* value) override {
        pairs.emplace_back(name, value);
        return 1;
    }
    int ParamCount() override { return int(pairs.size()); }
    int ParamGetName(int index, char* buffer) override {
        std::strcpy(buffer, pairs[std::size_t(index)].first.c_str());
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        for (const auto& [n, v] : pairs)
            if (n == name) {
                std::strcpy(buffer, v.c_str());
                return 1;
            }
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Recorder first;
    const int result = first.SetParamList(text.c_str());
    char error[ORV_TEST_ERROR_SIZE];
    if (first.LastError(error) > ORV_TEST_ERROR_SIZE ||
        (result == 0 && std::strncmp(error, "Error in ", 9) != 0))
        std::abort();
    // Names repeat in a list; the first of each is the one the parameter slots answer.
    std::vector<std::pair<std::string, std::string>> unique;
    for (const auto& pair : first.pairs) {
        bool seen = false;
        for (const auto& u : unique)
            seen |= u.first == pair.first;
        if (!seen)
            unique.push_back(pair);
    }
    first.pairs = unique;
    auto buffer = std::make_unique<char[]>(ORV_TEST_PARAM_LIST_SIZE);
    first.GetParamList(buffer.get());
    Recorder second;
    if (second.SetParamList(buffer.get()) != 1)
        std::abort();
    // What was written reads back as the leading items it holds.
    if (second.pairs.size() > first.pairs.size())
        std::abort();
    for (std::size_t i = 0; i < second.pairs.size(); ++i)
        if (second.pairs[i] != first.pairs[i])
            std::abort();
    return 0;
}
