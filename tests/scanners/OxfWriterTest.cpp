#include "OxfWriter.h"
#include "OxfUnitOutput.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Runs the writes into a fresh output file and gives back its bytes.
template <typename F> std::string written(F writes) {
    TempFolder folder;
    std::string path = folder.file("t.oxf");
    EXPECT_TRUE(OpenOxfOutput(path.c_str()));
    writes();
    CloseOxfOutput();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string n(int index) {
    return std::to_string(index);
}

// The records of one unit of a scan: a header every unit includes (its path in another case each
// time), a path of its own, a module unless the unit continues the one before, blocks, types with a
// generated name, members, ranges, symbols and lines, each referring to the records before it.
void writeUnit(int unit, bool module) {
    WriteOxfSource(unit % 2 ? "/inc/Shared.h" : "/INC/shared.h");
    WriteOxfSource(("/src/u" + n(unit) + ".c").c_str());
    if (module)
        WriteOxfModule(("u" + n(unit) + ".c").c_str(), "c");
    if (unit == 1)
        WriteOxfAttrib("COMPILER", "GNU");
    WriteOxfBlock(-1, 0x100 * unit, 0x100 * unit + 0xff, LastOxfModuleIndex());
    WriteOxfBlock(LastOxfBlockIndex(), 0x100 * unit, 0x100 * unit + 0x1f, LastOxfModuleIndex());
    WriteOxfMember("RED", 0, -1, nullptr, 0);
    const std::string generated = NextOxfGeneratedName();
    int reserved = NextOxfTypeIndex();
    WriteOxfType("enum", generated.c_str(), 4, 1, -1, nullptr, 0, LastOxfMemberIndex(), reserved);
    WriteOxfType("pointer", nullptr, 4, -1, 0, nullptr, reserved, -1, -1);
    WriteOxfText("// a comment naming " + generated + " and \x01 a control byte\r\n");
    WriteOxfType("struct", ("outer::" + NextOxfGeneratedName() + "\x01").c_str(), 8, -1, -1, nullptr, 0, -1,
                 -1);
    WriteOxfRange(0x100 * unit, 0x100 * unit + 0xff, "auto", 0, -8);
    WriteOxfSymbol(("v" + n(unit)).c_str(), "stack", 8, 0, nullptr, LastOxfTypeIndex(), "auto",
                   LastOxfModuleIndex(), LastOxfBlockIndex(), LastOxfRangeIndex(), 1);
    WriteOxfSource("/inc/shared.h");
    WriteOxfLine(LastOxfModuleIndex(), CurrentOxfSourceIndex(), 10 + unit, 0x100 * unit);
    WriteOxfSource(("/src/u" + n(unit) + ".c").c_str());
    WriteOxfLine(LastOxfModuleIndex(), CurrentOxfSourceIndex(), 20 + unit, 0x100 * unit + 4);
}

// Units written apart, each into a part with its own numbers, and merged in order give the bytes of
// the units written one after another: numbers shifted, Source records of known paths dropped and
// their references pointed at the first, generated names numbered across the parts.
TEST(OxfWriterTest, PartsMergedInOrderWriteWhatOneRunWrites) {
    const bool modules[] = {true, true, false, true, false};
    auto before = [] {
        ResetOxfGeneratedNames();
        WriteOxfAttrib("MULTI_CNT", "1");
        WriteOxfSource("/src/start.s");
        WriteOxfModule("start.s", "asm");
        NextOxfGeneratedName();
    };
    auto after = [] {
        WriteOxfLine(LastOxfModuleIndex(), CurrentOxfSourceIndex(), 99, 0x999);
        WriteOxfType("union", NextOxfGeneratedName().c_str(), 4, -1, -1, nullptr, 0, -1, -1);
    };
    const std::string serial = written([&] {
        before();
        for (int unit = 0; unit < 5; ++unit)
            writeUnit(unit, modules[unit]);
        after();
    });
    const std::string merged = written([&] {
        before();
        // Every part is written before any is merged, as units on workers run ahead of the merge.
        std::vector<std::unique_ptr<OxfUnitOutput>> parts;
        int nextModule = LastOxfModuleIndex() + 1;
        for (int unit = 0; unit < 5; ++unit) {
            parts.push_back(std::make_unique<OxfUnitOutput>());
            BeginOxfUnit(*parts.back(), nextModule);
            writeUnit(unit, modules[unit]);
            EndOxfUnit();
            nextModule += modules[unit] ? 1 : 0;
        }
        for (const auto& part : parts)
            MergeOxfUnit(*part);
        after();
    });
    EXPECT_EQ(merged, serial);
    // What the comparison relies on is in the text.
    EXPECT_NE(serial.find("name=\".6f\";"), std::string::npos);
    EXPECT_NE(serial.find("name=\"outer::.7f\\x01\";"), std::string::npos);
    EXPECT_NE(serial.find("// a comment naming .8f and \x01 a control byte"), std::string::npos);
    EXPECT_EQ(serial.find("Source.7{"), std::string::npos) << serial;
    EXPECT_NE(serial.find("Source.6{\r\npath=\"/src/u4.c\""), std::string::npos) << serial;
    EXPECT_NE(serial.find("module=@Module.3;\r\nsource=@Source.1;"), std::string::npos) << serial;
}

// A part's text is turned into the output's where it lies. Whether a stretch of it moves right (the
// numbers put in before it outweigh what was left out) or left (dropped Source records, generated names
// shorter than their marks) changes along the text, and a number may land across the place where the
// direction changes; parts of many shapes, after numbers of every length, give the bytes of one run.
TEST(OxfWriterTest, PartsTurnIntoTheOutputWhicheverWayTheirTextMoves) {
    const int parts = 120;
    auto unit = [](int index) {
        const bool sharedFirst = index % 3 != 0; // dropped by every part after the first
        // Every tenth part is longer than the lines the writer keeps back: they join its text at every
        // place in between its record numbers.
        const int names = index % 4, lines = index % 10 == 9 ? 300 + index : index * 7 % 23;
        if (sharedFirst)
            WriteOxfSource("/inc/shared.h");
        for (int i = 0; i < names; ++i)
            WriteOxfType("struct", NextOxfGeneratedName().c_str(), 4, -1, -1, nullptr, 0, -1, -1);
        WriteOxfSource(("/src/w" + n(index) + ".c").c_str());
        for (int i = 0; i < lines; ++i)
            WriteOxfLine(LastOxfModuleIndex(), CurrentOxfSourceIndex(), i, 0x100u * unsigned(index));
        if (!sharedFirst)
            WriteOxfSource("/inc/shared.h");
        WriteOxfType("union", NextOxfGeneratedName().c_str(), 4, -1, -1, nullptr, 0, -1, -1);
    };
    for (const int linesBefore : {0, 20000}) {
        SCOPED_TRACE(linesBefore);
        auto before = [&] {
            ResetOxfGeneratedNames();
            WriteOxfSource("/src/start.s");
            WriteOxfModule("start.s", "asm");
            for (int i = 0; i < linesBefore; ++i)
                WriteOxfLine(LastOxfModuleIndex(), CurrentOxfSourceIndex(), i, 0x10u * unsigned(i));
        };
        const std::string serial = written([&] {
            before();
            for (int index = 0; index < parts; ++index)
                unit(index);
        });
        const std::string merged = written([&] {
            before();
            std::vector<std::unique_ptr<OxfUnitOutput>> written;
            for (int index = 0; index < parts; ++index) {
                written.push_back(std::make_unique<OxfUnitOutput>());
                BeginOxfUnit(*written.back(), LastOxfModuleIndex() + 1);
                unit(index);
                EndOxfUnit();
            }
            for (const auto& part : written)
                MergeOxfUnit(*part);
        });
        EXPECT_EQ(merged, serial);
        // What the comparison relies on is in the text.
        EXPECT_NE(serial.find("name=\".179f\";"), std::string::npos);
        EXPECT_EQ(serial.find("Source.3{\r\npath=\"/inc/shared.h\""), std::string::npos);
        EXPECT_EQ(serial.find("Line.21000{") != std::string::npos, linesBefore > 0);
    }
}

TEST(OxfWriterTest, SourcePathsAreWrittenOnceWhateverTheirCase) {
    int first = -2, second = -2;
    std::string text = written([&] {
        WriteOxfSource("C:\\src\\Main.c");
        first = CurrentOxfSourceIndex();
        WriteOxfSource("c:\\SRC\\main.C");
        second = CurrentOxfSourceIndex();
        WriteOxfSource("other.c");
    });
    EXPECT_EQ(text, "Source.0{\r\npath=\"C:\\\\src\\\\Main.c\";\r\n}\r\n"
                    "Source.1{\r\npath=\"other.c\";\r\n}\r\n");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

// Each output file numbers its records from 0, whatever an earlier file of the process wrote.
TEST(OxfWriterTest, EveryFileNumbersItsRecordsFromZero) {
    for (int file = 0; file < 2; ++file) {
        std::string text = written([] {
            WriteOxfModule("m.c", "c");
            WriteOxfAttrib("A", "1");
            WriteOxfBlock(-1, 0x100, 0x1ff, 0);
            WriteOxfLine(-1, -1, 1, 0x100);
            WriteOxfType("struct", "s", 4, -1, -1, nullptr, 0, -1, NextOxfTypeIndex());
            WriteOxfMember("x", 0, 1, "int", 0);
            WriteOxfSymbol("v", nullptr, 0x10, 0, "int", 0, "global", 0, -1, -1, 0);
            WriteOxfRange(0x100, 0x1ff, "auto", 0, 8);
        });
        for (const char* table : {"Module", "Attrib", "Block", "Line", "Type", "Member", "Symbol", "Range"})
            EXPECT_NE(text.find(std::string(table) + ".0{"), std::string::npos)
                << table << " in file " << file;
    }
}

TEST(OxfWriterTest, ModuleNameIsCutAtItsLastDot) {
    const int m = 0;
    std::string text = written([] {
        WriteOxfModule("src\\main.c", "c");
        WriteOxfModule("startup", "asm");
    });
    EXPECT_EQ(text, "Module." + n(m) + "{\r\nname=\"src\\\\main\";\r\nlanguage=c;\r\n}\r\n" + "Module." +
                        n(m + 1) + "{\r\nname=\"startup\";\r\nlanguage=asm;\r\n}\r\n");
}

TEST(OxfWriterTest, LineAndBlockAddressesGetBaseAndMask) {
    const int line = 0;
    const int block = 0;
    std::string text = written([] {
        SetOxfAddressBase(0x1000);
        SetOxfAddressMask(0xFFFFFFFE);
        WriteOxfLine(-1, -1, 12, 0x201);
        WriteOxfLine(2, 0, -3, 0x10);
        WriteOxfBlock(-1, 0x100, 0x1ff, 0);
    });
    EXPECT_EQ(text,
              "Line." + n(line) + "{\r\naddress=0x1200;\r\nnumber=12;\r\n}\r\n" + "Line." + n(line + 1) +
                  "{\r\naddress=0x1010;\r\nnumber=-3;\r\nmodule=@Module.2;\r\nsource=@Source.0;\r\n}\r\n" +
                  "Block." + n(block) +
                  "{\r\nblkbegin=0x1100;\r\nblkend=0x11fe;\r\nmodule=@Module.0;\r\n}\r\n");
}

TEST(OxfWriterTest, SymbolsByStorageClass) {
    const int s = 0;
    std::string text = written([] {
        SetOxfAddressBase(0x100);
        WriteOxfSymbol("local", "stack", 0xFFFFFFF8, 1, "int", 0, "auto", 3, 4, 5, 2);
        WriteOxfSymbol("main", nullptr, 0x8000, 1, "label", 0, "global", 3, -1, -1, 0);
        WriteOxfSymbol(nullptr, nullptr, 0x10, 0, nullptr, 7, "static", 1, -1, -1, 0);
    });
    EXPECT_EQ(text,
              "Symbol." + n(s) +
                  "{\r\nname=\"local\";\r\naddress=stack 0xfffffff8;\r\ntype=int;\r\nstorageClass=auto;\r\n"
                  "location=@Range.5;\r\nlocationCount=2;\r\nmodule=@Module.3;\r\nblock=@Block.4;\r\n}\r\n" +
                  "Symbol." + n(s + 1) + "{\r\nname=\"main\";\r\naddress=0x8100;\r\ntype=label;\r\n}\r\n" +
                  "Symbol." + n(s + 2) +
                  "{\r\nname=\"<NULL>\";\r\naddress=0x110;\r\ntype=@Type.7;\r\nstorageClass=static;\r\n"
                  "module=@Module.1;\r\n}\r\n");
}

TEST(OxfWriterTest, RangeValuesByStorageClass) {
    const int r = 0;
    std::string text = written([] {
        WriteOxfRange(0x100, 0x17f, "auto", 0, -8);
        WriteOxfRange(0x100, 0x17f, "AUTO", 0, 8);
        WriteOxfRange(0x100, 0x17f, "register", 0, 13);
        WriteOxfRange(0x100, 0x17f, nullptr, 0x20, 0x30);
    });
    std::string range = "{\r\nblkbegin=0x100;\r\nblkend=0x17f;\r\n";
    EXPECT_EQ(text, "Range." + n(r) + range + "value=0xfffffff8;\r\ninfo=auto;\r\n}\r\n" + "Range." +
                        n(r + 1) + range + "value=8;\r\ninfo=auto;\r\n}\r\n" + "Range." + n(r + 2) + range +
                        "value=0xd;\r\ninfo=register;\r\n}\r\n" + "Range." + n(r + 3) + range +
                        "value=0x30;\r\ninfo=0x20;\r\n}\r\n");
}

// Numbers of every length, in decimal and in hexadecimal, with and without a sign, are written whole:
// each power of the base, the numbers on either side of it, and the ends of the range.
TEST(OxfWriterTest, NumbersOfEveryLengthAreWrittenWhole) {
    std::vector<std::int64_t> decimals = {0, INT32_MAX, INT32_MIN};
    for (std::int64_t power = 1; power <= INT32_MAX; power *= 10)
        for (const std::int64_t near : {power - 1, power, power + 1})
            for (const std::int64_t value : {near, -near})
                if (value >= INT32_MIN && value <= INT32_MAX)
                    decimals.push_back(value);
    std::vector<std::uint32_t> hexadecimals = {0, UINT32_MAX};
    for (std::uint64_t power = 1; power <= UINT32_MAX; power *= 16)
        for (const std::uint64_t near : {power - 1, power, power + 1})
            if (near <= UINT32_MAX)
                hexadecimals.push_back(std::uint32_t(near));
    std::string expected;
    int record = 0;
    for (const std::int64_t value : decimals)
        expected +=
            "Member." + n(record++) + "{\r\nname=\"m\";\r\nvalue=" + std::to_string(value) + ";\r\n}\r\n";
    record = 0;
    for (const std::uint32_t value : hexadecimals) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", value);
        expected += "Line." + n(record++) + "{\r\naddress=" + hex + ";\r\nnumber=7;\r\n}\r\n";
    }
    EXPECT_EQ(written([&] {
                  SetOxfAddressBase(0);
                  SetOxfAddressMask(0);
                  for (const std::int64_t value : decimals)
                      WriteOxfMember("m", int(value), -1, nullptr, 0);
                  for (const std::uint32_t value : hexadecimals)
                      WriteOxfLine(-1, -1, 7, value);
              }),
              expected);
}

TEST(OxfWriterTest, CodeAttributesAreWrittenAsGivenInTheirFormat) {
    struct Case {
        int index;
        uint32_t minAddr, maxAddr, attribute;
    };
    const Case cases[] = {{0, 0, 0, 0},
                          {9, 0x1, 0xf, 0x1},
                          {10, 0x10, 0xff, 0x80},
                          {123456, 0x8000, 0x9abcdef, 0x100},
                          {2147483647, 0xfffffff0, 0xffffffff, 0xffffffff}};
    for (const Case& c : cases) {
        // The address base and mask are the scanner's to apply: the record holds what it is given.
        std::string text = written([&c] {
            SetOxfAddressBase(0x1000);
            SetOxfAddressMask(0xFFFF);
            WriteOxfCodeAttr(c.index, c.minAddr, c.maxAddr, c.attribute);
        });
        char expected[160];
        std::snprintf(
            expected, sizeof expected,
            "CodeAttr.%d{\r\nmemSpace=0x0;\r\nminAddr=0x%x;\r\nmaxAddr=0x%x;\r\nattr=0x%x;\r\n}\r\n", c.index,
            c.minAddr, c.maxAddr, c.attribute);
        EXPECT_EQ(text, expected) << c.index;
    }
}

TEST(OxfWriterTest, TypeIndexesReservedAndGiven) {
    int reserved = -1;
    const int m = 0;
    std::string text = written([&] {
        WriteOxfType("struct", "pair", 8, -1, -1, nullptr, 0, 4, 7000);
        reserved = NextOxfTypeIndex();
        WriteOxfType("pointer", nullptr, 4, -1, 0, nullptr, 7000, -1, reserved);
        WriteOxfMember("a", 4, 1, "short", 0);
    });
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(LastOxfTypeIndex(), reserved);
    EXPECT_EQ(text, "Type.7000{\r\nkind=struct;\r\nname=\"pair\";\r\nsize=8;\r\ninfo=@Member.4;\r\n}\r\n"
                    "Type." +
                        n(reserved) + "{\r\nkind=pointer;\r\nsize=4;\r\ntype=@Type.7000;\r\n}\r\n" +
                        "Member." + n(m) + "{\r\nname=\"a\";\r\nvalue=4;\r\ntype=short;\r\n}\r\n");
}

TEST(OxfWriterTest, AdjacentCodeChunksFormOneRecord) {
    std::vector<uint8_t> bytes(56);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    std::string text = written([&] {
        AddOxfCodeChunk(0x110, 40, 0, bytes.data() + 16);
        AddOxfCodeChunk(0x100, 16, 0, bytes.data());
        AddOxfCodeChunk(0x200, 1, 1, bytes.data());
        WriteOxfCode();
    });
    auto hex = [&](size_t from, size_t count) {
        std::string s = "\"";
        char t[3];
        for (size_t i = from; i < from + count; ++i) {
            std::snprintf(t, sizeof t, "%02x", bytes[i]);
            s += t;
        }
        return s + "\"\r\n";
    };
    EXPECT_EQ(text, "Code.0{\r\naddress=0x100;\r\nbody=0x38\r\n" + hex(0, 16) + hex(16, 32) + hex(48, 8) +
                        ";\r\n}\r\nCode.1{\r\naddress=data 0x200;\r\nbody=0x1\r\n" + hex(0, 1) +
                        ";\r\n}\r\n");
}

// A repeated load of one byte, as a damaged or a frugal object file gives it: hundreds of thousands of
// chunks, still one record with every byte.
TEST(OxfWriterTest, ManyOneByteChunksFormOneRecord) {
    constexpr uint32_t kChunks = uint32_t{1} << 18;
    const uint8_t byte = 0x5A;
    std::string text = written([&] {
        for (uint32_t i = 0; i < kChunks; ++i)
            AddOxfCodeChunk(i, 1, 0, &byte);
        WriteOxfCode();
    });
    const std::string head = "Code.0{\r\naddress=0x0;\r\nbody=0x40000\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.find("Code.1"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 8), "\r\n;\r\n}\r\n");
    const size_t hexDigits =
        std::count_if(text.begin() + head.size(), text.end(), [](char c) { return c == '5' || c == 'a'; });
    EXPECT_EQ(hexDigits, 2 * size_t{kChunks});
}

