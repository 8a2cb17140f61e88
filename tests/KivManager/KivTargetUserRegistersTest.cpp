// Saving the register definitions a user added to those of the processor.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KivManager/IRegManager.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "TempFolder.h"
#include "platform/MessageSink.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// Definitions with their change stamps; each writes itself as one line.
class Definitions : public IRegManager {
public:
    struct Entry {
        std::string name;
        std::uint32_t stamp;
    };
    std::vector<Entry> entries;

    std::int32_t first() override { return entries.empty() ? -1 : 0; }
    std::int32_t next(std::int32_t index) override {
        return index + 1 < static_cast<std::int32_t>(entries.size()) ? index + 1 : -1;
    }
    std::uint32_t changeStamp(std::int32_t index) override { return entries[index].stamp; }
    std::uint32_t changeCount() override { return entries.empty() ? 0 : entries.back().stamp; }
    void writeDefinition(std::int32_t index, std::ostream& out) override {
        out << "Register { Name = \"" << entries[index].name << "\"; }\n";
    }
};

void collectLine(void* context, std::string_view line) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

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
        target.setRegManager(&definitions, 3);
        definitions.entries = {{"R0", 1}, {"PSR", 3}};
    }
    ~UserRegistersTest() override { platform::setMessageSink(previous); }

    TempFolder folder;
    KivTargetOrvEmu target{"Regs", orvEmuKind};
    Definitions definitions;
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

    definitions.entries.push_back({"TIMER", 4});
    definitions.entries.push_back({"PORTA", 7});
    target.saveUserRegisters(file.c_str());
    EXPECT_EQ(contents(file), "Ident = \"DefCpu\"; // do NOT modify this line!!\n"
                              "Register { Name = \"TIMER\"; }\nRegister { Name = \"PORTA\"; }\n");
    EXPECT_EQ(lines, std::vector<std::string>{"2 registers saved to " + file + " file"});
    ASSERT_TRUE(target.getProperty("UserFile", remembered));
    EXPECT_EQ(remembered, file);

    // Without a name the remembered file is written again, truncated.
    definitions.entries.pop_back();
    target.saveUserRegisters(nullptr);
    EXPECT_EQ(contents(file),
              "Ident = \"DefCpu\"; // do NOT modify this line!!\nRegister { Name = \"TIMER\"; }\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UserRegistersTest, DefaultNameAndUnwritableFile) {
    definitions.entries.push_back({"TIMER", 4});
    target.SelectedTarget = "Cortex";
    const auto previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    target.saveUserRegisters(nullptr);
    std::filesystem::current_path(previousFolder);
    const std::string expected = (folder.path() / "Cortex.usr").string();
    EXPECT_TRUE(std::filesystem::exists(expected));
    std::string remembered;
    ASSERT_TRUE(target.getProperty("UserFile", remembered));
    EXPECT_EQ(remembered, expected);

    const std::string missing = folder.file("no/such/folder.usr");
    target.saveUserRegisters(missing.c_str());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot open " + missing + " file");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Warning);
    ASSERT_TRUE(target.getProperty("UserFile", remembered));
    EXPECT_EQ(remembered, expected); // a failed save changes nothing
}

} // namespace
