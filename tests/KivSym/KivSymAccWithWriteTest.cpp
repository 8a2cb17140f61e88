// The accessor of defined symbols over a register-definition manager and flat memory: binding by name in both
// case rules, bit fields of several ranges, byte orders and unit widths, constants, texts and computed
// symbols, access refusals, ages, and keys kept across a removal.

#include "KivSym/KivSymAccWithWrite.h"

#include "FlatTargetMemory.h"
#include "RecordingGuiRequests.h"
#include "core/KivRegManager.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// defineSymbol takes the address space in the upper 16 bits of a word, so the space number is
// shifted there and the lower half stays zero.
constexpr std::uint32_t DATA = std::uint32_t(CPU_SPACE_DATA) << 16;

// Members are destroyed in reverse order, so the memory goes before the accessor that is connected
// to it. TearDown therefore has to undo both connections while all of them still exist.
class KivSymAccWithWriteTest : public ::testing::Test {
protected:
    // Builds a new accessor and memory of 0x100 units, connects them, and defines registers 0
    // "ctrl" and 1 "stat" in that order; tests rely on these numbers. A failed ASSERT in here
    // leaves only this method, not the calling test.
    void make(std::uint32_t caseSensitive = 0, std::uint32_t unitBytes = 1, bool big = false) {
        acc = std::make_unique<KivSymAccWithWrite>("KivSymAccWithWriteTest.acc" + std::to_string(++serial),
                                                   caseSensitive);
        universe = std::make_unique<FlatUniverse>("KivSymAccWithWriteTest.mem" + std::to_string(serial),
                                                  unitBytes, 0x100, big);
        acc->addressUniverse().connect(universe.get());
        acc->stateGate().connect(&state);
        // ctrl: 16 bits at 0x10 with "lo" = bits 7-4 and 0, "b2" = bit 2, "two" = bits 10-9.
        registers.clear();
        ASSERT_EQ(addRegister("ctrl", 0x10, 16, 0x400000), 0);
        const struct {
            const char* name;
            RegBitRange ranges[2];
        } fields[] = {{"lo", {{4, 4}, {0, 1}}}, {"b2", {{2, 1}}}, {"two", {{9, 2}}}};
        // Each range is a lowest bit and a width, and the range listed first supplies the higher
        // bits of the field's value. For "lo", {4, 4} gives bits 7-4 and {0, 1} gives bit 0. The
        // second range of "b2" and "two" is left zero, a width that adds no bits.
        for (const auto& f : fields) {
            RegFieldDef field;
            std::strcpy(field.name, f.name);
            std::copy(std::begin(f.ranges), std::end(f.ranges), field.ranges);
            registers.setFieldHelp(0, registers.addField(0, &field), (std::string(f.name) + " help").c_str());
        }
        registers.setRegisterHelp(0, "control");
        ASSERT_EQ(addRegister("stat", 0x20, 8, KivSymAccWithWrite::RD_ONLY), 1);
        ASSERT_TRUE(acc->defineRegister(&registers, 0, false));
        ASSERT_TRUE(acc->defineRegister(&registers, 1, false));
    }
    int addRegister(const char* name, std::uint32_t address, std::uint8_t size, std::uint32_t flags) {
        RegDef reg;
        std::strcpy(reg.name, name);
        reg.address = address;
        reg.space = CPU_SPACE_DATA;
        reg.size = size;
        reg.flags = flags;
        return registers.addRegister(&reg);
    }
    // One test calls this itself and the framework then calls it again, so disconnecting twice
    // must do no harm. The check covers a test that ends before make() has built an accessor.
    void TearDown() override {
        if (acc) {
            acc->addressUniverse().disconnect();
            acc->stateGate().disconnect();
        }
    }
    // A failed read is recorded with EXPECT because ASSERT can only be used in a function that
    // returns void.
    std::uint32_t readValue(KivExprValue& key) {
        std::uint32_t value = 0;
        EXPECT_TRUE(acc->read(&key, &value));
        return value;
    }
    std::string typeName(KivExprValue& key) {
        char text[256];
        acc->getTypeName(&key, text);
        return text;
    }
    // Reads "ctrl" straight from memory, past the accessor under test. The memory size divided by
    // its 0x100 units gives the bytes per unit, so with two-byte units address 0x10 becomes byte
    // offset 0x20. The bytes are taken in the host's order.
    std::uint16_t ctrl() {
        std::uint16_t value = 0;
        std::memcpy(&value, universe->memory.data() + 0x10 * (universe->memory.size() / 0x100), 2);
        return value;
    }

