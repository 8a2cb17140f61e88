/*
 * Lets a test drive a memory view's model with no target behind it: MemoryRig connects the model
 * through an address space to FixtureMemory, and to TableEval for the text it evaluates. Reads and
 * writes end in one byte vector, which a test can inspect, change with poke, or make fail through
 * unreadable and refuseWrites. Successful writes and pokes advance age, the counter the source
 * reports for both data and attributes. Calling open lays out the lines, which line, code and
 * codesOf then read.
 */
#pragma once
// A memory window's model over one address space of its own: a data source holding bytes with an
// attribute word per unit (present, readable, writable and in target memory over its range), reached
// through a universe whose space 6 is named "Data", and a host that records the messages it shows.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivAttrMap.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivExpr/KivEval.h"
#include "KivView/KivMemoryModel.h"

#include <cstdlib>
#include <map>

class FixtureMemory : public KivDataSrc {
public:
    static constexpr std::uint16_t plainWord =
        KIV_ATTR_PRESENT | KIV_ATTR_READ | KIV_ATTR_WRITE | KIV_ATTR_USER;

    // Storage begins at unit 0 whatever first is, so an address times the element size indexes
    // bytes directly. With two-byte units and last 0x1FFF it holds 0x4000 bytes; units below first
    // have storage but are given no attributes here.
    FixtureMemory(std::string_view name, std::uint32_t elementSize, std::uint32_t first, std::uint32_t last)
        : KivDataSrc(name, elementSize, 0), bytes(std::size_t(last + 1) * elementSize) {
        attributes.setAttr(first, last, plainWord);
    }
    // Runs shutdown while this class's members and overrides still exist; in the base destructor
    // they would already be gone.
    ~FixtureMemory() override { shutdown(); }

    // The whole range is checked before anything is copied, so a failed read leaves buffer
    // untouched. Attributes are not consulted: a unit below the constructor's first still reads.
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        // Counted before the checks, so failed reads are included.
        ++reads;
        const std::uint32_t size = getElementSize();
        // The 64-bit unit keeps address plus count from wrapping: address 0xFFFFFFFF with count 2
        // fails at its first unit instead of skipping the loop and its checks.
        for (std::uint64_t unit = address; unit < std::uint64_t(address) + count; ++unit)
            if (unit * size >= bytes.size() || unreadable.count(std::uint32_t(unit)) != 0)
                return -1;
        std::memcpy(buffer, bytes.data() + std::size_t(address) * size, std::size_t(count) * size);
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        const std::uint32_t size = getElementSize();
        // An empty write succeeds even under refuseWrites, and leaves neither an entry in writes
        // nor a new age.
        if (count == 0)
            return 0;
        // The end may equal the storage size: with two-byte units up to 0x1FFF, one unit at 0x1FFF
        // ends at 0x4000 and is accepted, while two are refused.
        if (refuseWrites || (std::uint64_t(address) + count) * size > bytes.size())
            return -1;
        std::memcpy(bytes.data() + std::size_t(address) * size, buffer, std::size_t(count) * size);
        // The address is kept in units but the data in bytes, so a single two-byte unit is
        // recorded as two values.
        writes.emplace_back(address, std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(buffer),
                                                               static_cast<const std::uint8_t*>(buffer) +
                                                                   std::size_t(count) * size));
        ++age;
        return 0;
    }
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override {
        return attributes.getAttr(address, count, words);
    }
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) override {
        return attributes.getAttrBounds(mask, value, first, last);
    }
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override {
        return attributes.findAttrRange(address, mask, value, first, last);
    }
    // An index outside 0 to kivAttrCount - 1 gives an empty mask.
    std::uint16_t getAttrMask(std::int32_t index) override {
        return index >= 0 && index < kivAttrCount ? kivAttrNames[index].bit : 0;
    }
    // Data and attributes share one counter and the range asked about is ignored, so a change to
    // one byte gives the whole source a new age.
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return age; }
    std::uint32_t getAttrKivAsk(std::uint32_t, std::uint32_t) override { return age; }

    // Changes bytes as the target would, behind the window's back.
    void poke(std::uint32_t byteAddress, std::vector<std::uint8_t> values) {
        // byteAddress is an offset in bytes, not units: with two-byte units, unit 0x1000 starts at
        // 0x2000. Nothing is added to writes, which holds what came through writeData.
        std::memcpy(bytes.data() + byteAddress, values.data(), values.size());
        ++age;
    }

    std::vector<std::uint8_t> bytes;
    KivAttrMap attributes;
    // Unit addresses, not byte offsets; a single one inside the range fails the whole read.
    std::set<std::uint32_t> unreadable;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes;
    bool refuseWrites = false;
    // A test that changes bytes or attributes directly must advance this itself if the source is
    // to report a change.
    std::uint32_t age = 1;
    int reads = 0;
};

