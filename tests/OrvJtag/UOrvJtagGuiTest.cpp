// The configuration sheet, its devices page and dialogs, driven as a user would under the offscreen
// platform, over a chain object on a simulated chain or on none.
#include "ChainBench.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/ConfigBrowseDlg.h"
#include "OrvJtag/UOrvJtag/HelpDocument.h"
#include "OrvJtag/UOrvJtag/JtagConfigFiles.h"
#include "OrvJtag/UOrvJtag/JtagDeviceEditDlg.h"
#include "OrvJtag/UOrvJtag/JtagDeviceNaming.h"
#include "OrvJtag/UOrvJtag/JtagDevicesRules.h"
#include "OrvJtag/UOrvJtag/LoadSaveFormatDlg.h"
#include "OrvJtag/UOrvJtag/PropPageJtagDevices.h"
#include "OrvJtag/UOrvJtag/UOrvBoxListViewport.h"
#include "OrvJtag/UOrvJtag/UOrvJtag.h"
#include "OrvJtag/UOrvJtag/UOrvJtagOptions.h"
#include "TempFolder.h"
#include "TextFiles.h"
#include "UOrvJtagGuiSteps.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "ui/Colour.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using jtagchain::ChainBench;
using platform::MessageRequest;
using ui::Responder;

// A chain object with a database in a temporary folder; on a simulated chain when devices are given.
struct SheetBench {
    // Members are destroyed in reverse order: the chain object goes before the simulated chain it
    // may be linked to, and both go before the folder that is its RootDir.
    TempFolder folder;
    ChainBench chain;
    OrvJtag jtag;
    IOrvJtagCfg* cfg;
    // With no IR lengths nothing is linked, and the pages then report that there is no access to
    // JTAG. The ids may be left out even when lengths are given, as PageBench b({4}) does.
    explicit SheetBench(const std::vector<int>& irLengths = {}, const std::vector<uint32_t>& ids = {}) {
        if (!irLengths.empty()) {
            chain.addDevices(irLengths, ids);
            jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(chain.link.asInterface()));
        }
        // The cast is unchecked, so the interface name in the string and the type in the cast have
        // to be changed together.
        cfg = reinterpret_cast<IOrvJtagCfg*>(jtag.AcquireInterface("IOrvJtagCfg"));
        // ParamSet is reached through the concrete class. It has to run before a test opens a
        // sheet, because the tests look for the written files in this folder.
        static_cast<OrvJtagCfg*>(cfg)->ParamSet("RootDir", folder.path().c_str());
        UOrvJtag::setModuleFolder(folder.path().string());
    }
    bool has(const char* file) const { return std::filesystem::exists(folder.file(file)); }
    // Bare file names in whatever order the directory yields them; a caller that compares more
    // than emptiness has to sort them first.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// A page over a JTAG record of its own, shown inside a plain window.
struct PageBench : SheetBench {
    JtagCfgRecord* record;
    // Declared before the page, so the page is deleted first and takes itself off its parent. The
    // other way round the window would delete its child and the unique_ptr would delete it again.
    QWidget window;
    std::unique_ptr<PropPageJtagDevices> page;
    // The page is built here but not opened, which leaves a test time to put devices or files in
    // place before open() reads them.
    explicit PageBench(const std::vector<int>& irLengths = {}, const std::vector<uint32_t>& ids = {},
                       bool locked = false, bool shortForm = false)
        : SheetBench(irLengths, ids) {
        // The database gets a "Configuration" record under the root and a "JTAG" record inside it;
        // the page and the helpers below work on that inner record.
        record = cfg->AddRecord(cfg->AddRecord(cfg->GetRoot(), "Configuration", -1), "JTAG", -1);
        PropPageJtagDevices::Setup setup;
        setup.jtag = &jtag;
        setup.cfg = cfg;
        setup.record = record;
        setup.help = "Sondrel.pdf";
        setup.moduleFolder = folder.path().string();
        setup.locked = locked;
        // The short form carries the Load ... and Save ... buttons.
        setup.shortForm = shortForm;
        page = std::make_unique<PropPageJtagDevices>(setup, &window);
        window.resize(800, 600);
    }
    // Writes to the database only, so call it before open(). The IR length goes in as text, which
    // allows an empty one for an incomplete device; an empty family leaves the model empty as
    // well.
    JtagCfgRecord* device(const std::string& name, const std::string& family, const std::string& ir) {
        JtagCfgRecord* d = cfg->AddRecord(record, "Device", -1);
        cfg->SetText(d, "Name", name.c_str(), 0);
        cfg->SetText(d, "Family", family.c_str(), 0);
        cfg->SetText(d, "Model", family.empty() ? "" : "model", 0);
        cfg->SetText(d, "IRLength", ir.c_str(), 0);
        return d;
    }
    // The window is shown first because isVisible() on a child holds only while its window is
    // shown.
    void open() {
        window.show();
        page->open();
    }
    // Read from the database and not from the page, so a check on it proves that the page wrote
    // its change through.
    std::string name(int i) { return cfg->GetText(cfg->GetRecord(record, "Device", i), "Name", "", 0); }
    int count() { return cfg->CountKeys(record, "Device"); }
};