    // Shared by all tests of the process, so each accessor and memory gets a name of its own.
    static inline int serial = 0;
    KivState state{"KivSymAccWithWriteTest.state"};
    KivRegManager registers;
    std::unique_ptr<KivSymAccWithWrite> acc;
    std::unique_ptr<FlatUniverse> universe;
};

TEST_F(KivSymAccWithWriteTest, BindsByNameUnderEachCaseRule) {
    for (std::uint32_t sensitive : {0u, 1u}) {
        make(sensitive);
        KivExprValue key;
        EXPECT_EQ(acc->parseKey(&key, "CTRL"), sensitive == 0);
        EXPECT_TRUE(acc->parseKey(&key, "ctrl"));
        EXPECT_FALSE(acc->parseKey(&key, "nothing"));
        // Disconnects the accessor before the next make() replaces it, since assigning the new one
        // destroys the old one at once.
        TearDown();
    }
}

// Follows one register down to its fields. "lo" joins two separate ranges: 0xF5 has 0xF in bits
// 7-4 and 1 in bit 0, which gives 0xF << 1 | 1 = 0x1F, and its size is 4 + 1 = 5 bits.
TEST_F(KivSymAccWithWriteTest, FieldsOfSeveralRangesReadAndWriteOnlyTheirBits) {
    make();
    universe->put(0x10, {0xF5, 0x00});
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "ctrl"));
    EXPECT_EQ(key.kind, KEY_STRUCT);
    EXPECT_EQ(key.definitionWords[1], 3);
    EXPECT_EQ(typeName(key), "Register: control");
    EXPECT_EQ(std::string(acc->getMemberName(&key, 2)), "two");
    // getElement turns the key it is given into the key of the field, so the register's key is
    // copied for the later steps. The two refused element numbers must leave the key usable for
    // the call that follows them.
    KivExprValue whole = key;
    EXPECT_FALSE(acc->getElement(&key, 3));
    EXPECT_FALSE(acc->getElement(&key, -1));
    ASSERT_TRUE(acc->getElement(&key, 0));
    EXPECT_EQ(key.kind, KEY_VARIABLE);
    EXPECT_EQ(key.definitionWords[1], 0);
    EXPECT_TRUE(acc->isBitfield(&key));
    EXPECT_EQ(acc->getSize(&key), 5u);
    EXPECT_EQ(readValue(key), ((0xF5u >> 4) & 0xF) << 1 | 1);
    EXPECT_EQ(typeName(key), "Bits #7-4,0: lo help");
    CpuAddress address;
    // A field is only some bits of its register and has no address of its own, while the key of
    // the whole register still gives 0x10.
    EXPECT_FALSE(acc->getAddress(&key, &address, 0));
    ASSERT_TRUE(acc->getAddress(&whole, &address, 0));
    EXPECT_EQ(address.value, 0x10u);

    KivExprValue b2 = whole, two = whole;
    ASSERT_TRUE(acc->getElement(&b2, 1));
    EXPECT_EQ(typeName(b2), "Bit #2: b2 help");
    ASSERT_TRUE(acc->getElement(&two, 2));
    // 5 is 101 in binary and needs three bits, so it is refused and memory stays as it was. The
    // value 2 fits: 2 << 9 is 0x400, which added to the untouched 0x00F5 makes 0x04F5.
    std::uint32_t value = 5;
    EXPECT_FALSE(acc->write(&two, &value)); // does not fit two bits
    EXPECT_EQ(ctrl(), 0x00F5);
    value = 2;
    ASSERT_TRUE(acc->write(&two, &value));
    EXPECT_EQ(ctrl(), 0x04F5);
    EXPECT_EQ(readValue(two), 2u);
    EXPECT_EQ(readValue(whole), 0x04F5u);
    EXPECT_EQ(state.getSuspend(), KivState::Flowing); // the refresh word's suspension is lifted again
}

