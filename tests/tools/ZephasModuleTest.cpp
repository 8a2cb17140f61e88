// The module Zephas.so as hosts bind it: by export names through the debugger's assembler client, by
// its raw handle exports, and as the class {"IOrvAsm", "Zephas"} of its module record through the broker.

#include "core/OrvAPILocator.h"
#include "core/OrvAsmDLL.h"
#include "interfaces/IOrvAPI.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The full path serves the tests that open the file themselves or name it to the broker; OrvAsmDLL
// takes file name and folder separately.
const std::string MODULE = std::string(KIV_BIN_DIR) + "/Zephas.so";

// The lowest byte comes first whatever the host's own byte order: 0x6A00FFFE becomes FE FF 00 6A.
std::vector<unsigned char> bytesOf(std::uint32_t word) {
    return {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
            static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
}

// Disassembles, assembles and steps through whichever face of the module it is given.
void checkAssembler(IOrvAsm& assembler) {
    EXPECT_STREQ(assembler.InterfaceName(), "IOrvAsm");
    EXPECT_EQ(assembler.InterfaceVersion(), 100);
    EXPECT_STREQ(assembler.Name(), "Zephas");
    EXPECT_EQ(assembler.Version(), 200);
    EXPECT_EQ(assembler.AcquireInterface("IOrvAsm"), nullptr);
    // Lengths count units of four bytes, so the 1 returned by the calls below stands for one whole
    // 32-bit word.
    EXPECT_EQ(assembler.GetMaxInstrLength(), 1);
    EXPECT_EQ(assembler.GetUnitSize(), 4);

    char text[ORV_TEXT_BUFFER_SIZE] = {};
    auto code = bytesOf(0x6A00FFFE);
    EXPECT_EQ(assembler.Disassemble(code.data(), text, 0x100, nullptr), 1);
    EXPECT_STREQ(text, "BU       0FFh");
    // Without a text buffer the call still returns the length.
    EXPECT_EQ(assembler.Disassemble(code.data(), nullptr, 0x100, nullptr), 1);
    auto nothing = bytesOf(0xFFFFFFFF);
    // The buffer still holds the BU text here, so the empty string checked next shows that a
    // failed call clears it.
    EXPECT_EQ(assembler.Disassemble(nothing.data(), text, 0, nullptr), 0);
    EXPECT_STREQ(text, "");
    // DisasLength takes the word itself, where Disassemble takes a pointer to its bytes.
    EXPECT_EQ(assembler.DisasLength(0x6A00FFFE, 0x100), 1);
    EXPECT_EQ(assembler.DisasLength(0xFFFFFFFF, 0x100), 0);

    unsigned char written[4] = {};
    EXPECT_EQ(assembler.Assemble("MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2", written, 0, nullptr), 1);
    EXPECT_EQ(std::vector<unsigned char>(written, written + 4), bytesOf(0x802E20C1));
    // A null output buffer is allowed and still yields the length.
    EXPECT_EQ(assembler.Assemble("TRAPU 31", nullptr, 0, nullptr), 1);
    EXPECT_EQ(assembler.Assemble("TRAPU 32", written, 0, nullptr), 0);

    // The six values follow the order of FlowInfo: kind, length, flags, number, next and target.
    // The delayed branch at 0x100 goes to 0x103 - 2 = 0x101.
    std::uint32_t info[6] = {};
    auto branch = bytesOf(0x6A20FFFE);
    EXPECT_EQ(assembler.GetInfo(branch.data(), 0x100, info, nullptr), 1);
    EXPECT_EQ(std::vector<std::uint32_t>(info, info + 6),
              (std::vector<std::uint32_t>{2, 1, 16, 0, 0x101, 0x101}));
    EXPECT_EQ(assembler.GetInfo(nothing.data(), 0x100, info, nullptr), 0);

    // The host's display parameters, names without regard to case.
    EXPECT_EQ(assembler.ParamCount(), 3);
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(assembler.ParamGetName(2, value), 1);
    EXPECT_STREQ(value, "SymColor");
    // Three parameters have the indices 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(assembler.ParamGetName(3, value), 0);
    EXPECT_EQ(assembler.ParamGetValue("CommentPos", value), 1);
    EXPECT_STREQ(value, "30");
    // Setting through the lower-case name and reading back through the mixed-case one shows that
    // both reach the same value.
    EXPECT_EQ(assembler.ParamSet("symdisp", "0"), 1);
    EXPECT_EQ(assembler.ParamGetValue("SymDisp", value), 1);
    EXPECT_STREQ(value, "0");
    EXPECT_EQ(assembler.ParamSet("Colour", "0"), 0);
    EXPECT_EQ(assembler.ParamGetValue("Colour", value), 0);
}

} // namespace

