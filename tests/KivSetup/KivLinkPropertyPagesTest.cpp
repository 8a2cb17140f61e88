/*
 * Exercises the serial, parallel and network server pages against a temporary settings file and a
 * server whose link merely holds named parameters. Activating a bound page loads the link's
 * parameters into the controls; OK sends the edited values to the link and stores them under the
 * server's name. Unbound pages keep their values in their own data. Inside a wizard, Next takes
 * the place of OK.
 */
#include "KivLinkPropertyPages.h"
#include "KivSheetWizard.h"

#include "ParamLink.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvCom.h"
#include "ui/DialogControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

// The server's name, RSP186, is also the settings object under which bound pages store DEVICE and
// PARAMS. The old serial defaults are kept under another object, RTPOldSerial.
struct KivLinkPropertyPagesTest : ::testing::Test {
    TempFolder folder;
    platform::Profile profile{folder.file("kiv.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    RSPServer186 server{"RSP186"};

    void SetUp() override { kivConfigGate.connect(&config); }
    // The links are locals of the tests and are gone by now, so the server has to drop its pointer
    // before it is destroyed itself.
    void TearDown() override {
        server.setComm(nullptr);
        kivConfigGate.disconnect();
    }
    std::string stored(const char* object, const char* key) {
        std::string text = "<none>";
        config.readString(0, object, key, text);
        return text;
    }
};

TEST_F(KivLinkPropertyPagesTest, SerialDefaultsComeFromTheOldSerialSettings) {
    {
        // With no settings at all the page falls back to COM1 and 57600. The block ends this page
        // before the settings change.
        KivPropertyComm page;
        EXPECT_EQ(ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_PORT)->currentText(), "COM1");
        EXPECT_EQ(ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_BAUD)->currentText(), "57600");
    }
    config.writeString(0, "RTPOldSerial", "DEVICE", "COM3");
    config.writeString(0, "RTPOldSerial", "PARAMS", "9600");
    // The settings are read during construction, so this has to be a new page to see the values
    // written above.
    KivPropertyComm page;
    EXPECT_EQ(page.data.device, "COM3");
    EXPECT_EQ(ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_BAUD)->currentText(), "9600");
    // Unbound, OK keeps everything in the page.
    ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_BAUD)->setCurrentText("38400");
    // Changing a control marks the page as modified; OK clears the mark below.
    EXPECT_EQ(page.data.modified, 1);
    page.onOK();
    EXPECT_EQ(page.data.params, "38400");
    EXPECT_EQ(page.data.modified, 0);
    // The rate stored earlier is still there: without a server the new one went no further than
    // the page's data.
    EXPECT_EQ(stored("RTPOldSerial", "PARAMS"), "9600");
}

TEST_F(KivLinkPropertyPagesTest, SerialPageBoundToTheServer) {
    ParamLink link("SPORT");
    link.params = {{"port", "2"}, {"baud", "19200"}}; // the serial link numbers its ports
    server.setComm(&link);
    KivPropertyComm page;
    page.data.serialServer.connect(&server);
    page.onSetActive();
    // The link's port "2" is shown as "COM2". On OK the prefix is removed for the link, so COM4
    // becomes "4", while the settings keep the full "COM4".
    EXPECT_EQ(ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_PORT)->currentText(), "COM2");
    ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_PORT)->setCurrentText("COM4");
    page.onOK();
    EXPECT_EQ(link.params["port"], "4");
    // OK sends the whole page, so the rate nobody touched has to come out as it went in.
    EXPECT_EQ(link.params["baud"], "19200");
    EXPECT_EQ(stored("RSP186", "DEVICE"), "COM4");
    EXPECT_EQ(stored("RSP186", "PARAMS"), "19200");
    // Activating again reloads from the link, which shows that the number 4 makes the way back to
    // COM4.
    page.onSetActive();
    EXPECT_EQ(ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_PORT)->currentText(), "COM4");
    page.data.serialServer.disconnect();
}

