/*
 * Checks how a setup page fills its device and processor lists from a library loaded out of a
 * given folder, and what it keeps when that library is absent. The library object is handed to the
 * page and can serve several pages, so its load attempt is shared and counted once. Activating the
 * page fills the lists, picking entries changes the page's texts, and OK keeps them. Controls are
 * found by identifier, as a user's choice would reach them.
 */
#include "KivPropertyDravcom.h"

#include "TempFolder.h"
#include "ui/DialogControls.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Page = KivPropertyDravcom;

QStringList items(QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

TEST(KivPropertyDravcom, DevicesSortedAndProcessorsOfTheChosenDevice) {
    DravcomLibrary library(KIV_TESTLIB_DIR);
    Page page(library);
    page.device = "B";
    page.onSetActive();
    auto* devices = ui::findControl<QComboBox>(&page, Page::IDC_DEVICE);
    auto* processors = ui::findControl<QComboBox>(&page, Page::IDC_PROCESSOR);
    EXPECT_EQ(items(devices), (QStringList{"A", "B"}));
    EXPECT_EQ(devices->currentText(), "B");
    EXPECT_EQ(items(processors), (QStringList{"0", "1", "2"}));
    // No processor was set beforehand, so the first one offered for B is taken.
    EXPECT_EQ(page.processor, "0");

    // Another device refills the processors; the processor text stays until one is picked.
    processors->setCurrentIndex(2);
    EXPECT_EQ(page.processor, "2");
    devices->setCurrentText("A");
    EXPECT_EQ(items(processors), (QStringList{"0"}));
    EXPECT_EQ(page.processor, "2");
    EXPECT_EQ(page.modified, 1);
    page.onOK();
    EXPECT_EQ(page.device, "A");
    EXPECT_EQ(page.processor, "2");

    // Opened again: the library is not looked for a second time.
    Page again(library);
    again.onSetActive();
    EXPECT_EQ(again.device, "A");
    EXPECT_EQ(library.loadAttempts(), 1);
}

TEST(KivPropertyDravcom, WithoutTheLibraryTheListsStayEmptyAndTheTextsAreKept) {
    TempFolder empty;
    DravcomLibrary library(empty.path().string());
    Page page(library);
    page.device = "DEV7";
    page.processor = "3";
    page.onSetActive();
    // The second activation must not try the load again, which the count of 1 below proves.
    page.onSetActive();
    EXPECT_EQ(ui::findControl<QComboBox>(&page, Page::IDC_DEVICE)->count(), 0);
    EXPECT_EQ(ui::findControl<QComboBox>(&page, Page::IDC_PROCESSOR)->count(), 0);
    page.onOK();
    EXPECT_EQ(page.device, "DEV7");
    EXPECT_EQ(page.processor, "3");
    EXPECT_EQ(library.loadAttempts(), 1);
    // A count of -1 tells a library that could not be loaded from one that reports no devices.
    EXPECT_EQ(library.deviceCount(), -1);
}

TEST(KivPropertyDravcom, ALongerReportedNameIsCutAtTheBuffer) {
    ::setenv("DRAVCOM_LONG_NAME", "1", 1);
    // Built after the variable is set, so the test library sees it from its first call.
    DravcomLibrary library(KIV_TESTLIB_DIR);
    EXPECT_EQ(library.deviceCount(), 3);
    // One place of the buffer is left for the terminating zero, so the name is cut to
    // NameBufferSize - 1 characters.
    EXPECT_EQ(library.deviceName(2), std::string(DravcomLibrary::NameBufferSize - 1, 'L'));
    ::unsetenv("DRAVCOM_LONG_NAME");
}

} // namespace
