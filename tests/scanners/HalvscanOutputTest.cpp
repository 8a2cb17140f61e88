// The IEEE-695 scanner's OXF text as it is written while the file is read.

#include "HalvscanTestSupport.h"

#include "OxfWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using halvscan::HalvscanTables;
using halvscan::LocationEntry;

// The output open on a file of its own, the tables' image started as a conversion starts it.
struct Output {
    // The header goes out before the processor name. Passing null leaves the processor unset;
    // otherwise it must be given before any symbol, since register names, sizes and the start
    // address depend on it.
    explicit Output(const char* cpu = "Tricore") {
        t.set_printer([](std::string_view) {});
        t.start_image();
        t.setOutputName(folder.file("out.oxf"));
        EXPECT_TRUE(t.outHeader(144));
        if (cpu)
            t.outCpu(cpu);
    }
    // Closes the output and gives its text.
    std::string finish() {
        // Text may still be held in memory until the output is finished, so the file is read only
        // after that. The members text and oxf are empty before this call.
        EXPECT_TRUE(t.outFinish());
        text = HalvscanRun::read(folder.file("out.oxf"));
        oxf = parseOxf(text);
        return text;
    }
    // By default the symbol is an int, type 6, that belongs to no module. Without location entries
    // its own class and value give its place.
    void symbol(const std::string& name, uint8_t storageClass, uint32_t value, uint32_t type = 6,
                int32_t module = -1, const std::vector<LocationEntry>& entries = {}) {
        fst::FstSymbol s;
        s.name = 0;
        s.value = value;
        s.storageClass = storageClass;
        s.type = type;
        s.module = module;
        std::string n = name;
        t.add_symbol_with_locations(s, n, entries);
    }
    // A struct, union or enumeration type record with its member entries in the image.
    void members(uint8_t kind, uint32_t count, uint32_t base = 6) {
        // Each entry takes 16 bytes: the value at 0, the stored name at 4 and the type at 8.
        // Member i is called "m" plus i and has the value 2 * i, so m2 has 4.
        std::vector<uint8_t> entries(count * 16);
        for (uint32_t i = 0; i < count; ++i) {
            std::string name = "m" + std::to_string(i);
            fst::putU32(entries.data() + i * 16, i * 2);
            fst::putU32(entries.data() + i * 16 + 4, t.store_name(name));
            fst::putU32(entries.data() + i * 16 + 8, 6);
        }
        uint32_t list = t.store_data(entries.data(), static_cast<uint16_t>(entries.size()));
        std::string tag = "tag";
        uint32_t name = t.store_name(tag);
        uint8_t r[24] = {};
        // Type numbers start at 100, so the record at position 5 is type 105 to whatever refers to
        // it.
        fst::putU32(r, 100 + position);
        r[4] = kind;
        fst::putU32(r + 8, name);
        // The two layouts differ from byte 12 on. An enumeration has its list at 12, a 32-bit
        // count at 16 and the base type at 20; a struct or union has its size at 12, the list at
        // 16 and a 16-bit count at 20.
        if (kind == fst::kEnumeration) {
            fst::putU32(r + 12, list);
            fst::putU32(r + 16, count);
            fst::putU32(r + 20, base);
        } else {
            fst::putU32(r + 12, count * 2);
            fst::putU32(r + 16, list);
            fst::putU16(r + 20, count);
        }
        t.outTypes(position++, r);
    }

    // Declared before the tables, so the folder exists when the constructor names the output in it
    // and is destroyed after them.
    TempFolder folder;
    HalvscanTables t;
    uint32_t position = 0;
    std::string text;
    OxfFile oxf;
};

TEST(HalvscanOutputTest, HeaderAttributesAndBanner) {
    // The tables are set up by hand because Output throws the printed text away, and the banner is
    // what is checked. The version is given in hundredths: 144 is shown as 1.44.
    HalvscanTables t;
    std::string printed;
    t.set_printer([&](std::string_view text) { printed.append(text); });
    TempFolder folder;
    t.setOutputName(folder.file("out.oxf"));
    ASSERT_TRUE(t.outHeader(144));
    // The processor name is accepted in lower case too, as c166() shows below, while the attribute
    // keeps the spelling it was given.
    t.outCpu("c166");
    ASSERT_TRUE(t.outFinish());
    EXPECT_EQ(printed, "IEEE695 converter version 1.44 is running ...\n");
    OxfFile oxf = parseOxf(HalvscanRun::read(folder.file("out.oxf")));
    EXPECT_EQ(oxf.attrib("DLL_Version"), "1.44");
    EXPECT_EQ(oxf.attrib("COMPILER"), "TASKING");
    EXPECT_EQ(oxf.attrib("HLLFORMAT"), "IEEE695");
    EXPECT_EQ(oxf.attrib("CPU"), "c166");
    EXPECT_TRUE(t.c166());
}

