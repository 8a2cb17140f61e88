/*
 * Feeds small OXF texts to the reader and compares what comes out with literal rows, strings and
 * messages. The first tests go the whole way, from text through OxfReader into a KivDbMk, and look
 * at table words or at the captured error line. The later ones run OxfParser alone, with a sink
 * that logs each call or with no sink, and then call the schema lookups directly. A recurring
 * method is to write the same records in two layouts and demand equal results, so that a quick
 * path for the usual layout cannot drift from the general one.
 */
#include "Filverto/OxfReader.h"
#include "Filverto/KivDbMk.h"
#include "Filverto/OxfSchema.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The word expected where a reference was never set. Zero cannot serve, because row 0 is a valid
// target: `source=@Source.0` stores 0. An unset name or value of an Attrib row, and the byte index
// of a Code row with an empty body, are expected to hold it too.
constexpr std::uint32_t NoRow = 0xFFFFFFFFu;

// Outcome of one reading: the result of the scan and the text it printed, which is empty when
// nothing was reported.
struct Read {
    bool ok;
    std::string error; // "ERROR in line N: ..." as printed
};

// Puts the text into the reader's own stream and scans it from there into the given database. Rows
// already in the database stay, so a caller that expects exact rows has to pass a new one.
Read readOxf(KivDbMk& db, const std::string& text) {
    OxfReader reader;
    reader.write(text.data(), text.size());
    // The write leaves the position behind the text; without going back to the start the scan
    // would begin at its end.
    reader.seek(0, SEEK_SET);
    // The message is only available as printed, so stderr is captured around the scan. A capture
    // must be ended before another starts, hence no assertion that could return stands between the
    // two calls.
    testing::internal::CaptureStderr();
    bool ok = reader.scan(db, 0, 0);
    std::string err = testing::internal::GetCapturedStderr();
    // Drops the one line end of the printed message, so that the cases can be written without it.
    if (!err.empty() && err.back() == '\n')
        err.pop_back();
    return {ok, err};
}

// Fetches one row as raw words. The buffer is sized from the table's own column count, since get
// receives only a pointer and no length.
std::vector<std::uint32_t> row(KivDbMk& db, KivDbMkTable table, int r) {
    std::vector<std::uint32_t> words(db.table(table)->header.nofColumns);
    // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns one. After a failed get the words are still the zeros the vector
    // started with, unless get wrote some.
    EXPECT_EQ(db.table(table)->get(r, words.data()), 0);
    return words;
}