// Every block has its own bench, hence an empty folder, and a file found there can only come from
// that block's Configure. Answers are queued before the call because Configure returns only after
// the sheet is closed. The result is 1 for an accepted sheet and 0 for a cancelled one or for a
// definition file that cannot be read.
TEST(UOrvJtagSheet, ConfigureFlow) {
    {
        SheetBench b;
        UOrvJtag object;
        std::string caption;
        // The callback inspects the sheet while it is open, then the responder closes it with the
        // given result. That is the only moment at which its controls can be examined.
        Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& d) {
            caption = d.windowTitle().toStdString();
            auto* status = ui::findControl<QLineEdit>(&d, PropPageJtagDevices::IdStatus);
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->text().toStdString(),
                      "No access to JTAG - certain functions/buttons are disabled.");
            for (int id : {PropPageJtagDevices::IdTest, PropPageJtagDevices::IdAutodetect,
                           PropPageJtagDevices::IdVerify})
                EXPECT_FALSE(control<QPushButton>(&d, id)->isEnabled()) << id;
            EXPECT_TRUE(b.has("OrvaneDump.def")) << "the snapshot is taken before the sheet";
        });
        // Only the low byte is compared here; the blocks below compare the whole value.
        EXPECT_EQ(object.Configure(&b.jtag, nullptr) & 0xFF, 1);
        EXPECT_EQ(caption, "JTAG Configuration");
        EXPECT_TRUE(b.has("OrvaneJtag.td"));
    }
    {
        SheetBench b;
        UOrvJtag object;
        std::string caption;
        Responder::instance().answerDialog(QDialog::Accepted,
                                           [&](QDialog& d) { caption = d.windowTitle().toStdString(); });
        // The options start after the comma, and the connection text in front of it does not
        // disturb them. The -appname value is put before the usual caption.
        EXPECT_EQ(object.Configure(&b.jtag, "Emu=Strovik;Port=USB;Shared,-appname=OrvTManager -nosave"), 1);
        EXPECT_EQ(caption, "OrvTManager JTAG Configuration");
        EXPECT_TRUE(b.files().empty()) << "nosave writes nothing, not even the snapshot";
    }
    {
        SheetBench b;
        UOrvJtag object;
        Responder::instance().answerDialog(QDialog::Accepted);
        // The folder holds no Profile.td, and the sheet still opens and is accepted. Compare
        // "@broken.td" below, a file that exists and does not parse.
        EXPECT_EQ(object.Configure(&b.jtag, "-def=@Profile.td"), 1);
        EXPECT_TRUE(b.has("OrvaneJtag.td")) << "a profile name is written back to the default file";
        EXPECT_FALSE(b.has("Profile.td"));
        EXPECT_FALSE(b.has("@Profile.td"));
    }
    {
        SheetBench b;
        UOrvJtag object;
        Responder::instance().answerDialog(QDialog::Rejected);
        // Cancel keeps the snapshot, which was written before the sheet opened, but leaves the
        // default definition file unwritten.
        EXPECT_EQ(object.Configure(&b.jtag, nullptr), 0);
        EXPECT_TRUE(b.has("OrvaneDump.def"));
        EXPECT_FALSE(b.has("OrvaneJtag.td"));
    }
    {
        SheetBench b;
        // The record is never closed, so reading it fails and the user gets a box with the file
        // name as caption.
        writeFile(b.folder.file("broken.td"), "Record { unclosed\n");
        UOrvJtag object;
        Responder::instance().answerMessage([](const MessageRequest& r) {
            EXPECT_EQ(r.caption, "broken.td");
            EXPECT_FALSE(r.text.empty());
            return platform::AnswerOk;
        });
        EXPECT_EQ(object.Configure(&b.jtag, "@broken.td"), 0) << "no sheet: the strict responder would fail";
    }
    {
        UOrvJtag object;
        Responder::instance().answerDialog(QDialog::Accepted);
        // The title is quoted because it contains a blank. With a null chain object there is no
        // database either, and the sheet must still open and close normally.
        EXPECT_EQ(object.Configure(nullptr, "-title=\"Two cores\" -ccs"), 1)
            << "the page runs without a database";
    }
}

// What the wizard callback was given, and what it is to answer. The callback is a plain function
// that cannot capture anything, so this goes through the global below.
struct WizardCall {
    int32_t value = 0;
    // Starts at -1 because 0 is the value the test expects; a callback that never ran cannot pass
    // for one that was given device 0.
    int device = -1;
    int calls = 0;
    // False keeps the sheet open when OK is pressed, true lets it close.
    bool answer = false;
};
// Shared by whatever uses recordWizard, so a test has to reset it before its first sheet.
WizardCall wizardCall;

extern "C" bool recordWizard(int32_t value, IOrvJtagCfg* cfg, JtagCfgRecord* record, int device) {
    wizardCall.value = value;
    wizardCall.device = device;
    ++wizardCall.calls;
    EXPECT_NE(cfg, nullptr);
    EXPECT_NE(record, nullptr);
    return wizardCall.answer;
}

