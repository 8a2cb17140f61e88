// The locals window on the demo's main road: the demo program loaded on the emulator without hardware and
// stopped at the breakpoint gdb places on record, with the registers and stack that the same program has
// there under qemu written into the emulator. The window lists record's parameters with the values gdb's
// "info args" gives, and a stop in main, written the same way, rebuilds the list.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include "Regex.h"
#include <QApplication>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "../KivLoad/QemuSnapshot.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivView/KivWatchView.h"
#include "TempFolder.h"

namespace {

using namespace kivtest;

// "name = value" lines of gdb's "info args" or "info locals", by name; none for "No arguments.".
std::map<std::string, std::string> namedValues(const std::string& listing) {
    std::map<std::string, std::string> values;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t equals = line.find(" = "); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 3);
    return values;
}

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t begin = text.find(from), end = text.find(to);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return {};
    return text.substr(begin + from.size(), end - begin - from.size());
}

struct FrameListing {
    std::map<std::string, std::string> args, locals;
};

// The innermost frame's parameters and locals, from a stop recorded with frameCommands.
const std::vector<std::string> frameCommands = {"echo @@args@@\\n", "info args", "echo @@locals@@\\n",
                                                "info locals", "echo @@done@@\\n"};
FrameListing frameListing(const GdbStop& stop) {
    return {namedValues(between(stop.innermost, "@@args@@", "@@locals@@")),
            namedValues(between(stop.innermost, "@@locals@@", "@@done@@"))};
}

// Where gdb puts each of the names in the innermost frame ("print &name" after frameCommands).
std::map<std::string, std::uint32_t> gdbAddresses(const GdbStop& stop,
                                                  const std::vector<std::string>& names) {
    std::map<std::string, std::uint32_t> addresses;
    const std::string printed = stop.innermost.substr(stop.innermost.find("@@done@@"));
    const Regex line(R"(\$([0-9]+) = \([^)]*\) 0x([0-9a-f]+))");
    std::size_t n = 0;
    for (const RegexMatch& found : regexAll(printed, line)) {
        if (n == names.size())
            break;
        addresses[names[n++]] = hexValue(found[2]);
    }
    return addresses;
}

struct ShownRow {
    std::string value, address;
};

// The locals window's rows by expression.
std::map<std::string, ShownRow> shownRows(KivWatchView& view) {
    std::map<std::string, ShownRow> rows;
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        rows[view.topLevelItem(i)->text(0).trimmed().toStdString()] = {
            view.topLevelItem(i)->text(1).toStdString(), view.topLevelItem(i)->text(2).toStdString()};
    return rows;
}

void refreshAfterStop(KivWatchView& view) {
    view.model().refresh();
    QApplication::processEvents();
}

TEST(KivLocalsMainRoadOracle, TheDemoStopShowsRecordsArgumentsAsGdbAndAStopInMainRebuildsThem) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::uint32_t atRecord = gdbBreakAddress(elf, "record"), atMain = gdbBreakAddress(elf, "main");
    ASSERT_NE(atRecord, 0u);
    ASSERT_NE(atMain, 0u);
    TempFolder work;
    const std::vector<std::string> parameters = {"channel", "value"};
    std::vector<std::string> recordCommands = frameCommands;
    for (const std::string& name : parameters)
        recordCommands.push_back("print &" + name);
    const std::optional<GdbStop> recordStop =
        stopUnderQemu(elf, atRecord, (work.path() / "record.bin").string(), recordCommands);
    const std::optional<GdbStop> mainStop =
        stopUnderQemu(elf, atMain, (work.path() / "main.bin").string(), frameCommands);
    if (!recordStop || !mainStop)
        KIV_TOOL_MISSING() << "qemu-arm or gdb-multiarch did not stop the demo program";
    ASSERT_EQ(recordStop->frames[0].function, "record");
    ASSERT_EQ(mainStop->frames[0].function, "main");
    const FrameListing inRecord = frameListing(*recordStop), inMain = frameListing(*mainStop);
    // The first call, as the program's own data gives it.
    ASSERT_EQ(inRecord.args.size(), 2u) << recordStop->innermost;
    EXPECT_EQ(inRecord.args.at("channel"), "0x20000014 <channels+20>");
    EXPECT_EQ(inRecord.args.at("value"), "3");
    const std::map<std::string, std::uint32_t> addresses = gdbAddresses(*recordStop, parameters);
    ASSERT_EQ(addresses.size(), parameters.size()) << recordStop->innermost;

    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoToBreakpoint(
        KIV_BIN_DIR, elf, work.path().string(), atRecord, transcript, [&](KivTargetOrvEmu& target) {
            visited = true;
            writeSnapshot(target, *recordStop);
            std::unique_ptr<KivWatchView> view(createWatchView(&target, "LOCALS", "Demo:Locals.1"));
            // What it lists is the frame's: a row dragged out of it is only copied.
            EXPECT_TRUE(view->model().listsLocals());
            view->resize(view->charWidth() * 80, 400);
            view->show();
            refreshAfterStop(*view);

            std::map<std::string, ShownRow> rows = shownRows(*view);
            for (const auto& [name, printed] : inRecord.args) {
                SCOPED_TRACE(name);
                ASSERT_EQ(rows.count(name), 1u) << transcript.str();
                // gdb follows a pointer's number with the symbol it points into.
                const std::string number = printed.substr(0, printed.find(' '));
                EXPECT_EQ(std::stoull(rows[name].value, nullptr, 0), std::stoull(number, nullptr, 0))
                    << rows[name].value;
                // In record's own frame, not measured from the stack pointer.
                EXPECT_EQ(std::stoul(rows[name].address, nullptr, 16), addresses.at(name))
                    << rows[name].address;
            }
            // Nothing but what gdb lists in the frame's scope.
            for (const auto& [name, shown] : rows)
                EXPECT_TRUE(inRecord.args.count(name) + inRecord.locals.count(name) == 1) << name;

            writeSnapshot(target, *mainStop);
            refreshAfterStop(*view);
            rows = shownRows(*view);
            EXPECT_EQ(int(rows.size()), int(inMain.args.size() + inMain.locals.size()))
                << mainStop->innermost;
            for (const auto& [name, shown] : rows)
                EXPECT_TRUE(inMain.args.count(name) + inMain.locals.count(name) == 1) << name;
            EXPECT_EQ(rows.count("channel"), 0u);
            EXPECT_EQ(rows.count("value"), 0u);
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
