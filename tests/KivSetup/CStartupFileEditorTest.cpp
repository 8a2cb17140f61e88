// The start-up file editor driven by its controls: a file made with the generators, saved and handed to
// the target, and the refusals of the moves.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <fstream>
#include <iterator>
#include <map>

#include "CStartupFileEditor.h"
#include "StartupSelect.h"
#include "TempFolder.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

class EditedTarget : public StartupTarget {
public:
    std::string name() override { return "T1"; }
    std::string kind() override { return "Cortex"; }
    bool readFlags(std::uint32_t&) override { return false; }
    void writeFlags(std::uint32_t) override {}
    bool readText(const std::string&, std::string&) override { return false; }
    void writeText(const std::string& name, const std::string& text) override { texts[name] = text; }
    bool findFile(const std::string&, const std::string&, std::string&) override { return false; }
    std::map<std::string, std::string> texts;
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CStartupFileEditorTest, GeneratorsMakeAFileThatIsSavedAndChosen) {
    TempFolder folder;
    EditedTarget target;
    CStartupFileEditor::Services services;
    services.now = [] {
        std::tm now{};
        now.tm_year = 126;
        now.tm_mon = 0;
        now.tm_mday = 2;
        return now;
    };
    services.chooseSave = [&](std::string& path) {
        path = folder.file("new.cfg");
        return true;
    };
    services.chooseDefFile = [](std::string& file) {
        file = "board.def";
        return true;
    };
    services.chooseWindows = [](std::vector<std::string>& windows) {
        windows = {"source.1", "watch"};
        return true;
    };
    services.hasPlacement = [](const std::string& object) { return object == "T1:source.1"; };
    CStartupFileEditor editor(&target, "", {}, services);
    editor.show();
    ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_NEW)->click();
    ui::findControl<QLineEdit>(&editor, CStartupFileEditor::IDC_TITLE)->setText("Board");
    Q_EMIT ui::findControl<QLineEdit>(&editor, CStartupFileEditor::IDC_TITLE)->textEdited("Board");
    ui::findControl<QCheckBox>(&editor, CStartupFileEditor::IDC_RESET)->click();
    ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_ADD_DEF)->click();
    ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_WINDOWS)->click();

    // The first line of a section stays where it is.
    auto* tree = ui::findControl<QTreeWidget>(&editor, CStartupFileEditor::IDC_TREE);
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Load DEF file with registers");
    tree->setCurrentItem(tree->topLevelItem(3)->child(0));
    EXPECT_FALSE(ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_DEL)->isEnabled());
    tree->setCurrentItem(tree->topLevelItem(3)->child(2));
    EXPECT_TRUE(ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_UP)->isEnabled());
    ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_UP)->click();
    EXPECT_EQ(tree->topLevelItem(3)->child(1)->text(0), "winopen watch");

    ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_OK)->setFocus();
    ui::findControl<QPushButton>(&editor, CStartupFileEditor::IDC_OK)->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(target.texts["ConfigFile"], folder.file("new.cfg"));
    EXPECT_EQ(contents(folder.file("new.cfg")), ";@@CfgFile@@: Board\n"
                                                "; Automatically generated - do not edit\n"
                                                "; File generated on 01/02/2026 00:00:00\n"
                                                ";@@RegDef@@:\n"
                                                "; Commands to be executed:\n"
                                                "regdef board.def\n"
                                                ";@@Reset@@:\n"
                                                "; Commands to be executed:\n"
                                                "reset\n"
                                                ";@@Window@@:\n"
                                                "; Commands to be executed:\n"
                                                "winopen watch\n"
                                                "winopen source.1\n");
}

TEST(CStartupFileEditorTest, AFileThatCannotBeReadIsReportedOnOpening) {
    std::string caption;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        caption = request.caption + "|" + request.text;
        return static_cast<int>(platform::AnswerOk);
    });
    CStartupFileEditor editor(nullptr, "/nonexistent/x.cfg", {}, {});
    EXPECT_EQ(caption, "Cannot open configuration file|File /nonexistent/x.cfg - cannot open the file.");
    EXPECT_TRUE(editor.file().empty());
}

} // namespace