TEST(ZephasModuleTest, TheAssemblerClientBindsEveryExport) {
    OrvAsmDLL module("Zephas.so", KIV_BIN_DIR);
    ASSERT_TRUE(module.IsLoaded());
    // DLLInit gives -1 when no handle is free, so 0 is already a valid handle.
    ASSERT_GE(module.instanceHandle(), 0);
    checkAssembler(*module.asInterface());
    // The link methods answer with the frame's defaults through the second table.
    EXPECT_EQ(module.LinkAttach("Anything", nullptr), 1);
    EXPECT_EQ(module.LinkRelease("Anything"), 1);
    EXPECT_EQ(module.InterfaceGetCount(), 0);
    EXPECT_EQ(module.InterfaceGetName(0), nullptr);
    EXPECT_EQ(module.LinkGetCount(), 0);
    EXPECT_EQ(module.LinkGetInterface(0), nullptr);
}

TEST(ZephasModuleTest, TenHandlesAtMostAndAFreedOneIsGivenAgain) {
    platform::Library library;
    ASSERT_TRUE(library.open(MODULE));
    auto init = library.function<int (*)()>("DLLInit");
    auto term = library.function<void (*)(int)>("DLLTerm");
    auto disassemble = library.function<OrvAsmDLLExports::Disassemble>("Disassemble");
    auto name = library.function<const char* (*)(int)>("Name");
    // The exports are called through plain function pointers, so a missing one has to stop the
    // test here.
    ASSERT_TRUE(init && term && disassemble && name);

    std::vector<int> handles;
    for (int i = 0; i < 11; ++i)
        handles.push_back(init());
    // The eleventh request gets -1. The list must start at 0, so no other client may still hold a
    // handle of the same loaded module when this test begins.
    EXPECT_EQ(handles, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}));
    // With the other nine still taken, 3 is the only handle the next init can give.
    term(3);
    EXPECT_EQ(name(3), nullptr);
    EXPECT_EQ(init(), 3);
    EXPECT_STREQ(name(3), "Zephas");

    // Word 0 decodes as ABSF R0,R0, so a 0 from the calls below comes from the handle and not from
    // the word.
    auto code = bytesOf(0);
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(disassemble(0, code.data(), text, 0, nullptr), 1);
    EXPECT_EQ(disassemble(10, code.data(), text, 0, nullptr), 0);
    EXPECT_EQ(disassemble(-1, code.data(), text, 0, nullptr), 0);
    // Handles outside 0 to 9 must be ignored by DLLTerm; the loop after them then frees all ten.
    term(10);
    term(-1);
    for (int handle = 0; handle < 10; ++handle)
        term(handle);
    EXPECT_EQ(disassemble(0, code.data(), text, 0, nullptr), 0);
}

TEST(ZephasModuleTest, TheBrokerCreatesTheClassOfTheModuleRecord) {
    // The folder is set before the broker is first asked for.
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IOrvAsm", MODULE.c_str(), "");
    ASSERT_NE(object, nullptr) << broker->LastError();
    // The downcast relies on the object having been requested as "IOrvAsm".
    checkAssembler(*static_cast<IOrvAsm*>(object));
    // The object goes back through the broker that created it rather than being deleted here.
    broker->ObjectRelease(object);
}
