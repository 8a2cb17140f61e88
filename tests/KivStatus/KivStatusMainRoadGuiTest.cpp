// The status window on the demo's main road: the demo program stopped at its breakpoint on the emulator
// without hardware, the Cortex definition's core registers shown as REG prints them, a value typed into a
// cell read back from the emulator, and a register the command language writes turning red at the
// next stop.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include "Regex.h"
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "../KivLoad/DemoSession.h"
#include "KivCommand/KivCommand.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivStatus/KivStatusOrvEmu.h"
#include "KivStatus/StatusCEdit.h"
#include "RunStateColours.h"
#include "StatusRig.h"
#include "TempFolder.h"

namespace {

std::string run(KivTargetOrvEmu& target, const std::string& line) {
    std::ostringstream out;
    static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
    return out.str();
}

// The registers REG prints, by name.
std::map<std::string, std::uint32_t> registersShown(KivTargetOrvEmu& target) {
    std::map<std::string, std::uint32_t> values;
    const std::string text = run(target, "REG");
    const Regex pair("([A-Z0-9]+)=0x([0-9A-F]+)");
    for (const RegexMatch& found : regexAll(text, pair))
        values[found[1]] = std::uint32_t(std::stoul(found[2], nullptr, 16));
    return values;
}

// The row of the cell whose key is the name.
int rowOf(KivStatusOrvEmu& view, const std::string& name) {
    const auto& rows = view.model().rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->def->key == name)
            return static_cast<int>(i);
    return -1;
}

StatusCEdit* editOf(KivStatusOrvEmu& view, const std::string& name) {
    return dynamic_cast<StatusCEdit*>(view.control(KivStatusModel::firstCellId + rowOf(view, name)));
}

TEST(KivStatusMainRoadE2E, TheDemoStopShowsTheCoreRegistersAsRegPrintsThemAndWritesTypedValues) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status =
        runDemoSession(KIV_BIN_DIR, elf, work.path().string(), {"BREAK SET record", "GO", "WTS 5s"},
                       transcript, nullptr, [&](KivTargetOrvEmu& target) {
                           visited = true;
                           std::unique_ptr<KivStatusOrvEmu> view(createStatusOrvEmu(&target));
                           view->show();
                           view->tick();
                           const std::map<std::string, std::uint32_t> shown = registersShown(target);
                           for (const char* name : {"R0", "R1", "R4", "R12", "SP", "LR", "PC", "XPSR"}) {
                               SCOPED_TRACE(name);
                               StatusCEdit* edit = editOf(*view, name);
                               ASSERT_NE(edit, nullptr);
                               ASSERT_EQ(shown.count(name), 1u);
                               EXPECT_EQ(std::stoul(edit->text().toStdString(), nullptr, 16), shown.at(name));
                               EXPECT_EQ(edit->getTextColor(), statusBlack);
                           }
                           EXPECT_EQ(view->pictureResource(), 119); // STOP
                           // Every cell shown has its place from the layout: none is left where
                           // cells are made, on top of the first row (the system timer's registers,
                           // whose names the layout's words cannot hold, are not shown).
                           for (QWidget* cell : view->findChildren<QWidget*>()) {
                               const bool isCell = qobject_cast<QLineEdit*>(cell) != nullptr ||
                                                   qobject_cast<QAbstractButton*>(cell) != nullptr ||
                                                   qobject_cast<QLabel*>(cell) != nullptr;
                               if (isCell && cell->isVisible()) {
                                   EXPECT_NE(cell->geometry(), QRect(0, 0, 100, 25))
                                       << cell->metaObject()->className() << " "
                                       << cell->property("text").toString().toStdString();
                               }
                           }
                           // A value typed into R5 reaches the emulator.
                           StatusCEdit* r5 = editOf(*view, "R5");
                           r5->setText("1234");
                           QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                           QApplication::sendEvent(r5, &release);
                           EXPECT_EQ(registersShown(target).at("R5"), 0x1234u);
                           // A register the command language writes turns red once the target's state moves
                           // on.
                           run(target, "R6=0x55AA");
                           run(target, "GO");
                           run(target, "WTS 5s");
                           for (int tick = 0; tick < 4; ++tick)
                               view->tick();
                           StatusCEdit* r6 = editOf(*view, "R6");
                           EXPECT_EQ(r6->text(), "000055AA");
                           EXPECT_EQ(r6->getTextColor(), statusRed);
                           EXPECT_EQ(editOf(*view, "R0")->getTextColor(), statusBlack);
                           // The system control block's registers lie in the memory the definition names:
                           // a value written there shows in the register's cell and its fields, and a value
                           // typed into a cell reaches that memory.
                           run(target, "SD 0xE000ED00 = 0x410FC231");
                           run(target, "GO");
                           run(target, "WTS 5s");
                           for (int tick = 0; tick < 4; ++tick)
                               view->tick();
                           for (const auto& [name, text] :
                                std::map<std::string, std::string>{{"CPUID", "410FC231"},
                                                                   {"IMPLEMENTER", "41"},
                                                                   {"PARTNO", "C23"},
                                                                   {"REVISION", "1"}}) {
                               SCOPED_TRACE(name);
                               StatusCEdit* cell = editOf(*view, name);
                               ASSERT_NE(cell, nullptr);
                               EXPECT_EQ(cell->text().toStdString(), text);
                           }
                           StatusCEdit* vtor = editOf(*view, "VTOR");
                           ASSERT_NE(vtor, nullptr);
                           vtor->setText("00000200");
                           QApplication::sendEvent(vtor, &release);
                           const std::string vtorMemory = run(target, "DD 0xE000ED08 L 4");
                           EXPECT_NE(vtorMemory.find("   00000200 \n"), std::string::npos) << vtorMemory;
                       });
    EXPECT_TRUE(visited);
    EXPECT_EQ(status, 0) << transcript.str();
}

} // namespace
