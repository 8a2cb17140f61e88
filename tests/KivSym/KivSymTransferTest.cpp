// The transfer rules over a flat fake memory of 8-, 16- or 32-bit units in either byte order: bitfields,
// partial units, pointers of the 80186 and CR16, C3x floating point, C54x long words, and values that
// never touch memory.

#include "KivSym/KivSymTransfer.h"
#include "KivDb/KivDbContent.h"
#include "KivSym/KivSymAcc.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kivdb;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Memory as bytes; address A.value counts units from the start.
class FakePath : public KivSymTransferPath, public CpuAddressUniverse {
public:
    // The running serial gives each fake universe a name of its own, so several paths can live
    // side by side within one test.
    FakePath(int unitBits, bool big, Bytes bytes)
        : CpuAddressUniverse("KivSymTransferTest.universe." + std::to_string(++serial)), unit(unitBits),
          bigMemory(big), memory(std::move(bytes)) {}
    ~FakePath() { shutdown(); }

    bool open() override { return reachable; }
    int unitBits() const override { return unit; }
    // The count goes up before the checks, so a refused read is counted too. A test that expects
    // reads to be 0 therefore shows that no read was even tried.
    bool readUnits(std::uint32_t count, void* buffer, std::uint32_t bufferBytes) override {
        ++reads;
        const std::size_t from = std::size_t(at) * (unit / 8), bytes = std::size_t(count) * (unit / 8);
        // Fails without touching the buffer when the caller's buffer is too small or the range
        // runs past the end of memory. With 16-bit units and at = 1, two units cover bytes 2 to 5,
        // so memory must hold at least 6 bytes.
        if (refuseRead || bytes > bufferBytes || from + bytes > memory.size())
            return false;
        std::memcpy(buffer, memory.data() + from, bytes);
        return true;
    }
    bool writeUnits(std::uint32_t count, const void* buffer, std::uint32_t bufferBytes) override {
        const std::size_t from = std::size_t(at) * (unit / 8), bytes = std::size_t(count) * (unit / 8);
        if (bytes > bufferBytes || from + bytes > memory.size())
            return false;
        // Keeps the units of the latest successful write exactly as they were handed over. A
        // refused write leaves the former content.
        written =
            Bytes(static_cast<const std::uint8_t*>(buffer), static_cast<const std::uint8_t*>(buffer) + bytes);
        std::memcpy(memory.data() + from, buffer, bytes);
        return true;
    }
    bool bigEndian() override { return bigMemory; }
    CpuAddressUniverse* universe() override { return this; }
    void report(const char* message) override { reports.emplace_back(message); }
    // Turns true once a test fills the register map. With an empty map the path offers memory
    // alone.
    bool readsRegisters() const override { return !registers.empty(); }
    std::optional<std::uint32_t> linearAddress() override { return at; }
    // The id is logged before it is looked up, so failed attempts appear in registersRead as well.
    bool readRegisterUnits(std::uint32_t id, std::uint32_t count, void* buffer,
                           std::uint32_t bufferBytes) override {
        registersRead.push_back(id);
        const auto found = registers.find(id);
        const std::size_t bytes = std::size_t(count) * (unit / 8);
        if (found == registers.end() || bytes > bufferBytes || bytes > found->second.size())
            return false;
        std::memcpy(buffer, found->second.data(), bytes);
        return true;
    }

    // The 80186 data segment: type 7 addresses are offsets in it, type 0 linear.
    std::optional<std::uint32_t> getLinearAddress(const CpuAddress& a) override {
        // With the default segment 0x1000 the data segment starts at linear 0x10000, so offset
        // 0x1234 becomes 0x11234. The mask keeps the offset within 16 bits.
        if (a.type == CPU_ADDR_DATA_OFFSET)
            return dataSegment * 16 + (a.value & 0xFFFF);
        if (a.type == CPU_ADDR_LINEAR)
            return a.value;
        // Address types other than these two have no linear form here.
        return std::nullopt;
    }
    // The reverse of getLinearAddress: the template chooses the form and passes on its type and
    // space. Linear 0x11234 with a data offset template gives 0x1234. There is no range check, so
    // a linear address outside the segment gives an offset wider than 16 bits.
    CpuAddress formatIdsAddress(std::uint32_t linear, const CpuAddress& templ) override {
        return {templ.type == CPU_ADDR_DATA_OFFSET ? linear - dataSegment * 16 : linear, templ.type,
                templ.space};
    }

