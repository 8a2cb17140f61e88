#pragma once
// A definition text compiled as a target loads a processor definition, and checked as the program checks
// it: against the schema of the program folder that its Ident names. A text that does not compile, or that
// its schema refuses, fails the test that gave it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KivManager/KivTargetOrvEmu.h"
#include "core/DefCheck.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

inline KivDefHolder compiledDefinition(const std::string& text) {
    static TxtScan scan; // a tokenizer error text lives in its buffer
    scan.Init(text.data(), static_cast<std::int32_t>(text.size()));
    auto tree = std::make_unique<DefComp>();
    const char* error = tree->Compile(&scan);
    EXPECT_EQ(error, nullptr) << error;
    DefCheck checker;
    EXPECT_EQ(checker.check(tree.get(), "test definition", KIV_BIN_DIR), 1) << checker.getMessage() << "\n"
                                                                            << text;
    return tree;
}
