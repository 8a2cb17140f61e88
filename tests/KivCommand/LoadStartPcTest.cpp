// Where a loaded program starts: the PC always, and on a Cortex-M processor also the vector table offset
// register and the stack pointer, as far as the program's first code block shows itself to be a vector
// table. The programs are built by the cross compiler for the test and loaded with LOAD.

#include <strings.h>

#include <cstring>

#include "FileIORig.h"
#include "orvemu/OrvEmuLog.h"

namespace fileio {
namespace {

constexpr std::uint32_t vtor = 0xE000ED08;

// The emulator without hardware, naming its processor; every other call goes through to it.
class NamedProcessor : public OrvEmuLog {
public:
    NamedProcessor(IOrvEmu* emu, const char* processor) : processor_(processor) { setTarget(emu); }
    int ParamGetValue(const char* name, char* buffer) override {
        if (::strcasecmp(name, "Processor") != 0)
            return OrvEmuLog::ParamGetValue(name, buffer);
        std::strcpy(buffer, processor_);
        return 1;
    }

private:
    const char* processor_;
};

// A program whose first code block is a vector table of 16 words: the stack word, the reset vector to
// _start and the fault vectors to one handler.
std::string compileCortexProgram(const TempFolder& folder, const std::string& name, std::uint32_t base,
                                 std::uint32_t stack) {
    const std::string source = folder.file(name + ".c");
    std::ofstream(source)
        << "void _start(void);\n"
           "void fault(void) {\n"
           "    for (;;) {\n"
           "    }\n"
           "}\n"
           "__attribute__((section(\".vectors\"), used)) void (*const vectors[16])(void) = {\n"
           "    (void (*)(void))"
        << stack
        << "u, _start, fault, fault, fault, fault, fault, fault,\n"
           "    fault, fault, fault, fault, fault, fault, fault, fault};\n"
           "int counter;\n"
           "void _start(void) {\n"
           "    counter = 1;\n"
           "    for (;;) {\n"
           "    }\n"
           "}\n";
    const std::string script = folder.file(name + ".ld");
    std::ofstream(script) << "ENTRY(_start)\nSECTIONS {\n  . = " << base
                          << ";\n  .text : { KEEP(*(.vectors)) *(.text*) }\n"
                             "  .data : { *(.data*) }\n  .bss : { *(.bss*) }\n}\n";
    const std::string elf = folder.file(name + ".elf");
    bool ok = false;
    captureOutput({"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-gdwarf-2", "-nostdlib", "-T", script,
                   "-o", elf, source},
                  &ok);
    return ok ? elf : std::string();
}

class LoadStartPc : public Rig {
protected:
    std::uint32_t sp() {
        std::uint32_t number = spRegister, value = 0;
        EXPECT_EQ(voidrel.emu->CpuRegListGet(1, &number, &value), ORV_EMU_OK);
        return value;
    }
};

TEST_F(LoadStartPc, CortexMVectorTableSetsTheOffsetRegisterAndTheStack) {
    constexpr std::uint32_t flashStart = 0x08000000;
    constexpr std::uint32_t stack = 0x20005000;
    const Bytes untouched(4, 0xFF);
    const Bytes flashBase{0x00, 0x00, 0x00, 0x08};
    constexpr std::uint32_t before = 0x1234; // the stack pointer before the load
    struct Case {
        const char* what;
        const char* processor; // null: the emulator answers no "Processor"
        std::uint32_t base, stackWord;
        Bytes vtor;
        std::uint32_t sp;
    };
    const Case cases[] = {
        {"table at a 16 MB boundary", "cortex-m3", flashStart, stack, flashBase, stack},
        {"table elsewhere: the stack only", "Cortex-M4", 0x200, stack, untouched, stack},
        {"misaligned stack word", "Cortex-M3", flashStart, stack + 2, untouched, before},
        {"not a Cortex-M", "ARM7TDMI", flashStart, stack, untouched, before},
        {"no processor parameter", nullptr, flashStart, stack, untouched, before},
    };
    int built = 0;
    for (const Case& c : cases) {
        const std::string program =
            compileCortexProgram(temp, "cm" + std::to_string(built++), c.base, c.stackWord);
        ASSERT_FALSE(program.empty()) << c.what;
        std::unique_ptr<NamedProcessor> named;
        if (c.processor != nullptr)
            named = std::make_unique<NamedProcessor>(voidrel.emu, c.processor);
        target.setEmulator(named ? static_cast<IOrvEmu*>(named.get()) : voidrel.emu);
        ASSERT_EQ(voidrel.emu->MemWrite(0, 1, vtor, 4, untouched.data()), ORV_EMU_OK);
        setPc(0x40);
        std::uint32_t number = spRegister;
        ASSERT_EQ(voidrel.emu->CpuRegListSet(1, &number, &before), ORV_EMU_OK);

        const std::string output = run("LOAD " + program);
        EXPECT_NE(output.find(" loaded\n"), std::string::npos) << c.what << "\n" << output;
        EXPECT_EQ(pc() | 1, elfEntry(program) | 1) << c.what;
        EXPECT_EQ(emulatorMemory(vtor, 4), c.vtor) << c.what;
        EXPECT_EQ(sp(), c.sp) << c.what;
        target.setEmulator(voidrel.emu);
    }
}

} // namespace
} // namespace fileio