    static inline int serial = 0;
    int unit;
    bool bigMemory;
    Bytes memory;
    // Start of each transfer, counted in units and not in bytes. The fake ignores the address
    // stored in a value, so a test that needs another place must set this field.
    std::uint32_t at = 0;
    // reachable is the answer of open(). refuseRead makes reads from memory fail while writes
    // still succeed, as at a write-only location.
    bool reachable = true, refuseRead = false;
    int reads = 0;
    Bytes written;
    std::vector<std::string> reports;
    // Register id to the units the register source gives from there.
    std::map<std::uint32_t, Bytes> registers;
    std::vector<std::uint32_t> registersRead;
    std::uint32_t dataSegment = 0x1000;
};

// Leaves the address, the mark and the floating flag at their defaults. The tests set those
// afterwards where the case depends on them.
KivSymTransferValue scalar(std::int32_t type, std::uint32_t bits) {
    KivSymTransferValue v;
    v.kind = KEY_VARIABLE;
    v.type = type;
    v.sizeBits = bits;
    return v;
}

// The position goes into record.count, and the width goes into both record.size and sizeBits, so
// the two sizes agree.
KivSymTransferValue bitfield(std::uint32_t position, std::uint32_t width) {
    KivSymTransferValue v = scalar(100, width);
    v.bitfield = true;
    v.record.kind = T_BITFIELD;
    v.record.count = position;
    v.record.size = width;
    v.record.type = T_UINT;
    return v;
}

// In little-endian order the read covers just the bytes up to the field's last bit: position 14
// with width 3 ends at bit 16 and so needs 3 bytes. In big-endian order all 4 bytes of the word
// are read, since the low bits lie in its last byte.
TEST(KivSymTransfer, BitfieldsReadTheUnitsTheyCover) {
    KivSymAcc acc("KivSymTransferTest.acc", 11, 1);
    struct Case {
        std::uint32_t position, width;
        bool big;
        std::uint32_t expected;
        std::size_t bytesRead;
    };
    // Memory 12 34 56 78 9A.
    const Case cases[] = {
        {12, 3, false, (0x3412u >> 12) & 7, 2},
        {14, 3, false, (0x563412u >> 14) & 7, 3},
        {12, 3, true, (0x12345678u >> 12) & 7, 4},
        {0, 8, false, 0x12, 1},
        {4, 8, false, 0x41, 2},
        {30, 2, false, (0x78563412u >> 30) & 3, 4},
    };
    for (const Case& c : cases) {
        FakePath path(8, c.big, {0x12, 0x34, 0x56, 0x78, 0x9A});
        std::uint8_t buffer[8];
        // The fill pattern shows how far the transfer stores. The first byte after those it read
        // must still be 0xEE.
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_TRUE(kivSymRead(acc, bitfield(c.position, c.width), path, buffer)) << c.position;
        std::uint32_t value = 0;
        // Copies only the bytes the read stored. The upper bytes of value stay zero, so the 0xEE
        // fill cannot disturb the comparison.
        std::memcpy(&value, buffer, c.bytesRead);
        EXPECT_EQ(value, c.expected) << c.position << (c.big ? " big" : "");
        EXPECT_EQ(buffer[c.bytesRead], 0xEE) << "stores as many bytes as it read";
    }
    FakePath wide(8, false, {0, 0, 0, 0, 0, 0});
    std::uint32_t value = 0;
    // Bits 30 to 33 cross the end of a 32-bit word. Such a field is refused in both directions
    // before memory is touched, which the read count of 0 confirms.
    EXPECT_FALSE(kivSymRead(acc, bitfield(30, 4), wide, &value));
    EXPECT_FALSE(kivSymWrite(acc, bitfield(30, 4), wide, &value));
    EXPECT_EQ(wide.reads, 0);
}

TEST(KivSymTransfer, BitfieldWriteKeepsTheOtherBits) {
    KivSymAcc acc("KivSymTransferTest.acc", 11, 1);
    FakePath path(8, false, {0xF1, 0x00});
    const std::uint32_t five = 5;
    // Bits 1 to 3 are replaced: 0xF1 with these bits cleared is still 0xF1, and 5 shifted left by
    // 1 is 0x0A, which makes 0xFB.
    ASSERT_TRUE(kivSymWrite(acc, bitfield(1, 3), path, &five));
    EXPECT_EQ(path.memory[0], 0xFB);
    EXPECT_EQ(path.memory[1], 0x00);
    // Big endian: the word is read whole, merged as the big-endian value, written back in memory order.
    FakePath big(8, true, {0x00, 0x00, 0x00, 0xFF, 0x77});
    const std::uint32_t zero = 0;
    // The four bytes form the value 0x000000FF. Clearing bits 4 to 7 leaves 0x0000000F, whose low
    // byte is the last one in memory. The fifth byte, 0x77, lies outside the word and must
    // survive.
    ASSERT_TRUE(kivSymWrite(acc, bitfield(4, 4), big, &zero));
    EXPECT_EQ(big.memory, (Bytes{0x00, 0x00, 0x00, 0x0F, 0x77}));
}