// Each record read alone into an empty database gives the row the format describes.
TEST(OxfReaderTest, RecordsBecomeRows) {
    // A Symbol row is expected as flat address, name, type, storage class, attributes, module,
    // block, location, location count, address value, and last the space and form. A segmented
    // address shows the difference between the two address words: 0x10:0x20 is flat 0x10 * 16 +
    // 0x20 = 0x120, but is kept as 0x100020. A bank goes above bit 20 in both: bank 3 0x1234 gives
    // 0x301234.
    struct Case {
        const char* text;
        // The last word of an address packs the space in its upper half and the form in its lower:
        // `code bank 3 0x1234` gives (5 << 16) | 6, plain `code 0x100` gives 5 << 16. The flat
        // word of a Symbol stays 0 for data, io and stack addresses, while a Line keeps it even
        // for `reg 7`.
        KivDbMkTable table;
        // Not always the index in the text: Symbol.3 is expected in row 2, though Symbol.0 is in
        // row 0. Other tables keep their index, as Block.5 does in the next test.
        int row;
        // A type reference is stored as its index plus 100, so @Type.2 becomes 102 and smaller
        // numbers are left to the built-in types, such as 6 for ulong. A minus sign counts before
        // decimal digits only: -5 gives 0xFFFFFFFB, but -0x5 gives 5.
        std::vector<std::uint32_t> words;
    } cases[] = {
        {"Symbol.0{ name=\"x\"; }", MkSymbol, 0, {0, 0, 0, 0, 0, NoRow, NoRow, NoRow, 0, 0, 0}},
        {"Symbol.3{ name=\"x\"; }", MkSymbol, 2, {0, 0, 0, 0, 0, NoRow, NoRow, NoRow, 0, 0, 0}},
        {"Symbol.0{ address=data 0x100; storageClass=static; }",
         MkSymbol,
         0,
         {0, 0, 0, 0, 0, NoRow, NoRow, NoRow, 0, 0x100, 6u << 16}},
        {"Symbol.0{ address=code 0x100; storageClass=auto; }",
         MkSymbol,
         0,
         {0x100, 0, 0, 1, 0, NoRow, NoRow, NoRow, 0, 0x100, 5u << 16}},
        {"Symbol.0{ address=0x100; storageClass=const; }",
         MkSymbol,
         0,
         {0, 0, 0, 0x60, 0, NoRow, NoRow, NoRow, 0, 0x100, 0}},
        {"Symbol.0{ address=code bank 3 0x1234; }",
         MkSymbol,
         0,
         {0x301234, 0, 0, 0, 0, NoRow, NoRow, NoRow, 0, 0x301234, (5u << 16) | 6}},
        {"Symbol.0{ address=0x10:0x20; }",
         MkSymbol,
         0,
         {0x120, 0, 0, 0, 0, NoRow, NoRow, NoRow, 0, 0x100020, 1}},
        {"Symbol.0{ address=io 0x10; }",
         MkSymbol,
         0,
         {0, 0, 0, 0, 0, NoRow, NoRow, NoRow, 0, 0x10, (1u << 16) | 3}},
        // A bit variable of an FST symbol file keeps its address, in the space of code 4.
        {"Symbol.0{ address=bit 0x20; type=bit; }",
         MkSymbol,
         0,
         {0x20, 0, 12, 0, 0, NoRow, NoRow, NoRow, 0, 0x20, 4u << 16}},
        {"Symbol.0{ address=stack -8; storageClass=auto; }",
         MkSymbol,
         0,
         {0, 0, 0, 1, 0, NoRow, NoRow, NoRow, 0, 0xFFFFFFF8, (7u << 16) | 2}},
        {"Symbol.0{ type=@Type.0; module=@Module.4; block=2; location=@Range.7; locationCount=2; }",
         MkSymbol,
         0,
         {0, 0, 100, 0, 0, 4, 2, 7, 2, 0, 0}},
        {"Symbol.0{ TYPE=ulong; STORAGECLASS=typedef; attributes=0x200; }",
         MkSymbol,
         0,
         {0, 0, 6, 0x70, 0x200, NoRow, NoRow, NoRow, 0, 0, 0}},
        {"SYMBOL.0{ Type=ULong; StorageClass=TYPEDEF; ATTRIBUTES=0x200; }",
         MkSymbol,
         0,
         {0, 0, 6, 0x70, 0x200, NoRow, NoRow, NoRow, 0, 0, 0}},
        {"Symbol.0{ type=7; storageClass=-3; }",
         MkSymbol,
         0,
         {0, 0, 7, 0xFFFFFFFD, 0, NoRow, NoRow, NoRow, 0, 0, 0}},
        {"Line.0{ number=-5; }", MkLine, 0, {0, 0xFFFFFFFB, NoRow, NoRow, 0, 0}},
        {"Line.0{ number=-0x5; address=reg 7; }", MkLine, 0, {7, 5, NoRow, NoRow, 7, (2u << 16) | 4}},
        {"Line.0{ address=sfr 0x80; source=@Source.1; module=0; }",
         MkLine,
         0,
         {0x80, 0, 1, 0, 0x80, (3u << 16) | 5}},
        {"Block.0{ blkbegin=bank 3 0x1234; blkend=0x10:0x20; }",
         MkBlock,
         0,
         {0x301234, 0x120, NoRow, NoRow, NoRow, 0}},
        {"Member.0{ value=-10; }", MkMember, 0, {0, 0, 0xFFFFFFF6, 0}},
        {"Member.0{ value=-0x10; type=@Type.2; }", MkMember, 0, {0, 102, 0x10, 0}},
        {"Module.0{ language=cpp; source=@Source.0; sourceCount=3; }", MkModule, 0, {0, 3, 0, 3}},
        {"Source.0{ line=@Line.5; LineCount=9; }", MkSource, 0, {0, 5, 9}},
        {"Range.0{ blkbegin=1; blkend=2; value=3; info=register; }", MkRange, 0, {1, 2, 3, 2}},
        {"Type.0{ kind=struct; size=8; count=1; info=@Member.0; attributes=4; }",
         MkType,
         0,
         {0x37, 0, 8, 1, 0, 0, 4}},
        {"CodeAttr.0{ memSpace=5; minAddr=0x100; maxAddr=0x1ff; attr=2; }",
         MkCodeAttr,
         0,
         {5, 0x100, 0x1ff, 2}},
        {"Attrib.0{ }", MkAttrib, 0, {NoRow, NoRow}},
        {"Code.0{ address=code 0x100; storageClass=data; body=0; }",
         MkCode,
         0,
         {0x100, 0x10, 0, NoRow, 0x100, 5u << 16}},
    };
    for (const Case& c : cases) {
        // A new database for each case keeps rows and names of one case out of the next. It is not
        // given an empty name first, so the name "x" gets 0.
        KivDbMk db;
        Read read = readOxf(db, c.text);
        ASSERT_TRUE(read.ok) << c.text << ": " << read.error;
        EXPECT_EQ(row(db, c.table, c.row), c.words) << c.text;
    }
}

