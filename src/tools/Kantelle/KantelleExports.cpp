// The exports of Kantelle.so: the memory-space names the register window hands over, and the dialog that
// edits one register of its manager. The library also answers the three calls an in-process component
// server is asked; no component framework stands behind them here, so they answer as a server without
// classes would.

#include <QApplication>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/IRegManager.h"
#include "tools/Kantelle/EditRegDefDlg.h"
#include "ui/Responder.h"

namespace {

constexpr std::size_t MAX_MEMORY_NAMES = 100;

std::vector<std::string>& memoryNames() {
    static std::vector<std::string> names;
    return names;
}

std::atomic<int> openDialogs{0};

// The result codes a component server's callers compare against: 32 bits wide, so that a failure stays
// negative for callers that test the sign.
constexpr std::int32_t RESULT_OK = 0;
constexpr std::int32_t RESULT_FALSE = 1;
constexpr std::int32_t CLASS_NOT_AVAILABLE = static_cast<std::int32_t>(0x80040111u);

} // namespace

extern "C" {

__attribute__((visibility("default"))) int Init() {
    memoryNames().clear();
    return 1;
}

// Names beyond the table's hundred are ignored, so no caller can run it over.
__attribute__((visibility("default"))) int AddMemoryName(const char* name) {
    if (name != nullptr && memoryNames().size() < MAX_MEMORY_NAMES)
        memoryNames().emplace_back(name);
    return 1;
}

// `manager` is the register window's manager object in this process.
__attribute__((visibility("default"))) int EditReg(IRegManager* manager, int index) {
    // Without a window system in the process there is nothing to show the dialog on.
    if (manager == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return -1;
    ++openDialogs;
    kantelle::EditRegDefDlg dialog(*manager, memoryNames(), index, QApplication::activeWindow());
    ui::execModal(dialog);
    --openDialogs;
    return dialog.resultIndex();
}

__attribute__((visibility("default"))) std::int32_t DllGetClassObject(const void*, const void*,
                                                                      void** object) {
    if (object != nullptr)
        *object = nullptr;
    return CLASS_NOT_AVAILABLE;
}

__attribute__((visibility("default"))) std::int32_t DllCanUnloadNow() {
    return openDialogs.load() == 0 ? RESULT_OK : RESULT_FALSE;
}

__attribute__((visibility("default"))) std::int32_t DllRegisterServer() {
    return RESULT_OK;
}
}
