/*
 * Gives the editor tests a temporary folder, a DefManager that reads from it and an in-memory
 * value source. start() loads a description file, finds the named configuration, hands its record
 * to the editor together with the source and the manager, and runs init. The editor gets a raw
 * pointer to the loaded tree, so the fixture keeps the tree alive.
 */
#pragma once
// The editor's description fixtures (tests/data/confedit) copied beside the schemas they name, and a
// value source in memory that records every write.

#include "ConfEdit.h"

#include "TempFolder.h"
#include "core/DefComp.h"
#include "core/DefManager.h"
#include "interfaces/ConfEdSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace confedit_rig {

namespace fs = std::filesystem;

class MemorySource : public ConfEdSource {
public:
    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::string>> writes;

    // A missing name returns 0 and leaves the buffer alone, while a stored empty value counts as
    // found.
    int GetValue(const char* name, char* buffer, int, int) override {
        auto found = values.find(name);
        if (found == values.end())
            return 0;
        std::strcpy(buffer, found->second.c_str());
        return 1;
    }
    // writes keeps repeated writes in order, and values takes the latest, so a later read sees it.
    void SetValue(int, int, const char* name, const char* value, int, int) override {
        writes.emplace_back(name, value);
        values[name] = value;
    }
};

class ConfEditRig : public ::testing::Test {
protected:
    TempFolder folder;
    // folder has to be declared first, since its path is used to construct the manager.
    DefManager manager{folder.path().string()};
    std::unique_ptr<DefComp> tree;
    MemorySource source;

    void SetUp() override {
        for (const char* schema : {"DefSelf.def", "DefEmu.def"})
            fs::copy_file(fs::path(KIV_BIN_DIR) / schema, folder.path() / schema);
        for (const auto& entry : fs::directory_iterator(fs::path(KIV_TEST_DATA_DIR) / "confedit"))
            fs::copy_file(entry.path(), folder.path() / entry.path().filename());
    }

    // The ConfigParam record of the named configuration in the file.
    DefHandle load(const std::string& file, const char* configName) {
        std::string error;
        // Loading again frees the previous tree, so an editor started earlier must not be used
        // afterwards.
        tree = manager.load(folder.file(file).c_str(), &error);
        EXPECT_TRUE(tree) << error;
        if (!tree)
            return 0;
        DefHandle configurations = tree->findField(tree->getRoot(), "Configurations");
        for (DefHandle c = tree->findField(configurations, "Configuration"); c; c = tree->getNextSame(c))
            if (std::strcmp(defGetText(*tree, c, "ConfigName", ""), configName) == 0)
                return tree->findField(c, "ConfigParam");
        ADD_FAILURE() << configName;
        return 0;
    }

    bool start(ConfEdit& edit, const std::string& file, const char* configName, std::string& error) {
        DefHandle record = load(file, configName);
        edit.setDefinition(tree.get(), record);
        edit.setSource(&source);
        edit.setDefManager(&manager);
        // The result is returned, not asserted, because some tests expect init to fail.
        return edit.init(error);
    }

    // One bit-described variable whose Edit record gets `fields`.
    std::string bitVariable(const std::string& fields) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before start() reads it.
        std::ofstream(folder.file("one.def"))
            << "Ident = \"DefEmu\";\nConfigurations { Configuration { ConfigName = \"One\"; ConfigParam {\n"
               "Variable { Name = \"Board\"; Type = dword; Edit { Format = bitsbydeffile; "
            << fields << " } }\n} } }\n";
        return "one.def";
    }
};

} // namespace confedit_rig

using confedit_rig::ConfEditRig;
using confedit_rig::MemorySource;