// With a big-endian source the byte at the lower address is the high one, for reading and for
// writing alike.
TEST_F(KivSymAccWithWriteTest, RegistersOfSeveralUnitsFollowTheSourceByteOrder) {
    make(0, 1, true);
    universe->put(0x10, {0x12, 0x34});
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "ctrl"));
    EXPECT_EQ(readValue(key), 0x1234u);
    std::uint32_t value = 0xABCD;
    ASSERT_TRUE(acc->write(&key, &value));
    EXPECT_EQ(universe->memory[0x10], 0xAB);
    EXPECT_EQ(universe->memory[0x11], 0xCD);
}

// One unit holds two bytes here, so the 16-bit register fills the single unit at byte offsets 0x20
// and 0x21. Writing 3 to bits 10-9 adds 3 << 9 = 0x600 to 0xF5. Counting the size in units instead
// of bytes would reach offset 0x22, which must stay zero.
TEST_F(KivSymAccWithWriteTest, WideUnitsAreCountedInBytes) {
    make(0, 2);
    universe->put(0x10, {0xF5, 0x00});
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "ctrl"));
    EXPECT_EQ(readValue(key), 0xF5u);
    ASSERT_TRUE(acc->getElement(&key, 2));
    std::uint32_t value = 3;
    ASSERT_TRUE(acc->write(&key, &value));
    EXPECT_EQ(ctrl(), 0x06F5);
    EXPECT_EQ(universe->memory[0x22], 0); // nothing written past the register's one unit
}

// A constant defined with size 0 is read as four bytes, one with size 8 as a single byte. The
// buffer is filled with 0xEE beforehand, so a byte written past that size would show.
TEST_F(KivSymAccWithWriteTest, ConstantsTextsAndComputedSymbols) {
    make();
    KivExprValue key;
    ASSERT_TRUE(acc->defineConstant(&key, "word", 0x11223344, 0, false));
    std::uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_TRUE(acc->read(&key, buffer));
    EXPECT_EQ(buffer[3], 0x11);
    EXPECT_EQ(buffer[4], 0xEE);
    ASSERT_TRUE(acc->defineConstant(&key, "byte", 0x11223344, 8, false));
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_TRUE(acc->read(&key, buffer));
    EXPECT_EQ(buffer[0], 0x44);
    EXPECT_EQ(buffer[1], 0xEE);
    EXPECT_FALSE(acc->write(&key, buffer));
    EXPECT_TRUE(acc->isSigned(&key));

    ASSERT_TRUE(acc->defineString(&key, "__TARGET_NAME__", "board", false));
    EXPECT_EQ(key.kind, KEY_STRING);
    EXPECT_TRUE(acc->hasString(&key));
    std::string text;
    ASSERT_TRUE(acc->getString(&key, &text));
    EXPECT_EQ(text, "board");

    std::string source = "computed";
    // The callback gets its data only through the context word, here the address of a string that
    // must live as long as the symbol is read.
    auto textOf = [](std::uintptr_t context, SymAccSymDef*, std::string* out) {
        *out = *reinterpret_cast<std::string*>(context);
        return 1;
    };
    // Defining a computed text returns a variable key; only parsing the name again yields a string
    // key.
    ASSERT_TRUE(acc->defineComputedString(&key, "label", reinterpret_cast<std::uintptr_t>(&source), textOf, 0,
                                          false));
    EXPECT_EQ(key.kind, KEY_VARIABLE);
    ASSERT_TRUE(acc->parseKey(&key, "label"));
    EXPECT_EQ(key.kind, KEY_STRING);
    ASSERT_TRUE(acc->getString(&key, &text));
    EXPECT_EQ(text, "computed");

    // Returns 0 for a zero context, so the second definition of "seven" shows that a failing
    // callback makes the read itself fail.
    auto valueOf = [](std::uintptr_t context, SymAccSymDef*, std::uint32_t* out) {
        *out = std::uint32_t(context);
        return context != 0 ? 1 : 0;
    };
    ASSERT_TRUE(acc->defineComputed(&key, "seven", 7, valueOf, 0, false));
    EXPECT_EQ(readValue(key), 7u);
    ASSERT_TRUE(acc->defineComputed(&key, "seven", 0, valueOf, 0, false));
    EXPECT_FALSE(acc->read(&key, buffer));
}

