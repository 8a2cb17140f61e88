// The memory and stack windows on the demo's main road: the demo program loaded on the emulator without
// hardware, stopped at its breakpoint on record, and the windows of the target showing, writing and
// marking its memory as gdb, the emulator and the command language see it.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <QApplication>
#include <QComboBox>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "../KivLoad/DemoSession.h"
#include "KivCommand/KivCommand.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivView/KivMemory2View.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "interfaces/IOrvEmu.h"
#include "ui/Responder.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

// The values gdb's examine command prints, in order.
std::vector<std::uint32_t> examine(const std::string& elf, const std::string& command) {
    std::vector<std::uint32_t> values;
    std::istringstream lines(captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", command, elf}));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream words(line.substr(colon + 1));
        for (std::string word; words >> word;)
            values.push_back(std::uint32_t(std::stoul(word, nullptr, 16)));
    }
    return values;
}

// The element texts of the window's lines, in order, as numbers.
std::vector<std::uint32_t> shownElements(const KivMemoryModel& model, std::size_t count) {
    std::vector<std::uint32_t> values;
    for (const KivMemoryLine& line : model.lines()) {
        std::istringstream words(
            line.text.substr(std::size_t(model.addressWidth()) + 1,
                             std::size_t(model.charColumn() - model.addressWidth() - 1)));
        for (std::string word; words >> word && values.size() < count;)
            values.push_back(std::uint32_t(std::stoul(word, nullptr, 16)));
    }
    return values;
}

std::string run(KivTargetOrvEmu& target, const std::string& line) {
    std::ostringstream out;
    static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
    return out.str();
}

TEST(KivMemoryMainRoadOracle, TheDemoStopShowsWritesAndMarksMemoryAsGdbAndTheEmulatorSeeIt) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    // Only initialised data is compared: nothing clears the uninitialised data before the program starts,
    // so the emulator holds 0xFF where gdb reads 0 from the file.
    const std::vector<std::uint32_t> words = examine(elf, "x/6xw &channels");
    const std::vector<std::uint32_t> bytes = examine(elf, "x/24xb &channels");
    ASSERT_EQ(words.size(), 6u);
    ASSERT_EQ(bytes.size(), 24u);
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {"BREAK SET record", "GO", "WTS 5s"}, transcript, nullptr,
        [&](KivTargetOrvEmu& target) {
            visited = true;
            std::unique_ptr<KivMemory2View> view(createMemory2View(&target, "MEMORY", "Demo:Memory.1"));
            view->resize(view->charWidth() * 80 + 30, view->lineHeight() * 10);
            view->show();
            QApplication::processEvents();
            KivMemoryModel& model = view->model();
            ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
                dialog.findChild<QComboBox*>()->setEditText("&channels");
            });
            view->execute(KivMemory2View::cmdViewAtAddress);
            const std::uint32_t channels = model.topAddr();
            ASSERT_NE(channels, 0u);

            model.applyFormat(32, KivFormat::Hexadecimal, 0, false);
            EXPECT_EQ(shownElements(model, 6), words);
            model.applyFormat(8, KivFormat::Hexadecimal, 0, true);
            EXPECT_EQ(shownElements(model, 24), bytes);
            std::string characters;
            for (std::size_t row = 0; characters.size() < 24 && row < model.lines().size(); ++row)
                characters +=
                    model.lines()[row].text.substr(std::size_t(model.charColumn()), model.unitsPerLine());
            for (std::size_t i = 0; i < 24; ++i)
                EXPECT_EQ(characters[i],
                          std::isprint(int(bytes[i])) && bytes[i] != 0x60 ? char(bytes[i]) : '.')
                    << i;

            // Typed and written with Return: the emulator and the command language read it back.
            model.setCaret(model.addressWidth() + 1, 0);
            for (char c : std::string("5A\r"))
                model.typeChar(c);
            IOrvEmu* emu = target.getOrvEmu();
            ASSERT_NE(emu, nullptr);
            std::uint8_t read[4] = {};
            ASSERT_EQ(emu->MemRead(model.address().space, 0, channels, 4, read), 0u);
            EXPECT_EQ(read[0], 0x5A);
            char display[40];
            std::snprintf(display, sizeof display, "DB 0x%08x L 4", channels);
            char shown[16];
            std::snprintf(shown, sizeof shown, "5A %02X %02X %02X", bytes[1], bytes[2], bytes[3]);
            const std::string output = run(target, display);
            EXPECT_NE(output.find(shown), std::string::npos) << output;

            // A word written behind the window's back shows red once the target stopped again.
            const std::uint8_t word[4] = {0x78, 0x56, 0x34, 0x12};
            ASSERT_EQ(emu->MemWrite(model.address().space, 0, channels + 8, 4, word), 0u);
            run(target, "GO");
            run(target, "WTS 5s");
            model.timerTick();
            const KivMemoryLine& line = model.lines().at(0);
            const std::size_t at = std::size_t(model.addressWidth()) + 1 + 8 * 3;
            EXPECT_EQ(line.text.substr(at, 11), "78 56 34 12");
            EXPECT_EQ(line.codes.at(at), KivMemoryModel::CodeChanged);

            // The stack window marks the stack pointer by the Cortex rule "*-4;SP".
            std::unique_ptr<KivMemory2View> stack(createMemory2View(&target, "STACK", "Demo:Stack.1"));
            stack->resize(stack->charWidth() * 60, stack->lineHeight() * 12);
            stack->show();
            QApplication::processEvents();
            stack->model().timerTick();
            bool marked = false;
            for (const KivMemoryLine& stackLine : stack->model().lines())
                marked =
                    marked || stackLine.text.find(" <- SP (stack data on or below)") != std::string::npos;
            EXPECT_TRUE(marked) << transcript.str();
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
