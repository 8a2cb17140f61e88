/*
 * Drives the address and register entry dialogs through the Responder, which gets its handler
 * before ui::execModal starts and works the controls while the dialog is open. The history belongs
 * to the parent window: the title MEMORY.1 and the name Address give MEMORY.Address, under which
 * the entries are stored in the settings section Custom1. SettingsFixture supplies that store.
 */
#include "ui/parts/KivEntryDlg.h"
#include "SettingsFixture.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace {

class KivEntryDlgTest : public SettingsFixture {
protected:
    KivEntryDlgTest() {
        window.setWindowTitle(QStringLiteral("MEMORY.1"));
        config.setSection("Custom1");
    }
    // Runs the address dialog of the memory window, types the text and presses OK; the list it showed.
    QStringList enter(const QString& text, int resource = 144) {
        KivEntryDlg dialog(resource, &window, "Address");
        QStringList shown;
        ui::Responder::instance().answerDialog([&](QDialog& d) {
            auto* combo = ui::findControl<QComboBox>(&d, 1269);
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            combo->setEditText(text);
            ui::findControl<QPushButton>(&d, 1)->click();
        });
        EXPECT_EQ(ui::execModal(dialog), QDialog::Accepted);
        EXPECT_EQ(dialog.getHistoryName(), "MEMORY.Address");
        EXPECT_EQ(dialog.text, text.toStdString());
        return shown;
    }
    std::string stored(const char* key) const {
        return entry("Custom1", (std::string("MEMORY.Address.") + key).c_str());
    }
    QWidget window;
};

TEST_F(KivEntryDlgTest, KeepsTheNewestTenEntriesOfItsWindowsHistory) {
    EXPECT_TRUE(enter(QStringLiteral("0x100")).isEmpty());
    EXPECT_EQ(stored("RecentEntryCount"), "1");
    EXPECT_EQ(stored("Entry0"), "0x100");

    // The list now offers the first entry, and typing the same text again adds no second one.
    EXPECT_EQ(enter(QStringLiteral("0x100")), QStringList{"0x100"});
    EXPECT_EQ(stored("RecentEntryCount"), "1");

    // With 0x100 these are eleven different texts, one more than is kept. The newest is Entry0, so
    // addr1 ends at Entry9.
    for (int i = 1; i <= 10; ++i)
        enter(QStringLiteral("addr%1").arg(i));
    EXPECT_EQ(stored("RecentEntryCount"), "10");
    EXPECT_EQ(stored("Entry0"), "addr10");
    EXPECT_EQ(stored("Entry9"), "addr1"); // 0x100, the oldest, went
}

// The check box closes the dialog as accepted without a press on OK. saveHistory is then false,
// and the typed 5 leaves no entry count in the settings.
TEST_F(KivEntryDlgTest, AdvancedEditingClosesAtOnceAndLeavesTheHistory) {
    KivEntryDlg dialog(330, &window, "Address");
    ui::Responder::instance().answerDialog([](QDialog& d) {
        ui::findControl<QComboBox>(&d, 1269)->setEditText(QStringLiteral("5"));
        ui::findControl<QCheckBox>(&d, 1632)->click();
    });
    EXPECT_EQ(ui::execModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter register value"));
    EXPECT_TRUE(dialog.advanced);
    EXPECT_FALSE(dialog.saveHistory);
    EXPECT_EQ(stored("RecentEntryCount"), "<none>");
}

} // namespace