// A name defined again with another kind of value holds the new value only, and the key says what it
// holds now; a register keeps its place, so it may still be read as a constant.
TEST_F(KivSymAccWithWriteTest, ANameDefinedAgainHoldsOnlyItsNewKindOfValue) {
    // The same key and name pass through string, constant, string and computed value. After each
    // step the kind, the text and the number are checked, so nothing of the earlier definition may
    // answer for the new one.
    make();
    KivExprValue key;
    std::string text;
    ASSERT_TRUE(acc->defineString(&key, "var", "old text", false));
    ASSERT_TRUE(acc->defineConstant(&key, "var", 5, 0, false));
    EXPECT_EQ(key.kind, KEY_VARIABLE);
    EXPECT_FALSE(acc->hasString(&key));
    EXPECT_FALSE(acc->getString(&key, &text));
    EXPECT_EQ(readValue(key), 5u);

    ASSERT_TRUE(acc->defineString(&key, "var", "new text", false));
    EXPECT_EQ(key.kind, KEY_STRING);
    ASSERT_TRUE(acc->getString(&key, &text));
    EXPECT_EQ(text, "new text");

    auto valueOf = [](std::uintptr_t context, SymAccSymDef*, std::uint32_t* out) {
        *out = std::uint32_t(context);
        return 1;
    };
    ASSERT_TRUE(acc->defineComputed(&key, "var", 9, valueOf, 0, false));
    EXPECT_EQ(key.kind, KEY_VARIABLE);
    EXPECT_FALSE(acc->hasString(&key));
    EXPECT_EQ(readValue(key), 9u);

    // A plain symbol in memory after a constant reads the memory.
    ASSERT_TRUE(acc->defineConstant(&key, "cell", 0x77, 8, false));
    // 0x12 in memory differs from the constant 0x77 just defined, so the read tells which of the
    // two was used.
    universe->put(0x40, {0x12});
    ASSERT_TRUE(acc->defineSymbol(&key, "cell", 0x40, CPU_SPACE_DATA << 16, 8, 0, false));
    EXPECT_EQ(readValue(key) & 0xFF, 0x12u);

    // The register "stat" given a constant value reads the constant, and as a string again it is no
    // longer one.
    universe->put(0x20, {0x55});
    ASSERT_TRUE(acc->defineConstant(&key, "stat", 3, 8, false));
    EXPECT_EQ(readValue(key) & 0xFF, 3u);
    ASSERT_TRUE(acc->defineString(&key, "stat", "s", false));
    EXPECT_EQ(key.kind, KEY_STRING);
}

