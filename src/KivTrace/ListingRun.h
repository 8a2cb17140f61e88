#pragma once
// A bus trace of a program's run made from its disassembly listing (as `objdump -d` writes it), for an
// emulator that executes nothing but still has to show a plausible trace: one fetch per executed
// instruction, a read for every literal loaded relative to the PC, calls, jumps and returns followed,
// conditional branches falling through, except one to where the run stops: a stop inside a loop is
// reached the way the program reaches it. Samples are 16 bytes: address in bytes 0-3, data in 4-7, the
// cycle kind in byte 8, the time stamp in CPU cycles in 12-15, all little-endian.

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

struct ListedInstruction {
    std::uint32_t address = 0;
    std::uint32_t word = 0; // the encoding as memory holds it, the first halfword low
    std::uint32_t length = 0;
    std::string mnemonic;
    std::string operands; // without objdump's comment
    std::uint32_t target = 0;
    bool hasTarget = false;
    std::uint32_t literal = 0; // the address a PC-relative load reads
    bool hasLiteral = false;
};

class ProgramListing {
public:
    // False when the text lists no instruction.
    bool read(std::istream& in);
    const ListedInstruction* at(std::uint32_t address) const;
    // The address of a label ("<name>:" heading), false when the listing has none.
    bool label(const std::string& name, std::uint32_t& address) const;
    // Where the code of a source line starts, from the line headings of a listing made with `objdump -l`
    // ("/src/demo.c:27"): the first instruction listed under the line's first heading. The place is the
    // file, by its path as listed or its name alone, a colon and the line ("demo.c:27"); false when no
    // heading names it.
    bool sourceLine(const std::string& place, std::uint32_t& address) const;

private:
    std::map<std::uint32_t, ListedInstruction> instructions_;
    std::map<std::string, std::uint32_t> labels_;
    // By "path:line" and "name:line", the first heading's first instruction.
    std::map<std::string, std::uint32_t> lines_;
};

struct BusCycle {
    enum Kind : std::uint8_t { Fetch = 0, Read = 1, Write = 2 };
    std::uint32_t address = 0;
    std::uint32_t data = 0;
    Kind kind = Fetch;
    std::uint32_t time = 0;
};

class ListingRun {
public:
    static constexpr std::uint16_t SAMPLE_SIZE = 16;
    // Taken branches refill the pipeline.
    static constexpr std::uint32_t REFILL_CYCLES = 2;

    explicit ListingRun(const ProgramListing& listing) : listing_(listing) {}

    // Where the next run starts, with nothing to return to.
    void start(std::uint32_t pc);
    // Runs on from where the last run stopped until the PC reaches `stop` (the instruction at `stop` is
    // not executed, unless the run starts there; a conditional branch to `stop` is taken) or `limit` cycles
    // are recorded; false when the run leaves the listing, returns with nothing to return to, or never
    // reaches `stop`. A run appends to the cycles; the clock runs on across runs, as a free-running time
    // stamp does.
    bool run(std::uint32_t stop, std::size_t limit);
    void clearCycles() { cycles_.clear(); }

    std::uint32_t pc() const { return pc_; }
    const std::vector<BusCycle>& cycles() const { return cycles_; }
    // The cycles as trace samples, back to back.
    std::vector<std::uint8_t> samples() const;

private:
    void record(std::uint32_t address, std::uint32_t data, BusCycle::Kind kind);

    const ProgramListing& listing_;
    std::vector<BusCycle> cycles_;
    std::vector<std::uint32_t> returns_;
    std::uint32_t pc_ = 0;
    std::uint32_t clock_ = 0;
};
