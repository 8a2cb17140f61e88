// "Edit register definition" with the editor client over the real editor library, driven as a user would:
// the editor's result, the user register file question and its "do not ask" answer, the broadcast,
// cancelling; and a missing library, and the client's binding of the library by folder only.

#include "KivView/KivSfrDefinitionEdit.h"
#include "ModalDriver.h"
#include "SfrRig.h"
#include "TempFolder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

const std::string stubFolder = std::string(KIV_TESTLIB_DIR) + "/kantelle";
// The editor library's dialog and the controls a user changes in it.
const char* const editorTitle = "Edit register definition";
constexpr int IdOk = 1, IdCancel = 2, IdName = 1028, IdSize = 1030, IdMemory = 1026;

void click(QWidget& dialog, int id) {
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("id%1").arg(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// The register gets the size and OK confirms the update.
void expectSizeEdit(ModalDriver& driver, int size) {
    driver.expect(editorTitle, [size](QWidget& d) {
        auto* spin = d.findChild<QSpinBox*>(QStringLiteral("id%1").arg(IdSize));
        ASSERT_NE(spin, nullptr);
        spin->setValue(size);
        click(d, IdOk);
    });
    driver.answerBox("Register modified", "Differences: size\n\nDo you want to update it", QMessageBox::Yes);
}

struct FakeTarget : KivSfrDefinitionHost {
    void message(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + "|" + text);
    }
    std::optional<UserFileChoice> selectUserFile(const std::string& preset) override {
        presets.push_back(preset);
        if (choices.empty())
            return std::nullopt;
        auto c = choices.front();
        choices.erase(choices.begin());
        return c;
    }
    bool hasTarget() override { return true; }
    std::string targetName() override { return "Demo"; }
    std::string getSetting(const std::string& name) override { return settings[name]; }
    void setSetting(const std::string& name, const std::string& value) override { settings[name] = value; }
    void saveUserRegisters(const std::string& file) override { saved.push_back(file); }
    std::vector<std::string> memoryNames() override { return memories; }
    void broadcast(std::uintptr_t code, const KivUpdateRegister& changed) override {
        broadcasts.push_back({code, changed.number});
    }

    std::vector<std::string> messages, presets, saved, memories;
    std::vector<std::optional<UserFileChoice>> choices;
    std::map<std::string, std::string> settings;
    std::vector<std::pair<std::uintptr_t, std::uint32_t>> broadcasts;
};

class KivSfrDefinitionEditTest : public ::testing::Test {
protected:
    KivSfrDefinitionEditTest() : rig("KivSfrDefinitionEditTest" + std::to_string(++serial)) {
        reg = rig.add("CTRL", 0x10, 16, REG_READ | REG_WRITE);
        rig.model.addOrUpdateRow("CTRL");
    }

    static inline int serial = 0;
    SfrRig rig;
    int reg = -1;
    FakeTarget target;
    // The library the program folder holds.
    KantelleClient client{{KIV_BIN_DIR}};
};

TEST_F(KivSfrDefinitionEditTest, ConfirmedEditAsksWhereToSaveOnceDoNotAskIsSet) {
    ASSERT_TRUE(client.available()) << client.error();
    EXPECT_EQ(client.Init(), 1);
    EXPECT_EQ(client.AddMemoryName("Data"), 1);
    ModalDriver driver;
    expectSizeEdit(driver, 8);
    const std::string cwdFile = (std::filesystem::current_path() / "Demo.usr").string();
    target.choices.push_back(KivSfrDefinitionHost::UserFileChoice{"/tmp/a.usr", true});
    EXPECT_EQ(editRegisterDefinition(rig.model, 0, client, target), KivSfrDefinitionEditResult::Edited);
    EXPECT_EQ(target.presets, std::vector<std::string>{cwdFile});
    EXPECT_EQ(target.saved, std::vector<std::string>{"/tmp/a.usr"});
    EXPECT_EQ(target.settings["UserFile"], "/tmp/a.usr");
    EXPECT_EQ(target.settings["UserFileAsk"], "no");
    ASSERT_EQ(target.broadcasts.size(), 1u);
    EXPECT_EQ(target.broadcasts[0], (std::pair<std::uintptr_t, std::uint32_t>{4, std::uint32_t(reg)}));
    // The window re-reads the changed definition from the broadcast.
    rig.model.onUpdateMsg(KivSfrModel::UpdateDefinition, 0);
    EXPECT_EQ(rig.row("CTRL").def.size, 8);

    // Later edits save to the same file without asking.
    expectSizeEdit(driver, 12);
    EXPECT_EQ(editRegisterDefinition(rig.model, 0, client, target), KivSfrDefinitionEditResult::Edited);
    EXPECT_EQ(target.presets.size(), 1u);
    EXPECT_EQ(target.saved, (std::vector<std::string>{"/tmp/a.usr", "/tmp/a.usr"}));
}

// The editor's memory choice lists the target's memories of this run only, not those of an earlier one,
// and not the debugger's own register space.
TEST_F(KivSfrDefinitionEditTest, TheMemoryChoiceListsTheTargetsMemories) {
    ASSERT_TRUE(client.available()) << client.error();
    client.AddMemoryName("Stale");
    target.memories = {"Code", "_REG", "Data", "IO"};
    QStringList offered;
    ModalDriver driver;
    driver.expect(editorTitle, [&offered](QWidget& d) {
        auto* memory = d.findChild<QComboBox*>(QStringLiteral("id%1").arg(IdMemory));
        ASSERT_NE(memory, nullptr);
        for (int i = 0; i < memory->count(); ++i)
            offered << memory->itemText(i);
        click(d, IdCancel);
    });
    EXPECT_EQ(editRegisterDefinition(rig.model, 0, client, target), KivSfrDefinitionEditResult::Cancelled);
    EXPECT_EQ(offered, QStringList({"Code", "Data", "IO"}));
}

TEST_F(KivSfrDefinitionEditTest, DoNotSaveThisTimeAndANewRegisterAndCancel) {
    ASSERT_TRUE(client.available()) << client.error();
    target.settings["UserFile"] = "/x/stored.usr";
    ModalDriver driver;
    driver.expect(editorTitle, [](QWidget& d) {
        d.findChild<QLineEdit*>(QStringLiteral("id%1").arg(IdName))->setText("CTRL_NEW");
        click(d, IdOk);
    });
    driver.answerBox("New register", "Do you want to add it", QMessageBox::Yes);
    target.choices.push_back(std::nullopt);
    EXPECT_EQ(editRegisterDefinition(rig.model, 0, client, target), KivSfrDefinitionEditResult::Edited);
    EXPECT_EQ(target.presets, std::vector<std::string>{"/x/stored.usr"});
    EXPECT_TRUE(target.saved.empty());
    EXPECT_EQ(target.settings["UserFileAsk"], "yes");
    // The new register became a symbol the window can show.
    EXPECT_GE(rig.model.addOrUpdateRow("CTRL_NEW"), 0);

    // Cancel changes nothing, even after the user changed the register in the dialog.
    const int registers = rig.registers.getRegisterCount();
    driver.expect(editorTitle, [](QWidget& d) {
        d.findChild<QSpinBox*>(QStringLiteral("id%1").arg(IdSize))->setValue(3);
        click(d, IdCancel);
    });
    EXPECT_EQ(editRegisterDefinition(rig.model, 0, client, target), KivSfrDefinitionEditResult::Cancelled);
    EXPECT_EQ(rig.registers.getRegisterCount(), registers);
    RegDef def;
    ASSERT_TRUE(rig.registers.getRegister(reg, &def));
    EXPECT_EQ(def.size, 16);
    EXPECT_EQ(target.presets.size(), 1u);
    EXPECT_EQ(target.broadcasts.size(), 1u);
}

TEST_F(KivSfrDefinitionEditTest, WithoutTheLibraryNothingIsSavedOrBroadcast) {
    TempFolder empty;
    KantelleClient missing({empty.path().string()});
    EXPECT_FALSE(missing.available());
    EXPECT_EQ(missing.EditReg(&rig.registers, reg), 0);
    EXPECT_EQ(missing.Init(), 0);
    EXPECT_EQ(editRegisterDefinition(rig.model, 0, missing, target),
              KivSfrDefinitionEditResult::EditorMissing);
    EXPECT_EQ(target.messages,
              std::vector<std::string>{
                  "Edit register definition|The register definition editor is not available."});
    EXPECT_TRUE(target.presets.empty());
    EXPECT_TRUE(target.broadcasts.empty());
    // The test program's own folder holds no editor library, and the working folder is not looked at
    // even when it holds one.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(stubFolder);
    KantelleClient beside;
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(beside.available());
}

TEST_F(KivSfrDefinitionEditTest, ARowWithoutADefinitionShowsItsValue) {
    rig.model.refreshAll(KivSfrModel::TextOnly);
    KivExprValue key;
    ASSERT_TRUE(rig.acc.parseKey(&key, "CTRL"));
    rig.acc.removeSymbol(&key);
    EXPECT_EQ(editRegisterDefinition(rig.model, 0, client, target), KivSfrDefinitionEditResult::ValueShown);
    EXPECT_EQ(target.messages, std::vector<std::string>{"CTRL register|Value = 0x0000"});
}

} // namespace