TEST(OxfWriterTest, BankedCodeCarriesItsBank) {
    uint8_t bytes[2] = {0xAB, 0x01};
    std::string text = written([&] {
        SetOxfBankMask(0xFF0000);
        AddOxfCodeChunk(0x30100, 2, 0, bytes);
        WriteOxfCode();
        SetOxfBankMask(0);
    });
    EXPECT_EQ(text, "Code.0{\r\naddress=code bank 0x803 0x100;\r\nbody=0x2\r\n\"ab01\"\r\n;\r\n}\r\n");
}

TEST(OxfWriterTest, SingleCodeRecordEndsItsLastByteLine) {
    std::vector<uint8_t> bytes(33, 0x0F);
    std::string text = written([&] {
        SetOxfAddressBase(0x10);
        WriteOxfCodeNoBank(4, 0x8000, 33, true, bytes.data());
        WriteOxfCodeNoBank(5, 0x9000, 1, false, bytes.data());
    });
    EXPECT_EQ(text, "Code.4{\r\naddress=data 0x8010;\r\nbody=0x21\r\n\"" +
                        std::string(64, '0').replace(0, 64,
                                                     [] {
                                                         std::string s;
                                                         for (int i = 0; i < 32; ++i)
                                                             s += "0f";
                                                         return s;
                                                     }()) +
                        "\"\r\n\"0f\";\r\n}\r\n" +
                        "Code.5{\r\naddress=0x9010;\r\nbody=0x1\r\n\"0f\";\r\n}\r\n");
}