// An evaluator over a table of names (registers, symbols and their "&(name)" forms) and plain numbers.
class TableEval : public KivEval {
public:
    TableEval() : KivEval("T.eval") {}
    // The table is searched first, so a name that also reads as a number takes the table's value.
    // On failure the caller's value is not written.
    std::int32_t evaluate(const char* text, std::uint32_t* value, std::uint32_t, std::uint32_t) override {
        if (auto found = values.find(text); found != values.end()) {
            *value = found->second;
            return 0;
        }
        char* end = nullptr;
        // Base 0 follows the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
        const unsigned long number = std::strtoul(text, &end, 0);
        // Empty text and trailing characters are refused, so "12h" fails rather than giving 12.
        if (*text == 0 || *end != 0)
            return -1;
        *value = std::uint32_t(number);
        return 0;
    }
    // Text missing from addresses falls back to evaluate, so an entry in values or a plain number
    // also serves, as a linear address in the default space.
    std::int32_t evaluateAddr(const char* text, CpuAddress* address, std::uint32_t, std::uint32_t) override {
        if (auto found = addresses.find(text); found != addresses.end()) {
            *address = found->second;
            return 0;
        }
        std::uint32_t value = 0;
        if (evaluate(text, &value, 0, 0) != 0)
            return -1;
        *address = {value, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
        return 0;
    }
    std::map<std::string, std::uint32_t> values;
    std::map<std::string, CpuAddress> addresses;
};

struct RecordingHost : KivMemoryModel::Host {
    void message(const std::string& text, const std::string& caption) override {
        messages.emplace_back(text, caption);
    }
    std::vector<std::pair<std::string, std::string>> messages;
};

struct MemoryRig {
    // The model's address is set to 0, below the default range of 0x1000 to 0x1FFF, so a test that
    // wants units with attributes sets its own address.
    explicit MemoryRig(std::uint32_t elementSize = 1, std::uint32_t first = 0x1000,
                       std::uint32_t last = 0x1FFF)
        : memory("T.data", elementSize, first, last) {
        data.setIndex(CPU_SPACE_DATA);
        data.dataSrc().connect(&memory);
        universe.addSpace(&data);
        model.addrUnivGate.connect(&universe);
        model.setAddress({0, CPU_ADDR_LINEAR, CPU_SPACE_DATA});
        model.setTitle("T:Memory.1");
        model.evalGate.connect(&eval);
    }
    // Cuts the links while both ends still exist. The constructor leaves cpuGate alone; it is
    // released here for tests that connect it themselves.
    ~MemoryRig() {
        model.addrUnivGate.disconnect();
        model.evalGate.disconnect();
        model.cpuGate.disconnect();
        data.dataSrc().disconnect();
    }
    // A client area of the size in character cells, laid out and read.
    void open(int columns, int rows) {
        model.setClientCells(columns, rows);
        model.recalcLayout(false);
    }
    const std::string& line(std::size_t row) const { return model.lines().at(row).text; }
    std::uint8_t code(std::size_t row, std::size_t column) const {
        return model.lines().at(row).codes.at(column);
    }
    // The codes of the characters of text where it first stands in the row.
    std::vector<std::uint8_t> codesOf(std::size_t row, const std::string& text) const {
        // Codes run parallel to the characters, so a two-character match at column 9 yields the
        // codes of columns 9 and 10. Absent text and empty text both give an empty result.
        const std::size_t at = line(row).find(text);
        if (at == std::string::npos)
            return {};
        const auto& codes = model.lines().at(row).codes;
        return {codes.begin() + std::ptrdiff_t(at), codes.begin() + std::ptrdiff_t(at + text.size())};
    }

    FixtureMemory memory;
    CpuAddressUniverse universe{"T.univ"};
    CpuAddressSpace data{"T.univ.data", "Data"};
    TableEval eval;
    RecordingHost host;
    // Declared after host, whose address it holds, and so destroyed before it.
    KivMemoryModel model{&host};
};
