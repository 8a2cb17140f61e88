// The module browser on the demo's main road: the demo program loaded on the emulator without hardware,
// its modules listed as gdb lists the program's sources, and a module opened in the target's source
// window, or refused with "Cannot view module".

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <functional>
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

// The full names of the modules the browser has.
std::set<std::string> moduleNames(const KivModuleView& panel) {
    std::set<std::string> names;
    for (const KivModuleEntry& entry : panel.model().entries())
        names.insert(entry.name);
    return names;
}

// Loads the program into the target "Demo" on the emulator without hardware (its symbols converted by the
// converter) and hands the target and a module browser on it to use; the session's transcript is added
// to a failure.
void withModuleBrowser(const std::string& elf,
                       const std::function<void(KivTargetOrvEmu&, KivModuleView&, const std::string&)>& use) {
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {}, transcript, nullptr, [&](KivTargetOrvEmu& target) {
            visited = true;
            KivModuleView::setTargetLookup([&](const std::string& name, const auto& found) {
                found(name == "Demo" ? &target : nullptr);
            });
            {
                KivModuleView panel(nullptr);
                panel.setTarget("Demo", false);
                panel.initialise();
                use(target, panel, transcript.str());
            }
            KivModuleView::setTargetLookup({});
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited);
}

} // namespace

TEST(KivModuleViewMainRoadOracle, TheDemoListsItsSourcesAsGdbDoesAndOpensThem) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::set<std::string> expected = gdbSources(elf);
    ASSERT_FALSE(expected.empty());
    withModuleBrowser(elf, [&](KivTargetOrvEmu& target, KivModuleView& panel, const std::string& transcript) {
        auto* list = ui::findControl<QListWidget>(&panel, KivModuleView::IDC_LIST);
        auto* mode = ui::findControl<QComboBox>(&panel, KivModuleView::IDC_MODE);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(mode->count(), 3); // "Folder Tree" is gone

        EXPECT_EQ(moduleNames(panel), expected) << transcript;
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
        caption.clear();
        panel.openModule();
        EXPECT_EQ(caption, "");
        target.sourceViews().removeView(&window);
        EXPECT_EQ(window.shown, (std::vector<std::string>{*expected.begin(), *expected.begin()}));

        // No window shows it and this session has no window service to open one: the user is told too.
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
            caption = box.caption;
            text = box.text;
            return int(platform::AnswerOk);
        });
        panel.openModule();
        EXPECT_EQ(caption, "Cannot view module");
        EXPECT_EQ(text, *expected.begin());
        EXPECT_EQ(panel.model().recentModules(), std::vector<std::string>{*expected.begin()});
    });
}

// A program whose sources lie in three folders, converted by the converter when it is loaded: the modules
// are gdb's sources, shown by file name, below their common folder or with their full path, and the
// filter looks at the file name only.
TEST(KivModuleViewMainRoadOracle, AProgramOfSeveralFoldersIsListedBelowItsCommonFolder) {
#ifndef KIV_MODULES_ELF
    KIV_TOOL_MISSING() << "the program is built only where arm-none-eabi-gcc is installed";
#else
    const std::string elf = KIV_MODULES_ELF;
    const std::set<std::string> expected = gdbSources(elf);
    ASSERT_EQ(expected.size(), 3u);
    withModuleBrowser(elf, [&](KivTargetOrvEmu&, KivModuleView& panel, const std::string& transcript) {
        auto* mode = ui::findControl<QComboBox>(&panel, KivModuleView::IDC_MODE);
        auto* filter = ui::findControl<QComboBox>(&panel, KivModuleView::IDC_FILTER);
        ASSERT_NE(mode, nullptr);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(moduleNames(panel), expected) << transcript;

        auto shown = [&] {
            std::set<std::string> texts;
            for (const auto& row : panel.model().rows())
                texts.insert(row.text);
            return texts;
        };
        EXPECT_EQ(shown(), (std::set<std::string>{"main.c", "net.c", "util.c"}));
        mode->setCurrentIndex(KivModuleList::UniquePath);
        EXPECT_EQ(shown(), (std::set<std::string>{"app/main.c", "lib/net/net.c", "lib/util.c"}));
        mode->setCurrentIndex(KivModuleList::FullPath);
        EXPECT_EQ(shown(), expected);
        filter->setEditText("NE");
        EXPECT_EQ(shown(), (std::set<std::string>{*std::next(expected.begin())}));
        filter->setEditText("lib");
        EXPECT_TRUE(shown().empty());
    });
#endif
}
