// Bank areas and overlays of a bank definition turned into the bank index and load address of each
// section of a TI COFF file, and the listing of that table.

#include "Filverto/coff/TiCoffHeader.h"

#include "CoffImageBuilder.h"

#include "core/DefComp.h"
#include "core/TxtScan.h"

#include <gtest/gtest.h>

namespace {

// A C54x file with a code section, two sections named .ovl on pages 0 and 1, and a data section.
std::vector<std::uint8_t> fourSections() {
    // The order of these calls gives the section numbers used below: .text is 0, the .ovl on page
    // 0 is 1, the .ovl on page 1 is 2 and data is 3.
    CoffImageBuilder b;
    b.addSection(".text", 0x8000, {1, 2, 3, 4});
    // Both .ovl sections have the same name and the address 0x9000, so only the page tells an
    // overlay which of them it means.
    b.addSection(".ovl", 0x9000, {5, 6}, 0x20, 0);
    b.addSection(".ovl", 0x9000, {7, 8}, 0x40, 1);
    b.addSection("data", 0x100, {9, 10}, 0x40, 1);
    return b.build();
}

struct Opened {
    bool ok = false;
    std::string printed;
};

// The definition goes to the header before openImage, because the bank table is made and listed
// during the open. The header belongs to the caller, who can query its sections afterwards or open
// it again with another image.
Opened openWith(TiCoffHeader& header, const std::string& definitionText, std::vector<std::uint8_t> image) {
    TxtScan scan;
    scan.Init(definitionText.c_str(), -1);
    // The one object is compiled anew on each call, so the expected listings hold only if Compile
    // drops what the text before it defined: an area kept from "two areas" would still give data a
    // bank in the last case of the table.
    static DefComp definition; // outlives the header's use of it within one case
    EXPECT_EQ(definition.Compile(&scan), nullptr) << definitionText;
    header.setBankDefinition(&definition);
    header.setImage(std::move(image));
    // gtest keeps one capture of stdout at a time, so the capture must end before the next call
    // starts one.
    testing::internal::CaptureStdout();
    Opened result;
    result.ok = header.openImage();
    result.printed = testing::internal::GetCapturedStdout();
    return result;
}

// The labels do not match the parameters: INDEX shows the bank index in small hexadecimal digits,
// BANKINDEX shows the load address in capitals. Both cases matter, since the tests compare the
// text exactly.
std::string line(int section, const char* name, int page, unsigned bank, unsigned load) {
    // With a name of up to 8 characters a line takes 72 characters. A much longer name would be
    // cut by snprintf without an error.
    char text[120];
    std::snprintf(text, sizeof text, "SECTION %3d: NAME=|%-8s| PAGE=%3d INDEX=0x%04x BANKINDEX=0x%08X\n",
                  section, name, page, bank, load);
    return text;
}

const char* const Wrong = "Wrong format of LoadAddr record - IGNORING\n";

// Puts the overlays into an area named Flash. The name and the index appear again in the message
// for an overlay without a section, as "Flash(2)".
std::string area(const std::string& overlays, int index = 2) {
    return "BankArea { Name = Flash; Index = " + std::to_string(index) + "; OverlayCoffTMS { " + overlays +
           " } }\n";
}

TEST(SectionBankTableTest, BankIndexLoadAddressAndPageByDefinition) {
    struct Case {
        const char* what;
        std::string definition;
        std::string listing;
    };
    // The lines of untouched sections: 0xFFFF stands for no bank and 0xFFFFFFFF for no load
    // address, and the page is the one in the section header.
    const std::string plain = line(0, ".text", 0, 0xFFFF, 0xFFFFFFFF);
    const std::string ovl0 = line(1, ".ovl", 0, 0xFFFF, 0xFFFFFFFF);
    const std::string ovl1 = line(2, ".ovl", 1, 0xFFFF, 0xFFFFFFFF);
    const std::string data = line(3, "data", 1, 0xFFFF, 0xFFFFFFFF);
    // With the default sizes the area index starts at bit 12 and the overlay index at bit 4, and a
    // valid load address sets bit 15: area 2 with overlay 5 gives 0x2000 + 0x50 = 0x2050, or
    // 0xA050 with an address. Sizes 7 and 8 move the fields to bits 8 and 0, so area 1 with
    // overlay 3 gives 0x0103. A LoadAddr of the wrong form loses its address and bit 15 but not
    // the bank, and a leading "code" still sets page 0.
    const Case cases[] = {
        {"no bank areas", "BankAreaSize = 3;\n", plain + ovl0 + ovl1 + data},
        {"area 2, overlay 5", area("Overlay { Section = \".text\"; Index = 5; }"),
         line(0, ".text", 0, 0x2050, 0xFFFFFFFF) + ovl0 + ovl1 + data},
        {"with a load address", area("Overlay { Section = \".text\"; Index = 5; LoadAddr = 0x8000; }"),
         line(0, ".text", 0, 0xA050, 0x8000) + ovl0 + ovl1 + data},
        {"DATA in capitals sets page 1",
         area("Overlay { Section = \".ovl\"; Page = 0; Index = 1; LoadAddr = \"DATA\" 0x100; }"),
         plain + line(1, ".ovl", 1, 0xA010, 0x100) + ovl1 + data},
        {"code sets page 0", area("Overlay { Section = data; Index = 1; LoadAddr = \"code\" 0x300; }"),
         plain + ovl0 + ovl1 + line(3, "data", 0, 0xA010, 0x300)},
        {"another word",
         area("Overlay { Section = \".ovl\"; Page = 1; Index = 1; LoadAddr = \"XDATA\" 0x100; }"),
         std::string(Wrong) + plain + ovl0 + line(2, ".ovl", 1, 0x2010, 0xFFFFFFFF) + data},
        {"a word alone", area("Overlay { Section = data; Index = 1; LoadAddr = far; }"),
         std::string(Wrong) + plain + ovl0 + ovl1 + line(3, "data", 1, 0x2010, 0xFFFFFFFF)},
        {"code with a word for its address",
         area("Overlay { Section = data; Index = 1; LoadAddr = code far; }"),
         std::string(Wrong) + plain + ovl0 + ovl1 + line(3, "data", 0, 0x2010, 0xFFFFFFFF)},
        {"three values", area("Overlay { Section = data; Index = 1; LoadAddr = \"data\" 1 2; }"),
         std::string(Wrong) + plain + ovl0 + ovl1 + line(3, "data", 1, 0x2010, 0xFFFFFFFF)},
        {"page 1 selects the second .ovl", area("Overlay { Section = \".ovl\"; Page = 1; Index = 3; }"),
         plain + ovl0 + line(2, ".ovl", 1, 0x2030, 0xFFFFFFFF) + data},
        {"no page selects the first .ovl", area("Overlay { Section = \".ovl\"; Index = 3; }"),
         plain + line(1, ".ovl", 0, 0x2030, 0xFFFFFFFF) + ovl1 + data},
        {"a later overlay overwrites",
         area("Overlay { Section = data; Index = 1; } Overlay { Section = data; Index = 7; }", 1),
         plain + ovl0 + ovl1 + line(3, "data", 1, 0x1070, 0xFFFFFFFF)},
        {"two areas",
         area("Overlay { Section = data; Index = 1; }", 1) +
             area("Overlay { Section = data; Index = 2; }", 3),
         plain + ovl0 + ovl1 + line(3, "data", 1, 0x3020, 0xFFFFFFFF)},
        {"other field sizes",
         "BankAreaSize = 7; BankIndexSize = 8;\n" + area("Overlay { Section = data; Index = 3; }", 1),
         plain + ovl0 + ovl1 + line(3, "data", 1, 0x0103, 0xFFFFFFFF)},
        {"an area without overlays", "BankArea { Name = Empty; Index = 1; }\n" + area("", 1),
         plain + ovl0 + ovl1 + data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new header for each case, so that no bank entry is carried over from the case before.
        TiCoffHeader header;
        const Opened opened = openWith(header, c.definition, fourSections());
        EXPECT_TRUE(opened.ok);
        EXPECT_EQ(opened.printed, c.listing);
    }
}

TEST(SectionBankTableTest, SectionsReportTheirBankAndOverlayAddress) {
    TiCoffHeader header;
    const Opened opened =
        openWith(header,
                 area("Overlay { Section = \".ovl\"; Page = 1; Index = 1; LoadAddr = \"code\" "
                      "0x4000; } Overlay { Section = data; Index = 2; }"),
                 fourSections());
    ASSERT_TRUE(opened.ok);
    CoffSectionInfo info;
    // The overlay finds this section by its header's page 1, then "code" in LoadAddr changes the
    // page to 0 and 0x4000 replaces the address 0x9000.
    ASSERT_TRUE(header.sectionInfo(2, info));
    EXPECT_EQ(info.bankIndex, 0xA010);
    EXPECT_EQ(info.address, 0x4000u);
    EXPECT_EQ(info.page, 0);
    ASSERT_TRUE(header.sectionInfo(3, info));
    EXPECT_EQ(info.bankIndex, 0x2020);
    EXPECT_EQ(info.address, 0x100u) << "no load address: the header's";
    EXPECT_EQ(info.page, 1);
    ASSERT_TRUE(header.sectionInfo(0, info));
    EXPECT_EQ(info.bankIndex, 0xFFFF);
    EXPECT_EQ(header.bankOfSection(2), 0xA010);
    // Numbers on either side of the valid range 0 to 3 give the same 0xFFFF as a section without a
    // bank.
    EXPECT_EQ(header.bankOfSection(4), 0xFFFF);
    EXPECT_EQ(header.bankOfSection(-1), 0xFFFF);
}

TEST(SectionBankTableTest, PageBytesOfOlderVersionsAreSigned) {
    CoffImageBuilder b;
    b.version = 1;
    // The page byte 0xFF must be listed as -1; read as unsigned it would be 255. The listing is
    // what proves the sign, as the overlay's Page = -1 would match either value.
    b.addSection("neg", 0x10, {1, 2}, 0x40, 0xFF);
    TiCoffHeader header;
    const Opened opened =
        openWith(header, area("Overlay { Section = neg; Page = -1; Index = 1; }"), b.build());
    ASSERT_TRUE(opened.ok);
    EXPECT_EQ(opened.printed, line(0, "neg", -1, 0x2010, 0xFFFFFFFF)) << "page -1 means any page";
}

TEST(SectionBankTableTest, AnOverlayOfAMissingSectionFailsTheOpen) {
    TiCoffHeader header;
    const Opened opened = openWith(header,
                                   area("Overlay { Section = nope; Index = 5; }") +
                                       area("Overlay { Section = data; Index = 1; }", 3),
                                   fourSections());
    EXPECT_FALSE(opened.ok);
    // The message is the whole output: the section listing does not follow, although the second
    // area names a section that exists. PAGE=-1 shows that the overlay gave no page.
    EXPECT_EQ(opened.printed, "OVERLAY IN DEF FILE - AREA Flash(2), SECTION=nope, PAGE=-1, INDEX=5\n"
                              "DOES NOT EXIST IN FILE \n");

    // The page counts too.
    const Opened paged =
        openWith(header, area("Overlay { Section = data; Page = 0; Index = 5; }"), fourSections());
    // The data section is on page 1, so an overlay asking for page 0 finds nothing although the
    // name matches.
    EXPECT_FALSE(paged.ok);
    EXPECT_EQ(paged.printed, "OVERLAY IN DEF FILE - AREA Flash(2), SECTION=data, PAGE=0, INDEX=5\n"
                             "DOES NOT EXIST IN FILE \n");
}

} // namespace
