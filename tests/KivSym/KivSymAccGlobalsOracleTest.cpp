// The global accessor against gdb on a cross-compiled program of initialised globals, for both byte
// orders: the converter's database and the program's initial data in a flat memory must give the sizes,
// addresses, type texts and values that gdb reads from the same file.

#include "KivSym/KivSymAccGlobals.h"

#include "GlobalsFixture.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include "Regex.h"
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One object reached in two ways, which must agree: by gdb's expression, and by a symbol followed
// by indexes. table[1].pos.x is the symbol table, then element 1, member 1 (pos) and member 0 (x).
// For a pointer, index 0 is the dereference, so first->values[1] is first with 0, 2, 1.
struct GlobalCase {
    const char* expression; // as gdb reads it
    const char* symbol;
    std::vector<int> descent; // element, member or pointer indexes
};

const GlobalCase Cases[] = {
    {"sc", "sc", {}},
    {"uc", "uc", {}},
    {"ss", "ss", {}},
    {"us", "us", {}},
    {"si", "si", {}},
    {"ui", "ui", {}},
    {"sl", "sl", {}},
    {"ul", "ul", {}},
    {"sll", "sll", {}},
    {"ull", "ull", {}},
    {"fl", "fl", {}},
    {"db", "db", {}},
    {"counter", "counter", {}},
    {"paint", "paint", {}},
    {"num.i", "num", {0}},
    {"num.c[2]", "num", {2, 2}},
    {"flagword.ready", "flagword", {0}},
    {"flagword.mode", "flagword", {1}},
    {"flagword.delta", "flagword", {2}},
    {"flagword.wide", "flagword", {3}},
    {"table[1].tag", "table", {1, 0}},
    {"table[0].pos.y", "table", {0, 1, 1}},
    {"table[1].pos.x", "table", {1, 1, 0}},
    {"table[0].values[2]", "table", {0, 2, 2}},
    {"table[1].bits.delta", "table", {1, 3, 2}},
    {"table[0].bits.wide", "table", {0, 3, 3}},
    {"table[0].bits.mode", "table", {0, 3, 1}},
    {"table[1].ratio", "table", {1, 4}},
    {"where", "where", {}},
    {"*where", "where", {0}},
    {"first->values[1]", "first", {0, 2, 1}},
    {"first->pos.y", "first", {0, 1, 1}},
};

// Goes by substrings of the expression, so a new case that is no bit field must not contain one of
// these four names, or its size and address go unchecked.
bool isBitfield(const std::string& expression) {
    return expression.find("ready") != std::string::npos || expression.find("mode") != std::string::npos ||
           expression.find("delta") != std::string::npos || expression.find("wide") != std::string::npos;
}

class KivSymAccGlobalsOracle : public GlobalsOracle {};

