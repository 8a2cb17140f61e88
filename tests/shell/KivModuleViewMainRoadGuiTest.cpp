// The module browser on the demo's main road: the demo program loaded on the emulator without hardware,
// its modules listed as gdb lists the program's sources, and a module opened in the target's source
// window, or refused with "Cannot view module".

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <set>
#include <sstream>

#include "../KivLoad/DemoSession.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "shell/KivModuleView.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// The source files gdb names after the program's name line, one per line or separated by commas.
std::set<std::string> gdbSources(const std::string& elf) {
    std::set<std::string> names;
    std::istringstream lines(captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "info sources", elf}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream items(line);
        for (std::string item; std::getline(items, item, ',');) {
            item.erase(0, item.find_first_not_of(' '));
            if (item.size() > 2 && item.ends_with(".c"))
                names.insert(item);
        }
    }
    return names;
}

struct ShownFile : SourceView {
    std::string file;
    bool answer = true;
    std::vector<std::string> shown;
    std::string getSourceFileName() const override { return file; }
    bool showSourceLine(const std::string& name, int) override {
        shown.push_back(name);
        return answer;
    }
};

} // namespace

TEST(KivModuleViewMainRoadOracle, TheDemoListsItsSourcesAsGdbDoesAndOpensThem) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::set<std::string> expected = gdbSources(elf);
    ASSERT_FALSE(expected.empty());
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {}, transcript, nullptr, [&](KivTargetOrvEmu& target) {
            visited = true;
            KivModuleView::setTargetLookup(
                [&](const std::string& name, const auto& use) { use(name == "Demo" ? &target : nullptr); });
            KivModuleView panel(nullptr);
            panel.setTarget("Demo", false);
            panel.initialise();
            auto* list = ui::findControl<QListWidget>(&panel, KivModuleView::IDC_LIST);
            auto* mode = ui::findControl<QComboBox>(&panel, KivModuleView::IDC_MODE);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(mode->count(), 3); // "Folder Tree" is gone

            std::set<std::string> fullNames;
            for (const KivModuleEntry& entry : panel.model().entries())
                fullNames.insert(entry.name);
            EXPECT_EQ(fullNames, expected) << transcript.str();
            ASSERT_EQ(list->count(), int(expected.size()));
            EXPECT_EQ(list->item(0)->text().toStdString(),
                      std::filesystem::path(*expected.begin()).filename().string());
            EXPECT_EQ(ui::findControl<QLineEdit>(&panel, KivModuleView::IDC_COUNT)->text().toStdString(),
                      std::to_string(expected.size()));

            // The source window that shows the file cannot show it: the user is told.
            list->setCurrentRow(0);
            ShownFile window;
            window.file = *expected.begin();
            window.answer = false;
            target.sourceViews().addView(&window);
            std::string caption, text;
            ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
                caption = box.caption;
                text = box.text;
                return int(platform::AnswerOk);
            });
            panel.openModule();
            EXPECT_EQ(caption, "Cannot view module");
            EXPECT_EQ(text, *expected.begin());

            // Once it can, it shows the module.
            window.answer = true;
            panel.openModule();
            target.sourceViews().removeView(&window);
            EXPECT_EQ(window.shown, (std::vector<std::string>{*expected.begin(), *expected.begin()}));
            EXPECT_EQ(panel.model().recentModules(), std::vector<std::string>{*expected.begin()});
            KivModuleView::setTargetLookup({});
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited);
}
