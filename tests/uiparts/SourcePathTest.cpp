/*
 * Tests the check of a semicolon-separated source path and the dialog that edits such a path.
 * checkSourcePath asks the user about missing folders or a cancelled scan and returns the index of
 * an entry to correct, or -1 when there is nothing to ask or the user answers No. A leading !
 * marks an entry; the editor shows it as a check box and not in the folder's text. Message boxes
 * and dialogs are modal, so answers are given to the Responder before the call that opens them.
 */
#include "TempFolder.h"
#include "platform/Paths.h"
#include "ui/DialogControls.h"
#include "ui/OrvWaitDialog.h"
#include "ui/Responder.h"
#include "ui/parts/CPathEditDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

std::string lastProblem;

// Sets up the reply to the coming question and keeps its text in lastProblem for the checks that
// follow. The reply is captured by value because the handler runs later.
void answer(int reply) {
    ui::Responder::instance().answerMessage([reply](const platform::MessageRequest& request) {
        EXPECT_EQ(request.caption, "Problem with source path definition");
        lastProblem = request.text;
        return reply;
    });
}

} // namespace

TEST(SourcePathTest, MissingFoldersAreListedAndTheUserDecides) {
    answer(platform::AnswerYes);
    // Six folders are missing, but the message names the first four and then an ellipsis. The
    // answer Yes gives 0, the index of the first missing folder.
    EXPECT_EQ(checkSourcePath("/no/a;/no/b;/no/c;/no/d;/no/e;/no/f", nullptr), 0);
    EXPECT_EQ(lastProblem, "Problem #1 - the following folder[s]:\n\n"
                           "    /no/a\n    /no/b\n    /no/c\n    /no/d\n    ...\n"
                           "\ndo not exist.\n\n"
                           "\nDo you want to correct this source path definition?");

    TempFolder folder;
    answer(platform::AnswerYes);
    // Blanks and the closing slash are gone from the entry as the message shows it. The existing
    // folder holds index 0, so the missing one is 1.
    EXPECT_EQ(checkSourcePath(folder.path().string() + "; /gone/ ", nullptr), 1);
    EXPECT_NE(lastProblem.find("    /gone\n\ndoes not exist.\n\n"), std::string::npos);
    answer(platform::AnswerNo);
    EXPECT_EQ(checkSourcePath("/gone", nullptr), -1);
}

TEST(SourcePathTest, ExistingFoldersWithoutSubfoldersPassWithoutAQuestion) {
    TempFolder folder;
    for (int i = 0; i < 50; ++i)
        std::ofstream(folder.file("f" + std::to_string(i) + ".c")) << "x";
    // The empty entry between the two semicolons is passed over, and naming a folder twice, once
    // with a closing slash, is no problem either.
    EXPECT_EQ(checkSourcePath(folder.path().string() + ";;" + folder.path().string() + "/", nullptr), -1);
    EXPECT_EQ(checkSourcePath("!" + folder.path().string(), nullptr), -1); // a quick scan is no problem
}

TEST(SourcePathTest, CancellingTheScanReportsTheScanTimeProblem) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "a" / "b");
    for (int i = 0; i < 5; ++i)
        std::ofstream(folder.file("a/b/f" + std::to_string(i) + ".c")) << "x";
    SourcePathCheck how;
    // With no delay the wait window can come up even for this small tree, so its button can be
    // pressed.
    how.waitDelaySeconds = 0;
    how.onProgress = [](ui::OrvWaitDialog& wait) {
        // A progress call may come while there is no window yet, when dialog() is null.
        if (wait.dialog() != nullptr)
            ui::findControl<QPushButton>(wait.dialog(), 2)->click();
    };
    answer(platform::AnswerYes);
    // The missing /gone is entry 0, but the result is 1, the entry whose scan was cancelled.
    EXPECT_EQ(checkSourcePath("/gone;!" + folder.path().string(), nullptr, how), 1);
    EXPECT_NE(lastProblem.find("Problem #2  - this search path contains too many files.\n\n"),
              std::string::npos)
        << lastProblem;
    EXPECT_NE(lastProblem.find("Such long scan time may impact source files search speed.\n"),
              std::string::npos);
}