TEST_P(KivSymAccGlobalsOracle, SizesAddressesTypesAndValuesAgreeWithGdb) {
    std::vector<std::string> argv = {"gdb-multiarch", "-batch", "-nx"};
    for (const GlobalCase& c : Cases) {
        const std::string e = c.expression;
        const bool bits = isBitfield(e);
        // Each case adds three prints (size, address, value) and one ptype, and the results are
        // later found by that position. C allows neither sizeof nor & on a bit field, so print 0
        // fills those two places. The pointer is printed in hexadecimal, floating values in gdb's
        // own format and the rest as signed decimals.
        argv.insert(argv.end(),
                    {"-ex", bits ? "print 0" : "print sizeof(" + e + ")", "-ex",
                     bits ? "print 0" : "print &" + e, "-ex",
                     (e == "where"                                                     ? "print/x "
                      : e == "fl" || e.find("ratio") != std::string::npos || e == "db" ? "print "
                                                                                       : "print/d ") +
                         e,
                     "-ex", "ptype " + e});
    }
    argv.push_back(elf);
    std::istringstream out(captureOutput(argv));
    std::vector<std::string> values, types;
    std::string text;
    while (std::getline(out, text)) {
        // gdb numbers its results, as in "$1 = 4"; what follows the first " = " is the value.
        if (text.starts_with("$"))
            values.push_back(text.substr(text.find(" = ") + 3));
        else if (text.starts_with("type = "))
            types.push_back(text.substr(7));
    }
    // A command that gdb rejects prints no result and would shift all later ones, so the counts
    // must match before anything is indexed by 3 * i.
    ASSERT_EQ(values.size(), 3 * std::size(Cases));
    ASSERT_EQ(types.size(), std::size(Cases));
    // Type texts are compared only where gdb and the accessor use the same words; for other types
    // the text goes unchecked.
    static const std::set<std::string> spelledAlike = {"short",         "unsigned short", "int",
                                                       "unsigned int",  "long",           "unsigned long",
                                                       "unsigned char", "float",          "double"};
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        const GlobalCase& c = Cases[i];
        SCOPED_TRACE(c.expression);
        KivExprValue key;
        ASSERT_TRUE(acc.parseKey(&key, c.symbol));
        // Each step moves the key itself, so the indexes must be applied from the outermost
        // inwards.
        for (int index : c.descent)
            ASSERT_TRUE(acc.getElement(&key, index)) << index;
        const std::string& sizeText = values[3 * i];
        const std::string& addressText = values[3 * i + 1];
        const std::string& valueText = values[3 * i + 2];
        const bool bits = isBitfield(c.expression);
        EXPECT_EQ(acc.isBitfield(&key), bits);
        if (!bits) {
            // The accessor counts bits, gdb's sizeof counts bytes.
            EXPECT_EQ(acc.getSize(&key) / 8, std::stoul(sizeText));
            CpuAddress address;
            ASSERT_TRUE(acc.getAddress(&key, &address, 0));
            // gdb puts a type before the address and may put a symbol after it, as in "(int *)
            // 0x100 <si>"; stoul stops at the first character that is no hex digit.
            const std::size_t hex = addressText.find("0x");
            ASSERT_NE(hex, std::string::npos);
            EXPECT_EQ(address.value, std::stoul(addressText.substr(hex), nullptr, 16));
        }
        char typeText[256];
        acc.getTypeName(&key, typeText);
        if (!bits && spelledAlike.count(types[i])) {
            EXPECT_EQ(typeText, types[i]);
        }

        // The value is copied out in the same way for both variants, so read must deliver it in
        // the host's byte order whatever the target's is.
        std::uint8_t buffer[8] = {};
        ASSERT_TRUE(acc.read(&key, buffer));
        if (key.kind == KEY_POINTER) {
            std::uint32_t pointer = 0;
            std::memcpy(&pointer, buffer, 4);
            EXPECT_EQ(pointer, std::stoul(valueText, nullptr, 16));
        } else if (acc.isFloat(&key)) {
            double value = 0;
            if (acc.getSize(&key) == 32) {
                float f = 0;
                std::memcpy(&f, buffer, 4);
                value = f;
            } else {
                std::memcpy(&value, buffer, 8);
            }
            // The comparison is exact, so it suits only values that gdb prints without rounding.
            EXPECT_EQ(value, std::stod(valueText));
        } else {
            // gdb's /d shows the bits as a signed number of the value's width, bit fields by their sign.
            const std::uint32_t size = acc.getSize(&key);
            std::uint64_t raw = 0;
            std::memcpy(&raw, buffer, 8);
            // A signed 3-bit field holding 5 (binary 101) has its top bit set and becomes -3,
            // while an unsigned one stays 5. An unsigned char of 200 becomes -56, as /d shows it.
            // At 64 bits nothing is done, because a shift by the full width is undefined.
            if (size < 64 && (raw >> (size - 1)) & 1 && (!bits || acc.isSigned(&key)))
                raw |= ~((std::uint64_t(1) << size) - 1);
            else if (size < 64)
                raw &= (std::uint64_t(1) << size) - 1;
            const std::string shown = std::to_string(std::int64_t(raw));
            EXPECT_EQ(shown, valueText);
        }
    }
}

// The prefix also picks the byte order of the memory: the fixture makes it big-endian for names
// that start with "be".
INSTANTIATE_TEST_SUITE_P(ByteOrders, KivSymAccGlobalsOracle, ::testing::Values("le_O0", "be_O0"));

} // namespace
