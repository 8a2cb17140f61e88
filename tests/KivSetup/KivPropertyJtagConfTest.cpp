// The JTAG chain page driven by its control identifiers over chain files in a test folder, with the
// message boxes and the file chooser answered ahead.

#include "KivPropertyJtagConf.h"

#include "TempFolder.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Gives each test its own folder with one chain file and a page that looks for files there. Tests
// queue the answers to message boxes before the step that raises them, then read what was shown
// from boxes.
class KivPropertyJtagConfTest : public ::testing::Test {
protected:
    // Declared before the page, whose initialiser needs the folder's path; it is also destroyed
    // after the page.
    TempFolder folder;
    KivPropertyJtagConf page{folder.path().string()};
    std::vector<std::string> boxes;

    KivPropertyJtagConfTest() {
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // page reads it. It has two title lines, two processors and one BYPASS entry, which is not
        // offered as a processor.
        std::ofstream(folder.file("board.cfg"))
            << ";@@Title@@: Lab board\n;@@Title@@: rev B\nCPU1 ARM9\nskip BYPASS\nCPU2 ARM7\n";
    }
    // Each queued answer must have been used, so an expected box that did not appear fails the
    // test here.
    ~KivPropertyJtagConfTest() override { EXPECT_EQ(ui::Responder::instance().pending(), 0u); }

    // A missing control is reported with its identifier before the null pointer gets back to the
    // caller.
    template <class T> T* control(int id) {
        T* found = ui::findControl<T>(&page, id);
        EXPECT_NE(found, nullptr) << "control " << id;
        return found;
    }
    // Queues one answer for one box, so call it once for each box expected and before the click
    // that raises it.
    void expectBox() {
        ui::Responder::instance().answerMessage([this](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + ": " + request.text);
            EXPECT_EQ(request.icon, platform::MessageIcon::Error);
            return 1;
        });
    }
    std::vector<std::string> processors() {
        std::vector<std::string> names;
        auto* list = control<QComboBox>(KivPropertyJtagConf::IDC_PROCESSOR);
        for (int i = 0; i < list->count(); ++i)
            names.push_back(list->itemText(i).toStdString());
        return names;
    }
};

TEST_F(KivPropertyJtagConfTest, OtherTargetsOnTheChainLeaveOnlyTheFreeProcessor) {
    page.choice().fileName = "board.cfg";
    // CPU1 is taken by another target, so just CPU2 is left to choose. A chain that is already
    // shared also rules out the single-device choice, whose button is disabled.
    page.choice().usedNames = {"CPU1"};
    ASSERT_TRUE(page.onInitDialog());
    EXPECT_EQ(processors(), std::vector<std::string>{"CPU2"});
    EXPECT_FALSE(control<QRadioButton>(KivPropertyJtagConf::IDC_SINGLE)->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(KivPropertyJtagConf::IDC_USE_FILE)->isChecked());
    EXPECT_EQ(control<QLineEdit>(KivPropertyJtagConf::IDC_FILE)->text(), "board.cfg");
    // The title lines of the file are joined in their order, one per line.
    EXPECT_EQ(control<QPlainTextEdit>(KivPropertyJtagConf::IDC_TITLE)->toPlainText(), "Lab board\nrev B");
    ASSERT_TRUE(page.onOK());
    EXPECT_EQ(page.choice().processorName, "CPU2");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KivPropertyJtagConfTest, AFileThatCannotBeOpenedIsReportedOncePerSwitch) {
    ASSERT_TRUE(page.onInitDialog());
    EXPECT_TRUE(control<QRadioButton>(KivPropertyJtagConf::IDC_SINGLE)->isChecked());
    EXPECT_FALSE(control<QLineEdit>(KivPropertyJtagConf::IDC_FILE)->isEnabled());
    // Set while the single-device choice is still on, so the file is not opened until the switch
    // below.
    control<QLineEdit>(KivPropertyJtagConf::IDC_FILE)->setText("absent.cfg");
    expectBox();
    control<QRadioButton>(KivPropertyJtagConf::IDC_USE_FILE)->click();
    EXPECT_TRUE(control<QLineEdit>(KivPropertyJtagConf::IDC_FILE)->isEnabled());
    EXPECT_FALSE(page.onOK()); // no second box while on the file
    EXPECT_EQ(boxes, std::vector<std::string>{"File open error: Cannot open absent.cfg file"});
    control<QRadioButton>(KivPropertyJtagConf::IDC_SINGLE)->click();
    expectBox();
    // Leaving the file choice and coming back makes the page try the file again, so a second box
    // is due: two in all.
    control<QRadioButton>(KivPropertyJtagConf::IDC_USE_FILE)->click();
    EXPECT_EQ(boxes.size(), 2u);
    // Back to one device: OK clears the names.
    control<QRadioButton>(KivPropertyJtagConf::IDC_SINGLE)->click();
    ASSERT_TRUE(page.onOK());
    EXPECT_EQ(page.choice().fileName, "");
}

TEST_F(KivPropertyJtagConfTest, BrowsingKeepsAFileInTheProgramFolderRelative) {
    ASSERT_TRUE(page.onInitDialog());
    control<QRadioButton>(KivPropertyJtagConf::IDC_USE_FILE)->click(); // no file name yet: nothing to open
    // The chooser gets the full path; the page is expected to keep the bare name, because the file
    // lies in the folder it was built with.
    const std::string chosen = folder.file("board.cfg");
    // Queued before the click, since the chooser opens inside it. The lambda refers to the local
    // path, which has to live until then.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        dynamic_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(chosen));
    });
    control<QPushButton>(KivPropertyJtagConf::IDC_BROWSE)->click();
    EXPECT_EQ(control<QLineEdit>(KivPropertyJtagConf::IDC_FILE)->text(), "board.cfg");
    EXPECT_EQ(processors(), (std::vector<std::string>{"CPU1", "CPU2"}));
    // Index 1 is CPU2, so the result shows that the pick counts and not the first entry.
    control<QComboBox>(KivPropertyJtagConf::IDC_PROCESSOR)->setCurrentIndex(1);
    ASSERT_TRUE(page.onOK());
    EXPECT_EQ(page.choice().fileName, "board.cfg");
    EXPECT_EQ(page.choice().processorName, "CPU2");
}

} // namespace
