// A definition file: compiled, every node visited through the accessors the users of a tree call, and
// checked against the definition its Ident names, as the definition manager does.

#include "DefTreeVisit.h"

#include "core/DefCheck.h"
#include "core/DefComp.h"
#include "core/DefRegisterCheck.h"
#include "core/TxtScan.h"

#include <cstdint>
#include <string>

namespace {

// Lets every problem pass, so that the check walks the whole file.
int goOn(int, void*, DefCheck*) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
    DefComp tree;
    if (tree.Compile(&scan))
        return 0;
    visitDefTree(tree);
    DefCheck checker;
    checker.setReportFunction(&goOn, nullptr);
    checker.check(&tree, "fuzz.def", (std::string(KIV_TEST_DATA_DIR) + "/def/check").c_str());
    // As a CPU description: its registers' widths and names.
    registerDefinitionProblem(tree, "fuzz.def");
    return 0;
}