// Two sheets from one object: the first asks the callback on each OK, the second runs without a
// callback and without the chain view.
TEST(UOrvJtagSheet, WizardCallbackAndShortForm) {
    SheetBench b;
    UOrvJtag object;
    object.SetWizardCallback(77, recordWizard);
    wizardCall = {};
    // No result is passed along, because the callback closes the sheet itself: the first click on
    // OK (control 1) is refused, the second is let through after the answer has been switched to
    // true.
    Responder::instance().answerDialog([](QDialog& d) {
        control<QPushButton>(&d, 1)->click();
        EXPECT_TRUE(d.isVisible()) << "the callback said no";
        wizardCall.answer = true;
        control<QPushButton>(&d, 1)->click();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(object.Configure(&b.jtag, "-nosave"), 1);
    // One call for each click on OK, the refused one included.
    EXPECT_EQ(wizardCall.calls, 2);
    EXPECT_EQ(wizardCall.value, 77);
    // The chain is empty here, and the device handed over is then 0.
    EXPECT_EQ(wizardCall.device, 0);

    // Takes the callback out again, so that OK in the next sheet is not passed to recordWizard.
    object.SetWizardCallback(0, nullptr);
    Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        // findControl is used directly because null is the expected result; control() would record
        // a failure for it.
        EXPECT_EQ(ui::findControl<QWidget>(&d, PropPageJtagDevices::IdChainView), nullptr);
        // The Edit button still exists in this form and is only hidden, unlike the chain view,
        // which is not created at all.
        EXPECT_FALSE(control<QPushButton>(&d, PropPageJtagDevices::IdEdit)->isVisible());
    });
    EXPECT_EQ(object.Configure(&b.jtag, "-nojtagdev -nosave"), 1);
}

// Changes two settings in the sheet and then reads the written file with a second, independent
// database, so that nothing kept in the memory of the first can make the checks pass.
TEST(UOrvJtagSheet, TheDatabaseTheSheetLeaves) {
    SheetBench b;
    UOrvJtag object;
    Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& d) {
        control<QComboBox>(&d, PropPageJtagDevices::IdHeader)->setCurrentIndex(5);
        QComboBox* clock = control<QComboBox>(&d, PropPageJtagDevices::IdClock);
        clock->setEditText("7.5MHz");
        // setEditText does not emit editingFinished, so the test emits it as if the user had left
        // the field. The text "7.5MHz" then becomes 7500, the speed being kept in kHz.
        Q_EMIT clock->lineEdit()->editingFinished();
    });
    ASSERT_EQ(object.Configure(&b.jtag, "-def=Mine.td -useconf=Board"), 1);
    OrvJtagCfg reread;
    reread.ParamSet("RootDir", b.folder.path().c_str());
    // A null return means the file was read without an error.
    ASSERT_EQ(reread.LoadDatabases("Mine.td"), nullptr);
    JtagCfgRecord* configuration = reread.FindConfiguration("Board");
    ASSERT_NE(configuration, nullptr);
    JtagCfgRecord* jtag = reread.GetRecord(configuration, "JTAG", 0);
    ASSERT_NE(jtag, nullptr);
    // The fallback of -1 tells a missing key from a stored one, which matters most for
    // SelectedDevice, where 0 is the right value.
    EXPECT_EQ(reread.GetLong(jtag, "JtagSpeed", -1, 0), 7500);
    EXPECT_EQ(reread.GetLong(jtag, "JtagHeader", -1, 0), 5);
    // The header is stored as its list index, 5, while the chain object's tag for the same choice
    // is 6, so the two numbers cannot be exchanged for one another.
    EXPECT_EQ(reread.GetLong(jtag, "SelectedDevice", -1, 0), 0);
    EXPECT_EQ(b.jtag.GetTag(), 6) << "ARM-SWD 20/10pin";
}

// Autodetect has to fill the record, the box model and the status line alike, and Verify then
// compares that record with the chain.
TEST(UOrvJtagPage, AutodetectAndVerifyOnASimulatedChain) {
    PageBench b({5, 4}, {0x06410041, 0x3BA00477}); // an STM32: boundary scan TAP and Cortex-M3
    b.open();
    // Enabled only because a simulated chain is linked; without one the same button is off, as
    // ConfigureFlow checks.
    EXPECT_TRUE(control<QPushButton>(b.page.get(), PropPageJtagDevices::IdAutodetect)->isEnabled());
    click(b.page.get(), PropPageJtagDevices::IdAutodetect);
    ASSERT_EQ(b.count(), 2);
    // Device 0 has the 5-bit IR and device 1 the 4-bit one, which makes the 9 bits in the status
    // line.
    EXPECT_EQ(b.cfg->GetNumber(b.cfg->GetRecord(b.record, "Device", 1), "IRLength", 0, 0), 4);
    EXPECT_EQ(b.name(1), "Cortex_1");
    EXPECT_EQ(b.page->chainModel().GetCount(), 2);
    // rfind with position 0 is a test for the beginning of the text; what follows the total in the
    // status line is left open.
    EXPECT_EQ(
        b.page->status().rfind("Clock 10MHz - OK, 2 devices in the JTAG chain. Total IR length: 9 bits.", 0),
        0u)
        << b.page->status();
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG scan test passed");
        EXPECT_NE(r.text.find("JTAG IR length--success"), std::string::npos) << r.text;
        return platform::AnswerOk;
    });
    click(b.page.get(), PropPageJtagDevices::IdVerify);
    EXPECT_NE(b.page->status().find("Verification completed successfully."), std::string::npos)
        << b.page->status();

    // A chain that no longer matches the record fails verification.
    b.cfg->SetText(b.cfg->GetRecord(b.record, "Device", 1), "IRLength", "7", 0);
    // The record now claims 5 + 7 = 12 IR bits while the chain still has 9, so the button that
    // passed before must fail.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG scan test failed");
        return platform::AnswerOk;
    });
    click(b.page.get(), PropPageJtagDevices::IdVerify);
    EXPECT_NE(b.page->status().find("JTAG chain verification failed."), std::string::npos);
}