TEST(SourcePathTest, TheWaitWindowIsGoneBeforeTheQuestion) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "a");
    std::ofstream(folder.file("a/f.c")) << "x";
    SourcePathCheck how;
    how.waitDelaySeconds = 0;
    bool waitShown = false;
    how.onProgress = [&](ui::OrvWaitDialog& wait) { waitShown = waitShown || wait.dialog() != nullptr; };
    bool waitGone = false;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest&) {
        waitGone = true;
        // Runs while the question is being asked and looks for a wait window still on screen,
        // found by the start of its title.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle().startsWith(QStringLiteral("Scaning Folders")))
                waitGone = false;
        return int(platform::AnswerNo);
    });
    EXPECT_EQ(checkSourcePath("/gone;!" + folder.path().string(), nullptr, how), -1);
    EXPECT_TRUE(waitShown);
    EXPECT_TRUE(waitGone) << "the question is asked once the wait window is gone";
}

TEST(SourcePathTest, EditorKeepsTheListAndItsSubfolderMarks) {
    CPathEditDlg dialog;
    dialog.pathList = "C:\\src;!D:\\lib";
    dialog.prepare();
    auto* tree = ui::findControl<QTreeWidget>(&dialog, 1396);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("C:\\src"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("D:\\lib"));
    EXPECT_FALSE(ui::findControl<QCheckBox>(&dialog, 1678)->isChecked()); // first item selected
    EXPECT_FALSE(ui::findControl<QPushButton>(&dialog, 3)->isEnabled());
    EXPECT_TRUE(ui::findControl<QPushButton>(&dialog, 6)->isEnabled());

    ui::Responder::instance().answerDialog([](QDialog& d) {
        // Set up from inside the dialog, just before OK, as OK checks the path and asks about the
        // folders.
        answer(platform::AnswerNo); // accept the missing folders
        ui::findControl<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(ui::execModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.pathList, "C:\\src;!D:\\lib");
}

TEST(SourcePathTest, EditorMovesDeletesAndRefusesADuplicateFolder) {
    TempFolder folder;
    const std::string existing = folder.path().string();
    CPathEditDlg dialog;
    dialog.pathList = "one;" + existing + ";three";
    dialog.prepare();
    auto* tree = ui::findControl<QTreeWidget>(&dialog, 1396);
    tree->setCurrentItem(tree->topLevelItem(2));
    dialog.onUp();
    // The moved item stays selected, so the mark goes to three and travels with it when it moves
    // down again.
    ui::findControl<QCheckBox>(&dialog, 1678)->click();
    EXPECT_EQ(dialog.listText(), "one;!three;" + existing);
    dialog.onDown();
    EXPECT_EQ(dialog.listText(), "one;" + existing + ";!three");
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), 2);

    tree->setCurrentItem(tree->topLevelItem(1));
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&existing](QDialog& browser) {
        // A folder is chosen, not made.
        EXPECT_TRUE(static_cast<QFileDialog&>(browser).testOption(QFileDialog::ReadOnly));
        static_cast<QFileDialog&>(browser).selectFile(QString::fromStdString(existing));
    });
    ui::Responder::instance().answerMessage([&existing](const platform::MessageRequest& request) {
        EXPECT_EQ(request.caption, "Duplicated Folder");
        EXPECT_EQ(request.text, "Folder\n\n    " + existing + "\n\nalready added");
        return int(platform::AnswerOk);
    });
    tree->setCurrentItem(tree->topLevelItem(0));
    // The chosen folder is already in the list at 1: nothing is added, and the selection goes from
    // 0 to that entry.
    dialog.onAddFolder();
    EXPECT_EQ(dialog.listText(), "one;" + existing + ";!three");
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), 1);

    // Deletes the folder at 1; !three takes over its place and the selection.
    dialog.onDelete();
    EXPECT_EQ(dialog.listText(), "one;!three");
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), 1);
    dialog.onDeleteAll();
    EXPECT_EQ(dialog.listText(), "");
    EXPECT_FALSE(ui::findControl<QPushButton>(&dialog, 1028)->isEnabled());
}

TEST(SourcePathTest, HelpOpensTheDocumentationOrSaysWhyNot) {
    CPathEditDlg dialog;
    dialog.prepare();
    auto* help = ui::findControl<QPushButton>(&dialog, 57670);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("Help..."));
    // The test program's folder holds no documentation: the user is told what is missing and where.
    std::string caption, text;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        caption = request.caption;
        text = request.text;
        return int(platform::AnswerOk);
    });
    // With the file missing, its full path stands both in the text and as the caption.
    help->click();
    EXPECT_EQ(text,
              "The system cannot find the file specified.\n" + platform::programFolder() + "/docs/docs.htm");
    EXPECT_EQ(caption, platform::programFolder() + "/docs/docs.htm");
}