// Writing Block.5 twice shows that a later record changes only the fields it names: the second
// gives the two addresses, and parent 1, module 2 and symbol 3 of the first remain.
TEST(OxfReaderTest, StringsBinaryAndReplacedRows) {
    KivDbMk db;
    // The empty name takes the first place in the name table, so names read afterwards do not
    // share offset 0 with fields left at zero.
    db.addName("");
    Read read = readOxf(db, "// a comment line\r\n"
                            "Block.5{\r\nparent=@Block.1;\r\nmodule=@Module.2;\r\nsymbol=3;\r\n}\r\n"
                            "Attrib.0{ name=\"q\\\"uote\\\\d\"; value=\"tab\\there\"; }\n"
                            "Code.0{ body=3 \"01 02\" \"03\"; }\n"
                            "Block.5{ blkbegin=0x100; blkend=0x1ff; }\n");
    ASSERT_TRUE(read.ok) << read.error;
    // Only Block.5 is written, yet the table has 6 rows: rows 0 to 4 are filled in before it, with
    // zeros and unset references, as the check of row 0 shows.
    ASSERT_EQ(db.table(MkBlock)->header.nofRecords, 6u);
    EXPECT_EQ(row(db, MkBlock, 0), (std::vector<std::uint32_t>{0, 0, NoRow, NoRow, NoRow, 0}));
    EXPECT_EQ(row(db, MkBlock, 5), (std::vector<std::uint32_t>{0x100, 0x1ff, 1, 2, 3, 0}));
    std::vector<std::uint32_t> attrib = row(db, MkAttrib, 0);
    EXPECT_EQ(db.getName(std::int32_t(attrib[0])), "q\"uote\\d");
    EXPECT_EQ(db.getName(std::int32_t(attrib[1])), "tab\there");
    std::vector<std::uint32_t> code = row(db, MkCode, 0);
    // Word 2 of a Code row is the length of its body and word 3 the index of the bytes in a table
    // of their own. The 3 bytes come from two strings, "01 02" and "03", with a blank allowed
    // between the pairs of digits.
    ASSERT_EQ(code[2], 3u);
    std::uint8_t bytes[8] = {};
    std::uint32_t length = 0;
    ASSERT_EQ(db.table(MkCodeBytes)->getVar(int(code[3]), bytes, sizeof bytes, &length), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 3);

    // Names and strings of any length are read whole, written as writers write them or otherwise.
    for (std::size_t size : {std::size_t(2047), std::size_t(2048), std::size_t(2200), std::size_t(70000)}) {
        // The sizes lie just below, at and above 2048, and far beyond it, so that a fixed limit or
        // a wrong step at such a boundary would show as a cut or altered name.
        const std::string name(size, 'n');
        KivDbMk named;
        named.addName("");
        // The same long name is read in two layouts: one field to a line in the Symbol, and on one
        // line in the Attrib. There it also ends in an escaped backslash, which must come out as a
        // single one.
        read = readOxf(named, "Symbol.0{\r\nname=\"" + name + "\";\r\n}\r\nAttrib.0{ name=\"" + name +
                                  "\\\\\"; value = \"v\" ; }\n");
        ASSERT_TRUE(read.ok) << size << ": " << read.error;
        EXPECT_EQ(named.getName(std::int32_t(row(named, MkSymbol, 0)[1])), name);
        EXPECT_EQ(named.getName(std::int32_t(row(named, MkAttrib, 0)[0])), name + "\\");
    }

    // A text without records is a success, not an error, and leaves the Symbol table present with
    // no rows.
    KivDbMk empty;
    EXPECT_TRUE(readOxf(empty, "").ok);
    EXPECT_TRUE(readOxf(empty, "// only\n// comments\n").ok);
    EXPECT_EQ(empty.table(MkSymbol)->header.nofRecords, 0u);
}

