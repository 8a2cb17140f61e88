// The register editor's attribute rules after each click, as a table: from a register's attributes, one
// click, and what the controls then hold and allow; and the attributes the choices store.

#include "tools/Kantelle/AttributeRules.h"
#include "tools/Kantelle/RegRecords.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kantelle;

namespace {

constexpr std::uint32_t RW = REG_READ | REG_WRITE;

// Both halves travel together because applyRules needs the previous enables as well as the choices
// to tell which controls have just come back.
struct Loaded {
    Choices choices;
    Enables enables;
};

// Builds the state right after a register is loaded. hasFields has to be set before the rules run,
// since they derive the field controls from it; the empty Enables stands for the time before any
// rule was applied.
Loaded load(std::uint32_t reg, std::uint32_t field, bool hasFields) {
    Loaded l;
    takeRegisterAttributes(l.choices, reg);
    takeFieldAttributes(l.choices, field);
    l.choices.hasFields = hasFields;
    l.enables = applyRules(l.choices, Enables{}, reg, field);
    return l;
}

TEST(KantelleAttributeRules, AfterEachClick) {
    const struct {
        const char* what;
        std::uint32_t reg;
        std::uint32_t field;
        // A click changes just the one choice a user would touch; what else differs afterwards is
        // the work of the rules.
        std::function<void(Choices&)> click;
        std::function<void(const Choices&, const Enables&)> check;
    } cases[] = {
        {"WriteOnly clears Volatile and ReadOnDemand and forces No save",
         RW | REG_VOLATILE | REG_ONDEMAND | REG_READSAVE | REG_RESTORE, RW,
         [](Choices& c) { c.access = Access::WriteOnly; },
         [](const Choices& c, const Enables& e) {
             EXPECT_FALSE(c.isVolatile);
             EXPECT_FALSE(c.readOnDemand);
             EXPECT_EQ(c.save, Save::None);
             EXPECT_EQ(c.init, InitMode::None) << "Restore becomes No init";
             EXPECT_FALSE(e.isVolatile || e.readOnDemand || e.save || e.restore || e.refreshMyself);
             EXPECT_TRUE(e.init && e.refresh);
         }},
        {"ReadOnly forces No refresh and No init", RW | REG_INIT, RW,
         [](Choices& c) { c.access = Access::ReadOnly; },
         [](const Choices& c, const Enables& e) {
             // Nothing can be written to a read-only register, so refresh and init lose both their
             // value and their controls, while save and Volatile, which concern reading, stay
             // available.
             EXPECT_EQ(c.refresh, Refresh::None);
             EXPECT_FALSE(c.refreshMemory);
             EXPECT_EQ(c.init, InitMode::None);
             EXPECT_FALSE(e.refresh || e.refreshMemory || e.init || e.initialValue);
             EXPECT_TRUE(e.save && e.isVolatile);
         }},
        {"Refresh memory only with Refresh all", RW, RW, [](Choices& c) { c.refresh = Refresh::Group; },
         [](const Choices& c, const Enables& e) {
             // RW without a refresh bit loads as Refresh all with Refresh memory ticked, so the
             // tick has to be cleared by the rule and was not merely absent.
             EXPECT_FALSE(c.refreshMemory);
             EXPECT_FALSE(e.refreshMemory);
             EXPECT_TRUE(e.refreshMyself);
         }},
        {"Refresh all offers Refresh memory", RW | REG_REFRESH_GROUP, RW,
         [](Choices& c) { c.refresh = Refresh::All; },
         [](const Choices& c, const Enables& e) {
             // The row starts from Refresh group, where Refresh memory is off, so a tick found
             // here could only have been set by the rule.
             EXPECT_TRUE(e.refreshMemory);
             EXPECT_FALSE(c.refreshMemory) << "enabled, not ticked by the rule";
         }},
        {"the initial value only with Init", RW, RW, [](Choices& c) { c.init = InitMode::Init; },
         [](const Choices&, const Enables& e) { EXPECT_TRUE(e.initialValue); }},
        {"without fields the field controls are off", RW, RW, [](Choices&) {},
         [](const Choices&, const Enables& e) { EXPECT_FALSE(e.fieldControls || e.fieldAccess || e.fixed); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's text decides whether the register has fields: only a text containing "without
        // fields" loads it with none. Rewording that row would change what it tests.
        Loaded l = load(c.reg, c.field, std::string(c.what).find("without fields") == std::string::npos);
        c.click(l.choices);
        const Enables e = applyRules(l.choices, l.enables, c.reg, c.field);
        c.check(l.choices, e);
    }
}

TEST(KantelleAttributeRules, FieldAccessFollowsAOneWayRegisterAndFixedOnlyForOneWayFields) {
    // The stored REG_FIXED1 bit is dropped on loading, because both access bits of the field are
    // set.
    Loaded l = load(RW, RW | REG_FIXED1, true);
    EXPECT_EQ(l.choices.fixed, Fixed::None) << "a read-write field is never fixed";
    EXPECT_FALSE(l.enables.fixed);
    l.choices.fieldAccess = Access::WriteOnly;
    // Fixed is chosen together with the one-way access, as the rules would set it back to None for
    // a read-write field.
    l.choices.fixed = Fixed::One;
    Enables e = applyRules(l.choices, l.enables, RW, RW | REG_FIXED1);
    EXPECT_TRUE(e.fixed && e.fieldAccess);
    EXPECT_EQ(l.choices.fixed, Fixed::One);

    // A one-way register overrules its fields: the write-only field turns read-only and its access
    // control is locked. Fixed stays available since the field is still one-way.
    l.choices.access = Access::ReadOnly;
    e = applyRules(l.choices, e, RW, RW | REG_FIXED1);
    EXPECT_EQ(l.choices.fieldAccess, Access::ReadOnly);
    EXPECT_FALSE(e.fieldAccess);
    EXPECT_TRUE(e.fixed);
}

TEST(KantelleAttributeRules, ReEnabledControlsTakeTheRegistersStateAgain) {
    const std::uint32_t reg = RW | REG_VOLATILE | REG_READSAVE | REG_REFRESH_GROUP;
    Loaded l = load(reg, RW, false);
    // Write-only clears Volatile and sets No save. On the way back the controls are enabled again
    // and reload their values from reg, which is why Read and save returns and not the cleared
    // state.
    l.choices.access = Access::WriteOnly;
    Enables e = applyRules(l.choices, l.enables, reg, RW);
    l.choices.access = Access::ReadWrite;
    e = applyRules(l.choices, e, reg, RW);
    EXPECT_EQ(l.choices.save, Save::ReadAndSave);
    EXPECT_TRUE(l.choices.isVolatile);
    EXPECT_TRUE(e.save);

    // The same round trip over read-only, which forces No refresh; Refresh group then comes back
    // from REG_REFRESH_GROUP.
    l.choices.access = Access::ReadOnly;
    e = applyRules(l.choices, e, reg, RW);
    l.choices.access = Access::ReadWrite;
    applyRules(l.choices, e, reg, RW);
    EXPECT_EQ(l.choices.refresh, Refresh::Group);
}

TEST(KantelleAttributeRules, StoredAttributes) {
    // The rules are not run here, so the choices may contradict each other and the conversion
    // alone has to sort them out.
    Choices c;
    c.access = Access::WriteOnly;
    c.save = Save::Current; // as a user could not leave it, but a stored write-only register says so
    c.refresh = Refresh::All;
    c.refreshMemory = false;
    c.init = InitMode::Init;
    // The second argument holds the earlier attributes. The signed display bit, which none of
    // these choices covers, is carried over; REG_VOLATILE is not, as it is made anew from the
    // choices. Write-only gives REG_NOSAVE whatever the save choice says.
    EXPECT_EQ(registerAttributes(c, REG_DISP_SIGNED | REG_VOLATILE),
              REG_WRITE | REG_NOSAVE | REG_REFRESH_ALLREG | REG_INIT | REG_DISP_SIGNED);

    // Refresh all and Init are still set from above and must leave no trace in the result.
    c.access = Access::ReadOnly;
    c.isVolatile = c.readOnDemand = true;
    c.save = Save::ReadAndSave;
    EXPECT_EQ(registerAttributes(c, 0), REG_READ | REG_VOLATILE | REG_ONDEMAND | REG_READSAVE)
        << "no refresh or init bits for a register that cannot be written";

    // Refresh all with memory and Save current are the defaults and have no bit of their own, so
    // Restore is all that is added to the access bits. REG_REFRESH_ALLREG marks Refresh all
    // without memory.
    c.access = Access::ReadWrite;
    c.refresh = Refresh::All;
    c.refreshMemory = true;
    c.save = Save::Current;
    c.init = InitMode::Restore;
    c.isVolatile = c.readOnDemand = false;
    EXPECT_EQ(registerAttributes(c, 0), RW | REG_RESTORE);

    c.fieldAccess = Access::ReadOnly;
    c.fixed = Fixed::Zero;
    EXPECT_EQ(fieldAttributes(c), REG_READ | REG_FIXED0);
    c.fieldAccess = Access::ReadWrite;
    c.fixed = Fixed::None;
    EXPECT_EQ(fieldAttributes(c), RW);
}

} // namespace