// The test runs one pass inside the click and the rest from the event loop. This checks the state
// between passes and that Stop ends the run before its time is up.
TEST(UOrvJtagPage, TestRunsPassesUntilStop) {
    PageBench b({4});
    b.open();
    control<QComboBox>(b.page.get(), PropPageJtagDevices::IdTestKind)->setCurrentIndex(2); // 5 seconds
    auto* test = control<QPushButton>(b.page.get(), PropPageJtagDevices::IdTest);
    // Queued before the start although the box comes only at the end of the run, when the test is
    // stopped.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG clock test PASSED");
        EXPECT_EQ(r.text, "TESTED CLOCK: 10MHz\n1 device on the JTAG chain");
        return platform::AnswerOk;
    });
    auto started = std::chrono::steady_clock::now();
    test->click();
    // The first pass ran; the next ones come from the event loop, where the user can press Stop.
    EXPECT_TRUE(b.page->isTesting());
    EXPECT_EQ(test->text(), "Stop");
    EXPECT_EQ(b.page->status(), "Pass #1 - OK");
    // Gives the event loop two turns, in which further passes can run before Stop is pressed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // It is the same button; while a test runs a click on it means Stop.
    test->click();
    // The 20 seconds keep the loop from running forever if Stop has no effect; the check below
    // then fails instead.
    while (b.page->isTesting() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
        QCoreApplication::processEvents();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
        << "Stop ended the test early";
    EXPECT_EQ(test->text(), "Test");
    // Nothing left in the queue shows that the box with the result did come up.
    EXPECT_EQ(Responder::instance().pending(), 0u);
}

// Ticking Auto asks before it searches for a clock: No must take the tick back, Yes must run the
// search and keep it.
TEST(UOrvJtagPage, AutoClockAsksAndSearches) {
    PageBench b({4});
    b.open();
    auto* autoBox = control<QCheckBox>(b.page.get(), PropPageJtagDevices::IdAuto);
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG Clock Test");
        EXPECT_EQ(r.buttons, platform::MessageButtons::YesNo);
        return platform::AnswerNo;
    });
    autoBox->click();
    EXPECT_FALSE(autoBox->isChecked());
    Responder::instance().answerMessage(platform::AnswerYes);
    // Answers are used up in the order they were queued: the Yes goes to the question, this one to
    // the box with the result.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG clock test PASSED");
        return platform::AnswerOk;
    });
    autoBox->click();
    EXPECT_TRUE(autoBox->isChecked());
    EXPECT_FALSE(control<QComboBox>(b.page.get(), PropPageJtagDevices::IdClock)->isEnabled())
        << "the clock is the searched one";
}

// The first block meets the two refusals of SWD one after the other; the second opens the page
// while a debugging session holds the hardware.
TEST(UOrvJtagPage, SwdRefusalsAndTheRunLock) {
    {
        PageBench b({4});
        b.open();
        expectMessage("Only ARM-SWD and ETM probes support SWD mode.\nChange JTAG Probe first.",
                      "SWD Mode Limitation");
        control<QCheckBox>(b.page.get(), PropPageJtagDevices::IdSwd)->click();
        // A refused click must not leave the box ticked, or the page would show a mode that is not
        // in use.
        EXPECT_FALSE(control<QCheckBox>(b.page.get(), PropPageJtagDevices::IdSwd)->isChecked());
        QComboBox* header = control<QComboBox>(b.page.get(), PropPageJtagDevices::IdHeader);
        // Index 6 is a header that allows SWD, so the next click gets past the first refusal and
        // reaches the one about the clock. setCurrentIndex does not emit activated, which Qt keeps
        // for choices made by the user, so the test emits it.
        header->setCurrentIndex(6);
        Q_EMIT header->activated(6);
        QComboBox* clock = control<QComboBox>(b.page.get(), PropPageJtagDevices::IdClock);
        // Entry 0 of the clock list is the adaptive clock.
        clock->setCurrentIndex(0);
        Q_EMIT clock->activated(0);
        expectMessage("Adaptive clock is not allowed in SWD mode.\nChange JTAG Clock first.",
                      "SWD Mode Limitation");
        control<QCheckBox>(b.page.get(), PropPageJtagDevices::IdSwd)->click();
        EXPECT_FALSE(control<QCheckBox>(b.page.get(), PropPageJtagDevices::IdSwd)->isChecked());
    }
    {
        // The last argument locks the page. The chain is linked and holds a device, so the buttons
        // cannot be off merely for want of hardware or because the chain is empty.
        PageBench b({4}, {}, true);
        b.device("cpu", "ARM9", "4");
        b.open();
        for (int id :
             {PropPageJtagDevices::IdEdit, PropPageJtagDevices::IdInsert, PropPageJtagDevices::IdAppend,
              PropPageJtagDevices::IdDuplicate, PropPageJtagDevices::IdDelete,
              PropPageJtagDevices::IdAutodetect, PropPageJtagDevices::IdTest})
            EXPECT_FALSE(control<QPushButton>(b.page.get(), id)->isEnabled()) << id;
        for (int id :
             {PropPageJtagDevices::IdHeader, PropPageJtagDevices::IdClock, PropPageJtagDevices::IdInitMode})
            EXPECT_FALSE(control<QComboBox>(b.page.get(), id)->isEnabled()) << id;
        EXPECT_EQ(b.page->status(), "Debugging session is now active - most options are disabled.");
    }
}

