// The trace commands' conditions compile into the rules of the trace cursor's filter: one table of
// conditions, added once as compiled conditions and once through the cursor's own adders, leaves the same
// filter and the same refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../KivTrace/ScriptedTraceSource.h"
#include "KivTrace/KivTraceCursor.h"
#include "KivTrace/KivTraceQuery.h"
#include "NullTraceCallback.h"
#include "ProgramLogCapture.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// Each table row is evaluated once, against the command rig, and the resulting numbers feed both
// cursors, so a difference can come only from the way of adding. The rows build on each other: a
// refusal depends on what earlier rows left in the filter, so their order matters. After the loop
// the two stored filters are compared entry by entry. At the end a fresh filter runs over the
// samples to show that it selects by field value.
class NumberCallback final : public NullTraceCallback {
public:
    // Base 0 lets strtoul take "0xFF" as 255 and "01" as octal 1. Empty text or a trailing
    // character, as in "WRITE", returns 0, though the value has been written by then.
    std::uint32_t EvalExpression(const char* text, std::uint32_t* value) override {
        char* end = nullptr;
        *value = static_cast<std::uint32_t>(std::strtoul(text, &end, 0));
        return end != text && *end == 0 ? 1 : 0;
    }
};

// Addr takes bits 0 to 15 and Cycle the two bits from 16 on. The table below refers to them as
// fields 1 and 2.
const char* const description = R"(UI { Display { Name = D; Format {
    Field = Addr "hex"; Field = Cycle "enum" Cycles; } } }
    TraceRecord { Name = R; Field { Name = Addr; Location { Start = 0; Size = 16; } }
                            Field { Name = Cycle; Location { Start = 16; Size = 2; } } }
    EnumDef { Name = Cycles; Enum { Name = FETCH; Value = 0; } Enum { Name = WRITE; Value = 2; } })";

// The cursor is declared last and so destroyed first, while the source, callback and description
// it was given still exist.
struct Rig {
    Rig() {
        scan.Init(description, static_cast<std::int32_t>(std::strlen(description)));
        EXPECT_EQ(def.Compile(&scan), nullptr);
        // Low byte first, {0, 1, 0, 0} is address 0x100 with cycle 0, and {2, 1, 2, 0} is address
        // 0x102 with cycle 2.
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
    using C = KivTraceQuery;
    struct Case {
        std::uint32_t kind;
        std::uint32_t field;
        const char* mask;
        const char* value;
        const char* high;
        std::int32_t added;
        const char* logged;
    };
    // Four rows are accepted: the values 7 and 3, the range 10 to 20, and WRITE. The range on
    // field 9 also has its bounds reversed, but the expected message is about the field.
    const Case cases[] = {
        {C::Equal, 1, "", "7", "", 1, nullptr},
        {C::Equal, 1, "", "3", "", 1, nullptr},
        {C::Equal, 1, "", "7", "", 0,
         "Value spe"
         "cified more than one time"},
        {C::MaskedEqual, 1, "0xFF", "5", "", 0, "Different mask in previous condition"},
        {C::Range, 1, "", "10", "20", 1, nullptr},
        {C::Range, 1, "", "30", "40", 0,
         "Range can be spe"
         "cified only one time"},
        {C::Contains, 1, "", "01", "", 0, "Text must be alone"},
        {C::Equal, 2, "", "WRITE", "", 1, nullptr},
        {C::Range, 9, "", "2", "1", 0, "No such field"},
        {C::Contains, 0, "", "123456789012345678901", "", 0, "Too long text to search"},
    };
    ProgramLogCapture log;
    Rig command, direct;
    for (const Case& c : cases) {
        KivTraceQuery condition;
        condition.type = c.kind;
        condition.field = static_cast<std::int32_t>(c.field);
        condition.maskText = c.mask;
        condition.aText = c.value;
        condition.bText = c.high;
        std::string error;
        ASSERT_EQ(evalQuery(condition, command.cursor, &command.callback, error), 0) << c.value;
        // Clearing after the evaluation leaves just the messages of the adding step. The text is
        // copied below before the log is cleared again for the direct cursor.
        log.clear();
        EXPECT_EQ(addTraceQuery(command.cursor, condition, true), c.added) << c.value;
        const std::string commandLog = log.text();
        log.clear();
        std::int32_t added = 0;
        switch (c.kind) {
        case C::Equal:
            added = direct.cursor.addFilterValue(c.field, condition.a);
            break;
        case C::MaskedEqual:
            added = direct.cursor.addFilterMasked(c.field, condition.mask, condition.a);
            break;
        case C::Range:
            added = direct.cursor.addFilterRange(c.field, condition.mask, condition.a, condition.b);
            break;
        default:
            // Text conditions take the row's own text, while the other kinds use the numbers that
            // evalQuery stored in the condition.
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
    // The six refused rows must leave nothing behind, so ten rows give four conditions.
    ASSERT_EQ(fromCommand.size(), 4u);
    ASSERT_EQ(fromCursor.size(), fromCommand.size());
    for (std::size_t i = 0; i < fromCommand.size(); ++i) {
        EXPECT_EQ(fromCommand[i].field, fromCursor[i].field);
        EXPECT_EQ(fromCommand[i].kind, fromCursor[i].kind);
        EXPECT_EQ(fromCommand[i].lo, fromCursor[i].lo);
        EXPECT_EQ(fromCommand[i].hi, fromCursor[i].hi);
    }
    // Values of one field are kept in ascending order: 7 was added before 3, yet 3 comes first.
    EXPECT_EQ(fromCommand[0].lo, 3u);
    EXPECT_EQ(fromCommand[1].lo, 7u);
    EXPECT_EQ(fromCommand[2].kind, KivTraceCursorCondition::Range);
    // WRITE was resolved to its enumeration value 2, which the number callback could not have
    // supplied.
    EXPECT_EQ(fromCommand[3].lo, 2u);
    // The filter passes sample 1 only: its address is 0x102 (no value, outside the range), its cycle WRITE.
    command.cursor.clearFilter();
    command.cursor.addFilterValue(2, 2);
    EXPECT_EQ(command.cursor.first(), 1u);
}