// "stat" was defined as read-only by make() and "out" is write-only, so each direction is refused
// on one symbol and allowed on the other.
TEST_F(KivSymAccWithWriteTest, AccessBitsRefuseTheirDirection) {
    make();
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "stat"));
    std::uint32_t value = 1;
    EXPECT_FALSE(acc->write(&key, &value));
    EXPECT_TRUE(acc->read(&key, &value));
    ASSERT_TRUE(acc->defineSymbol(&key, "out", 0x30, DATA, 8, KivSymAccWithWrite::WR_ONLY, false));
    EXPECT_FALSE(acc->read(&key, &value));
    // Set again so that the write does not depend on what the refused read left in the variable.
    value = 1;
    EXPECT_TRUE(acc->write(&key, &value));
    EXPECT_EQ(universe->memory[0x30], 1);
}

// A write to a register suspends the state for its duration, and the register's refresh word
// decides which request goes to the windows afterwards. The mask of the request carries the code
// 1, 2 or 3, and the state must return to the level it had before, not simply to flowing.
TEST_F(KivSymAccWithWriteTest, RefreshWordsAbsorbTheWriteAndTellTheWindows) {
    RecordingGuiRequests gui;
    make();
    struct Case {
        std::uint32_t refresh;
        std::int32_t level;
        std::uint32_t code; // 0: nothing sent
    };
    const Case cases[] = {
        {KivSymAccWithWrite::REFRESH_NONE, KivState::Flowing, 0},
        {KivSymAccWithWrite::REFRESH_MYSELF, KivState::Flowing, 1},
        {KivSymAccWithWrite::REFRESH_GROUP, KivState::Suspended, 2},
        {KivSymAccWithWrite::REFRESH_ALLREG, KivState::Flowing, 3},
        {KivSymAccWithWrite::REFRESH_GROUP, KivState::Absorbing, 0}, // someone else already absorbs
    };
    for (const Case& c : cases) {
        // Only the flags in the register manager change here. The accessor is not given the
        // definition again, so the write has to take the refresh word from the manager.
        RegDef reg;
        ASSERT_EQ(registers.getRegister(0, &reg), 1);
        reg.flags = c.refresh;
        ASSERT_EQ(registers.setRegister(0, &reg), 1);
        state.suspend(c.level);
        std::int32_t levelDuringSend = -9;
        KivUpdateRegister seen;
        // Runs while the request is being sent and copies the structure behind the argument, since
        // it is compared only after the write has returned. It refers to locals of this pass of
        // the loop, so it is removed once the loop has ended.
        gui.onRequest23 = [&](std::intptr_t argument) {
            levelDuringSend = state.getSuspend();
            seen = *reinterpret_cast<const KivUpdateRegister*>(argument);
        };
        KivExprValue key;
        ASSERT_TRUE(acc->parseKey(&key, "ctrl"));
        std::uint32_t value = 0x1234;
        ASSERT_TRUE(acc->write(&key, &value)) << c.refresh;
        EXPECT_EQ(state.getSuspend(), c.level) << c.refresh;
        const auto sent = gui.take();
        if (c.code == 0) {
            EXPECT_TRUE(sent.empty()) << c.refresh;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.refresh;
        EXPECT_EQ(sent[0].code, 23);
        EXPECT_EQ(sent[0].text, "*");
        EXPECT_EQ(sent[0].mask, c.code);
        EXPECT_EQ(levelDuringSend, c.level); // the suspension was lifted before the windows heard of it
        EXPECT_EQ(seen.registers, &registers);
        EXPECT_EQ(seen.number, 0u);
    }
    // A field value that does not fit is refused before the target is touched: no window is told.
    gui.onRequest23 = nullptr;
    // The last case left the state absorbing, a level at which no request is sent. It must flow
    // again, or the empty result below would prove nothing and the final write would tell no
    // window.
    state.suspend(KivState::Flowing);
    KivExprValue two;
    ASSERT_TRUE(acc->parseKey(&two, "ctrl"));
    ASSERT_TRUE(acc->getElement(&two, 2));
    std::uint32_t tooWide = 5;
    EXPECT_FALSE(acc->write(&two, &tooWide));
    EXPECT_TRUE(gui.take().empty());
    EXPECT_EQ(state.getSuspend(), KivState::Flowing);
    std::uint32_t fits = 2;
    EXPECT_TRUE(acc->write(&two, &fits));
    EXPECT_EQ(gui.take().size(), 1u);
}

// The last argument of a definition says whether it renews the age: "quiet" passes false and
// leaves it, "loud" passes true and raises it. Removing a symbol renews it as well, but a removal
// that finds nothing to remove must not.
TEST_F(KivSymAccWithWriteTest, AgesRenewOnNotifyingChangesAndRemovals) {
    make();
    const std::uint32_t start = acc->getAge();
    KivExprValue key;
    ASSERT_TRUE(acc->defineConstant(&key, "quiet", 1, 0, false));
    EXPECT_EQ(acc->getAge(), start);
    ASSERT_TRUE(acc->defineConstant(&key, "loud", 1, 0, true));
    const std::uint32_t loud = acc->getAge();
    EXPECT_GT(loud, start);
    ASSERT_TRUE(acc->removeSymbol(&key));
    EXPECT_GT(acc->getAge(), loud);
    EXPECT_FALSE(acc->removeSymbol(&key));
    acc->removeAllSymbols();
    const std::uint32_t empty = acc->getAge();
    acc->removeAllSymbols();
    EXPECT_EQ(acc->getAge(), empty);
    EXPECT_EQ(acc->getFirst(&key, nullptr), nullptr);
}

// A key holds the place of its definition, not a lasting link to it. "k" is defined third, at
// index 2, and removing "ctrl" moves it to index 1, so the old key must be refused until the name
// is parsed again.
TEST_F(KivSymAccWithWriteTest, AKeyWhoseDefinitionMovedIsRefused) {
    make();
    KivExprValue first, kept;
    ASSERT_TRUE(acc->parseKey(&first, "ctrl"));
    ASSERT_TRUE(acc->defineConstant(&kept, "k", 9, 0, false));
    ASSERT_TRUE(acc->removeSymbol(&first)); // "stat" and "k" move down
    std::uint32_t value = 0;
    EXPECT_FALSE(acc->read(&kept, &value));
    EXPECT_EQ(acc->getSize(&kept), 0u);
    EXPECT_FALSE(acc->write(&kept, &value));
    ASSERT_TRUE(acc->parseKey(&kept, "k"));
    EXPECT_EQ(readValue(kept), 9u);
    kept.definitionWords[0] = 99; // past the table
    EXPECT_FALSE(acc->read(&kept, &value));
}

// A symbol name may have at most 39 characters; a 40th makes the definition fail. Enumeration
// follows the order of definition, and the refused name must not appear in it. When the names run
// out the key is left with no kind.
TEST_F(KivSymAccWithWriteTest, EnumerationAndNamesTooLong) {
    make();
    KivExprValue key;
    EXPECT_FALSE(acc->defineConstant(&key, std::string(40, 'x').c_str(), 1, 0, false));
    EXPECT_TRUE(acc->defineConstant(&key, std::string(39, 'x').c_str(), 1, 0, false));
    std::vector<std::string> names;
    for (const char* name = acc->getFirst(&key, nullptr); name; name = acc->getNext(&key, nullptr))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ctrl", "stat", std::string(39, 'x')}));
    EXPECT_EQ(key.kind, KEY_NONE);
    IRegManager* set = nullptr;
    // Starts at a value other than the expected 1, so the check proves that the register number
    // was written.
    std::uint32_t number = 9;
    ASSERT_TRUE(acc->parseKey(&key, "stat"));
    ASSERT_TRUE(acc->getRegisterDefinition(&key, &set, &number));
    EXPECT_EQ(set, &registers);
    EXPECT_EQ(number, 1u);
    std::uint32_t attributes = 0;
    ASSERT_TRUE(acc->getAttributes(&key, &attributes));
    EXPECT_EQ(attributes, KivSymAccWithWrite::RD_ONLY);
}

} // namespace