// Follows one chain through two duplications, an incomplete departure and deletion down to
// nothing.
TEST(UOrvJtagPage, DuplicateDeleteAndLeave) {
    PageBench b;
    b.device("ARM_3", "ARM9", "4");
    b.device("cpu", "ARM7", "4");
    // An empty IR length makes this device incomplete, which the question on leaving depends on.
    b.device("tail", "Cortex", "");
    b.open();
    b.page->select(1);
    // The copy goes directly behind its original, at index 2, and becomes the selected device.
    // ARM_3 is taken, so the copy is named ARM_4, and "tail" moves from index 2 to 3.
    click(b.page.get(), PropPageJtagDevices::IdDuplicate);
    ASSERT_EQ(b.count(), 4);
    EXPECT_EQ(b.name(2), "ARM_4");
    EXPECT_EQ(b.page->chainModel().GetSelected(), 2);

    // The last device's family gives no name: the editor opens on the copy, and Cancel removes only it.
    b.page->select(3);
    Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& d) {
        EXPECT_EQ(control<QLineEdit>(&d, JtagDeviceEditDlg::IdName)->text(), "tail");
    });
    click(b.page.get(), PropPageJtagDevices::IdDuplicate);
    // Still four: the copy was added for the editor and taken out again by Cancel.
    ASSERT_EQ(b.count(), 4);
    EXPECT_EQ(b.name(3), "tail");

    // Leaving with the IR length missing and answering No: no total, no verification.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        // The number in the text is the index counted from 0: "tail" is the fourth device and
        // appears as #3.
        EXPECT_EQ(r.text,
                  "Device #3 tail: the IR length is not specified.\n\nDo you want to make a correction?"
                  "\n    Yes - invoke the device editor\n    No - skip this device test"
                  "\n    Cancel - skip remaining tests");
        EXPECT_EQ(r.caption, "Incomplete JTAG device definition");
        return platform::AnswerNo;
    });
    // An incomplete chain does not hold the user on the page once the question is answered with
    // No; the only trace is that TotalIR is not written.
    EXPECT_TRUE(b.page->leave());
    EXPECT_EQ(b.cfg->HasKey(b.record, "TotalIR"), 0);

    b.page->open();
    // Deletes from the end, so the indices of the devices still to go do not shift.
    for (int i = 3; i >= 0; --i) {
        b.page->select(i);
        click(b.page.get(), PropPageJtagDevices::IdDelete);
    }
    EXPECT_EQ(b.count(), 0);
    // An empty chain has 0 as its selection and not -1, so the selection alone does not show that
    // there is a device.
    EXPECT_EQ(b.page->chainModel().GetSelected(), 0);
    EXPECT_FALSE(control<QPushButton>(b.page.get(), PropPageJtagDevices::IdDelete)->isEnabled());
    EXPECT_TRUE(b.page->leave());
    // With a fallback of -1, the 0 must really have been stored: the total of no devices is 0
    // bits.
    EXPECT_EQ(b.cfg->GetNumber(b.record, "TotalIR", -1, 0), 0) << "an empty chain is complete";
}

