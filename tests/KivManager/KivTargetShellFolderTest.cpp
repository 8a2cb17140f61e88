// Two active targets in one process, each typing in its own terminal: a folder one of them moves to
// is that terminal's alone, and the file commands of each find relative names in its own folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "KivCommand/KivTargetCommandSets.h"
#include "KivManager/KivTargetActivation.h"
#include "KivTerm/KivShell1.h"
#include "ModuleTargetRig.h"
#include "TempFolder.h"

namespace {

bool hasRegister(KivTargetOrvEmu& target, const std::string& name) {
    KivRegManager& registers = *target.regManager();
    for (int i = registers.firstRegister(); i >= 0; i = registers.nextRegister(i)) {
        RegDef reg{};
        if (registers.getRegister(i, &reg) != 0 && name == reg.name)
            return true;
    }
    return false;
}

// The program's own command sets, CD and the file commands among them, in every target's chain.
class KivTargetShellFolderTest : public ModuleTargetTest {
protected:
    KivTargetShellFolderTest() { installTargetCommandSets(KIV_BIN_DIR); }
    ~KivTargetShellFolderTest() override { removeTargetCommandSets(); }
};

TEST_F(KivTargetShellFolderTest, EachTargetsFileCommandsStartFromItsOwnFolder) {
    TempFolder temp;
    const std::filesystem::path folders[2] = {std::filesystem::canonical(temp.path()) / "a",
                                              std::filesystem::canonical(temp.path()) / "b"};
    const char* fixtures[2] = {"uart.def", "timer2.def"};
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directory(folders[i]);
        std::filesystem::copy_file(std::string(KIV_TEST_DATA_DIR) + "/regs/" + fixtures[i],
                                   folders[i] / "regs.def");
    }
    KivTargetOrvEmu first("FolderA", orvEmuKind);
    KivTargetOrvEmu second("FolderB", orvEmuKind);
    activate(first);
    activate(second);
    KivShell1* shells[2] = {first.activation()->shell, second.activation()->shell};
    ASSERT_NE(shells[0], nullptr);
    ASSERT_NE(shells[1], nullptr);
    const std::filesystem::path before = std::filesystem::current_path();

    for (int i = 0; i < 2; ++i) {
        std::ostringstream out;
        ASSERT_EQ(shells[i]->execute(("CD " + folders[i].string()).c_str(), &out), 1) << out.str();
        EXPECT_EQ(out.str(), folders[i].string() + "\n");
    }
    for (int i = 0; i < 2; ++i) {
        std::ostringstream out;
        shells[i]->execute("LOADREG regs.def", &out);
        EXPECT_EQ(out.str().find("ERROR"), std::string::npos) << out.str();
    }
    // Each target read the file of its own terminal's folder, and the process's folder never moved.
    EXPECT_TRUE(hasRegister(first, "UCTRL"));
    EXPECT_FALSE(hasRegister(first, "T2CNT"));
    EXPECT_TRUE(hasRegister(second, "T2CNT"));
    EXPECT_FALSE(hasRegister(second, "UCTRL"));
    EXPECT_EQ(std::filesystem::current_path(), before);
    std::ostringstream where;
    shells[0]->execute("CD", &where);
    EXPECT_EQ(where.str(), folders[0].string() + "\n");
}

TEST_F(KivTargetShellFolderTest, RelativeSourceAndCacheFoldersStartFromTheTypingShellsFolder) {
    TempFolder temp;
    const std::filesystem::path a = std::filesystem::canonical(temp.path()) / "a";
    const std::filesystem::path b = std::filesystem::canonical(temp.path()) / "b";
    std::filesystem::create_directories(a / "cache");
    std::filesystem::create_directory(b);
    KivTargetOrvEmu first("PathA", orvEmuKind);
    KivTargetOrvEmu second("PathB", orvEmuKind);
    activate(first);
    activate(second);
    KivShell1& shellA = *first.activation()->shell;
    KivShell1& shellB = *second.activation()->shell;
    auto run = [](KivShell1& shell, const std::string& line) {
        std::ostringstream out;
        shell.execute(line.c_str(), &out);
        return out.str();
    };
    run(shellA, "CD " + a.string());
    run(shellB, "CD " + b.string());

    // Each element on its own: a recursive mark stays in front, absolute folders stay as typed.
    run(shellA, "PATH src;!lib;/opt/include");
    run(shellB, "PATH src");
    run(shellA, "PATH + more");
    EXPECT_EQ(run(shellA, "PATH"), "Path is:\n  " + (a / "src").string() + "\n  !" + (a / "lib").string() +
                                       "\n  /opt/include\n  " + (a / "more").string() + "\n");
    EXPECT_EQ(run(shellB, "PATH"), "Path is: " + (b / "src").string() + "\n");
    run(shellB, "PATH \"\"");
    EXPECT_EQ(run(shellB, "PATH"), "Path is not set.\n");

    // The cache is the program's: the folder is taken whole from the shell that named it.
    EXPECT_EQ(run(shellA, "SYM CACHE DIR cache"), "");
    EXPECT_EQ(run(shellB, "SYM CACHE").rfind("SymCache in " + (a / "cache").string() + " (", 0), 0u);
    // A relative folder that is not there, from the other shell's folder, is refused.
    EXPECT_EQ(run(shellB, "SYM CACHE DIR cache"), "ERROR: Invalid directory\n");
    EXPECT_EQ(run(shellA, "SYM CACHE").rfind("SymCache in " + (a / "cache").string() + " (", 0), 0u);
}

} // namespace