// A port or rate the link has that the lists do not offer shows as it is, and OK hands it back unchanged.
TEST_F(KivLinkPropertyPagesTest, ARateOrPortTheListsLackShowsAndStays) {
    ParamLink link("SPORT");
    link.params = {{"port", "5"}, {"baud", "115200"}};
    server.setComm(&link);
    KivPropertyComm page;
    page.data.serialServer.connect(&server);
    page.onSetActive();
    EXPECT_EQ(ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_PORT)->currentText(), "COM5");
    auto* baud = ui::findControl<QComboBox>(&page, KivPropertyComm::IDC_BAUD);
    EXPECT_EQ(baud->currentText(), "115200");
    EXPECT_EQ(baud->count(), 5) << "the four rates and the one in force";
    page.onOK();
    EXPECT_EQ(link.params["port"], "5");
    EXPECT_EQ(link.params["baud"], "115200");
    // A second activation finds 115200 already in the list and must not append it again.
    page.onSetActive();
    EXPECT_EQ(baud->count(), 5) << "added once";
    page.data.serialServer.disconnect();
}

TEST_F(KivLinkPropertyPagesTest, ParallelPageBoundToTheServer) {
    ParamLink link("PPORT");
    link.params = {{"port", "1"}, {"addr", "0x378"}};
    server.setComm(&link);
    KivPropertyParallel page;
    // A port mode has to be set before activation for the mode list to be usable; the test further
    // down leaves it at its default and finds the list disabled.
    page.data.portMode = 0;
    page.data.parallelServer.connect(&server);
    page.onSetActive();
    auto* device = ui::findControl<QComboBox>(&page, KivPropertyParallel::IDC_DEVICE);
    EXPECT_EQ(device->currentText(), "LPT1");
    EXPECT_FALSE(ui::findControl<QComboBox>(&page, KivPropertyParallel::IDC_IO_ADDRESS)->isEnabled());
    EXPECT_TRUE(ui::findControl<QComboBox>(&page, KivPropertyParallel::IDC_MODE)->isEnabled());
    // OK without a change must leave the port at 1, so showing it as "LPT1" and turning it back
    // loses nothing.
    page.onOK();
    EXPECT_EQ(link.params["port"], "1");

    const std::pair<const char*, const char*> rows[] = {
        {"LPT2", "0x3f8"}, {"LPT3", "0x278"}, {"LPT1", "0x378"}};
    for (auto [row, address] : rows) {
        // Choosing a port fills in its address. LPT1 comes last because it is already selected at
        // the start, and choosing it then would be no change.
        device->setCurrentText(row);
        EXPECT_EQ(ui::findControl<QComboBox>(&page, KivPropertyParallel::IDC_IO_ADDRESS)->currentText(),
                  address);
    }
    device->setCurrentText("LPT3");
    page.onOK();
    EXPECT_EQ(link.params["port"], "3");
    EXPECT_EQ(link.params["addr"], "0x278");
    // The parallel page stores the bare number "3", unlike the serial page, which stores the name
    // "COM4".
    EXPECT_EQ(stored("RSP186", "DEVICE"), "3");
    EXPECT_EQ(stored("RSP186", "PARAMS"), "0x278");
    page.data.parallelServer.disconnect();
}

TEST_F(KivLinkPropertyPagesTest, AutomaticEppAndModeAreCoupled) {
    KivPropertyParallel page;
    page.data.portMode = 0;
    page.onSetActive();
    auto* autoEpp = ui::findControl<QCheckBox>(&page, KivPropertyParallel::IDC_AUTO_EPP);
    auto* mode = ui::findControl<QComboBox>(&page, KivPropertyParallel::IDC_MODE);
    EXPECT_EQ(mode->currentText(), "Standard");
    // Checking the box moves the mode to EPP. Choosing Standard afterwards has to uncheck it, and
    // neither change may set off the other in a way that undoes it.
    autoEpp->click();
    EXPECT_EQ(mode->currentText(), "EPP");
    EXPECT_TRUE(autoEpp->isChecked());
    mode->setCurrentText("Standard");
    EXPECT_FALSE(autoEpp->isChecked());
    // Mode 0 is Standard, so the data is back at its start value, yet the page still counts as
    // modified.
    EXPECT_EQ(page.data.portMode, 0);
    EXPECT_EQ(page.data.modified, 1);
}

