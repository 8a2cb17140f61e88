// The TRACE commands of a target activated on the emulator without hardware read its trace files through
// the target's own trace cursor: status, fields, a filtered listing and an export, checked against the
// bytes the test wrote into the trace file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../KivManager/ModuleTargetRig.h"
#include "KivCommand/KivComParserTrace.h"
#include "KivCommand/KivCommand.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivManager/KivTargetActivation.h"
#include "KivTrace/KivTraceColumns.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/TraceFileIO.h"
#include "TempFolder.h"
#include "core/KivGateManager.h"
#include "interfaces/IOrvEmu.h"

namespace {

// Samples as the shipped Cortex trace description reads them: address, data, cycle kind, time stamp.
struct BusSample {
    std::uint32_t address;
    std::uint32_t data;
    // Also serves as the index into the cycle names in the export check, which has entries for 0
    // and 1.
    std::uint8_t cycle;
    std::uint32_t time;
};
const BusSample samples[] = {
    {0x8000, 0x2001, 0, 10},
    {0x20000000, 0xDEADBEEF, 1, 25},
    {0x8004, 0x4770, 0, 40},
};

// Pads to eight upper-case digits, so 0x4770 becomes "00004770", the form in which the listing and
// the export are searched.
std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Adds to the module target fixture the target command sets, a trace file and a way to run one
// command line. The sets are installed before the test body and removed by the destructor, which
// runs before the base fixture is torn down.
class TraceCursorE2E : public ModuleTargetTest {
protected:
    TraceCursorE2E() { installTargetCommandSets(KIV_BIN_DIR); }
    ~TraceCursorE2E() override { removeTargetCommandSets(); }

    // Lays out samples of 16 bytes: address in bytes 0 to 3, data in 4 to 7, cycle in byte 8 and
    // time in 12 to 15. The ASSERT macros require a function that returns void.
    void writeTrace() {
        TraceFileIO file;
        file.SetSize(16);
        file.SetMaxCount(3);
        ASSERT_TRUE(file.Init());
        file.SetCount(3);
        for (std::uint32_t i = 0; i < 3; ++i) {
            std::uint8_t* sample = file.GetSamplePtr(i);
            const BusSample& s = samples[i];
            for (int b = 0; b < 4; ++b) {
                // Low byte first: address 0x8004 is stored as 04 80 00 00.
                sample[b] = static_cast<std::uint8_t>(s.address >> (8 * b));
                sample[4 + b] = static_cast<std::uint8_t>(s.data >> (8 * b));
                sample[12 + b] = static_cast<std::uint8_t>(s.time >> (8 * b));
            }
            sample[8] = s.cycle;
        }
        char error[64] = {};
        ASSERT_TRUE(file.Write(file, temp.file("tdummy_0.trc").c_str(), error)) << error;
    }

    // Returns the command's output and leaves its status in result. The next run overwrites that
    // status, so a test must check it first.
    std::string run(KivTargetOrvEmu& target, const std::string& line) {
        std::ostringstream out;
        result =
            static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
        return out.str();
    }

