// The source window on the demo's main road: the demo program loaded on the emulator without hardware,
// stopped at its breakpoint on record, and the window of the target showing its source, mixed and
// disassembly listings where gdb, nm and objdump put the lines, labels and instructions.

#include <gtest/gtest.h>

#include "OracleTool.h"
#include "Regex.h"

#include <QApplication>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "../KivLoad/DemoSession.h"
#include "CodeFixtures.h"
#include "GdbInfoLine.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivCode/KivCodeView.h"
#include "KivDataSrc/KivDataSrcCache.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "ObjdumpInstructions.h"
#include "RecordingCodeDc.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

// Runs nm on the ELF and maps the names of its code symbols, kind T or t, to their addresses. A
// name that nm lists more than once keeps the address of its last line, as happens with static
// functions of the same name.
std::map<std::string, std::uint32_t> nmSymbols(const std::string& elf) {
    std::map<std::string, std::uint32_t> symbols;
    std::istringstream lines(captureOutput({"arm-none-eabi-nm", elf}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string value, kind, name;
        // nm prints no value for an undefined symbol, so such a line has two words, the third
        // extraction fails and the line is dropped before std::stoul could throw on it. Bit 0 is
        // cleared because it marks Thumb code and is no part of the address: 0x135 in the symbol
        // table means code at 0x134.
        if (words >> value >> kind >> name && (kind == "T" || kind == "t"))
            symbols[name] = std::uint32_t(std::stoul(value, nullptr, 16)) & ~1u; // Thumb bit
    }
    return symbols;
}

// Drops a 0x7F together with the character after it, so 0x7F, '1', "MOV" becomes "MOV". A 0x7F at
// the very end has no partner; the index then passes the size and the loop ends.
std::string withoutCodes(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\x7F')
            ++i;
        else
            plain += text[i];
    return plain;
}

// A row copied out by value, since the cursor has moved on by the time the row is examined.
struct ShownRow {
    int kind;
    std::uint32_t linear;
    std::string text;
};

// Every row of the window in its listing order, scrolled through from the cursor's position.
std::vector<ShownRow> listing(KivCodeViewModel& model, int count) {
    std::vector<ShownRow> rows;
    // The move comes after the row is stored, also for the last one, so a full listing of three
    // rows leaves the cursor on the fourth; callers set the position again before the next
    // listing. A move that does not return 1 ends the listing early, and fewer than count rows
    // come back.
    for (int i = 0; i < count; ++i) {
        CpuAddress address;
        model.cursor.getAddress(address);
        rows.push_back({model.cursor.getLineKind(), address.value, model.cursor.getLineText()});
        if (model.cursor.move(1) != 1)
            break;
    }
    return rows;
}

// The checks run inside the callback, while the session's target exists. A fatal assertion in
// there leaves just the callback, so the session still ends in order and its status is checked
// afterwards.
TEST(KivCodeMainRoadOracle, TheDemoStopShowsItsSourceMixedAndDisassemblyAsTheToolsSeeThem) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::map<std::string, std::uint32_t> symbols = nmSymbols(elf);
    ASSERT_TRUE(symbols.count("main") && symbols.count("record"));
    const Objdump objdump(elf);
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {"BREAK SET record", "GO", "WTS 5s"}, transcript, nullptr,
        [&](KivTargetOrvEmu& target) {
            // Set before the first assertion, so that a failure further down is not also reported
            // as a callback that was not called.
            visited = true;
            std::uint32_t pc = 0;
            ASSERT_TRUE(target.parts().loCpu->getPcLinear(pc));
            // gdb takes a number after a star as an address: "*308" asks for the source line that
            // holds 0x134.
            const GdbLine stop = gdbInfoLine(elf, "*" + std::to_string(pc));
            ASSERT_GT(stop.line, 0) << pc;

            std::unique_ptr<KivCodeView> view(createCodeView(&target, "Demo:Source.2", {}));
            // Sized in characters, so that the window has a hundred columns and forty rows
            // whatever font the platform supplies.
            view->resize(view->charWidth() * 100, view->lineHeight() * 40);
            view->show();
            QApplication::processEvents();
            view->grab(); // the first paint settles the mode and shows the program counter
            KivCodeViewModel& model = view->model();
            // The window reads the target's code memory through a cache of its own, named after it.
            auto* cache = dynamic_cast<KivDataSrcCache*>(model.code.dataSrc.connectedServer());
            ASSERT_NE(cache, nullptr);
            EXPECT_EQ(cache->name(), "Demo:Source.2-cache");
            EXPECT_EQ(cache->sourceGate().connectedServer(), target.parts().memory[1]);
            ASSERT_EQ(model.cursor.getMode(), KivCodeCursor::ModeMixed);
            ASSERT_NE(model.pcRow, -1) << transcript.str();
            EXPECT_EQ(model.rows[std::size_t(model.pcRow)].linear, pc);

            // Source mode: the program-counter marker on the line gdb names, the breakpoint marker on the
            // row of the breakpoint's address.
            view->execute(KivCodeView::cmdSource);
            // The rows and pcRow are read from the model after a paint, so the change of mode
            // needs one before they are checked.
            view->grab();
            ASSERT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
            ASSERT_NE(model.pcRow, -1);
            EXPECT_EQ(int(model.rows[std::size_t(model.pcRow)].position) + 1, stop.line);
            EXPECT_NE(model.title().find("demo.c}"), std::string::npos) << model.title();
            RecordingCodeDc dc;
            model.paint(dc, 800);
            const auto pcMarks = dc.inRow(RecordingCodeDc::Op::Triangle, model.pcRow, model.lineHeight);
            ASSERT_EQ(pcMarks.size(), 1u);
            EXPECT_EQ(pcMarks[0].colour, 0x00FF00u);
            int breakRow = -1;
            // Dividing the circle's top edge by the row height gives its row even when the circle
            // is inset: with rows 16 high, a top of 50 gives row 3.
            for (const auto& circle : dc.of(RecordingCodeDc::Op::Ellipse))
                breakRow = circle.rect.top / model.lineHeight;
            ASSERT_NE(breakRow, -1);
            // The program stopped at this breakpoint, so the breakpoint's row and the program
            // counter's have the same address.
            EXPECT_EQ(model.rows[std::size_t(breakRow)].linear, pc);
            const std::string line = model.lines[std::size_t(model.pcRow)].text;
            EXPECT_EQ(line.substr(0, 6), (stop.line < 10 ? "   " : "  ") + std::to_string(stop.line) + ": ");

            // The Cortex target's assembler module, from the program folder as the program loads it: in
            // mixed mode every instruction row of main and record has the address, bytes, mnemonic and
            // operands objdump gives it.
            KivAsmOrvEmu assembler("ACortex", 2, KIV_BIN_DIR);
            ASSERT_TRUE(assembler.module);
            // From here the window decodes through the local module. It is declared after the view
            // and so destroyed before it, which is why the gate is disconnected at the end of the
            // callback.
            model.code.asmServer.connect(&assembler);
            std::map<std::uint32_t, ObjdumpInstruction> listed;
            for (const ObjdumpInstruction& instruction : objdumpInstructions(elf, {"main", "record"}))
                listed[instruction.address] = instruction;
            // Without a lower bound, an objdump listing that parsed to nothing would agree with
            // zero compared rows below.
            ASSERT_GT(listed.size(), 60u);
            view->execute(KivCodeView::cmdMixed);
            model.cursor.gotoAddress({symbols.at("record"), CPU_ADDR_LINEAR, CPU_SPACE_CODE});
            // Starting a few rows above record puts its first instruction inside the listing,
            // together with the rows that stand before it. The rows that objdump did not list are
            // skipped in the loop.
            model.cursor.move(-8);
            // The groups are address, bytes, mnemonic and operands: "0x00000134 70 47 BX lr" gives
            // "00000134", "70 47 ", "BX" and "lr". The operands match lazily, so trailing blanks
            // stay out of them, and they are empty for an instruction without any.
            const Regex shownInstruction(R"(^0x([0-9A-F]{8}) ((?:[0-9A-F]{2} )+) *(\S+) *(.*?) *$)");
            std::size_t compared = 0;
            for (const ShownRow& row : listing(model, 400)) {
                if (row.kind != LineInstruction || !listed.count(row.linear))
                    continue;
                const ObjdumpInstruction& expected = listed.at(row.linear);
                const std::string text = withoutCodes(row.text);
                RegexMatch match;
                ASSERT_TRUE(regexMatch(text, match, shownInstruction)) << text;
                EXPECT_EQ(std::stoul(match[1], nullptr, 16), row.linear) << text;
                std::string bytes;
                // Built with a blank after the last byte too, as the second group captures it:
                // 0x70, 0x47 becomes "70 47 ". The buffer of four holds two digits, the blank and
                // the terminator.
                for (std::uint8_t byte : expected.bytes) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02X ", byte);
                    bytes += hex;
                }
                EXPECT_EQ(match[2].str(), bytes) << text;
                EXPECT_EQ(match[3].str(), expected.mnemonic) << text;
                EXPECT_EQ(match[4].str(), expected.operands) << text;
                ++compared;
            }
            // The loop skips what it cannot match by address, so this count is what reveals an
            // instruction that the window failed to list.
            EXPECT_EQ(compared, listed.size());

            // Mixed mode: each source line's first address is gdb's, the labels stand at nm's addresses.
            view->execute(KivCodeView::cmdMixed);
            model.cursor.gotoAddress({symbols.at("record"), CPU_ADDR_LINEAR, CPU_SPACE_CODE});
            model.cursor.move(-60);
            std::map<int, std::uint32_t> firstAddress;
            std::map<std::string, std::uint32_t> labels;
            for (const ShownRow& row : listing(model, 160)) {
                if (row.kind == LineSource) {
                    // atoi skips the leading blanks and stops at the colon. A row that does not
                    // start with a number gives 0 and is left out. A source line may appear again
                    // further down for a later piece of its code, so the first address seen is
                    // kept.
                    const int number = std::atoi(row.text.c_str());
                    if (number > 0 && !firstAddress.count(number))
                        firstAddress[number] = row.linear;
                } else if (row.kind == LineLabel) {
                    // The row's text has one character after the name, which is cut off to compare
                    // with nm.
                    labels[row.text.substr(0, row.text.size() - 1)] = row.linear;
                }
            }
            ASSERT_GT(firstAddress.size(), 5u);
            for (const auto& [number, address] : firstAddress) {
                const GdbLine expected = gdbInfoLine(elf, "demo.c:" + std::to_string(number));
                // A source line can be shown without having code of its own; gdb then has no start
                // address to compare with.
                if (expected.hasCode) {
                    EXPECT_EQ(address, expected.start) << "line " << number;
                }
            }
            ASSERT_TRUE(labels.count("main") && labels.count("record"));
            EXPECT_EQ(labels["main"], symbols.at("main"));
            EXPECT_EQ(labels["record"], symbols.at("record"));

            view->execute(KivCodeView::cmdDisassembly);
            model.cursor.gotoAddress({symbols.at("record"), CPU_ADDR_LINEAR, CPU_SPACE_CODE});
            // Up to record's literal pool, which objdump lists as data.
            std::uint32_t poolStart = 0;
            // Record lies below main, so the highest end of an instruction below main is where
            // record's code stops. A last instruction of two bytes at 0x134 would give 0x136.
            for (const auto& [address, instruction] : listed)
                if (address < symbols.at("main"))
                    poolStart = std::max<std::uint32_t>(poolStart, address + instruction.bytes.size());
            std::vector<std::uint32_t> starts;
            for (const ShownRow& row : listing(model, 60))
                if (row.kind == LineInstruction && row.linear < poolStart)
                    starts.push_back(row.linear);
            ASSERT_GT(starts.size(), 20u);
            const auto first =
                std::find(objdump.boundaries.begin(), objdump.boundaries.end(), starts.front());
            ASSERT_NE(first, objdump.boundaries.end());
            // Takes as many of objdump's boundaries as the window showed instructions, limited to
            // those that are left so the range cannot run past the end. An instruction that the
            // window split or swallowed shifts the rest and fails the comparison.
            const std::vector<std::uint32_t> expected(
                first, first + std::ptrdiff_t(
                                   std::min<std::size_t>(starts.size(), objdump.boundaries.end() - first)));
            EXPECT_EQ(starts, expected);
            model.code.asmServer.disconnect();
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

// The vector table and the literal pools lie among the instructions; the ELF's mapping symbols say they
// are data, and the disassembly lists them as objdump does: one word a row, with objdump's value.
TEST(KivCodeMainRoadOracle, TheDemoDisassemblyListsItsTablesAndLiteralPoolsAsObjdumpsWords) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::map<std::uint32_t, std::uint32_t> expected = objdumpDataWords(elf);
    // Makes sure that the starting points used below are data words. Otherwise the loop would stop
    // at once and zero would equal zero.
    for (const std::uint32_t address : {0x0u, 0x3Cu, 0xD8u, 0x12Cu})
        ASSERT_TRUE(expected.count(address)) << "objdump lists no data word at " << address;
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {"BREAK SET record", "GO", "WTS 5s"}, transcript, nullptr,
        [&](KivTargetOrvEmu& target) {
            visited = true;
            std::unique_ptr<KivCodeView> view(createCodeView(&target, "Demo:Source.2", {}));
            view->resize(view->charWidth() * 100, view->lineHeight() * 40);
            view->show();
            QApplication::processEvents();
            view->grab();
            KivCodeViewModel& model = view->model();
            // The window lists through the target's own assembler server.
            ASSERT_NE(dynamic_cast<KivAsmOrvEmu*>(target.parts().assembler), nullptr);
            view->execute(KivCodeView::cmdDisassembly);
            // The last group is the word as a number, compared with objdump's value; the marker at
            // the end of the row must be there as well.
            const Regex dataRow(
                R"(^0x([0-9A-F]{8}) ((?:[0-9A-F]{2} )+) *DCD 0x([0-9A-F]{8}) *; DATA SECTION$)");
            for (const std::uint32_t start : {0x0u, 0xD8u, 0x12Cu}) {
                SCOPED_TRACE(start);
                model.cursor.gotoAddress({start, CPU_ADDR_LINEAR, CPU_SPACE_CODE});
                std::size_t compared = 0;
                for (const ShownRow& row : listing(model, 20)) {
                    if (row.kind != LineInstruction)
                        continue;
                    // The first instruction row that is not one of objdump's words ends the run of
                    // data.
                    if (!expected.count(row.linear))
                        break;
                    const std::string text = withoutCodes(row.text);
                    RegexMatch match;
                    ASSERT_TRUE(regexMatch(text, match, dataRow)) << text;
                    EXPECT_EQ(std::stoul(match[1], nullptr, 16), row.linear) << text;
                    EXPECT_EQ(std::stoul(match[3], nullptr, 16), expected.at(row.linear)) << text;
                    ++compared;
                }
                std::size_t words = 0;
                // Counts the unbroken run of words from start: with words at 0xD8 and 0xDC but not
                // at 0xE0 the count is 2. The run has to fit into the twenty rows listed above,
                // labels included, for both counts to agree.
                for (std::uint32_t at = start; expected.count(at); at += 4)
                    ++words;
                EXPECT_EQ(compared, words);
            }
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