// The reader refuses a string that runs past its line, so a name with line breaks must not break one.
TEST(OxfWriterTest, ControlBytesInNamesNeverBreakTheLine) {
    const int a = 0;
    std::string text = written([] { WriteOxfAttrib("odd\r\nname", "say \"hi\"\\\t"); });
    EXPECT_EQ(text,
              "Attrib." + n(a) + "{\r\nname=\"odd\\r\\nname\";\r\nvalue=\"say \\\"hi\\\"\\\\\t\";\r\n}\r\n");
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r');
}

// Names of every length land whole and quoted as OxfQuoted quotes them, wherever the lines written before
// them end: short lines gather in a few kilobytes before they join the text.
TEST(OxfWriterTest, NamesOfEveryLengthAreQuotedWhole) {
    std::vector<std::string> names;
    for (const size_t length :
         {size_t(0), size_t(1), size_t(100), size_t(4093), size_t(4096), size_t(9000)}) {
        names.push_back(std::string(length, 'n'));
        names.push_back(std::string(length / 2, 'q') + "\"" + std::string(length / 2, 'q'));
    }
    std::string expected;
    const std::string text = written([&] {
        for (int round = 0; round < 40; ++round)
            for (const std::string& name : names) {
                WriteOxfMember(name.c_str(), round, -1, nullptr, 0);
                expected += "name=" + OxfQuoted(name) + ";\r\n";
            }
    });
    std::string found;
    for (size_t at = text.find("name="); at != std::string::npos; at = text.find("name=", at + 1))
        found += text.substr(at, text.find('\n', at) + 1 - at);
    EXPECT_EQ(found, expected);
}

