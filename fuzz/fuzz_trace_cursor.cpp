// Trace cursors over samples from the input: the first byte chooses the cursor. Even: the module-family
// cursor with a bus description whose disassembly the trace analysis rebuilds from the fetches, with an
// assembler module that reads lengths and kinds out of the fetched bytes; odd: the 80186 cursor over
// 10-byte samples. Every sample is analysed and shown, then filters and searches built from the input
// walk the trace.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AsmStandIn.h"
#include "FlatTraceSource.h"
#include "KivTrace/KivTraceCursor186.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/TraceDisas.h"
#include "NullTraceCallback.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

// The highest location ends at bit 72 + 40 = 112, which is 14 bytes, so it fits the 16-byte
// samples the entry function uses for this text. A field moved further up needs a larger sample
// size there too. Cycle value 0, the condition for disassembly, is FETCH in the enum below.
const char* const busDescription = R"(
UI { Display { Name = Bus; Format {
    Field = Address "hex"; Field = Data "hex"; Field = Cycle "enum" Kinds; Field = Time "timestamp";
    Field = Disassembly "string" 40; Field = Source "string" 40; CodeAddr = Address;
    Disas { Field = Disassembly; Addr = Address; Data = Data; AddrAllignment = 2;
            Condition { Name = Cycle; Value = 0; } Operand = 3;
            Param { Name = StopPCDetect; Value = "6"; } Param { Name = MaxFetch; Value = "10"; } }
    Source { Field = Source; } } } }
TraceRecord { Name = Bus;
    Field { Name = Address; Location { Start = 0; Size = 32; } }
    Field { Name = Data; Location { Start = 32; Size = 16; } }
    Field { Name = Cycle; Location { Start = 64; Size = 2; } }
    Field { Name = Time; Location { Start = 72; Size = 40; } } }
EnumDef { Name = Kinds; Enum { Name = FETCH; Value = 0; } Enum { Name = READ; Value = 1; } }
)";

// Addr is put together from 4 + 8 + 8 = 20 bits, the width of an 80186 address. The highest bit
// used is 71, in the ninth byte of a 10-byte sample.
const char* const i186Description = R"(
UI { Display { Name = D; Format {
    Field = Cycle "hex"; Field = Addr "hex"; Field = Data "hex"; Field = Disassembly "string" 40;
    Disas { Field = Disassembly; Addr = Addr; Data = Data; AddrAllignment = 2;
            Condition { Name = Cycle; Value = 12; } Param { Name = StopPCDetect; Value = "3"; } } } } }
TraceRecord { Name = R; Field { Name = Cycle; Location { Start = 0; Size = 4; } }
    Field { Name = Addr; Location { Start = 68; Size = 4; } Location { Start = 8; Size = 8; }
                         Location { Start = 16; Size = 8; } }
    Field { Name = Data; Location { Start = 32; Size = 8; } Location { Start = 24; Size = 8; } } }
)";

// Lengths and kinds come from the bytes, so every decoding the analysis can meet is met.
class ByteAsm final : public AsmStandIn {
public:
    int GetMaxInstrLength() override { return 15; }
    int Disassemble(const unsigned char* code, char* text, std::uint32_t, OrvAsmIF*) override {
        std::snprintf(text, 200, "op%02X\xA0 x", code[0]);
        // The result runs from 1 to 15 and so never exceeds GetMaxInstrLength. A first byte of
        // 0x90 is 144, and 144 % 15 + 1 gives 10.
        return static_cast<int>(code[0] % 15) + 1;
    }
    // A first byte of 0xFF is refused. Otherwise the kind is the top two bits, and the length
    // agrees with Disassemble only when bit 5 is set, being one less when it is clear: 0x20 gives
    // 3 in both, 0x90 gives 9 here against 10 there. Zero is possible too, for 0x00.
    int GetInfo(const unsigned char* code, std::uint32_t, std::uint32_t* info, OrvAsmIF*) override {
        if (code[0] == 0xFF)
            return 0;
        info[0] = code[0] >> 6;
        info[1] = code[0] % 15 + (code[0] & 0x20 ? 1 : 0);
        return 1;
    }
};

class Target final : public NullTraceCallback {
public:
    std::uint32_t GetCpuPC(std::uint32_t* value) override {
        *value = pc;
        return 1;
    }
    // Every read succeeds, whatever the address, and the buffer must have room for the full
    // length. The filler 0x41 decodes in ByteAsm as kind 1, with length 5 from GetInfo and 6 from
    // Disassemble.
    std::uint32_t ReadCode(std::uint32_t, std::uint32_t length, void* buffer) override {
        std::memset(buffer, 0x41, length);
        return 1;
    }
    std::uint32_t GetMaxInstrLength() override { return 15; }
    std::uint32_t GetUnitSize() override { return 1; }
    std::int32_t Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t address) override {
        return module.Disassemble(bytes, text, address, nullptr);
    }
    std::uint32_t FindSource(std::uint32_t address, std::uint32_t* file, std::uint32_t* line,
                             std::uint32_t* lineAddress) override {
        *file = 0;
        *line = address & 0xFF;
        *lineAddress = address & ~1u;
        return 1;
    }
    std::int32_t GetFileState(std::int32_t) override { return 1; }
    const char* GetLineText(std::int32_t, std::int32_t) override { return "line"; }
    // The cast to the interface comes before the conversion to void*, because a receiver that
    // casts back to IOrvAsm* needs exactly that pointer. The module is a member, so the pointer is
    // good only while this object lives.
    void* GetAsmObject() override { return static_cast<IOrvAsm*>(&module); }

    ByteAsm module;
    std::uint32_t pc = 0;
};