TEST(HalvscanOutputTest, OnlyNamesTheDebuggerCanLookUpAreWritten) {
    Output o;
    // The first three fail for a leading digit, a dot and a lone underscore. They leave a comment
    // but use up no number, so the one accepted symbol is Symbol.0.
    for (const char* name : {"3abc", "a.b", "_", "__x1"})
        o.symbol(name, halvscan::kGlobal, 0x10);
    o.finish();
    EXPECT_EQ(o.oxf.comments, (std::vector<std::string>{"REJECTING SYMBOL 3abc", "REJECTING SYMBOL a.b",
                                                        "REJECTING SYMBOL _"}));
    ASSERT_EQ(o.oxf.all("Symbol").size(), 1u);
    EXPECT_EQ(o.oxf.all("Symbol")[0]->index, 0);
    EXPECT_EQ(unquote(o.oxf.all("Symbol")[0]->fields.at("name")), "__x1");
}

TEST(HalvscanOutputTest, StartSymbolGivesTheStartAddressOnTheC166Only) {
    for (const char* cpu : {"C166", "Tricore"}) {
        Output o(cpu);
        // Type 0 is void, yet this global symbol is written on both processors; only the start
        // address attribute depends on the processor. That attribute has to stand before the
        // symbol.
        o.symbol("_CSTART_TASK", halvscan::kGlobal, 0x1234, 0);
        o.finish();
        bool c166 = std::string(cpu) == "C166";
        EXPECT_EQ(o.oxf.attrib("STARTPC"), c166 ? "0x1234" : "") << cpu;
        ASSERT_EQ(o.oxf.all("Symbol").size(), 1u) << cpu;
        if (c166) {
            EXPECT_LT(o.text.find("\"STARTPC\""), o.text.find("Symbol.0{")) << o.text;
        }
    }
    // Elsewhere the start symbol is a static START.
    Output o;
    o.symbol("START", halvscan::kStatic, 0x80, 0);
    o.finish();
    EXPECT_EQ(o.oxf.attrib("STARTPC"), "0x80");
}

TEST(HalvscanOutputTest, SymbolsByStorageClass) {
    Output o("C166");
    // The adjustment stays in force for the automatic symbols that follow until it is set again.
    // Here -4 + 6 gives "stack 2", and a comment in the output records the 6.
    o.t.tk_set_stack_adjust(6);
    o.symbol("local", halvscan::kAuto, static_cast<uint32_t>(-4), 6, 0);
    o.t.tk_set_stack_adjust(0);
    // The low digits count bytes in the register bank, two to a register: 5 is the high half of
    // R2, 4 its low half and 6 the word R3. In 0x40A6 the digits A and 6 name a pair, 10 / 2 = R5
    // and 6 / 2 = R3.
    o.symbol("counter", halvscan::kRegister, 0x2005, 6, 0);
    o.symbol("pair", halvscan::kRegister, 0x40A6, 6, 0);
    o.symbol("low", halvscan::kRegister, 0x2004, 6, 0);
    o.symbol("plain", halvscan::kRegister, 0x0006, 6, 0);
    // A storage class without a name of its own is written as its number.
    o.symbol("odd", 5, 0x40, 6, 0);
    // A void automatic symbol is dropped with a comment, which leaves seven of the eight symbols.
    // The static one after it is kept, because its space was left at the default.
    o.symbol("nothing", halvscan::kAuto, 2, 0, 0);
    o.symbol("unplaced", halvscan::kStatic, 0x10, 6, 0);
    o.finish();
    EXPECT_NE(
        o.text.find("Symbol.0{\r\nname=\"local\";\r\n// ADJUSTING STACK FOR local 6\r\naddress=stack 2;\r\n"
                    "storageClass=auto;\r\ntype=int;\r\nmodule=@Module.0;\r\n}\r\n"),
        std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("address=reg 0x82000002; // RH2\r\nstorageClass=register;\r\n"), std::string::npos);
    EXPECT_NE(o.text.find("address=reg 0x84500003; // R5,R3\r\n"), std::string::npos);
    EXPECT_NE(o.text.find("address=reg 0x81000002; // RL2\r\n"), std::string::npos);
    EXPECT_NE(o.text.find("address=reg 0x80000003; // R3\r\n"), std::string::npos);
    EXPECT_NE(o.text.find("address=0x40;\r\nstorageClass=5;\r\n"), std::string::npos);
    EXPECT_TRUE(o.oxf.hasComment("REJECTING VOID SYMBOL nothing"));
    EXPECT_EQ(o.oxf.all("Symbol").size(), 7u);
}