// A block written over many lines reads the same bytes, and stops at the same line with the same
// message, whatever shape each of its strings has.
TEST(OxfReaderTest, BinaryBlocksOverLines) {
    const std::string longLine(3000, '0');
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes; // when read
        // Chooses the kind of case: when it is empty the text must be read and give the bytes,
        // otherwise it must be refused with exactly this message.
        std::string error;               // when refused
    } cases[] = {
        {"Code.0{ body=6\n\"01 02\"\n// the digits go on\n \"0\\3\"\t\"04\"\n\"A0\" \"fF\"; }",
         {1, 2, 3, 4, 0xA0, 0xFF},
         ""},
        {"Code.0{ body=3\n\"01\"\n \"02\"\n\"0\"; }", {}, "ERROR in line 4: Wrong format of binary block"},
        {"Code.0{ body=2\n\"01\"\n\"02\" \"03\"; }",
         {},
         "ERROR in line 3: Binary block is too long (or length is too small)"},
        {"Code.0{ body=2\n\"01\"\n\"0\"\"2\"; }", {1, 2}, ""},
        {"Code.0{ body=2\n\"01\"\n\"02\x01\"; }", {}, "ERROR in line 3: Wrong format of binary block"},
        {"Code.0{ body=1\n\"01\"\n\"" + longLine + "\"; }",
         {},
         "ERROR in line 3: Binary block is too long (or length is too small)"},
        {"Code.0{ body=1\n\"01\"\n\"\";\n}\nSymbol.0{\n colour=1; }",
         {},
         "ERROR in line 6: 'colour' - unknown name of field"},
        {"Code.0{ body=2\n\"01\"\n\"02", {}, "ERROR in line 3: String not terminated"},
    };
    for (const Case& c : cases) {
        KivDbMk db;
        Read read = readOxf(db, c.text);
        if (!c.error.empty()) {
            EXPECT_FALSE(read.ok) << c.text;
            EXPECT_EQ(read.error, c.error) << c.text;
            // A refused body has no row whose bytes could be fetched, so the rest of the loop is
            // for texts that were read.
            continue;
        }
        ASSERT_TRUE(read.ok) << c.text << ": " << read.error;
        std::vector<std::uint8_t> bytes(16);
        std::uint32_t length = 0;
        ASSERT_EQ(db.table(MkCodeBytes)->getVar(int(row(db, MkCode, 0)[3]), bytes.data(), 16, &length), 0);
        // Cutting the vector to the reported length makes the one comparison below check both
        // length and bytes. The 16 bytes of room are enough for the longest expected body, which
        // has 6.
        bytes.resize(length);
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

// Every refusal stops the reading at its line with the message the format gives.
TEST(OxfReaderTest, ErrorsNameTheirLine) {
    // The message quotes an unknown field name in full, so a name of 3000 letters must come back
    // whole.
    const std::string longName(3000, 'n');
    struct Case {
        // A std::string and not a pointer, because some cases hold a zero byte that would end a C
        // string; those are joined from pieces for the same reason.
        std::string text;
        std::string error;
    } cases[] = {
        {"Code.0{ body=3 \"010203 04\"; }",
         "ERROR in line 1: Binary block is too long (or length is too small)"},
        {"Code.0{ body=3 \"0102\"; }", "ERROR in line 1: Binary block is too short or length is too big"},
        {"Code.0{ body=1 \"1\"; }", "ERROR in line 1: Wrong format of binary block"},
        {"Code.0{ body=x; }", "ERROR in line 1: Length expected"},
        {"Module.0{ language=pascal; }", "ERROR in line 1: Incorrect value of field 'pascal'"},
        {"Symbol.0{ module=@Block.1; }", "ERROR in line 1: Field should reference to Module table"},
        {"Symbol.0{ module=@Module 1; }", "ERROR in line 1: . expected"},
        {"Symbol.0{ module=\"m\"; }", "ERROR in line 1: Reference or number expected for field 'module'"},
        {"Symbol.0{ type=@Module.1; }", "ERROR in line 1: Field should reference to Type table"},
        {"Symbol.0{ type=\"t\"; }", "ERROR in line 1: Type name or reference to Type expected"},
        {"Symbol.0{ storageClass=\"s\"; }",
         "ERROR in line 1: Name or number expected for field 'storageClass'"},
        {"Symbol.0{ locationCount=x; }",
         "ERROR in line 1: Number should be specified for field 'locationCount'"},
        {"Symbol.0{ name=1; }", "ERROR in line 1: String should be specified for field 'name'"},
        {"Symbol.0{ cpuAddr=1; }", "ERROR in line 1: Cannot set this field directly"},
        {"Symbol.0{ address=bank 3 0x1234; }", "ERROR in line 1: Incorrect address space 'bank'"},
        {"Symbol.0{ address=code bonk 3 0x1234; }", "ERROR in line 1: Address value of 'bank' expected"},
        {"Symbol.0{ address=code bank x; }", "ERROR in line 1: Bank index expected"},
        {"Symbol.0{ address=code ; }", "ERROR in line 1: Address value is expected"},
        {"Symbol.0{ address=io 0x10:0x20; }", "ERROR in line 1: Wrong address format for this memory space"},
        {"Symbol.0{ address=0x10000:0; }", "ERROR in line 1: Segment value is too large"},
        {"Symbol.0{ address=1:0x10000; }", "ERROR in line 1: Offset value is too large"},
        {"Symbol.0{ address=1:x; }", "ERROR in line 1: Number expected after : in address"},
        {"Symbol.0{ name=\"x\" }", "ERROR in line 1: ; expected"},
        {"Symbol.0{ name \"x\"; }", "ERROR in line 1: = expected"},
        {"Symbol.0 name=\"x\"; }", "ERROR in line 1: { expected"},
        {"Symbol.0{ colour=1; }", "ERROR in line 1: 'colour' - unknown name of field"},
        {"Symbol.0{ 1; }", "ERROR in line 1: Field name of end expected"},
        {"Sym.0{ }", "ERROR in line 1: 'Sym' - unknown name of table"},
        {"1.0{ }", "ERROR in line 1: Table name expected"},
        {"Symbol.x{ }", "ERROR in line 1: Number expected"},
        {"Symbol.0{ name=\"open; }", "ERROR in line 1: String not terminated"},
        {"Symbol.0{ }\nSymbol.1{\n name=\"x\";\n STORAGECLASS=pascal;\n}",
         "ERROR in line 4: Incorrect value of field 'pascal'"},
        // Outside input is bounded.
        {"Symbol{ name=\"x\"; }", "ERROR in line 1: Record index expected"},
        {"\n\nSymbol.4000000000{ }", "ERROR in line 3: Record index 4000000000 is too large"},
        {"Symbol.0xFFFFFFFF{ }", "ERROR in line 1: Record index FFFFFFFF is too large"},
        // A number wider than a field's 32 bits would be stored as another: refused, never cut.
        {"Symbol.4294967296{ }", "ERROR in line 1: Number 4294967296 is too large: a field holds 32 bits"},
        {"Member.0{\nvalue=4294967297; }",
         "ERROR in line 2: Number 4294967297 is too large: a field holds 32 bits"},
        {"Member.0{ value=0x123456789; }",
         "ERROR in line 1: Number 0x123456789 is too large: a field holds 32 bits"},
        {"Member.0{ type=@Type.99999999999; }",
         "ERROR in line 1: Number 99999999999 is too large: a field holds 32 bits"},
        {"Line.0{ address=code bank 0x100000000 0x10; }",
         "ERROR in line 1: Number 0x100000000 is too large: a field holds 32 bits"},
        {"Code.0{\nbody=0x100000002 \"0000\"; }",
         "ERROR in line 2: Number 0x100000002 is too large: a field holds 32 bits"},
        {"Code.0{\nbody=4294967295 \"00\"; }",
         "ERROR in line 2: Binary block is too short or length is too big"},
        {"Symbol.0{ " + longName + "=1; }", "ERROR in line 1: '" + longName + "' - unknown name of field"},
        {"Symbol.0{\nname=\"bell\x07\"; }", "ERROR in line 2: Control character in string for field 'name'"},
        {"Symbol.0{\nname=\"zero\\x00\"; }", "ERROR in line 2: Control character in string for field 'name'"},
        {std::string("Symbol.0{ }\nSymbol.1{ name=\"x\"; }") + '\0' + "Symbol.2{ }",
         "ERROR in line 2: Zero byte in text"},
        // Comment lines count as lines wherever they stand; a zero byte in one is still one in the text.
        {"// one\n  // two\r\nSymbol.0{ // three\n\n colour=1; }",
         "ERROR in line 5: 'colour' - unknown name of field"},
        {std::string("Symbol.0{ }\n// a") + '\0' + "b\nSymbol.1{ }", "ERROR in line 2: Zero byte in text"},
        {"Symbol.0{ name=\"x\"; // no line end", "ERROR in line 1: Field name of end expected"},
    };
    for (const Case& c : cases) {
        KivDbMk db;
        Read read = readOxf(db, c.text);
        EXPECT_FALSE(read.ok) << c.text;
        // Compared even if the text was wrongly accepted, so that the output shows what was
        // printed instead.
        EXPECT_EQ(read.error, c.error) << c.text;
    }
}

// Every form of number reads as the tokenizer reads it, whatever follows it, and names in any case and
// order keep their fields when the records before them had another order.
TEST(OxfReaderTest, NumbersAndNamesReadTheSameInEveryForm) {
    // The notations include a prefix or suffix for the base and suffixes for size: 10h is 16, 12k
    // is 12 << 10 = 12288, 0b101 is 5, and an underscore between digits is skipped, so 0x1_0 is
    // 0x10.
    struct Case {
        const char* value;
        std::uint32_t expected;
    } cases[] = {{"12", 12},          {"0x1F", 0x1F},      {"0X1f", 0x1F},   {"0x1_0", 0x10},
                 {"10h", 0x10},       {"12k", 12u << 10},  {"2M", 2u << 20}, {"0b101", 5},
                 {"-3", 0xFFFFFFFD},  {"-0x3", 3},         {"'A'", 0x41},    {"$1F", 0x1F},
                 {"0xFFFFFFFF", ~0u}, {"4294967295", ~0u}, {"007", 7},       {"12 ", 12},
                 {"12\r\n", 12},      {"0x10\t", 0x10}};
    for (const Case& c : cases) {
        KivDbMk db;
        // The number stands in the second of two records with the same fields in the same order,
        // so it is read after a record of like shape has gone before. Some values carry a blank,
        // tab or line end that must not become part of the number.
        const std::string text =
            "Member.0{ name=\"m\"; value=1; }\nMember.1{ name=\"m\"; value=" + std::string(c.value) + ";}";
        Read read = readOxf(db, text);
        ASSERT_TRUE(read.ok) << c.value << ": " << read.error;
        EXPECT_EQ(row(db, MkMember, 1)[2], c.expected) << c.value;
    }

    KivDbMk db;
    // Three records of one table, each with its own order and letter case. A reader that took the
    // field order of the record before for granted would swap value and attributes, which are
    // words 2 and 3.
    Read read = readOxf(db, "Member.0{ name=\"a\"; value=1; attributes=2; }\n"
                            "member.1{ VALUE=3; Attributes=4; name=\"b\"; }\n"
                            "MEMBER.2{ attributes=6; value=5; }\n");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(row(db, MkMember, 1)[2], 3u);
    EXPECT_EQ(row(db, MkMember, 1)[3], 4u);
    EXPECT_EQ(row(db, MkMember, 2)[2], 5u);
    EXPECT_EQ(row(db, MkMember, 2)[3], 6u);
}

// A field written as every writer writes it ("name=value;" alone on its line) reads as the same field
// spaced out or spread over lines, and a message after it still names the right line.
TEST(OxfReaderTest, FieldsReadTheSameWhateverTheirSpacing) {
    struct Case {
        const char* table;
        KivDbMkTable number;
        // Without the closing semicolon, which each layout adds in its own way. It must contain
        // '=', where the blank and the line break are inserted.
        const char* field;
    } cases[] = {
        {"Symbol", MkSymbol, "name=\"fu0f6_79\""},
        {"Symbol", MkSymbol, "name=\"caf\xC3\xA9\""},
        {"Symbol", MkSymbol, "address=0x244f0"},
        {"Symbol", MkSymbol, "address=reg 0x3"},
        {"Symbol", MkSymbol, "address=code 17"},
        {"Symbol", MkSymbol, "storageClass=register"},
        {"Symbol", MkSymbol, "storageClass=0x60"},
        {"Symbol", MkSymbol, "type=label"},
        {"Symbol", MkSymbol, "type=@Type.12"},
        {"Symbol", MkSymbol, "type=ushort"},
        {"Symbol", MkSymbol, "type=7"},
        {"Symbol", MkSymbol, "module=@Module.1"},
        {"Symbol", MkSymbol, "module=@MODULE.2"},
        {"Symbol", MkSymbol, "block=3"},
        {"Symbol", MkSymbol, "location=@Range.4"},
        {"Symbol", MkSymbol, "locationCount=0x10"},
        {"Range", MkRange, "value=4294967295"},
        {"Type", MkType, "info=@Member.5"},
        {"Range", MkRange, "info=auto"},
        {"Range", MkRange, "blkbegin=0xc47c"},
        {"Line", MkLine, "number=177"},
        {"Line", MkLine, "address=0x820e"},
        {"Member", MkMember, "value=6"},
    };
    // Reads one field in a record of its own and returns all that can be compared: the error, the
    // words of row 0, and the size of the name table.
    const auto read = [](const Case& c, const std::string& field) {
        KivDbMk db;
        db.addName("");
        const Read result = readOxf(db, std::string(c.table) + ".0{\r\n" + field + "\r\n}\r\n");
        std::vector<std::uint32_t> words;
        // A refused text may have left no row 0 to fetch.
        if (result.ok)
            words = row(db, c.number, 0);
        words.push_back(db.table(MkNames)->header.nofRecords); // the names' bytes, strings included
        return std::make_pair(result.error, words);
    };
    for (const Case& c : cases) {
        const std::string field = c.field;
        // For `value=6` the layouts are `value=6;`, `value =6 ;` and `value=` with the 6 on the
        // next line.
        std::string spaced = field, spread = field;
        spaced.insert(spaced.find('='), " ");
        spread.insert(spread.find('=') + 1, "\r\n");
        const auto plain = read(c, field + ";");
        // Checked first, because three readings refused with the same message would also be equal
        // to each other.
        EXPECT_TRUE(plain.first.empty()) << field << ": " << plain.first;
        EXPECT_EQ(plain, read(c, spaced + " ;")) << field;
        EXPECT_EQ(plain, read(c, spread + ";")) << field;
    }

    KivDbMk db;
    EXPECT_EQ(readOxf(db, "Symbol.0{\r\nname=\"a\";\r\naddress=0x10;\r\ncolour=1;\r\n}\r\n").error,
              "ERROR in line 4: 'colour' - unknown name of field");
    EXPECT_EQ(readOxf(db, "Symbol.0{\r\nmodule=@Module.1;\r\n}\r\nSymbol.99999999{\r\n}\r\n").error,
              "ERROR in line 4: Record index 99999999 is too large");
    EXPECT_EQ(readOxf(db, "Symbol.0{\r\naddress=io 0x10:0x20;\r\n}\r\n").error,
              "ERROR in line 2: Wrong address format for this memory space");
}

// Every call the parser makes; refuses the call with the given number.
class CallLog final : public OxfRecordSink {
public:
    // Calls are numbered from 0, so 2 refuses the third one; a negative number refuses none.
    explicit CallLog(int refuse) : refuse_(refuse) {}
    std::string log;
    const char* beginRecord(const char* table, std::int64_t index) override {
        return call(std::string(table) + "." + std::to_string(index) + "{");
    }
    const char* setValue(const char* field, int, std::uint32_t value) override {
        return call(std::string(field) + "=" + std::to_string(value));
    }
    const char* setString(const char* field, int, const char* text) override {
        return call(std::string(field) + "=\"" + text + "\"");
    }
    // Logged as space/form/value in decimal, so `code 0x20` appears as 5/-1/32, where -1 means
    // that the address has no special form.
    const char* setAddress(const char* field, int, int space, int form, std::uint32_t value) override {
        return call(std::string(field) + "=" + std::to_string(space) + "/" + std::to_string(form) + "/" +
                    std::to_string(value));
    }
    // Only the length is logged; the bytes themselves are compared in the tests that read into a
    // database.
    const char* setBinary(const char* field, int, int, const std::uint8_t*, std::uint32_t length) override {
        return call(std::string(field) + "=" + std::to_string(length) + " bytes");
    }
    const char* endRecord() override { return call("}"); }

private:
    // The common end of the sink's methods: a null return lets the parser go on, any text stops it
    // as that message. The call is logged before the decision, so a refused call is in the log
    // too.
    const char* call(const std::string& what) {
        log += what + "\n";
        return calls_++ == refuse_ ? "refused" : nullptr;
    }
    int refuse_;
    int calls_ = 0;
};

// What the parser hands on and where it stands: each call and the line of each record's end or message.
std::string parseAll(const std::string& text, int refuse = -1) {
    CallLog sink(refuse);
    OxfParser reading(text.data(), text.size(), &sink);
    std::string ends;
    for (;;) {
        const char* message = reading.parseRecord();
        if (!message)
            break;
        // Also done for the empty message after a good record, which leaves " @" and the line
        // number, so a wrong line count shows even where nothing is refused.
        ends += reading.formatMessage(message) + " @" + std::to_string(reading.currentLine()) + "\n";
        if (*message)
            break;
    }
    return sink.log + ends;
}

// Records written as writers write them, which the parser takes a record at a time, read as the same
// records written otherwise, which it reads token by token: the same calls, the same lines, and where the
// sink refuses any one call, the same message on the same line.
TEST(OxfReaderTest, RecordsAsWritersWriteThemReadAsAnyOther) {
    const std::string written = "// head\r\n"
                                "Symbol.0{\r\nname=\"a\";\r\naddress=0x10;\r\ntype=label;\r\n}\r\n"
                                "Symbol.1{\r\nname=\"b\";\r\naddress=code 0x20;\r\ntype=label;\r\n}\r\n"
                                "Symbol.2{\r\nname=\"c\";\r\naddress=reg 3;\r\ntype=@Type.4;\r\n}\r\n"
                                "Symbol.3{\r\nname=\"d\";\r\nstorageClass=auto;\r\nmodule=@Module.1;\r\n}\r\n"
                                "Symbol.4{\r\nname=\"e\";\r\nstorageClass=2;\r\nmodule=7;\r\n}\r\n"
                                "Symbol.5{\r\n}\r\n"
                                "Symbol.6{\nname=\"f\\x41\";\nstorageClass=auto;\n}\n"
                                "Symbol.7{\nname=\"g\";\nstorageClass=typedef;\nmodule=@Module.2;\n}\n"
                                "// between\r\n"
                                "Line.0{\r\naddress=0x8000;\r\nnumber=11;\r\nsource=@Source.0;\r\n}\r\n"
                                "Line.1{\r\naddress=0x8004;\r\nnumber=12;\r\nsource=@Source.0;\r\n}\r\n"
                                "Line.2{\r\naddress=0x8008;\r\nnumber=-1;\r\nsource=@Source.0;\r\n}\r\n"
                                "Line.3{\r\naddress=0x800c;\r\nnumber=14;\r\nsource=@Source.0;\r\n}\r\n"
                                "Type.0{\r\nkind=struct;\r\nname=\"s\";\r\nsize=8;\r\n}\r\n"
                                "Type.1{\r\nkind=uchar;\r\nsize=1;\r\n}\r\n"
                                "Type.2{\r\nkind=7;\r\nname=\"t\";\r\nsize=2;\r\n}\r\n"
                                "Line.4{\r\naddress=0x8010;\r\nnumber=15;\r\nsource=@Source.1;\r\n}\r\n"
                                "LINE.5{\r\nADDRESS=0x8014;\r\nNumber=16;\r\n}\r\n"
                                "Line.6{\r\naddress=0x8018;\r\ncolour=1;\r\n}";
    // A blank before each index and after each "{": the same records, read token by token.
    std::string spaced = written;
    // In `Symbol.0{` the brace is at 8: a blank goes in at 9, then one before the dot at 6, giving
    // `Symbol .0{ `. The brace is now at 9 and its blank at 10, so the search goes on from open +
    // 3 = 11 and does not meet the same brace again. Inserting behind the brace first keeps `open`
    // right for finding the dot. No line end is added, so both texts have the same line numbers.
    for (std::size_t open = spaced.find('{'); open != std::string::npos; open = spaced.find('{', open + 3)) {
        spaced.insert(open + 1, " ");
        spaced.insert(spaced.rfind('.', open), " ");
    }
    const std::string all = parseAll(written);
    EXPECT_EQ(all, parseAll(spaced));
    // Ties the log to a known value, since the comparison above would hold for two equally wrong
    // logs.
    EXPECT_NE(all.find("address=5/-1/32\n"), std::string::npos) << all;
    const std::string unknown = "colour=1;";
    // The line is worked out from the text, as the line ends before the field plus one, so records
    // can be added above without changing a number here.
    const auto line = std::count(written.begin(), written.begin() + written.find(unknown), '\n') + 1;
    EXPECT_TRUE(all.ends_with("'colour' - unknown name of field @" + std::to_string(line) + "\n")) << all;
    // Counts the lines of the record ends along with the calls, so it is higher than the number of
    // calls. The surplus numbers refuse nothing and merely repeat the comparison of the full run.
    const int calls = int(std::count(all.begin(), all.end(), '\n'));
    for (int refused = 0; refused < calls; ++refused)
        EXPECT_EQ(parseAll(written, refused), parseAll(spaced, refused)) << "call " << refused;
}

// The second record fails at its only field and adds no row, while the finished first one is kept:
// a failed reading does not empty the database.
TEST(OxfReaderTest, RowsBeforeAnErrorStay) {
    KivDbMk db;
    Read read = readOxf(db, "Symbol.0{ name=\"a\"; }\nSymbol.1{ name=2; }\n");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(db.table(MkSymbol)->header.nofRecords, 1u);
}

// A null sink is allowed: the records are still parsed and reported one by one, and the end of the
// text is still told by null, as opposed to the empty string after a record.
TEST(OxfReaderTest, ParserRunsWithoutSink) {
    const std::string text = "Symbol.0{ name=\"x\"; address=code 0x10; }\nLine.0{ number=1; }";
    OxfParser parser(text.data(), text.size(), nullptr);
    EXPECT_STREQ(parser.parseRecord(), "");
    EXPECT_STREQ(parser.parseRecord(), "");
    EXPECT_EQ(parser.parseRecord(), nullptr);
}

// Names match whatever their case, and only letters fold: '@' and '`' (0x40 and 0x60) differ in the bit
// that separates 'A' from 'a', and a fold that only clears that bit would take one for the other.
TEST(OxfReaderTest, SchemaNamesMatchWithoutRegardToCase) {
    // Names match only as a whole: a shorter or longer one is unknown, and so is the empty one.
    // The last name is "Symbol" with '@' added.
    struct Case {
        const char* name;
        bool known;
    } tables[] = {{"Symbol", true}, {"SYMBOL", true},   {"codeattr", true}, {"CodeAttR", true},
                  {"Symbo", false}, {"Symbols", false}, {"", false},        {"Symbol\x40", false}};
    for (const Case& c : tables) {
        const OxfTableDesc* table = oxfFindTable(c.name);
        EXPECT_EQ(table != nullptr, c.known) << c.name;
        if (table) {
            EXPECT_TRUE(oxfSameName(table->name, c.name)) << c.name;
        }
    }

    const OxfTableDesc* symbol = oxfFindTable("symbol");
    ASSERT_NE(symbol, nullptr);
    for (const char* name : {"name", "NAME", "Name", "address", "ADDRESS"}) {
        const int field = oxfFindField(*symbol, name);
        // Stops the test on -1, which would otherwise index the field array on the next line.
        ASSERT_GE(field, 0) << name;
        EXPECT_TRUE(oxfSameName(symbol->fields[field].name, name)) << name;
    }
    EXPECT_EQ(oxfFindField(*symbol, "nam"), -1);
    EXPECT_EQ(oxfFindField(*symbol, "names"), -1);

    // Receives the number of the enumeration name when it is found, here 2 for uchar and 0x70 for
    // typedef.
    std::uint32_t value = 0;
    EXPECT_TRUE(oxfFindEnum(oxfTypeKinds, "UCHAR", value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(oxfFindEnum(oxfStorageClasses, "TypeDef", value));
    EXPECT_EQ(value, 0x70u);
    EXPECT_FALSE(oxfFindEnum(oxfTypeKinds, "uchar_", value));

    EXPECT_TRUE(oxfSameName("a@b", "A@B"));
    EXPECT_FALSE(oxfSameName("a@b", "a`b"));
    // '[' is 0x5B and '{' is 0x7B, again a pair that differs only in the case bit without being
    // letters.
    EXPECT_FALSE(oxfSameName("[", "{"));
    // Tried both ways round, because a comparison that stops at the end of one argument would
    // accept a prefix in one order only.
    EXPECT_FALSE(oxfSameName("ab", "abc"));
    EXPECT_FALSE(oxfSameName("abc", "ab"));
}

} // namespace
