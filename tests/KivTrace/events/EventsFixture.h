#pragma once
// Events descriptions from tests/data/events compiled as a target compiles them, an evaluator of plain
// numbers, and short texts of an engine's tables that a test compares whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "KivTrace/events/CevServEngine.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "interfaces/CevEval.h"

inline std::unique_ptr<DefTree> compileText(const std::string& text) {
    static std::string kept; // a tokenizer error text lives in the scanner, the text in here
    static TxtScan scan;
    kept = text;
    scan.Init(kept.data(), static_cast<std::int32_t>(kept.size()));
    auto tree = std::make_unique<DefComp>();
    const char* error = tree->Compile(&scan);
    EXPECT_EQ(error, nullptr) << error;
    return tree;
}

inline std::string fixtureText(const std::string& name) {
    std::ifstream in(std::string(KIV_TEST_DATA_DIR) + "/events/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::unique_ptr<DefTree> compileFixture(const std::string& name) {
    return compileText(fixtureText(name));
}

// Numbers in C notation; anything else is refused as the target's evaluator refuses it.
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
        if (*expression == '\0' || *end != '\0') {
            message_ = std::string("Error evaluating ") + expression;
            return message_.c_str();
        }
        if (value != nullptr)
            *value = static_cast<std::uint32_t>(number);
        return nullptr;
    }
    int Evaluate(const char* expression, std::uint32_t* value, char*, int) override {
        return EvalError(expression, value) == nullptr;
    }

private:
    std::string message_;
};

// "kind:name:id" of every object, the canvas first.
inline std::string objectsText(const CevServEngine& engine) {
    std::string text;
    for (std::int32_t i = 0; i < engine.objectCount(); ++i) {
        const CevObject& object = *engine.getObject(i);
        text += (i > 0 ? " " : "") + std::to_string(object.kind) + ":" + object.name + ":" +
                std::to_string(object.id);
    }
    return text;
}

// "from>to" of every link, with "=" for a connected one and "!" for one that cannot change.
inline std::string linksText(const CevServEngine& engine) {
    std::string text;
    for (std::int32_t i = 0; i < engine.linkCount(); ++i) {
        const CevLink& link = *engine.getLink(i);
        text += (i > 0 ? " " : "") + std::to_string(link.from) + ">" + std::to_string(link.to) +
                (link.state == 1 ? "=" : "") + (link.changeable == 0 ? "!" : "");
    }
    return text;
}

inline std::string commandNames(const CevServEngine& engine) {
    std::string text;
    std::string name;
    for (std::int32_t i = 1; i < engine.objectCount(); ++i) {
        engine.getObjectCommandName(i, name);
        text += (i > 1 ? " " : "") + name;
    }
    return text;
}