// The text is told apart by its pointer, not its content, so callers must pass one of the two
// constants above; any other pointer selects the 80186 tree.
const DefComp& compiled(const char* text) {
    // One tree per description text; compiled once.
    static DefComp bus, i186;
    static bool busReady = false, i186Ready = false;
    DefComp& tree = text == busDescription ? bus : i186;
    bool& ready = text == busDescription ? busReady : i186Ready;
    if (!ready) {
        TxtScan scan(text, static_cast<std::int32_t>(std::strlen(text)));
        ready = tree.Compile(&scan) == nullptr;
    }
    return tree;
}

// The control bytes must number at least one, since the last two searches read the first byte
// unconditionally. All samples are shown before any filter is added, so the first loop sees the
// unfiltered trace.
void exercise(KivTraceCursorOrvEmu& cursor, const std::uint8_t* control, std::size_t controlSize) {
    const KivTraceIndex last = cursor.last();
    const std::uint32_t fields = cursor.getFieldCount();
    for (KivTraceIndex i = 0; i <= last && last != kivTraceIndexInvalid && i < 400; ++i) {
        cursor.seek(i);
        for (std::uint32_t f = 0; f < fields; ++f)
            (void)cursor.getFieldText(f);
        std::uint32_t address = 0;
        cursor.getCodeAddr(&address);
        std::int32_t line = 0;
        cursor.getSourceLine(&line, nullptr);
    }
    // Each filter or search takes four bytes: field, value low, value high, choice. The 13 bytes
    // the callers pass make three such groups, at 0, 4 and 8.
    for (std::size_t at = 0; at + 3 < controlSize && at < 24; at += 4) {
        // The extra one lets the index reach the field count itself, one past the last field, and
        // keeps the divisor from being zero when there are no fields.
        const std::uint32_t field = control[at] % (fields + 1);
        const std::uint32_t value = control[at + 1] | std::uint32_t{control[at + 2]} << 8;
        switch (control[at + 3] % 4) {
        case 0:
            cursor.addFilterValue(field, value);
            break;
        case 1:
            // The low byte of a value is never greater than the value, so these last two arguments
            // are always in ascending order: 0x1234 gives 0x34 and 0x1234.
            cursor.addFilterRange(field, 0xFFFFFFFF, value & 0xFF, value);
            break;
        case 2:
            // The whole choice byte is passed on, so its low two bits are always 10 here; 0x0E,
            // for one, selects this case and goes in as 14.
            cursor.addSearchMasked(field, control[at + 3], value);
            break;
        default:
            cursor.addSearchText(field, "0");
            break;
        }
    }
    cursor.first();
    // The walk ends only when step returns 0, so a cursor that kept reporting progress at the end
    // of the trace would hang here.
    while (cursor.step(3) != 0) {
    }
    cursor.step(-7);
    cursor.find(0, 1);
    // This index was taken before the filters were added, so it may name a sample they now hide.
    cursor.find(last, 0);
    cursor.findCodeAddr(control[0]);
    cursor.findIoAddr(control[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A header of 16 bytes: the cursor, the program counter, conditions; then the samples.
    constexpr std::size_t header = 16;
    if (size < header)
        return 0;
    const bool i186 = data[0] & 1;
    Target target;
    target.pc = data[1] | std::uint32_t{data[2]} << 8;
    const std::uint32_t sampleSize = i186 ? 10 : 16;
    // At least one whole sample is required. The subtraction cannot wrap, because inputs shorter
    // than the header have already been turned away.
    if (size - header < sampleSize)
        return 0;
    FlatTraceSource samples("FuzzTrace", sampleSize, std::vector<std::uint8_t>(data + header, data + size));
    if (i186) {
        // The cursor is declared after the target and the samples and in an inner block, so it is
        // destroyed before the two objects whose addresses it is given.
        KivTraceCursor186 cursor("Fuzz186.kivTraceCursor");
        cursor.setCallback(&target);
        cursor.sourceGate().connect(&samples);
        cursor.loadDescription(&compiled(i186Description), nullptr);
        exercise(cursor, data + 3, header - 3);
    } else {
        KivTraceCursorOrvEmu cursor("FuzzBus.kivTraceCursor");
        cursor.setCallback(&target);
        cursor.sourceGate().connect(&samples);
        cursor.loadDescription(&compiled(busDescription), nullptr);
        exercise(cursor, data + 3, header - 3);
    }
    return 0;
}
