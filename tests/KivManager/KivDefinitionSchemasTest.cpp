// The definitions of the program folder as the program reads them: every shipped file passes the schema
// its Ident names, and the records a processor family's files may carry are taken by those schemas, so
// that a user who writes one into a copy of the shipped files gets a target instead of a configuration
// error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "core/DefManager.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KivDefinitionSchemasTest, EveryShippedDefinitionPassesItsSchema) {
    DefManager manager(KIV_BIN_DIR);
    std::vector<std::string> loaded;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KIV_BIN_DIR) / "def")) {
        if (entry.path().extension() != ".def")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::string error;
        EXPECT_NE(manager.load(entry.path().c_str(), &error), nullptr) << error;
        loaded.push_back(entry.path().filename().string());
    }
    // The families' files are all there: targets, and each family's processor files.
    for (const char* file : {"Config.def", "CortexM3cpu.def", "Cortexemu.def", "Cortexui.def", "C3xcpu.def",
                             "WEX186emu.def", "WEX186ui.def"})
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), file), loaded.end()) << file;
}

// Each record, added to the shipped file of its kind in a program folder of the test's own, still loads
// through the schema; one the schemas do not know is refused as the program refuses it.
TEST(KivDefinitionSchemasTest, TheRecordsOfTheFamiliesFilesAreTakenByTheShippedSchemas) {
    struct Case {
        const char* file;
        const char* text;
        bool taken;
    } cases[] = {
        {"def/Cortex/Cortexemu.def", "EmuPktSize = 200h;\n", true},
        {"def/Cortex/Cortexemu.def", "Breakpoints { Memory = 0; Length = 2; OpCode = 0BE00h; }\n", true},
        {"def/Cortex/CortexM3cpu.def", "Breakpoints { Memory = 0; Length = 2; OpCode = 0BE01h; }\n", true},
        {"def/Cortex/CortexM3cpu.def",
         "Memory { Name = Peripherals; Kind = \"IO\"; Min = 40000000h; Max = 400FFFFFh; AccessSize = 4;\n"
         "  Block { Min = 40000000h; Max = 40000FFFh; AccessSize = 2; } Cache { } }\n",
         true},
        {"def/Cortex/CortexM3cpu.def",
         "Mapper { ServicedMapping = \"RdOnly\"; Memory { Name = Memory; Mapping = \"RdOnly\"; } }\n", true},
        {"def/Cortex/CortexM3cpu.def",
         "CommandParser { Name = \"Cortex commands\"; Command { Syntax = \"stack: STACK $dest[string*0-4]\"; "
         "} }\n",
         true},
        {"def/Cortex/Cortexui.def", "Memory { DefCodeMemory = \"Memory\"; DefDataMemory = \"Memory\"; }\n",
         true},
        {"def/Config.def",
         "CustomFileTypes { Object { FileType = \"Intel hex (converted)\"; DefExt = \"ihx\"; Switches = "
         "\"-x\"; } }\n",
         true},
        {"def/Cortex/Cortexui.def", "CodeMemory = \"Memory\";\n", false},
        {"def/Cortex/CortexM3cpu.def", "Memory { Name = M2; Blocks { } }\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        TempFolder folder;
        for (const auto& entry : fs::directory_iterator(KIV_BIN_DIR))
            if (entry.path().extension() == ".def")
                fs::copy_file(entry.path(), folder.path() / entry.path().filename());
        fs::copy(fs::path(KIV_BIN_DIR) / "def", folder.path() / "def", fs::copy_options::recursive);
        const fs::path file = folder.path() / c.file;
        const std::string text = readAll(file) + c.text;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        std::string error;
        const bool loaded = DefManager(folder.path().string()).load(file.c_str(), &error) != nullptr;
        EXPECT_EQ(loaded, c.taken) << error;
        if (!c.taken) {
            EXPECT_NE(error.find("Unknown "), std::string::npos) << error;
        }
    }
}

} // namespace