// Text written as it stands (comment lines) keeps its place among the records, whatever its length.
TEST(OxfWriterTest, TextsOfEveryLengthKeepTheirPlace) {
    std::string expected;
    const std::string text = written([&] {
        int record = 0;
        for (int round = 0; round < 20; ++round)
            for (const size_t length :
                 {size_t(1), size_t(60), size_t(4095), size_t(4096), size_t(4097), size_t(9000)}) {
                WriteOxfAttrib("a", "b");
                expected += "Attrib." + n(record++) + "{\r\nname=\"a\";\r\nvalue=\"b\";\r\n}\r\n";
                const std::string comment = "// " + std::string(length, char('a' + round % 26)) + "\r\n";
                WriteOxfText(comment);
                expected += comment;
            }
    });
    EXPECT_EQ(text, expected);
}

TEST(OxfWriterTest, OutputLargerThanTheBufferIsWrittenWhole) {
    std::string text = written([] {
        for (int i = 0; i < 30000; ++i)
            WriteOxfAttrib("name", std::string(40, 'x').c_str());
    });
    size_t records = 0;
    for (size_t at = text.find("Attrib."); at != std::string::npos; at = text.find("Attrib.", at + 1))
        ++records;
    EXPECT_EQ(records, 30000u);
    EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
}