TEST_F(KivLinkPropertyPagesTest, ModeThatCannotBeChosenShowsTheNote) {
    KivPropertyParallel page;
    // The port mode keeps its default here. In that state the group and its list are disabled and
    // a note takes their place.
    page.onSetActive();
    EXPECT_FALSE(ui::findControl<QGroupBox>(&page, KivPropertyParallel::IDC_MODE_GROUP)->isEnabled());
    EXPECT_FALSE(ui::findControl<QComboBox>(&page, KivPropertyParallel::IDC_MODE)->isEnabled());
    EXPECT_EQ(ui::findControl<QLabel>(&page, KivPropertyParallel::IDC_NOTE)->text().toStdString(),
              KivPropertyParallelData::DirectNote);
    // Nothing bound: OK writes no settings.
    page.onOK();
    EXPECT_EQ(stored("RSP186", "DEVICE"), "<none>");
}

TEST_F(KivLinkPropertyPagesTest, ServerPageKeepsAddressAndPortForItsOpener) {
    KivPropertyServer page;
    // The opener fills in the data before onInitDialog() copies it to the controls, and reads the
    // result from the same two fields after OK.
    page.data.address = "10.0.0.2";
    page.data.port = 2100;
    page.onInitDialog();
    EXPECT_EQ(ui::findControl<QSpinBox>(&page, KivPropertyServer::IDC_PORT)->value(), 2100);
    ui::findControl<QLineEdit>(&page, KivPropertyServer::IDC_ADDRESS)->setText("127.0.0.1");
    ui::findControl<QSpinBox>(&page, KivPropertyServer::IDC_PORT)->setValue(2001);
    page.onOK();
    EXPECT_EQ(page.data.address, "127.0.0.1");
    EXPECT_EQ(page.data.port, 2001);
}

// A sheet running as a wizard, keeping what its pages ask for.
struct WizardHost : QWidget, KivWizardButtonsHost {
    std::vector<std::uint32_t> asked;
    void setWizardButtons(std::uint32_t buttons) override { asked.push_back(buttons); }
};

// Held by a wizard, each page asks for Back and Next when entered, and Next applies the page as OK does.
TEST_F(KivLinkPropertyPagesTest, InAWizardThePagesAskForBackAndNextAndNextApplies) {
    WizardHost host;
    // The pages sit one level below the host, so they have to look past their direct parent to
    // find the wizard. The holder is declared after the host and is destroyed first; the other way
    // round the host would delete a child that lives on the stack.
    QWidget holder(&host);
    auto* comm = new KivPropertyComm(&holder);
    auto* parallel = new KivPropertyParallel(&holder);
    auto* address = new KivPropertyServer(&holder);
    comm->onSetActive();
    parallel->onSetActive();
    address->onSetActive();
    // Round brackets make this three equal elements, one request for each page. Braces would make
    // a list of two different numbers.
    EXPECT_EQ(host.asked, std::vector<std::uint32_t>(3, WizardBack | WizardNext));

    ParamLink link("SPORT");
    link.params = {{"port", "2"}, {"baud", "19200"}};
    server.setComm(&link);
    comm->data.serialServer.connect(&server);
    // The page was first activated unbound, so it is activated again to load the link's port and
    // rate before one of them is edited.
    comm->onSetActive();
    ui::findControl<QComboBox>(comm, KivPropertyComm::IDC_PORT)->setCurrentText("COM3");
    // Next has the full effect of OK: the link gets the port, the settings get the name, and the
    // modified mark is cleared.
    comm->onWizardNext();
    EXPECT_EQ(link.params["port"], "3");
    EXPECT_EQ(stored("RSP186", "DEVICE"), "COM3");
    EXPECT_EQ(comm->data.modified, 0);
    // The link is destroyed at the end of this test, ahead of the server, so the page lets go of
    // the server first.
    comm->data.serialServer.disconnect();

    ui::findControl<QLineEdit>(address, KivPropertyServer::IDC_ADDRESS)->setText("10.1.1.1");
    address->onWizardNext();
    EXPECT_EQ(address->data.address, "10.1.1.1");
}

} // namespace