TEST(HalvscanOutputTest, StaticInNoKnownSpaceIsLeftOut) {
    Output o;
    fst::FstSymbol s;
    s.storageClass = halvscan::kStatic;
    s.space = 6;
    s.type = 6;
    std::string name = "lost";
    o.t.add_symbol(s, name);
    o.finish();
    EXPECT_TRUE(o.oxf.hasComment("REJECTING Static SYMBOL lost"));
    EXPECT_TRUE(o.oxf.all("Symbol").empty());
    // The symbol is missing from the text only; the image still counts it.
    EXPECT_EQ(o.t.header.symbolCount, 1u);
}

TEST(HalvscanOutputTest, LocationListsBecomeRangesWithInfoBeforeValueForRegisters) {
    Output o("C166");
    // The adjustment reaches the stack location alone: -6 + 2 gives -4, while the register value
    // of the first range is unchanged.
    o.t.tk_set_stack_adjust(2);
    o.symbol("moving", halvscan::kAuto, 0, 6, 0,
             {{0x2005, halvscan::kRegister, 0, 0, 0, 0x100, 0x110},
              {static_cast<uint32_t>(-6), halvscan::kAuto, 0, 0, 0, 0x110, 0x120}});
    // The single entry overrides the class and value given with the symbol, so it comes out as a
    // register although it was passed as automatic, and no range is written for it.
    o.symbol("once", halvscan::kAuto, 0, 6, 0, {{0x2004, halvscan::kRegister, 0, 0, 0, 0x100, 0x120}});
    o.finish();
    // Ranges come before their symbol, which refers to the first one and gives the count, so the
    // ranges of one symbol must be numbered without a gap.
    EXPECT_NE(o.text.find("Range.0{\r\nblkbegin=0x100;\r\nblkend=0x110;\r\ninfo=register;\r\n"
                          "value=0x82000002; // RH2\r\n}\r\n"
                          "Range.1{\r\nblkbegin=0x110;\r\nblkend=0x120;\r\nvalue=-4;\r\ninfo=auto;\r\n}\r\n"
                          "Symbol.0{\r\nname=\"moving\";\r\nlocation=@Range.0;\r\nlocationCount=2;\r\n"),
              std::string::npos)
        << o.text;
    // One location is the symbol's own place.
    EXPECT_NE(o.text.find("name=\"once\";\r\naddress=reg 0x81000002; // RL2\r\nstorageClass=register;\r\n"),
              std::string::npos)
        << o.text;
    EXPECT_EQ(o.oxf.all("Range").size(), 2u);
}

TEST(HalvscanOutputTest, ModulesSourcesBlocksAndLines) {
    Output o;
    fst::FstModule m;
    m.language = 1;
    std::string name = "startup";
    // The add calls return the index of the new record, which later records use to refer to it.
    // Language 1 is written as asm and the default as c.
    EXPECT_EQ(o.t.add_module(m, name, nullptr), 0);
    fst::FstModule c;
    std::string other = "main";
    EXPECT_EQ(o.t.add_module(c, other, nullptr), 1);
    fst::FstBlock outer;
    outer.module = 1;
    EXPECT_EQ(o.t.add_block(outer), 0);
    fst::FstBlock inner;
    inner.enclosing = 0;
    inner.module = 1;
    EXPECT_EQ(o.t.add_block(inner), 1);
    // The range becomes known after the block was written, so Block.1 appears a second time with
    // only its limits.
    o.t.outBlockRange(1, 0x100, 0x140);
    // This line is added before a source is named and entered, so it gets a module but no source
    // field.
    o.t.add_line({0x100, 1, 7});
    o.t.outSourceModule("src/main.c", 1, 0);
    o.t.tk_enter_source();
    o.t.add_line({0x104, 1, 8});
    // Naming the same path again still makes a new source record, and the next line refers to
    // Source.1.
    o.t.outSourceModule("src/main.c", 1, 0);
    // 0xFFFFFFFF stands for no module, and the module field is left out of the line.
    o.t.add_line({0x108, 0xFFFFFFFF, 9});
    o.t.tk_leave_source();
    o.finish();
    EXPECT_NE(o.text.find(
                  "Module.0{\r\nname=\"startup\";\r\nlanguage=asm;\r\n}\r\nModule.1{\r\nname=\"main\";\r\n"
                  "language=c;\r\n}\r\nBlock.0{\r\nmodule=@Module.1;\r\n}\r\nBlock.1{\r\nparent=@Block.0;\r\n"
                  "module=@Module.1;\r\n}\r\nBlock.1{\r\nblkbegin=0x100;\r\nblkend=0x140;\r\n}\r\n"
                  "Line.0{\r\naddress=0x100;\r\nnumber=7;\r\nmodule=@Module.1;\r\n}\r\n"
                  "Source.0{\r\npath=\"src/main.c\";\r\n}\r\nModule.1{\r\nname=\"src/"
                  "main.c\";\r\nlanguage=c;\r\n}\r\n"
                  "Line.1{\r\naddress=0x104;\r\nnumber=8;\r\nsource=@Source.0;\r\nmodule=@Module.1;\r\n}\r\n"
                  "Source.1{\r\npath=\"src/main.c\";\r\n}\r\n"),
              std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("Line.2{\r\naddress=0x108;\r\nnumber=9;\r\nsource=@Source.1;\r\n}\r\n"),
              std::string::npos)
        << o.text;
}

