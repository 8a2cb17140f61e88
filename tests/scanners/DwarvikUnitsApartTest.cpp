// The scanner reads the units of a program side by side when the process has several CPUs (and, here,
// whatever the program's size); on images made in the test (units that reach into one another as no
// compiler of our tool chain writes them), the text is the same as on one CPU.

#include "ElfBuilder.h"
#include "OxfText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <sched.h>

#include <gtest/gtest.h>

namespace {

enum : uint32_t { FormAddr = 0x01, FormBlock1 = 0x0A, FormData1 = 0x0B, FormString = 0x08, FormFlag = 0x0C };
enum : uint32_t { FormRefAddr = 0x10, FormRef4 = 0x13 };

// 1 compile unit with children, 2 base type, 3 pointer type, 4 and 5 a variable whose type is a ref4
// (4) or a ref_addr (5, only where asked for: a table that has it makes the scanner read the units in
// order, whatever the entries use).
std::vector<uint8_t> abbrevTable(bool withRefAddr) {
    std::vector<uint8_t> a;
    auto declaration = [&](uint32_t code, uint32_t tag, bool children,
                           std::initializer_list<uint32_t> pairs) {
        appendUleb(a, code);
        appendUleb(a, tag);
        a.push_back(children ? 1 : 0);
        for (uint32_t value : pairs)
            appendUleb(a, value);
        a.push_back(0);
        a.push_back(0);
    };
    declaration(1, 0x11, true,
                {0x03, FormString, 0x25, FormString, 0x13, FormData1, 0x11, FormAddr, 0x12, FormAddr});
    declaration(2, 0x24, false, {0x03, FormString, 0x0B, FormData1, 0x3E, FormData1});
    declaration(3, 0x0F, false, {0x0B, FormData1, 0x49, FormRef4});
    declaration(4, 0x34, false, {0x03, FormString, 0x49, FormRef4, 0x3F, FormFlag, 0x02, FormBlock1});
    if (withRefAddr)
        declaration(5, 0x34, false, {0x03, FormString, 0x49, FormRefAddr, 0x3F, FormFlag, 0x02, FormBlock1});
    a.push_back(0);
    return a;
}

// How a unit's variable names its type.
enum class TypeOf { OwnPointer, NextUnitsPointer, NextUnitsPointerByAddress };

// Three units, each with a base type, a pointer to it and a variable of the pointer type; the first
// unit's variable may take the second unit's pointer type instead.
std::vector<uint8_t> program(TypeOf firstUnitsType) {
    std::vector<uint8_t> info;
    std::vector<size_t> starts, pointers;
    std::vector<std::pair<size_t, uint32_t>> patches; // the first unit's type field, its form
    for (uint32_t n = 0; n < 3; ++n) {
        const size_t start = info.size();
        starts.push_back(start);
        appendLe32(info, 0);
        appendLe16(info, 2);
        appendLe32(info, 0);
        info.push_back(4);
        appendUleb(info, 1);
        appendText(info, "u" + std::to_string(n) + ".c");
        appendText(info, "GNU C test");
        info.push_back(1);
        appendLe32(info, 0x100 + 0x20 * n);
        appendLe32(info, 0x110 + 0x20 * n);
        const uint32_t base = static_cast<uint32_t>(info.size() - start);
        appendUleb(info, 2);
        appendText(info, "int");
        info.push_back(4);
        info.push_back(5);
        pointers.push_back(info.size());
        appendUleb(info, 3);
        info.push_back(4);
        appendLe32(info, base);
        const bool byAddress = n == 0 && firstUnitsType == TypeOf::NextUnitsPointerByAddress;
        appendUleb(info, byAddress ? 5 : 4);
        appendText(info, "v" + std::to_string(n));
        if (n == 0 && firstUnitsType != TypeOf::OwnPointer)
            patches.emplace_back(info.size(), byAddress ? FormRefAddr : FormRef4);
        appendLe32(info, static_cast<uint32_t>(pointers.back() - start));
        info.push_back(1);
        info.insert(info.end(), {5, 0x03});
        appendLe32(info, 0x1000 + 4 * n);
        info.push_back(0);
        putLe32(info, start, static_cast<uint32_t>(info.size() - start - 4));
    }
    for (const auto& [at, form] : patches)
        putLe32(info, at, static_cast<uint32_t>(form == FormRefAddr ? pointers[1] : pointers[1] - starts[0]));
    ElfBuilder elf;
    int text = elf.add({".text", 1, 6, 0x100, std::vector<uint8_t>(0x100, 0x11), 0, 0, 4});
    elf.segments.push_back({text, 0x100, 0, 5});
    elf.add({".debug_info", 1, 0, 0, info, 0, 0, 1});
    elf.add({".debug_abbrev", 1, 0, 0, abbrevTable(firstUnitsType == TypeOf::NextUnitsPointerByAddress), 0, 0,
             1});
    // The units have no line programs; the section tells the scanner the file is DWARF 2.
    elf.add({".debug_line", 1, 0, 0, std::vector<uint8_t>(4, 0), 0, 0, 1});
    return elf.build();
}

// Runs the conversion with this thread (and the threads it starts) on the given CPUs.
Conversion convertOn(const cpu_set_t& cpus, const std::string& path, int testLevel) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    EXPECT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
    Conversion c = convertWithDwarvik(path, testLevel);
    EXPECT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    return c;
}

TEST(DwarvikUnitsApartTest, UnitsThatReachIntoOthersWriteWhatOneCpuWrites) {
    cpu_set_t several;
    CPU_ZERO(&several);
    ASSERT_EQ(sched_getaffinity(0, sizeof several, &several), 0);
    if (CPU_COUNT(&several) < 2)
        GTEST_SKIP() << "one CPU only: the units are read one after another either way";
    const ScopedEnvironment anySize("DWARVIK_SIDE_BY_SIDE_FROM", "0");
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &several)) {
            CPU_SET(cpu, &one);
            break;
        }
    struct Case {
        const char* what;
        TypeOf type;
        int testLevel;
    };
    for (const Case& c : {Case{"own types", TypeOf::OwnPointer, 0},
                          Case{"type of the next unit", TypeOf::NextUnitsPointer, 0},
                          Case{"type of the next unit by address", TypeOf::NextUnitsPointerByAddress, 0},
                          Case{"trace comments", TypeOf::OwnPointer, 1}}) {
        TempFolder folder;
        const std::string path = writeTempFile(folder.path().string(), "t.elf", program(c.type));
        Conversion first = convertOn(one, path, c.testLevel);
        Conversion second = convertOn(several, path, c.testLevel);
        ASSERT_TRUE(first.loaded);
        EXPECT_EQ(first.error, "") << c.what;
        EXPECT_EQ(first.oxf.all("Module").size(), 3u) << c.what;
        EXPECT_EQ(first.oxf.all("Symbol").size(), 3u) << c.what;
        EXPECT_TRUE(second.oxf.text == first.oxf.text) << c.what << "\n"
                                                       << first.oxf.text << "\n---\n"
                                                       << second.oxf.text;
    }
}

} // namespace
