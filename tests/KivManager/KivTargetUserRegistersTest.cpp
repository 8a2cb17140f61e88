// Saving the register definitions a user added to those of the processor.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cstring>

#include "KivManager/KivTargetOrvEmu.h"
#include "TempFolder.h"
#include "core/KivRegManager.h"
#include "platform/MessageSink.h"

namespace {

// Checks which register definitions a target writes to a user file and what it remembers
// afterwards. The fixture gives the target a register manager already holding R0 and PSR, together
// with the change count reached at that point, so whatever is added or changed later counts as the
// user's. The tests edit that shared manager, call saveUserRegisters, and compare the file text,
// the UserFile property, the log lines and the message boxes.
const KivTargetKind userRegistersKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// Fills in only name, size and access; address and memory space keep the defaults of RegDef, which
// record() expects to be written as 0x0 and an empty memory name. The result identifies the
// register for a later removeRegister.
int addRegister(KivRegManager& registers, const char* name) {
    RegDef reg;
    std::strcpy(reg.name, name);
    reg.size = 8;
    reg.flags = REG_READ;
    return registers.addRegister(&reg);
}

// The exact text expected for a register made by addRegister. The blank line closing it lets
// records be joined with + in the order they were added.
std::string record(const char* name) {
    return std::string("Register {\n  Name = \"") + name +
           "\";\n  Addr = 0x0;\n  Memory = \"\";\n  Size = 8;\n  Access = read;\n}\n\n";
}

// The context is the vector passed to setSystemLog. Each view is copied into a string, so the line
// stays valid after the call.
void collectLine(void* context, std::string_view line) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

// Binary mode keeps line ends untranslated, so the comparison is byte for byte. A file that cannot
// be opened reads as an empty string.
std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class UserRegistersTest : public ::testing::Test {
protected:
    UserRegistersTest() {
        previous = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return static_cast<int>(platform::AnswerOk);
        });
        target.setSystemLog(&collectLine, &lines);
        addRegister(definitions, "R0");
        addRegister(definitions, "PSR");
        // The count must be taken after R0 and PSR are added; taken earlier, they would count as
        // the user's and be saved too.
        target.setRegManager(&definitions, definitions.getChangeCount());
    }
    // The sink captures this fixture, so it has to be replaced before the fixture is gone.
    ~UserRegistersTest() override { platform::setMessageSink(previous); }

    TempFolder folder;
    KivTargetOrvEmu target{"Regs", userRegistersKind};
    KivRegManager definitions;
    std::vector<std::string> lines;
    std::vector<platform::MessageRequest> boxes;
    platform::MessageSink previous;
};

TEST_F(UserRegistersTest, OnlyTheUsersDefinitionsAreSavedAndTheFileRemembered) {
    const std::string file = folder.file("mine.usr");
    target.saveUserRegisters(file.c_str()); // the processor's own only: no file, nothing remembered
    EXPECT_FALSE(std::filesystem::exists(file));
    std::string remembered;
    EXPECT_FALSE(target.getProperty("UserFile", remembered));
    EXPECT_TRUE(lines.empty());

    addRegister(definitions, "TIMER");
    const int porta = addRegister(definitions, "PORTA");
    target.saveUserRegisters(file.c_str());
    EXPECT_EQ(contents(file),
              "Ident = \"DefCpu\"; // do NOT modify this line!!\n" + record("TIMER") + record("PORTA"));
    // Four registers are defined, but the line counts the two that were written.
    EXPECT_EQ(lines, std::vector<std::string>{"2 registers saved to " + file + " file"});
    ASSERT_TRUE(target.getProperty("UserFile", remembered));
    EXPECT_EQ(remembered, file);

    // Without a name the remembered file is written again, truncated.
    definitions.removeRegister(porta);
    target.saveUserRegisters(nullptr);
    // The shorter text proves the truncation: had the old content stayed, PORTA's record would
    // still follow TIMER's.
    EXPECT_EQ(contents(file), "Ident = \"DefCpu\"; // do NOT modify this line!!\n" + record("TIMER"));

    // A processor register the user changed is saved as well.
    definitions.setRegisterHelp(definitions.firstRegister(), "mine");
    target.saveUserRegisters(nullptr);
    EXPECT_NE(contents(file).find("Name = \"R0\""), std::string::npos);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UserRegistersTest, ASavedRegisterKeepsTheNameOfItsMemory) {
    definitions.setMemoryName(6, "XRAM");
    RegDef reg;
    std::strcpy(reg.name, "PORTB");
    reg.size = 8;
    reg.flags = REG_READ;
    reg.space = 6;
    definitions.addRegister(&reg);
    // The same RegDef is used again with only space and name changed. PORTC must come out with an
    // empty memory name, not with the XRAM of PORTB.
    reg.space = 5; // a space without a name
    std::strcpy(reg.name, "PORTC");
    definitions.addRegister(&reg);
    const std::string file = folder.file("mine.usr");
    target.saveUserRegisters(file.c_str());
    const std::string text = contents(file);
    EXPECT_NE(text.find("Name = \"PORTB\";\n  Addr = 0x0;\n  Memory = \"XRAM\";\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(record("PORTC")), std::string::npos) << text;
}

TEST_F(UserRegistersTest, DefaultNameAndUnwritableFile) {
    addRegister(definitions, "TIMER");
    target.SelectedTarget = "Cortex";
    const auto previousFolder = std::filesystem::current_path();
    // The default name, SelectedTarget plus ".usr", is created in the current folder. That folder
    // belongs to the whole process, so it is put back before any check can end the test.
    std::filesystem::current_path(folder.path());
    target.saveUserRegisters(nullptr);
    std::filesystem::current_path(previousFolder);
    const std::string expected = (folder.path() / "Cortex.usr").string();
    EXPECT_TRUE(std::filesystem::exists(expected));
    std::string remembered;
    ASSERT_TRUE(target.getProperty("UserFile", remembered));
    EXPECT_EQ(remembered, expected);

    // The parent folders do not exist, so opening the file fails and the warning carries the
    // system's reason.
    const std::string missing = folder.file("no/such/folder.usr");
    target.saveUserRegisters(missing.c_str());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot open " + missing + " file: No such file or directory");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Warning);
    ASSERT_TRUE(target.getProperty("UserFile", remembered));
    EXPECT_EQ(remembered, expected); // a failed save changes nothing
}

} // namespace