TEST(HalvscanOutputTest, MembersAreNumberedOnAcrossTypes) {
    Output o;
    // Ten members take the numbers 0 to 9, so the second type starts at Member.10 and its last one
    // is Member.12. Names and values start afresh in each type: that last member is m2 with the
    // value 4.
    o.members(fst::kStruct, 10);
    o.members(fst::kStruct, 3);
    o.finish();
    auto members = o.oxf.all("Member");
    ASSERT_EQ(members.size(), 13u);
    EXPECT_EQ(members[10]->index, 10);
    EXPECT_EQ(members[12]->index, 12);
    EXPECT_EQ(unquote(members[12]->fields.at("name")), "m2");
    EXPECT_EQ(members[12]->fields.at("value"), "4");
    EXPECT_EQ(members[12]->fields.at("type"), "int");
    auto types = o.oxf.all("Type");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[1]->index, 1);
    EXPECT_EQ(types[1]->fields.at("info"), "@Member.10");
    EXPECT_EQ(types[1]->fields.at("count"), "3");
    EXPECT_EQ(types[1]->fields.at("kind"), "struct");
    // The members come before their type.
    EXPECT_LT(o.text.find("Member.12{"), o.text.find("Type.1{"));
}

TEST(HalvscanOutputTest, EnumerationSizeFollowsItsBaseType) {
    struct {
        const char* cpu;
        uint32_t base;
        const char* size;
        const char* type;
    } cases[] = {{"Tricore", 2, "1", "char"},
                 {"Tricore", 4, "2", "short"},
                 {"Tricore", 8, "4", "long"},
                 {"C166", 8, "2", "long"},
                 {"C166", 2, "1", "char"}};
    for (const auto& c : cases) {
        Output o(c.cpu);
        o.members(fst::kEnumeration, 2, c.base);
        o.finish();
        auto types = o.oxf.all("Type");
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0]->fields.at("kind"), "enum");
        EXPECT_EQ(types[0]->fields.at("size"), c.size) << c.cpu << " " << c.base;
        EXPECT_EQ(types[0]->fields.at("type"), c.type);
        EXPECT_EQ(types[0]->fields.at("info"), "@Member.0");
    }
}

