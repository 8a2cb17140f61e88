// The trace commands' conditions compile into the rules of the trace cursor's filter: one table of
// conditions, added once through the command's condition and once through the cursor's own adders,
// leaves the same filter and the same refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../KivTrace/ScriptedTraceSource.h"
#include "KivCommand/KivTraceCondition.h"
#include "KivTrace/KivTraceCursor.h"
#include "NullTraceCallback.h"
#include "ProgramLogCapture.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

class NumberCallback final : public NullTraceCallback {
public:
    std::uint32_t EvalExpression(const char* text, std::uint32_t* value) override {
        char* end = nullptr;
        *value = static_cast<std::uint32_t>(std::strtoul(text, &end, 0));
        return end != text && *end == 0 ? 1 : 0;
    }
};

const char* const description = R"(UI { Display { Name = D; Format {
    Field = Addr "hex"; Field = Cycle "enum" Cycles; } } }
    TraceRecord { Name = R; Field { Name = Addr; Location { Start = 0; Size = 16; } }
                            Field { Name = Cycle; Location { Start = 16; Size = 2; } } }
    EnumDef { Name = Cycles; Enum { Name = FETCH; Value = 0; } Enum { Name = WRITE; Value = 2; } })";

struct Rig {
    Rig() {
        scan.Init(description, static_cast<std::int32_t>(std::strlen(description)));
        EXPECT_EQ(def.Compile(&scan), nullptr);
        source.setSamples(4, {{0, 1, 0, 0}, {2, 1, 2, 0}});
        cursor.setCallback(&callback);
        cursor.sourceGate().connect(&source);
        cursor.loadDescription(&def, nullptr);
    }
    TxtScan scan;
    DefComp def;
    ScriptedTraceSource source{"ConditionTrace"};
    NumberCallback callback;
    KivTraceCursor cursor{"Condition.kivTraceCursor"};
};

} // namespace

TEST(TraceConditionCursor, CommandConditionsAndCursorAddersFollowOneSetOfRules) {
    using C = KivTraceCondition;
    struct Case {
        std::uint32_t kind;
        std::uint32_t field;
        const char* mask;
        const char* value;
        const char* high;
        std::int32_t added;
        const char* logged;
    };
    const Case cases[] = {
        {C::Value, 1, "", "7", "", 1, nullptr},
        {C::Value, 1, "", "3", "", 1, nullptr},
        {C::Value, 1, "", "7", "", 0, "Value specified more than one time"},
        {C::Masked, 1, "0xFF", "5", "", 0, "Different mask in previous condition"},
        {C::Range, 1, "", "10", "20", 1, nullptr},
        {C::Range, 1, "", "30", "40", 0, "Range can be specified only one time"},
        {C::Text, 1, "", "01", "", 0, "Text must be alone"},
        {C::Value, 2, "", "WRITE", "", 1, nullptr},
        {C::Range, 9, "", "2", "1", 0, "No such field"},
        {C::Text, 0, "", "123456789012345678901", "", 0, "Too long text to search"},
    };
    ProgramLogCapture log;
    Rig command, direct;
    for (const Case& c : cases) {
        KivTraceCondition condition;
        condition.kind = c.kind;
        condition.field = c.field;
        condition.maskText = c.mask;
        condition.valueText = c.value;
        condition.highText = c.high;
        std::string error;
        ASSERT_EQ(condition.compile(command.cursor, &command.callback, error), 0) << c.value;
        log.clear();
        EXPECT_EQ(condition.addTo(command.cursor), c.added) << c.value;
        const std::string commandLog = log.text();
        log.clear();
        std::int32_t added = 0;
        switch (c.kind) {
        case C::Value:
            added = direct.cursor.addFilterValue(c.field, condition.value);
            break;
        case C::Masked:
            added = direct.cursor.addFilterMasked(c.field, condition.mask, condition.value);
            break;
        case C::Range:
            added = direct.cursor.addFilterRange(c.field, condition.mask, condition.value, condition.high);
            break;
        default:
            added = direct.cursor.addFilterText(c.field, c.value);
            break;
        }
        EXPECT_EQ(added, c.added) << c.value;
        if (c.logged != nullptr) {
            EXPECT_NE(commandLog.find(c.logged), std::string::npos) << commandLog;
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        }
    }
    const auto& fromCommand = command.cursor.filterSet().conditions;
    const auto& fromCursor = direct.cursor.filterSet().conditions;
    ASSERT_EQ(fromCommand.size(), 4u);
    ASSERT_EQ(fromCursor.size(), fromCommand.size());
    for (std::size_t i = 0; i < fromCommand.size(); ++i) {
        EXPECT_EQ(fromCommand[i].field, fromCursor[i].field);
        EXPECT_EQ(fromCommand[i].kind, fromCursor[i].kind);
        EXPECT_EQ(fromCommand[i].lo, fromCursor[i].lo);
        EXPECT_EQ(fromCommand[i].hi, fromCursor[i].hi);
    }
    EXPECT_EQ(fromCommand[0].lo, 3u);
    EXPECT_EQ(fromCommand[1].lo, 7u);
    EXPECT_EQ(fromCommand[2].kind, KivTraceCursorCondition::Range);
    EXPECT_EQ(fromCommand[3].lo, 2u);
    // The filter passes sample 1 only: its address is 0x102 (no value, outside the range), its cycle WRITE.
    command.cursor.clearFilter();
    command.cursor.addFilterValue(2, 2);
    EXPECT_EQ(command.cursor.first(), 1u);
}
