// EVT lines and .evt scripts over a fixed events layout: each line executed alone, validated and
// applied, then the input run as a script, validated and applied. A script that fails while it is
// applied must leave the setup as it was.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

#include "KivTrace/events/CevServEngine.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "interfaces/CevEval.h"

namespace {

class NumberEval final : public CevEval {
public:
    const char* InterfaceName() override { return CEV_EVAL_NAME; }
    int InterfaceVersion() override { return CEV_EVAL_VERSION; }
    const char* Name() override { return "NumberEval"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    const char* EvalError(const char* expression, std::uint32_t* value) override {
        char* end = nullptr;
        const unsigned long number = std::strtoul(expression, &end, 0);
        if (*expression == '\0' || *end != '\0')
            return "Cannot evaluate";
        *value = static_cast<std::uint32_t>(number);
        return nullptr;
    }
    int Evaluate(const char* expression, std::uint32_t* value, char*, int) override {
        return EvalError(expression, value) == nullptr;
    }
};

std::string layoutText() {
    std::ifstream in(std::string(KIV_TEST_DATA_DIR) + "/events/engine.def", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The layout compiled once: a compiler reserves room for large files, which under the address sanitizer
// costs two fresh mappings per compilation, and each input makes two engines.
class CompiledLayout final : public DefComp {
public:
    CompiledLayout() {
        const std::string text = layoutText();
        TxtScan layoutScan(text.data(), static_cast<std::int32_t>(text.size()));
        if (Compile(&layoutScan))
            std::abort();
    }
    const std::vector<DefNode>& compiledNodes() const { return nodes; }
    const std::vector<char>& compiledTexts() const { return pool; }
};

// An engine's own copy of the compiled layout, as large as the layout is.
class LayoutCopy final : public DefTree {
public:
    explicit LayoutCopy(const CompiledLayout& layout) {
        nodes = layout.compiledNodes();
        pool = layout.compiledTexts();
    }
};

std::unique_ptr<CevServEngine> newEngine(NumberEval& eval) {
    static const CompiledLayout layout;
    auto tree = std::make_unique<LayoutCopy>(layout);
    auto engine = std::make_unique<CevServEngine>();
    std::string error;
    if (!engine->loadDefinition(std::move(tree), nullptr, error))
        std::abort();
    engine->setEvaluator(&eval);
    engine->createControls();
    return engine;
}

std::string listing(CevServEngine& engine) {
    std::ostringstream out;
    engine.saveScript(out, 1);
    return out.str();
}

bool isFileCommand(const std::string& line) {
    // Lines that would create or read files of the machine are left to the tests. The engine takes any
    // of these as the blanks before a keyword, and "evt" in any case.
    constexpr const char* blanks = " \t\r\n\v\f";
    std::size_t p = line.find_first_not_of(blanks);
    if (p == std::string::npos)
        return false;
    if (line.size() >= p + 3 && strncasecmp(line.c_str() + p, "evt", 3) == 0)
        p = line.find_first_not_of(blanks, p + 3);
    if (p == std::string::npos)
        return false;
    for (const char* word : {"save", "load"})
        if (line.size() >= p + 4 && strncasecmp(line.c_str() + p, word, 4) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(text);
    std::string script;
    for (std::string line; std::getline(lines, line);)
        if (!isFileCommand(line))
            script += line + "\n";

    NumberEval eval;
    auto engine = newEngine(eval);
    std::istringstream each(script);
    std::string error;
    for (std::string line; std::getline(each, line);) {
        engine->execute(line.c_str(), error, 0);
        engine->execute(line.c_str(), error, 1);
    }

    auto fresh = newEngine(eval);
    const std::string before = listing(*fresh);
    std::istringstream validate(script);
    const bool valid = fresh->runScript(validate, error, false);
    if (listing(*fresh) != before)
        std::abort(); // validating changed the setup
    std::istringstream apply(script);
    if (!fresh->runScript(apply, error, true) && listing(*fresh) != before)
        std::abort(); // a rejected script left a changed setup
    (void)valid;
    std::ostringstream out;
    fresh->saveScript(out, 0);
    return 0;
}
