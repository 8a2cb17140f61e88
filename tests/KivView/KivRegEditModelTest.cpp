// The bit-field editor's model and the add-register dialog's model over a register manager: number
// formats and sizes, fields of several ranges, the read-only caption, the information entries, and the
// registers the group filter lists.

#include "KivView/KivRegEditModel.h"
#include "KivView/KivSfrAddRegisterModel.h"
#include "core/KivRegManager.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

// Fills only the name, the size in bits and the access flags; everything else stays as RegDef sets
// it up. The name is copied without a length check, so it has to fit the array in RegDef. The
// index returned is the handle the tests pass to the manager and the models.
int addRegister(KivRegManager& m, const char* name, std::uint8_t size, std::uint32_t flags) {
    RegDef reg;
    std::strcpy(reg.name, name);
    reg.size = size;
    reg.flags = flags;
    return m.addRegister(&reg);
}

// Each range is its lowest bit and its count of bits, so {4, 4} means bits 7 to 4. The order of
// the list matters: the first range supplies the highest bits of the field's value.
int addField(KivRegManager& m, int reg, const char* name, std::initializer_list<RegBitRange> ranges) {
    RegFieldDef f;
    std::strcpy(f.name, name);
    std::copy(ranges.begin(), ranges.end(), f.ranges);
    return m.addField(reg, &f);
}

// A number is judged by its value and not by its length: 24 digits with leading zeros pass for 16
// bits, while 19 significant digits are reported as too big and do not wrap.
TEST(KivRegEditModel, NumbersAboveTheSizeAreRefused) {
    KivRegManager m;
    const int r16 = addRegister(m, "R16", 16, REG_READ | REG_WRITE);
    const int r32 = addRegister(m, "R32", 32, REG_READ | REG_WRITE);
    KivRegEditModel edit;
    const struct {
        int reg;
        const char* text;
        const char* error; // null: taken
        std::uint32_t value;
    } cases[] = {
        {r16, "0x1FFFF", "Number is too big (max is 0xFFFF - 16 bits)", 0x1234},
        {r16, "0x00000000000000000000FFFF", nullptr, 0xFFFF},
        {r16, "  ffff  ", nullptr, 0xFFFF},
        {r32, "0x100000000", "Number is too big (max is 0xFFFFFFFF - 32 bits)", 0x1234},
        {r32, "0x123456789ABCDEF0123", "Number is too big (max is 0xFFFFFFFF - 32 bits)", 0x1234},
        {r32, "0xFFFFFFFF", nullptr, 0xFFFFFFFF},
        {r32, "0x", "Wrong format of hex number", 0x1234},
        {r32, "12 34", "Wrong format of hex number", 0x1234},
        {r32, "0xG", "Wrong format of hex number", 0x1234},
    };
    for (const auto& c : cases) {
        // Starting each case again from 0x1234 shows that refused text leaves the value alone; the
        // refused rows expect exactly this number.
        edit.init(&m, c.reg, 0x1234);
        const auto error = edit.setHexText(c.text);
        EXPECT_EQ(error.value_or(""), c.error ? c.error : "") << c.text;
        EXPECT_EQ(edit.value(), c.value) << c.text;
    }
}

// Unlike hex text, decimal text is not held to the register's size: -1 in an 8-bit register gives
// all 32 bits.
TEST(KivRegEditModel, DecimalTextIsTakenModuloTwoToThe32) {
    KivRegManager m;
    const int r8 = addRegister(m, "R8", 8, REG_READ | REG_WRITE);
    KivRegEditModel edit;
    edit.init(&m, r8, 0);
    EXPECT_FALSE(edit.setDecimalText("-1"));
    EXPECT_EQ(edit.value(), 0xFFFFFFFFu);
    EXPECT_EQ(edit.hexText(), "0xFFFFFFFF");
    EXPECT_EQ(edit.decimalText(), "4294967295");
    // Blanks around the sign and the number are dropped, but one between digits, as in "4 2"
    // below, is an error.
    EXPECT_FALSE(edit.setDecimalText(" + 42 "));
    EXPECT_EQ(edit.value(), 42u);
    for (const char* bad : {"", "-", "4 2", "0x10", "12a"}) {
        EXPECT_EQ(edit.setDecimalText(bad).value_or(""), "Wrong format of decimal number") << bad;
        EXPECT_EQ(edit.value(), 42u);
    }
}