    TempFolder temp;
    std::int32_t result = 0;
};

TEST_F(TraceCursorE2E, TraceCommandsReadTheTraceFilesThroughTheTargetsCursor) {
    KivTargetOrvEmu target("TR9", orvEmuKind);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    writeTrace();
    // The spec is the path without the "_0.trc" ending that writeTrace gave the file. It is set
    // before activation, and the file already exists by then.
    ASSERT_EQ(target.emulator()->ParamSet("TraceSpec", temp.file("tdummy").c_str()), 1);
    ASSERT_EQ(target.activate(true), 1);

    // The cursor is the target's, and the chain holds the set that reads it.
    auto* cursor = dynamic_cast<KivTraceCursorOrvEmu*>(
        KivGateManager::instance()->findServer("TR9.KivTraceCursorOrvEmu"));
    // The pointer is null if no server has that name or if the server is of another class.
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(connectedTo("TR9.KivTraceCursorOrvEmu-traceSrc"), "TR9.KivTraceSrcCache-server");
    EXPECT_EQ(connectedTo("TR9.KivComParserTrace.traceCursor"), "TR9.KivTraceCursorOrvEmu");

    EXPECT_NE(run(target, "TRACE").find("  Samples 0 .. 2\n"), std::string::npos);
    EXPECT_EQ(run(target, "TRACE FIELDS"), "Visible fields: #,Address,Data,Cycle,Time,Source\n");

    // The filter stays in force for the commands that follow, until another filter command changes
    // it.
    run(target, "TRACE FILTER Address = 0x8004");
    EXPECT_EQ(result, 1);
    std::vector<std::string> rows;
    {
        // Sample rows are picked out by "0000", the leading digits of both code addresses, or by a
        // cycle name. Samples 0 and 1 would match too, so a single row proves that the filter held
        // them back.
        std::istringstream listing(run(target, "LT 0 TO 2"));
        for (std::string line; std::getline(listing, line);)
            if (line.find(hex8(0x8000).substr(0, 4)) != std::string::npos ||
                line.find("FETCH") != std::string::npos || line.find("READ") != std::string::npos)
                rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("     2"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find(hex8(samples[2].address)), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find(hex8(samples[2].data)), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("FETCH"), std::string::npos) << rows[0];

    // Only the passing samples inside the range are listed: none there says so, whatever passes outside.
    EXPECT_EQ(run(target, "LT 0 TO 1"), "All samples from 0 to 1 filtered out\n");
    EXPECT_EQ(result, 1);
    // Sample 2 at 0x8004 no longer passes, so this filter replaced the earlier one instead of
    // adding to it. Sample 0 passes but lies outside 1 to 2.
    run(target, "TRACE FILTER Address = 0x8000");
    EXPECT_EQ(run(target, "LT 1 TO 2"), "All samples from 1 to 2 filtered out\n");
    {
        const std::string listing = run(target, "LT 0 TO 1");
        EXPECT_NE(listing.find(hex8(samples[0].data)), std::string::npos) << listing;
        EXPECT_EQ(listing.find(hex8(samples[2].data)), std::string::npos) << listing;
    }

    // A filter that no sample passes lists none, not the sample the cursor stands on.
    run(target, "TRACE FILTER Address = 0x9999");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(run(target, "LT 0 TO 2"), "All samples filtered out\n");
    EXPECT_EQ(run(target, "LT"), "All samples filtered out\n");

    run(target, "TRACE FILTER OFF");
    // The time column holds what the trace window shows for the same samples.
    std::uint32_t timeField = 0;
    // Without a Time field the loop ends at the field count, which the assertion below catches
    // before the index is used.
    while (timeField < cursor->getFieldCount() && cursor->getField(timeField)->name != "Time")
        ++timeField;
    ASSERT_LT(timeField, cursor->getFieldCount());
    const KivTraceTimeContext context{static_cast<std::int32_t>(cursor->getField(timeField)->bits), 0, 0.0};
    std::vector<std::string> windowTimes;
    for (KivTraceIndex i = 0; i < 3; ++i) {
        // The cell text is read from the sample the cursor stands on, so the seek must come first.
        // With the filter off it lands on the very index asked for.
        ASSERT_EQ(cursor->seek(i), i);
        windowTimes.push_back(
            traceCellText(*cursor, timeField, KivComParserTrace::timeStampFlags(), context).text);
        EXPECT_NE(windowTimes.back().find(std::to_string(samples[i].time)), std::string::npos)
            << windowTimes.back();
    }
    {
        std::istringstream listing(run(target, "LT 0 TO 2"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(listing, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 5u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NE(lines[2 + i].find(windowTimes[i]), std::string::npos) << lines[2 + i];
            EXPECT_EQ(lines[2 + i].find("not avail"), std::string::npos) << lines[2 + i];
        }
    }
    const std::string exported = temp.file("export.csv");
    run(target, "TRACE EXPORT \"" + exported + "\" FORMAT EXCEL");
    EXPECT_EQ(result, 1);
    std::ifstream file(exported);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    // At least one heading line and three samples. The loop below counts from the end, so it does
    // not depend on how many heading lines there are.
    ASSERT_GE(lines.size(), 4u);
    const char* cycles[] = {"FETCH", "READ"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& line = lines[lines.size() - 3 + i];
        // The quotes are part of the search text, so the whole cell must match and not just a
        // piece of a longer one.
        EXPECT_NE(line.find("\"" + hex8(samples[i].address) + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"" + hex8(samples[i].data) + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("\"") + cycles[samples[i].cycle] + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"" + windowTimes[i] + "\""), std::string::npos) << line;
    }
    // Deactivation takes the cursor's name out of the gate manager, so the pointer found above is
    // not used after this.
    ASSERT_EQ(target.activate(false), 1);
    EXPECT_EQ(KivGateManager::instance()->findServer("TR9.KivTraceCursorOrvEmu"), nullptr);
}

} // namespace