// Goes from the definition file to the list, from the choice to the chain object, and on leaving
// to the record; then the same for a script file of the user's own.
TEST(UOrvJtagPage, PredefinedInitialisations) {
    PageBench b;
    // Written before the page is opened. The first record has two titles for one set of commands
    // and gives two entries, so the two records make three.
    writeFile(b.folder.file("OrvaneJtagInit.def"), "JtagInit { Title = \"Reset halt\"; Title = \"Halt after "
                                                   "reset\"; Cmd = \"j.i\"; Cmd = \"j.geo 4\"; }\n"
                                                   "JtagInit { Title = \"Another\"; Cmd = \"j.x\"; }\n");
    b.open();
    QComboBox* mode = control<QComboBox>(b.page.get(), PropPageJtagDevices::IdInitMode);
    QComboBox* choice = control<QComboBox>(b.page.get(), PropPageJtagDevices::IdInitChoice);
    // In the mode the page starts with, the second list only explains what will be done, and so it
    // is disabled.
    EXPECT_EQ(choice->itemText(0), "Only TMS line will be used (no TRST pulse)");
    EXPECT_FALSE(choice->isEnabled());
    mode->setCurrentIndex(2);
    Q_EMIT mode->activated(2);
    ASSERT_EQ(choice->count(), 3);
    // The entries are sorted by title and do not follow the file, where "Another" comes last.
    EXPECT_EQ(choice->itemText(0), "Another");
    EXPECT_EQ(choice->itemText(1), "Halt after reset");
    EXPECT_EQ(choice->itemText(2), "Reset halt");
    EXPECT_TRUE(choice->isEnabled());
    choice->setCurrentIndex(2);
    Q_EMIT choice->activated(2);
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    // The chain object has the choice before the page is left. The two commands are joined with
    // "|" and a "*" is put in front.
    ASSERT_EQ(b.jtag.ParamGetValue("JtagInit", value), 1);
    EXPECT_STREQ(value, "*j.i|j.geo 4");
    EXPECT_TRUE(b.page->leave());
    // The title is stored beside the commands, since two titles can share the same commands and
    // these alone would not tell which was chosen.
    EXPECT_STREQ(b.cfg->GetText(b.record, "JtagInitTitle", "", 0), "Reset halt");
    EXPECT_STREQ(b.cfg->GetText(b.record, "JtagInitCmd", "", 0), "*j.i|j.geo 4");
    EXPECT_EQ(b.cfg->GetLong(b.record, "JtagInitMode", -1, 0), 2);

    // A custom file: with none chosen yet the file dialog comes up at once.
    std::string script = b.folder.file("board.jtg");
    writeFile(script, "j.i\n");
    b.page->open();
    // The file dialog opens inside the emit of activated below, so its answer has to be queued
    // first. The cast relies on the page using a QFileDialog.
    Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(script));
    });
    mode->setCurrentIndex(3);
    Q_EMIT mode->activated(3);
    EXPECT_EQ(choice->currentText().toStdString(), script);
    // A script is passed on as its bare path, without the "*" that marks a list of commands.
    ASSERT_EQ(b.jtag.ParamGetValue("JtagInit", value), 1);
    EXPECT_EQ(std::string(value), script);
}