TEST(KivRegEditModel, FieldsOfSeveralRangesTakeTheirBitsInListOrder) {
    KivRegManager m;
    const int r = addRegister(m, "CTRL", 8, REG_READ | REG_WRITE);
    addField(m, r, "MODE", {{4, 4}, {0, 1}});
    addField(m, r, "EN", {{3, 1}});
    KivRegEditModel edit;
    edit.init(&m, r, 0x91);
    ASSERT_EQ(edit.fields().size(), 2u);
    EXPECT_EQ(edit.fields()[0].bits, 5);
    // 0x91 is 1001 0001: bits 7 to 4 give 1001 and bit 0 gives 1, joined to 10011, which is 0x13.
    EXPECT_EQ(edit.fieldText(0), "0x13");
    EXPECT_FALSE(edit.fieldBit(1));
    edit.init(&m, r, 0);
    EXPECT_FALSE(edit.setFieldText(0, "0x1F"));
    // All five bits set land in bits 7 to 4 and bit 0, so 0xF1; bit 3 belongs to the other field
    // and stays clear.
    EXPECT_EQ(edit.value(), 0xF1u);
    EXPECT_EQ(edit.setFieldText(0, "0x20").value_or(""), "Number is too big (max is 0x1F - 5 bits)");
    EXPECT_EQ(edit.setFieldText(0, "x").value_or(""), "Wrong format of hex number");
    EXPECT_EQ(edit.value(), 0xF1u);
    edit.setFieldBit(1, true);
    EXPECT_EQ(edit.value(), 0xF9u);
    edit.setBit(7, false);
    // Clearing bit 7 turns 0xF9 into 0x79, so the field reads 0111 followed by 1, which is 0xF.
    EXPECT_EQ(edit.fieldText(0), "0xF");
}

TEST(KivRegEditModel, ReadOnlyCaptionAndInformationEntries) {
    KivRegManager m;
    const int ro = addRegister(m, "STAT", 8, REG_READ);
    const int rw = addRegister(m, "CTRL", 8, REG_READ | REG_WRITE);
    const int f = addField(m, rw, "EN", {{0, 1}});
    KivRegEditModel edit;
    edit.init(&m, ro, 0);
    EXPECT_TRUE(edit.readOnly());
    EXPECT_EQ(edit.caption(), "Displaying value of read-only register STAT");
    // A register without help texts has no information entries.
    EXPECT_TRUE(edit.infoEntries().empty());
    edit.init(&m, rw, 0);
    EXPECT_FALSE(edit.readOnly());
    EXPECT_EQ(edit.caption(), "Editing value of register CTRL");
    m.setRegisterHelp(rw, "line 1\nline 2");
    m.setFieldHelp(rw, f, "enable");
    edit.init(&m, rw, 0);
    ASSERT_EQ(edit.infoEntries().size(), 2u);
    EXPECT_EQ(edit.infoEntries()[0].text, "Register CTRL");
    EXPECT_EQ(edit.infoEntries()[1].text, "Field EN");
    // The register's own help is asked for with -1 and a field's with its index; line feeds come
    // out as carriage return and line feed.
    EXPECT_EQ(edit.infoText(-1), "line 1\r\nline 2");
    EXPECT_EQ(edit.infoText(f), "enable");
    // Without a manager: 32 bits, no fields.
    edit.init(nullptr, -1, 0);
    EXPECT_EQ(edit.size(), 32);
    EXPECT_FALSE(edit.hasManager());
}

TEST(KivSfrAddRegisterModel, FilterListsRegistersNotYetShown) {
    KivRegManager m;
    const int a = addRegister(m, "A", 8, REG_READ);
    const int b = addRegister(m, "B", 8, REG_READ);
    const int c = addRegister(m, "C", 8, REG_READ);
    std::set<std::string> shown{"B"};
    KivSfrAddRegisterModel model;
    // Gives the texts of the current list, so each check sees what the last init or fill left
    // there.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& e : model.list())
            out.push_back(e.text);
        return out;
    };
    // No groups: the filter is disabled and every register not yet shown is listed.
    model.init(&m, [&](const std::string& name) { return shown.count(name) != 0; });
    EXPECT_FALSE(model.filterEnabled());
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "C"}));
    // Positions in the list are translated to register indices: position 1 is C here, because B is
    // shown already and left out.
    EXPECT_EQ(model.chosen({0, 1}, false), (std::vector<int>{a, c}));

    const int g = m.addGroupName("Timers");
    m.addToGroup(c, g);
    m.addToGroup(b, g);
    model.init(&m, [&](const std::string& name) { return shown.count(name) != 0; });
    EXPECT_TRUE(model.filterEnabled());
    ASSERT_EQ(model.filters().size(), 3u);
    EXPECT_EQ(model.filters()[1].text, " All registers without groups");
    EXPECT_EQ(model.filters()[2].text, "Timers");
    model.fill(KivSfrAddRegisterModel::withoutGroups);
    EXPECT_EQ(texts(), std::vector<std::string>{"A"});
    // The group's index serves as the filter. B is in the group too, but it counts as shown.
    model.fill(g);
    EXPECT_EQ(texts(), std::vector<std::string>{"C"});

    // The predicate captured the set by reference, so fill sees the change without another init.
    shown = {"A", "B", "C"};
    model.fill(KivSfrAddRegisterModel::allRegisters);
    EXPECT_EQ(texts(), std::vector<std::string>{"- no registers to select -"});
    // The placeholder line stands for no register, so choosing position 0 yields nothing.
    EXPECT_TRUE(model.chosen({0}, true).empty());
}

} // namespace