// The text is written behind the writer in chunks: with chunks far smaller than a record and many more
// of them than may wait, every byte still reaches the file once and in order.
TEST(OxfWriterTest, SmallChunksWrittenBehindKeepTheirOrder) {
    std::string expected;
    std::string text = written([&] {
        SetOxfFlushSize(7);
        WriteOxfOutputBehind();
        for (int i = 0; i < 5000; ++i) {
            const std::string value = std::to_string(i * 7919);
            WriteOxfAttrib(("a" + n(i)).c_str(), value.c_str());
            expected +=
                "Attrib." + n(i) + "{\r\nname=\"a" + n(i) + "\";\r\nvalue=\"" + value + "\";\r\n}\r\n";
        }
    });
    EXPECT_EQ(text, expected);
}

TEST(OxfWriterTest, EachOutputNumbersFromZeroAndReportsFailedWrites) {
    for (int run = 0; run < 2; ++run) {
        std::string text = written([] {
            WriteOxfModule("m", "c");
            WriteOxfAttrib("a", "b");
        });
        EXPECT_EQ(text.rfind("Module.0{", 0), 0u) << run;
        EXPECT_NE(text.find("Attrib.0{"), std::string::npos) << run;
    }
    ASSERT_TRUE(OpenOxfOutput("/dev/full"));
    WriteOxfAttrib("a", "b");
    EXPECT_FALSE(CloseOxfOutput());
    // A write that fails while later chunks are still handed over is reported all the same.
    ASSERT_TRUE(OpenOxfOutput("/dev/full"));
    SetOxfFlushSize(16);
    WriteOxfOutputBehind();
    for (int i = 0; i < 1000; ++i)
        WriteOxfAttrib("a", "b");
    EXPECT_FALSE(CloseOxfOutput());
    TempFolder folder;
    ASSERT_TRUE(OpenOxfOutput(folder.file("ok.oxf").c_str()));
    WriteOxfAttrib("a", "b");
    EXPECT_TRUE(CloseOxfOutput()) << "a failure belongs to its own output";
}

