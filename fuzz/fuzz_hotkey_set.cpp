// A user's hot-key set loaded into the hot-key manager over a main menu and a context menu known only by
// its resource, then its bindings written out and loaded again: the listing is itself a set that gives
// every function the key it had.

#include "FuzzSupport.h"

#include "ui/parts/HotKeyManager.h"

#include <QApplication>
#include <QMenuBar>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Rig {
    Rig() {
        if (::chdir(fuzz::scratchFolder().c_str()) != 0)
            std::abort();
        QMenu* file = bar.addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("&Load..."))->setData(32814);
        QMenu* edit = bar.addMenu(QStringLiteral("&Edit"));
        edit->addAction(QStringLiteral("&Find\tCtrl-F"))->setData(100);
        edit->addAction(QStringLiteral("&Delete\t(DEL)"))->setData(101);
        manager.setMenus([this] { return std::vector<QWidget*>{&bar}; });
        manager.setMainMenu(&bar);
        manager.setMenuResources({&resource});
        manager.setAcceleratorSink(
            [this](const std::vector<HotKeyManager::Accelerator>& table) { handed = table; });
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> texts;
        for (const HotKeyManager::FunctionEntry& entry : manager.functions())
            texts.push_back(entry.keyText);
        return texts;
    }

    QMenuBar bar;
    const ui::MenuResource resource = {
        {"Watch", {{200, "&Add"}, {}, {"&Format", {{201, "&Type dependent"}, {202, "&Hex"}}}}}};
    HotKeyManager manager;
    std::vector<HotKeyManager::Accelerator> handed;
};

QApplication& application() {
    static int argc = 1;
    static char name[] = "fuzz_hotkey_set";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    application();
    static Rig rig;
    fuzz::writeInput("fuzz.kbd", data, size);
    std::ostringstream report;
    rig.manager.loadDefinitions("fuzz", &report, nullptr);
    for (const HotKeyManager::Accelerator& accelerator : rig.handed)
        if (rig.manager.keyTexts(accelerator.command).empty())
            std::abort(); // a key for a command without a bound function
    const std::vector<std::string> loaded = rig.keys();

    std::ostringstream listing;
    rig.manager.writeDefinitions(listing, 3);
    std::ofstream(fuzz::scratchFile("again.kbd"), std::ios::trunc) << listing.str();
    std::ostringstream again;
    rig.manager.loadDefinitions("again", &again, nullptr);
    if (rig.keys() != loaded)
        std::abort(); // the written bindings load other keys
    return 0;
}