TEST(KivSymTransfer, ScalarsOnUnitsOfEveryWidthAndOrder) {
    struct Case {
        int model, unit;
        bool big;
        std::int32_t type;
        std::uint32_t bits;
        Bytes memory;
        Bytes value; // host order
    };
    // Each row gives the same value as it lies in memory and as the caller sees it. Big-endian
    // byte units reverse completely, while wider units move as wholes: the 64-bit row on 32-bit
    // units swaps its two groups of four bytes. A value of a single unit, such as the 16-bit T_INT
    // of model 10, has nothing to exchange.
    const Case cases[] = {
        {11, 8, false, T_INT, 32, {0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
        {11, 8, true, T_INT, 32, {0x12, 0x34, 0x56, 0x78}, {0x78, 0x56, 0x34, 0x12}},
        {11, 8, true, T_SHORT, 16, {0xAB, 0xCD}, {0xCD, 0xAB}},
        // 16-bit units in big-endian order: the units change places, their bytes stay as the source gives
        // them.
        {2, 16, true, T_LONG, 32, {0x34, 0x12, 0x78, 0x56}, {0x78, 0x56, 0x34, 0x12}},
        {2, 16, false, T_LONG, 32, {0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
        // C54x long words come with their halves exchanged.
        {10, 16, false, T_LONG, 32, {0x34, 0x12, 0x78, 0x56}, {0x78, 0x56, 0x34, 0x12}},
        {10, 16, false, T_ULONG, 32, {0x34, 0x12, 0x78, 0x56}, {0x78, 0x56, 0x34, 0x12}},
        {10, 16, false, T_INT, 16, {0x34, 0x12}, {0x34, 0x12}},
        {8, 32, false, T_INT, 32, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {8, 32, true, T_UINT64, 64, {5, 6, 7, 8, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " unit " + std::to_string(c.unit) +
                     (c.big ? " big" : ""));
        KivSymAcc acc("KivSymTransferTest.model", c.model, 1);
        FakePath path(c.unit, c.big, c.memory);
        std::uint8_t buffer[8] = {};
        ASSERT_TRUE(kivSymRead(acc, scalar(c.type, c.bits), path, buffer));
        EXPECT_EQ(Bytes(buffer, buffer + c.value.size()), c.value);
        // And back: writing the value gives the memory it came from, the caller's value unchanged.
        FakePath target(c.unit, c.big, Bytes(c.memory.size(), 0));
        // The copy shows whether the write reordered units in the caller's own buffer. The
        // exchange has to happen in storage of the transfer's own.
        const Bytes before = c.value;
        ASSERT_TRUE(kivSymWrite(acc, scalar(c.type, c.bits), target, c.value.data()));
        EXPECT_EQ(target.memory, c.memory);
        EXPECT_EQ(c.value, before);
    }
}

TEST(KivSymTransfer, PartialUnitsAreMergedWithWhatMemoryHolds) {
    KivSymAcc acc("KivSymTransferTest.acc", 2, 1);
    const std::uint8_t value[3] = {0x11, 0x22, 0x33};
    // 24 bits on byte units fill them: written directly, without a read.
    FakePath bytes(8, false, {0xAA, 0xAA, 0xAA, 0xAA});
    ASSERT_TRUE(kivSymWrite(acc, scalar(T_LONG, 24), bytes, value));
    EXPECT_EQ(bytes.memory, (Bytes{0x11, 0x22, 0x33, 0xAA}));
    EXPECT_EQ(bytes.reads, 0);
    // 24 bits on 16-bit units: the last unit's other byte keeps what memory held.
    FakePath words(16, false, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    // 24 bits need one and a half 16-bit units, so two units are written. The fourth byte, 0xDD,
    // has to come from a read made beforehand, or the write would destroy it.
    ASSERT_TRUE(kivSymWrite(acc, scalar(T_LONG, 24), words, value));
    EXPECT_EQ(words.memory, (Bytes{0x11, 0x22, 0x33, 0xDD, 0xEE, 0xFF}));
    // A location that cannot be read (write-only) is still written, the rest of the unit as zeros.
    KivSymAcc wide("KivSymTransferTest.c3x", 8, 1);
    FakePath writeOnly(32, false, {0xAA, 0xBB, 0xCC, 0xDD, 0x99, 0x99, 0x99, 0x99});
    // From here on only writes succeed, so the merge finds no old content to keep.
    writeOnly.refuseRead = true;
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    // 40 bits take two 32-bit units, that is 8 bytes. The value supplies five of them and the
    // other three go out as zeros, replacing the 0x99 bytes that could not be read. The caller's
    // array ends after the fifth byte, so the transfer must not read further from it.
    ASSERT_TRUE(kivSymWrite(wide, scalar(T_UINT64, 40), writeOnly, five));
    EXPECT_EQ(writeOnly.written, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    // The same on big-endian 16-bit units: whole units reversed.
    FakePath bigWords(16, true, {0xAA, 0xBB, 0xCC, 0xDD});
    ASSERT_TRUE(kivSymWrite(acc, scalar(T_LONG, 24), bigWords, value));
    EXPECT_EQ(bigWords.memory, (Bytes{0x33, 0xDD, 0x11, 0x22}));
}

TEST(KivSymTransfer, C3xFloatsAreConvertedBothWays) {
    KivSymAcc acc("KivSymTransferTest.c3x", 8, 1);
    KivSymTransferValue single = scalar(T_FLOAT, 32);
    single.floating = true;
    FakePath path(32, false, {0x00, 0x00, 0x80, 0xFF}); // TI −1.0
    float f = 0;
    // The word is 0xFF800000. Its top byte is the exponent, -1 in two's complement, and a set sign
    // bit with a zero fraction stands for a mantissa of -2, so the result is -2 times one half.
    ASSERT_TRUE(kivSymRead(acc, single, path, &f));
    EXPECT_EQ(f, -1.0f);
    const float two = 2.0f;
    // 2.0 is a mantissa of 1.0 with exponent 1. The leading 1 is implied, so only the exponent
    // byte is set, which gives the word 0x01000000.
    ASSERT_TRUE(kivSymWrite(acc, single, path, &two));
    EXPECT_EQ(path.memory, (Bytes{0x00, 0x00, 0x00, 0x01}));
    KivSymTransferValue extended = scalar(T_LDOUBLE, 64);
    extended.floating = true;
    // The first unit is 1.0 with exponent 0. The second continues the fraction in its low byte:
    // after the 23 fraction bits of the first unit, bit 7 here is worth 2 to the power of -24. A
    // host float could not hold that sum, so this size is exchanged as a double.
    FakePath wide(32, false, {0, 0, 0, 0, 0x80, 0, 0, 0});
    double d = 0;
    ASSERT_TRUE(kivSymRead(acc, extended, wide, &d));
    EXPECT_EQ(d, 1.0 + 1.0 / (1 << 24));
    const double three = 3.0;
    // 3.0 is 1.5 times 2, so the exponent is 1 and the top fraction bit is set: 0x01400000. The
    // second unit must be written as well, because its old 0x80 would otherwise remain part of the
    // number.
    ASSERT_TRUE(kivSymWrite(acc, extended, wide, &three));
    EXPECT_EQ(wide.memory, (Bytes{0x00, 0x00, 0x40, 0x01, 0, 0, 0, 0}));
}

// A transferred pointer takes 8 bytes in the caller's buffer: the value in bytes 0 to 3, the type
// in 4 and 5, the space in 6 and 7. Copying field by field avoids any demand on the buffer's
// alignment.
CpuAddress addressIn(const std::uint8_t* buffer) {
    CpuAddress a;
    std::memcpy(&a.value, buffer, 4);
    std::memcpy(&a.type, buffer + 4, 2);
    std::memcpy(&a.space, buffer + 6, 2);
    return a;
}

// The attributes choose the pointer's form: the tests below use 0 for a plain pointer, 1 for an
// 80186 near pointer and for a CR16 word pointer, and 2 for an 80186 far one.
KivSymTransferValue pointer(std::uint32_t bits, std::uint32_t attributes) {
    KivSymTransferValue v;
    v.kind = KEY_POINTER;
    v.sizeBits = bits;
    v.record.kind = T_POINTER;
    v.record.attributes = attributes;
    return v;
}

// The one address 0x80300002 leads to two register reads. Register 0x80000002 supplies the low
// half 0x1234 and 0x80000003 the high half 0x5678. The neighbour's bytes, 0xEE and 0xDD, must not
// get into the result, and memory is not consulted.
TEST(KivSymTransfer, LongValuesInRegisterPairs) {
    KivSymAcc dsp("KivSymTransferTest.dsp", 14, 1);
    KivSymTransferValue pair = scalar(T_LONG, 32);
    pair.address = {0x80300002u, CPU_ADDR_REGISTER, CPU_SPACE_REG};
    // 16-bit register units: each register gives its own unit first, then its neighbour's.
    FakePath path(16, false, {});
    path.at = pair.address.value;
    path.registers = {{0x80000002u, {0x34, 0x12, 0xEE, 0xEE}}, {0x80000003u, {0x78, 0x56, 0xDD, 0xDD}}};
    std::uint32_t value = 0;
    ASSERT_TRUE(kivSymRead(dsp, pair, path, &value));
    EXPECT_EQ(value, 0x56781234u);
    EXPECT_EQ(path.registersRead, (std::vector<std::uint32_t>{0x80000002u, 0x80000003u}));
    EXPECT_EQ(path.reads, 0);
    // With one half missing the whole read fails and is reported once. The list holds a single
    // message, so the successful read before it reported nothing.
    path.registers.erase(0x80000003u);
    EXPECT_FALSE(kivSymRead(dsp, pair, path, &value));
    EXPECT_EQ(path.reports, (std::vector<std::string>{"Cannot read memory"}));
    // Other sizes, other spaces and other models read the units at the address.
    path.registers[0x80000003u] = {0x78, 0x56, 0xDD, 0xDD};
    // Emptied so that the check below sees only register reads made by the next three calls.
    path.registersRead.clear();
    KivSymTransferValue word = scalar(T_INT, 16);
    word.address = pair.address;
    KivSymTransferValue memory = pair;
    memory.address.space = CPU_SPACE_DATA;
    KivSymAcc arm("KivSymTransferTest.arm", 11, 1);
    // These three reads fail because the fake memory is empty. What counts is the way they took:
    // three memory reads and no register read.
    EXPECT_FALSE(kivSymRead(dsp, word, path, &value));
    EXPECT_FALSE(kivSymRead(dsp, memory, path, &value));
    EXPECT_FALSE(kivSymRead(arm, pair, path, &value));
    EXPECT_TRUE(path.registersRead.empty());
    EXPECT_EQ(path.reads, 3);
}

TEST(KivSymTransfer, PointersOfTheTargetModels) {
    std::uint8_t buffer[8];
    // A plain pointer is a linear data address.
    KivSymAcc arm("KivSymTransferTest.arm", 11, 1);
    // The big-endian path shows that a pointer's bytes are put in host order before the address is
    // built: 00 00 12 34 becomes 0x1234.
    FakePath memory(8, true, {0x00, 0x00, 0x12, 0x34});
    ASSERT_TRUE(kivSymRead(arm, pointer(32, 0), memory, buffer));
    EXPECT_EQ(addressIn(buffer).value, 0x1234u);
    EXPECT_EQ(addressIn(buffer).space, 6);
    // 80186 near pointer: an offset in the current data segment.
    KivSymAcc i186("KivSymTransferTest.i186", 1, 1);
    FakePath near(8, false, {0x34, 0x12});
    ASSERT_TRUE(kivSymRead(i186, pointer(16, 1), near, buffer));
    EXPECT_EQ(addressIn(buffer).value, 0x1234u);
    EXPECT_EQ(addressIn(buffer).type, 7);
    // A far pointer stores its offset 0x1234 first and its segment 0x2000 after it. The result has
    // type 1, not the data offset type 7 of the near pointer.
    FakePath far(8, false, {0x34, 0x12, 0x00, 0x20});
    ASSERT_TRUE(kivSymRead(i186, pointer(32, 2), far, buffer));
    EXPECT_EQ(addressIn(buffer).type, 1);
    CpuAddress inside{0x5678, 7, 6}, outside{0x40000, 0, 6};
    std::memcpy(buffer, &inside.value, 4);
    std::memcpy(buffer + 4, &inside.type, 2);
    std::memcpy(buffer + 6, &inside.space, 2);
    // The address is already an offset in the data segment, so its 16 bits go out unchanged, low
    // byte first.
    ASSERT_TRUE(kivSymWrite(i186, pointer(16, 1), near, buffer));
    EXPECT_EQ(near.memory, (Bytes{0x78, 0x56}));
    std::memcpy(buffer, &outside.value, 4);
    std::memcpy(buffer + 4, &outside.type, 2);
    // The data segment starts at linear 0x10000, so 0x40000 would need offset 0x30000, which a
    // 16-bit near pointer cannot hold. The write has to fail and leave memory as it was, not store
    // a truncated offset.
    EXPECT_FALSE(kivSymWrite(i186, pointer(16, 1), near, buffer));
    EXPECT_EQ(near.memory, (Bytes{0x78, 0x56}));
    // CR16 word pointers: doubled when read, halved when written.
    KivSymAcc cr16("KivSymTransferTest.cr16", 4, 1);
    FakePath words(8, false, {0x00, 0x10});
    // The stored word is 0x1000, and twice that is the byte address 0x2000.
    ASSERT_TRUE(kivSymRead(cr16, pointer(16, 1), words, buffer));
    EXPECT_EQ(addressIn(buffer).value, 0x2000u);
    const CpuAddress target{0x3000, 0, 6};
    // Only the value is replaced. Type and space stay as the buffer already holds them.
    std::memcpy(buffer, &target.value, 4);
    // 0x3000 halved is 0x1800, stored low byte first.
    ASSERT_TRUE(kivSymWrite(cr16, pointer(16, 1), words, buffer));
    EXPECT_EQ(words.memory, (Bytes{0x00, 0x18}));
}

TEST(KivSymTransfer, FunctionsLabelsAndConstantsNeverTouchMemory) {
    KivSymAcc acc("KivSymTransferTest.acc", 11, 1);
    FakePath path(8, false, {1, 2, 3, 4});
    // open() now fails, so a read that succeeds below must have taken its result from the value
    // itself.
    path.reachable = false;
    for (std::int32_t kind : {KEY_FUNCTION, KEY_LABEL, KEY_CONST}) {
        KivSymTransferValue v;
        v.kind = kind;
        v.address = {0x8000, 0, 5};
        // The stated size does not limit the result: the constant claims 4 bits, yet its address
        // comes back complete, with value and space.
        v.sizeBits = kind == KEY_CONST ? 4 : 64;
        std::uint8_t buffer[8] = {};
        ASSERT_TRUE(kivSymRead(acc, v, path, buffer)) << kind;
        EXPECT_EQ(addressIn(buffer).value, 0x8000u);
        EXPECT_EQ(addressIn(buffer).space, 5);
        // These kinds have no storage behind them, so writing is refused although reading works.
        EXPECT_FALSE(kivSymWrite(acc, v, path, buffer));
    }
    EXPECT_EQ(path.reads, 0);
    // A typed address text reads its own address value.
    KivSymTransferValue typed = scalar(T_INT, 32);
    // The mark makes the address itself the value: 0x1F00 comes back although the path cannot be
    // opened. The last check below reads an unmarked value of the same type and size, which fails.
    typed.mark = 1;
    typed.address = {0x1F00, 0, 4};
    std::uint32_t value = 0;
    ASSERT_TRUE(kivSymRead(acc, typed, path, &value));
    EXPECT_EQ(value, 0x1F00u);
    // Without a way to memory everything else fails.
    EXPECT_FALSE(kivSymRead(acc, scalar(T_INT, 32), path, &value));
}

// A path whose units are no whole bytes of at most 32 bits moves nothing, a path of no units among them.
TEST(KivSymTransfer, UnitsThatAreNoWholeBytesMoveNothing) {
    KivSymAcc acc("KivSymTransferTest.acc", 11, 1);
    // FakePath would not catch all of these widths itself, since 12 / 8 is 1 in integer division
    // and it would serve single bytes. The refusal has to come from the transfer before it calls
    // the path, which is why the read count must stay 0.
    for (int unit : {0, 4, 12, 64}) {
        FakePath path(unit, false, Bytes(16, 0x5A));
        std::uint32_t value = 0x12345678;
        EXPECT_FALSE(kivSymRead(acc, scalar(T_INT, 32), path, &value)) << unit;
        EXPECT_FALSE(kivSymWrite(acc, scalar(T_INT, 32), path, &value)) << unit;
        EXPECT_FALSE(kivSymRead(acc, bitfield(3, 5), path, &value)) << unit;
        EXPECT_EQ(path.reads, 0) << unit;
        EXPECT_TRUE(path.written.empty()) << unit;
        EXPECT_EQ(path.memory, Bytes(16, 0x5A)) << unit;
    }
}

} // namespace