// The output replaces what its file held: a longer text of an earlier run, the empty file the converter
// made for it, or nothing at all.
TEST(OxfWriterTest, OutputHoldsOnlyItsOwnTextWhateverTheFileHeld) {
    for (const char* before :
         std::initializer_list<const char*>{"long text of an earlier run\r\n", "", nullptr}) {
        TempFolder folder;
        const std::string path = folder.file("t.oxf");
        if (before)
            std::ofstream(path, std::ios::binary) << before;
        ASSERT_TRUE(OpenOxfOutput(path.c_str()));
        WriteOxfAttrib("a", "b");
        ASSERT_TRUE(CloseOxfOutput());
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  "Attrib.0{\r\nname=\"a\";\r\nvalue=\"b\";\r\n}\r\n")
            << (before ? before : "no file");
    }
}

TEST(OxfWriterTest, BeginningCodeDropsEarlierChunksAndTheBankMask) {
    const uint8_t bytes[2] = {0xAB, 0xCD};
    std::string text = written([&] {
        SetOxfBankMask(0xFF0000);
        AddOxfCodeChunk(0x10, 1, 0, bytes);
        BeginOxfCode();
        AddOxfCodeChunk(0x23456, 1, 0, bytes + 1);
        WriteOxfCode();
    });
    EXPECT_EQ(text, "Code.0{\r\naddress=0x23456;\r\nbody=0x1\r\n\"cd\"\r\n;\r\n}\r\n");
}

} // namespace
