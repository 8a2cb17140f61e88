// The history box over the settings store, and browsing for a file with a scripted file dialog.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <filesystem>
#include <fstream>

#include "KivCommand/KivComboBoxHist.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "platform/Profile.h"
#include "ui/Responder.h"

namespace {

// Each test drives a box against a KivConfig over an ini file in a temporary folder, and reads
// back what was saved through the profile, not through the box. setStorage comes before
// loadHistory, which fills the list from Count and the EntryN keys; unloadHistory and clearHistory
// write them back. The fixture's members are declared in order of need: the profile takes its path
// from the folder, config takes the profile, and the box goes last so that it is destroyed before
// the store it was given.
class KivComboBoxHistTest : public testing::Test {
protected:
    std::vector<std::string> items() const {
        std::vector<std::string> texts;
        for (int i = 0; i < box.count(); ++i)
            texts.push_back(box.itemText(i).toStdString());
        return texts;
    }
    std::string stored(const char* key) const {
        return profile.getString("GLOBAL", std::string("RSE.") + key, "<none>");
    }
    std::string edit() const { return box.currentText().toStdString(); }
    std::string touch(const std::string& name) {
        const std::string path = folder.file(name);
        std::ofstream(path) << "x";
        return path;
    }

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", "GLOBAL", profile};
    KivComboBoxHist box;
};

TEST_F(KivComboBoxHistTest, EmptyStoreAndStoredEntriesOfAnyLength) {
    box.setStorage(&config, 0, "RSE");
    box.loadHistory();
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(edit(), "");

    // The entry must come back whole; a read through a shorter fixed buffer would fail the
    // comparison below.
    const std::string longEntry(1500, 'p');
    config.writeInt(0, "RSE", "Count", 2);
    config.writeString(0, "RSE", "Entry0", "first.rse");
    config.writeString(0, "RSE", "Entry1", longEntry);
    box.loadHistory();
    EXPECT_EQ(items(), (std::vector<std::string>{"first.rse", longEntry}));
    EXPECT_EQ(edit(), "first.rse");

    // Without a store nothing is loaded or saved.
    KivComboBoxHist bare;
    bare.loadHistory();
    EXPECT_EQ(bare.count(), 0);
    bare.setEditText("typed");
    bare.unloadHistory();
    std::string text;
    bare.getText(text);
    EXPECT_EQ(text, "typed");
}

TEST_F(KivComboBoxHistTest, UnloadKeepsTheTextAndStoresTheHistory) {
    box.setStorage(&config, 0, "RSE");
    box.loadHistory();
    box.setEditText("new.rse");
    box.unloadHistory();
    // getText must return the text taken by unloadHistory, not what the edit field holds now.
    box.setEditText("changed after closing");
    std::string text;
    box.getText(text);
    EXPECT_EQ(text, "new.rse");
    EXPECT_EQ(stored("Count"), "1");
    EXPECT_EQ(stored("Entry0"), "new.rse");

    box.loadHistory();
    // Clearing keeps the current text as the only entry; with an empty edit field the count drops
    // to 0 and Entry0 is overwritten with an empty string.
    box.clearHistory();
    EXPECT_EQ(items(), std::vector<std::string>{"new.rse"});
    box.setEditText("");
    box.clearHistory();
    EXPECT_EQ(stored("Count"), "0");
    EXPECT_EQ(stored("Entry0"), "");
}

TEST_F(KivComboBoxHistTest, BrowsePutsThePathOnTopAndCancelChangesNothing) {
    box.setStorage(&config, 0, "RSE");
    config.writeInt(0, "RSE", "Count", 10);
    for (int i = 0; i < 10; ++i)
        config.writeString(0, "RSE", ("Entry" + std::to_string(i)).c_str(), "old" + std::to_string(i));
    box.loadHistory();
    const auto workingFolder = std::filesystem::current_path();

    EXPECT_EQ(box.browse(true), 0); // no file type: nothing is shown
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);

    box.setFileType("Register Set Files", "rse");
    const std::string chosen = touch("a.rse");
    QString title;
    // The answer is queued first because browse does not return until its dialog is closed.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        title = dialog.windowTitle();
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(chosen));
    });
    EXPECT_EQ(box.browse(true), 1);
    EXPECT_EQ(title, QStringLiteral("Select Register Set Files"));
    EXPECT_EQ(box.count(), 10);
    EXPECT_EQ(items().front(), chosen);
    // The list was full with old0 to old9, so the new path on top pushes out old9.
    EXPECT_EQ(items().back(), "old8");
    EXPECT_EQ(edit(), chosen);
    EXPECT_EQ(std::filesystem::current_path(), workingFolder);

    const auto before = items();
    ui::Responder::instance().answerDialog(QDialog::Rejected);
    EXPECT_EQ(box.browse(false), 0);
    EXPECT_EQ(items(), before);
    EXPECT_EQ(edit(), chosen);
    EXPECT_EQ(std::filesystem::current_path(), workingFolder);
}

} // namespace