// A small script takes the place of the viewer and writes down the path it was given, which shows
// what the Help button would have opened.
TEST(UOrvJtagPage, HelpOpensOnlyADocument) {
    PageBench b;
    std::string log = b.folder.file("opened.txt");
    std::string recorder = b.folder.file("opener.sh");
    writeFile(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > '" + log + "'\n");
    // The script needs execute permission before it can be started as a program.
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    // This setting outlives the page, so the old one is kept and put back at the end; later tests
    // would otherwise start a script that is gone with its folder.
    std::string previous = setHelpOpenProgram(recorder);
    std::filesystem::create_directory(b.folder.file("Docs"));
    // The page was set up with the bare name Sondrel.pdf and the module folder, so finding this
    // file shows that Docs below that folder is searched.
    writeFile(b.folder.file("Docs/Sondrel.pdf"), "%PDF");
    b.open();
    click(b.page.get(), PropPageJtagDevices::IdHelp);
    // Read directly after the click, so the opener must have finished by the time click() returns.
    std::ifstream opened(log);
    std::string path((std::istreambuf_iterator<char>(opened)), {});
    EXPECT_EQ(path, b.folder.file("Docs/Sondrel.pdf"));

    // A program named as the help document is not started.
    EXPECT_EQ(findHelpDocument("opener.sh", b.folder.path().string()), recorder);
    // The search may find the script, but opening refuses it. A folder gets the same refusal,
    // while a missing document gets a text of its own.
    EXPECT_EQ(openHelpDocument(recorder), "Only a document can be opened as help.");
    EXPECT_EQ(openHelpDocument(b.folder.path().string()), "Only a document can be opened as help.");
    EXPECT_EQ(openHelpDocument(b.folder.file("none.pdf")), "The help document cannot be found.");
    setHelpOpenProgram(previous);
}

// Takes an empty device through the editor: refused values first, then a model from the browser,
// then the name rules, and at last an accepted dialog.
TEST(UOrvJtagDialogs, DeviceProperties) {
    PageBench b;
    b.device("ARM_3", "ARM9", "4");
    JtagCfgRecord* fresh = b.cfg->AddRecord(b.record, "Device", -1);
    // The catalogue of models lies under the root as "Devices", apart from the "Device" records of
    // the chain, although its entries are named the same.
    JtagCfgRecord* devices = b.cfg->AddRecord(b.cfg->GetRoot(), "Devices", -1);
    JtagCfgRecord* model = b.cfg->AddRecord(devices, "Device", -1);
    b.cfg->SetText(model, "Title", "ARM7TDMI", 0);
    b.cfg->SetText(model, "Model", "ARM7TDMI", 0);
    b.cfg->SetText(model, "Family", "ARM7", 0);
    b.cfg->SetText(model, "IRLength", "4", 0);
    // The slash splits the group into two levels, so the tree shows ARM, then Classic, then the
    // model.
    b.cfg->SetText(model, "Group", "ARM/Classic", 0);

    // The dialog does not make up names itself; it asks this function. The 1 is the index of the
    // fresh device, behind ARM_3 at 0.
    JtagDeviceEditDlg dialog(nullptr, [&](const std::string& family) {
        return proposeUniqueName(family, jtag_devices::deviceNames(b.cfg, b.record, 1));
    });
    dialog.setRecords(b.cfg, b.record, fresh);
    // A device without a name opens as a bypassed one: the box is ticked, the name reads BYPASS
    // and the model cannot be edited.
    EXPECT_TRUE(control<QCheckBox>(&dialog, JtagDeviceEditDlg::IdBypass)->isChecked());
    EXPECT_EQ(control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdName)->text(), "BYPASS");
    EXPECT_FALSE(control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdModel)->isEnabled());
    control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdIrLength)->setText("0");
    expectMessage("Positive IR Length required.", "Device Edit Error");
    dialog.accept();
    // A QDialog has the result Rejected until it is finished, so this shows that the refused
    // accept() did not close it.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Browse: a double click on a group does nothing; OK on the model takes it and names the device.
    Responder::instance().answerDialog([&](QDialog& browse) {
        EXPECT_EQ(browse.windowTitle(), "Select the Processor Model");
        auto* tree = control<QTreeWidget>(&browse, ConfigBrowseDlg::IdTree);
        QTreeWidgetItem* group = tree->topLevelItem(0);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->text(0), "ARM");
        tree->setCurrentItem(group);
        // A group is not a model, so OK stays off while one is selected.
        EXPECT_FALSE(control<QPushButton>(&browse, 1)->isEnabled());
        Q_EMIT tree->itemDoubleClicked(group, 0);
        EXPECT_TRUE(browse.isVisible());
        // The first child is the Classic level and the child of that is ARM7TDMI; a double click
        // on it closes the browser with that choice.
        tree->setCurrentItem(group->child(0)->child(0));
        Q_EMIT tree->itemDoubleClicked(group->child(0)->child(0), 0);
    });
    click(&dialog, JtagDeviceEditDlg::IdBrowse);
    // The family ARM7 leads to a name starting with ARM_, and since ARM_3 is taken it becomes
    // ARM_4. Taking a model also clears the bypass box and replaces the 0 typed above with the
    // model's IR length.
    EXPECT_EQ(control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdName)->text(), "ARM_4");
    EXPECT_FALSE(control<QCheckBox>(&dialog, JtagDeviceEditDlg::IdBypass)->isChecked());
    EXPECT_EQ(control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdIrLength)->text(), "4");

    // Lower case is deliberate here and in "arm_3" below: both the reserved name and the names in
    // use are compared without regard to case.
    control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdName)->setText("bypass");
    expectMessage(
        "The name BYPASS is reserved for unknown devices.\nUse a unique name for the device you do not "
        "want to bypass.",
        "Device Edit Error");
    dialog.accept();
    control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdName)->setText("arm_3");
    expectMessage("Unique device name required.", "Device Edit Error");
    dialog.accept();
    control<QLineEdit>(&dialog, JtagDeviceEditDlg::IdName)->setText("ARM_4");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The record of the device holds the model only because the dialog was accepted with it.
    EXPECT_STREQ(b.cfg->GetText(fresh, "Model", "", 0), "ARM7TDMI");
}

// Compares three views of one layout: the pixels painted, the hit testing of the model and the
// place where a double click lands.
TEST(UOrvJtagView, GrabOfAFiveDeviceChain) {
    PageBench b;
    for (int i = 0; i < 5; ++i)
        b.device("d" + std::to_string(i), "ARM7", "4");
    chainViewLook().selectColour = 0x0000FF; // red
    b.open();
    // The third of five boxes, so the selected one lies neither at the start nor at the end of the
    // first row.
    b.page->select(2);
    UOrvBoxListViewport* view = b.page->chainView();
    ASSERT_NE(view, nullptr);
    // Four columns reach to 46 + 4 * 134 = 582 and two rows to 34 + 2 * 134 = 302, so everything
    // fits into 600 by 400 and no scroll bar is needed.
    view->resize(600, 400);
    view->relayout();
    QImage image = view->grab().toImage();
    BoxListModel& model = b.page->chainModel();
    EXPECT_EQ(model.GetCount(), 5);
    // Box i is drawn at the place hit testing finds it; only the selected one has a red frame.
    int redFrames = 0;
    for (int i = 0; i < 5; ++i) {
        // Four boxes to a row: box 2 has its corner at 46 + 268 = 314, 34, and box 4 starts the
        // second row at 46, 168.
        int column = i % 4, row = i / 4;
        int left = 12 + 34 + column * 134, top = 34 + row * 134;
        EXPECT_EQ(model.HitTest(left + 50, top + 50, nullptr), i);
        // A point on the top line of the box, where the frame is; a colour inside the box would
        // say nothing about the selection.
        QColor edge = image.pixelColor(left + 50, top);
        if (edge == QColor(255, 0, 0))
            ++redFrames;
    }
    EXPECT_EQ(redFrames, 1);
    EXPECT_EQ(image.pixelColor(12 + 34 + 2 * 134 + 50, 34), QColor(255, 0, 0));
    EXPECT_FALSE(view->scrollBar()->isVisible());
    // A double click on a box opens the device editor for it.
    Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& d) {
        EXPECT_EQ(control<QLineEdit>(&d, JtagDeviceEditDlg::IdName)->text(), "d4");
    });
    // The point 96, 218 lies 50 pixels right of and below the corner of box 4, at 46, 168.
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(12 + 34 + 50, 34 + 134 + 50), QPointF(),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    // The look is shared by all chain views, so the defaults are put back for the tests that
    // follow.
    chainViewLook() = ChainViewLook{};
}