TEST(HalvscanOutputTest, AttributeTypesStandAsPlaceholdersAndAreSkippedByLaterReferences) {
    Output o;
    // A symbol written while reading refers to the attribute type by its position.
    o.symbol("flags", halvscan::kGlobal, 0x20, 105);
    uint8_t pointer[24] = {};
    pointer[4] = fst::kPointer;
    fst::putU32(pointer + 8, 0x800000 | 300);
    pointer[13] = 4;
    o.t.outTypes(0, pointer);
    uint8_t array[24] = {};
    array[4] = fst::kArray;
    fst::putU32(array + 8, 8);
    fst::putU32(array + 12, 4);
    fst::putU32(array + 16, 3);
    o.t.outTypes(1, array);
    uint8_t attribute[24] = {};
    attribute[4] = fst::kAttribute;
    fst::putU32(attribute + 8, 101);
    // The byte is treated as signed, so 0xFE is printed as fffffffe in the comment of the record.
    attribute[12] = 0xFE;
    // The position is passed in and sets the number, so the gap from 2 to 4 does no harm. This
    // call must come before the structure, as it makes later uses of 105 lead to 101, which is
    // Type.1.
    o.t.outTypes(5, attribute);
    // A member of the attribute type, written after it, refers to the qualified type.
    std::vector<uint8_t> entry(16);
    // The name field stays 0, which is written as an empty name.
    fst::putU32(entry.data() + 8, 105);
    uint32_t list = o.t.store_data(entry.data(), 16);
    uint8_t structure[24] = {};
    structure[4] = fst::kStruct;
    fst::putU32(structure + 16, list);
    fst::putU16(structure + 20, 1);
    o.t.outTypes(6, structure);
    o.finish();
    EXPECT_NE(o.text.find("type=@Type.5;\r\n"), std::string::npos);
    EXPECT_NE(o.text.find("Type.0{\r\nkind=pointer;\r\nsize=4;\r\ntype=void;\r\n}\r\n"), std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("Type.1{\r\nkind=array;\r\nsize=8;\r\ncount=4;\r\ntype=ushort;\r\n}\r\n"),
              std::string::npos);
    EXPECT_NE(
        o.text.find(
            "Type.5{\r\n// Attrib=fffffffe to type=101\r\nkind=uchar;\r\nsize=0;\r\ntype=uchar;\r\n}\r\n"),
        std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("Member.0{\r\nname=\"\";\r\nvalue=0;\r\ntype=@Type.1;\r\n}\r\n"), std::string::npos)
        << o.text;
}

TEST(HalvscanOutputTest, BasicTypeNames) {
    EXPECT_STREQ(halvscan::basic_type_name(12), "bit");
    EXPECT_STREQ(halvscan::basic_type_name(20), "???");
    EXPECT_STREQ(halvscan::basic_type_name(34), "label");
    EXPECT_STREQ(halvscan::basic_type_name(43), "enumeration");
    // 43 still has a name of its own; 44 and the far larger 99 both fall back to "unknown".
    EXPECT_STREQ(halvscan::basic_type_name(44), "unknown");
    EXPECT_STREQ(halvscan::basic_type_name(99), "unknown");
}

TEST(HalvscanOutputTest, AdjacentCodeJoinsIntoOneRecordInUpperCaseDigits) {
    Output o;
    std::vector<uint8_t> first(16, 0xAB), second(16, 0xCD), data(4, 0x1F);
    // The upper half is added first, so joining cannot depend on the order of the calls. The four
    // bytes of kind 2 share the address 0x100 but lie in the data space and must stay a record of
    // their own.
    o.t.add_code(0, second.data(), 0x110, 16, -1);
    o.t.add_code(2, data.data(), 0x100, 4, -1);
    o.t.add_code(0, first.data(), 0x100, 16, -1);
    // An empty piece is neither written nor counted: the header has 3 chunks out of four calls,
    // and the total is 16 + 16 + 4 = 36. Joining affects the text only, not the chunk count.
    o.t.add_code(0, first.data(), 0x200, 0, -1);
    o.finish();
    std::string line = "\"";
    for (int i = 0; i < 16; ++i)
        line += "AB";
    for (int i = 0; i < 16; ++i)
        line += "CD";
    line += "\"";
    EXPECT_NE(o.text.find("Code.0{\r\naddress=0x100;\r\nbody=0x20\r\n" + line + "\r\n;\r\n}\r\n"),
              std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("Code.1{\r\naddress=data 0x100;\r\nbody=0x4\r\n\"1F1F1F1F\"\r\n;\r\n}\r\n"),
              std::string::npos);
    EXPECT_EQ(o.t.header.chunkCount, 3u);
    EXPECT_EQ(o.t.codeTotal, 36u);
}

TEST(HalvscanOutputTest, OutputGoesToTheFileInQuarterMegabyteSteps) {
    TempFolder folder;
    std::string path = folder.file("big.oxf");
    ASSERT_TRUE(OpenOxfOutput(path.c_str()));
    // Each write is 1002 bytes, so the limit of 262144 is passed inside the 262nd write, at
    // 262524. Exactly one full step goes to the file, and the part of that write beyond it is held
    // back.
    SetOxfFlushSize(0x40000);
    std::string text(1000, 'x');
    text += "\r\n";
    for (int i = 0; i < 300; ++i)
        WriteOxfText(text);
    struct stat st = {};
    // stat sees only what has reached the file. Of the 300600 bytes written, 38456 are still in
    // memory here and follow when the output is closed.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x40000);
    ASSERT_TRUE(CloseOxfOutput());
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 300 * 1002);
}

} // namespace
