// Kantelle.so as the register windows load it from the program folder: the memory names of Init and
// AddMemoryName, EditReg's dialog on a real register manager with its confirmed and cancelled ends, and
// the component-server exports.

#include "KantelleBench.h"
#include "ModalDriver.h"
#include "platform/Library.h"
#include "tools/Kantelle/EditRegDefDlg.h"
#include "ui/DialogControls.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace kantelle;

namespace {

// Opens the library and looks up its exports by name, keeping it next to the function pointers,
// which can be called only while it stays loaded. If opening fails the constructor returns early
// and every pointer stays null, so a test must assert complete() before its first call.
struct Kantelle {
    platform::Library library;
    int (*init)() = nullptr;
    int (*addMemoryName)(const char*) = nullptr;
    int (*editReg)(IRegManager*, int) = nullptr;
    std::int32_t (*getClassObject)(const void*, const void*, void**) = nullptr;
    std::int32_t (*canUnloadNow)() = nullptr;
    std::int32_t (*registerServer)() = nullptr;

    Kantelle() {
        if (!library.open("Kantelle.dll", {KIV_BIN_DIR}))
            return;
        init = library.function<int (*)()>("Init");
        addMemoryName = library.function<int (*)(const char*)>("AddMemoryName");
        editReg = library.function<int (*)(IRegManager*, int)>("EditReg");
        getClassObject =
            library.function<std::int32_t (*)(const void*, const void*, void**)>("DllGetClassObject");
        canUnloadNow = library.function<std::int32_t (*)()>("DllCanUnloadNow");
        registerServer = library.function<std::int32_t (*)()>("DllRegisterServer");
    }
    bool complete() const {
        return init && addMemoryName && editReg && getClassObject && canUnloadNow && registerServer;
    }
};

// Collects the entries of the dialog's memory list in display order. A missing combo box gives an
// empty list, which then fails the caller's comparison instead of crashing.
std::vector<std::string> memoryItems(const QWidget& dialog) {
    std::vector<std::string> items;
    auto* combo = ui::findControl<QComboBox>(&dialog, EditRegDefDlg::IDC_MEMORY);
    for (int i = 0; combo != nullptr && i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

void clickId(QWidget& dialog, int id) {
    auto* button = ui::findControl<QPushButton>(&dialog, id);
    // A failed assertion leaves only this function, before the null button is used. The calling
    // test goes on.
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

TEST(KantelleLibrary, InitStartsTheMemoryNamesAfreshAndCancelChangesNothing) {
    Kantelle k;
    ASSERT_TRUE(k.complete()) << k.library.error();
    Bench b;
    EXPECT_EQ(k.init(), 1);
    EXPECT_EQ(k.addMemoryName("Data"), 1);
    EXPECT_EQ(k.addMemoryName("Program"), 1);
    // The second Init drops "Data" and "Program", so only the name added after it may appear in
    // the dialog.
    EXPECT_EQ(k.init(), 1);
    EXPECT_EQ(k.addMemoryName("IO"), 1);
    std::vector<std::string> shown;
    std::int32_t unloadWhileOpen = -1;
    {
        ModalDriver driver;
        // The expectation has to be in place before EditReg is called, because that call returns
        // only once the dialog has closed. The lambda runs while the dialog is open, the one
        // moment when its list and the unload answer can be read.
        driver.expect("Edit register definition", [&](QWidget& d) {
            shown = memoryItems(d);
            unloadWhileOpen = k.canUnloadNow();
            // Button 2 cancels, which makes EditReg return -1. Button 1 confirms.
            clickId(d, 2);
        });
        EXPECT_EQ(k.editReg(&b.manager, b.ctrl), -1);
    }
    EXPECT_EQ(shown, std::vector<std::string>{"IO"});
    EXPECT_EQ(unloadWhileOpen, 1) << "not while a dialog is open";
    EXPECT_EQ(k.canUnloadNow(), 0);
    EXPECT_EQ(b.manager.getRegisterCount(), 3) << "the working copy is gone";

    // The memory table holds a hundred names; the rest are ignored.
    k.init();
    // Names past the limit are still answered with 1, so the return value does not tell the caller
    // that a name was ignored. Of M0 to M104 the first hundred remain, ending with M99.
    for (int i = 0; i < 105; ++i)
        EXPECT_EQ(k.addMemoryName(("M" + std::to_string(i)).c_str()), 1);
    {
        ModalDriver driver;
        driver.expect("Edit register definition", [&](QWidget& d) {
            shown = memoryItems(d);
            clickId(d, 2);
        });
        EXPECT_EQ(k.editReg(&b.manager, b.ctrl), -1);
    }
    // This has to be an assertion, since back() on an empty vector is undefined.
    ASSERT_EQ(shown.size(), 100u);
    EXPECT_EQ(shown.back(), "M99");
    // Without a manager EditReg returns -1 at once. No driver is waiting here to close a dialog.
    EXPECT_EQ(k.editReg(nullptr, 0), -1);
}

// Both answers are queued before EditReg runs: the first changes the size and confirms, and the
// confirmation then raises the question about updating. Yes writes the edit into the source, so
// EditReg returns that register's index and the count is back at 3.
TEST(KantelleLibrary, AConfirmedEditUpdatesTheRegister) {
    Kantelle k;
    ASSERT_TRUE(k.complete()) << k.library.error();
    Bench b;
    ModalDriver driver;
    driver.expect("Edit register definition", [](QWidget& d) {
        ui::findControl<QSpinBox>(&d, EditRegDefDlg::IDC_SIZE)->setValue(8);
        clickId(d, 1);
    });
    driver.answerBox("Register modified", "Differences: size\n\nDo you want to update it", QMessageBox::Yes);
    EXPECT_EQ(k.editReg(&b.manager, b.ctrl), b.ctrl);
    EXPECT_EQ(b.record(b.ctrl).size, 8);
    EXPECT_EQ(b.manager.getRegisterCount(), 3);
}

TEST(KantelleLibrary, TheComponentServerExportsHaveNoClasses) {
    Kantelle k;
    ASSERT_TRUE(k.complete()) << k.library.error();
    // The pointer starts out non-null, so finding it null afterwards proves that the export
    // cleared it.
    void* object = &k;
    const std::int32_t result = k.getClassObject(nullptr, nullptr, &object);
    EXPECT_LT(result, 0) << "a failure";
    // The code has its top bit set and is negative as a signed 32-bit value. The cast allows a
    // comparison with the unsigned constant.
    EXPECT_EQ(static_cast<std::uint32_t>(result), 0x80040111u);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(k.registerServer(), 0);
}

} // namespace