// The module as a host finds it: through the broker, by interface and class name.
TEST(UOrvJtagModule, TheBrokerCreatesIt) {
    // Tells the broker where to find the modules; it has to be set before the broker is asked for.
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IUOrvJtag", "UOrvJtag", "");
    ASSERT_NE(object, nullptr);
    // The static_cast is good only because the object was requested under this very interface
    // name.
    auto* ui = static_cast<IUOrvJtag*>(object);
    EXPECT_STREQ(ui->InterfaceName(), "IUOrvJtag");
    EXPECT_EQ(ui->InterfaceVersion(), 101);
    EXPECT_STREQ(ui->Name(), "UOrvJtag");
    EXPECT_EQ(ui->Version(), 109);
    // The module lists one interface by name, yet asking for it here gives null; a host uses the
    // object it got from ObjectCreate.
    EXPECT_EQ(ui->AcquireInterface("IUOrvJtag"), nullptr);
    EXPECT_EQ(ui->ParamCount(), 0);
    EXPECT_EQ(ui->LinkAttach("ComLink", nullptr), -1);
    EXPECT_EQ(ui->InterfaceGetCount(), 1);
    EXPECT_STREQ(ui->InterfaceGetName(0), "IUOrvJtag");
    // An index past the end gives null, which is what a caller that counts upwards can stop on.
    EXPECT_EQ(ui->InterfaceGetName(1), nullptr);
    // The module shows its own windows: the sheet is closed as a user would close it.
    QTimer::singleShot(100, [] {
        // Configure blocks in its own event loop, and the timer fires inside that loop. The cast
        // assumes that the modal window is a dialog.
        if (QWidget* modal = QApplication::activeModalWidget())
            static_cast<QDialog*>(modal)->reject();
    });
    EXPECT_EQ(ui->Configure(nullptr, "-nosave"), 0);
    // The object is released while its broker still exists, and only then the broker itself.
    broker->ObjectRelease(object);
    releaseOrvAPI();
}

} // namespace

namespace {

// Load ... of a JTAG configuration file as a user works it: the format, then the file. A chain longer than
// the page holds asks first, naming what would be left out; No keeps the chain the page had. A FIFO or a
// link to a device given as the file says at once that it cannot be opened.
TEST(UOrvJtagPage, LoadingAChainFileSaysWhatItLeavesOutAndRefusesFilesThatAreNoFiles) {
    // The last argument selects the short form, because that is the one with the Load button.
    PageBench b({}, {}, false, true);
    b.device("kept", "", "4");
    b.open();
    std::string chain;
    // Ten thousand devices against a limit of 20 leave 10000 - 20 = 9980 to be named in the
    // warning.
    for (int i = 0; i < 10000; ++i)
        chain += "d" + std::to_string(i) + " ARM7\n";
    writeFile(b.folder.file("long.cfg"), chain);
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never comes to an end.
    // A loader that simply opened and read either would hang, so it must look at what kind of file
    // it has first.
    ASSERT_EQ(::mkfifo(b.folder.file("pipe.cfg").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", b.folder.file("zero.cfg"));
    // One load takes three answers in this order: the format, the file, then the box. The check
    // for an empty queue at the end shows that all three were asked for.
    const auto load = [&](const std::string& file, const std::string& caption, const std::string& text,
                          int answer) {
        Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
            ui::findControl<QAbstractButton>(&d, LoadSaveFormatDlg::IdFirstFormat +
                                                     static_cast<int>(jtag_files::ChainFile))
                ->setChecked(true);
        });
        Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(b.folder.file(file)));
        });
        Responder::instance().answerMessage([=](const MessageRequest& r) {
            EXPECT_EQ(r.caption, caption) << file;
            EXPECT_EQ(r.text, text) << file;
            return answer;
        });
        ui::findControl<QPushButton>(b.page.get(), PropPageJtagDevices::IdLoad)->click();
        EXPECT_EQ(Responder::instance().pending(), 0u) << file;
    };
    load("long.cfg", jtag_files::LoadWarningCaption,
         "WARNING: 9980 devices of the file left out: the chain holds at most 20.\n\n"
         "Do you want to continue loading the file?\n",
         platform::AnswerNo);
    // The device from before the load is still there, so the warning came before anything in the
    // chain was replaced.
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(b.name(0), "kept");
    for (const char* file : {"pipe.cfg", "zero.cfg"}) {
        load(file, jtag_files::LoadErrorCaption, "Cannot open JTAG configuration file.", platform::AnswerOk);
        EXPECT_EQ(b.count(), 1) << file;
    }
}

} // namespace
