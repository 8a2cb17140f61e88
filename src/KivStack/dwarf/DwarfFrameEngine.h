#pragma once
// Computes, level by level, the registers of the calling frames of an ARM or Cortex-M program from the
// ".debug_frame" call-frame information of the loaded ELF file, reading live registers and memory
// through the emulator. Where the frame information is missing or known to be wrong it falls back on
// small analyses of the code: the innermost frame without an FDE, GNU return sequences and Cortex-M
// exception frames. Not thread-safe: its owner serialises every call.
//
// The section is outside input: every length, CIE pointer and LEB128 is checked against its end, and
// what cannot be read safely (64-bit records, CIE versions other than 1 and 3, too deeply nested state,
// too many registers) ends that record's processing with false instead of being guessed at.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IOrvEmu;
class IOrvSym;
class IOrvTerminal;
class OrvElfReader;

class DwarfFrameEngine {
public:
    // Pseudo-registers of the rule tables and of unwind().
    static constexpr std::uint32_t cfaRegister = 0xCFA0CFA;
    static constexpr std::uint32_t returnAddressRegister = 0xEEE0EEE;

    enum RuleType : std::uint32_t {
        undefinedRule = 0,
        sameValue = 1,
        savedAtOffset = 2, // at CFA + offset
        valueOffset = 3,   // CFA + offset; also the CFA rule's own type (base register + offset)
        inRegister = 4,
        indirectRule = 8, // the rule of the register named in the entry
    };

    struct Rule {
        std::int32_t reg = 0;
        std::uint32_t type = undefinedRule;
        std::int32_t value = 0; // an offset or a register number
        bool cached = false;
        std::uint32_t cachedValue = 0;
    };

    struct RuleTable {
        static constexpr int directCount = 16;
        static constexpr int capacity = 32;
        int used = directCount;
        Rule cfa;
        Rule returnAddress;
        Rule entries[capacity];
    };

    struct Frame {
        std::uint32_t pc = 0; // 0: not filled
        bool hasFde = false;
        std::uint32_t fdeOffset = 0;
        std::uint32_t fdeStart = 0; // initial location + offset
        std::uint32_t fdeEnd = 0;
        std::uint32_t codeAlignment = 0;
        std::int32_t dataAlignment = 0;
        std::uint8_t returnAddressColumn = 0;
        RuleTable initial;
        RuleTable current;
    };

    struct Statistics {
        std::uint32_t regCacheHit = 0;
        std::uint32_t regCalculate = 0;
        std::uint32_t memRead = 0;
        std::uint32_t fixMemRead = 0;
        std::uint32_t fixGnuCfaOnBx = 0;
    };

    DwarfFrameEngine();
    ~DwarfFrameEngine();
    DwarfFrameEngine(const DwarfFrameEngine&) = delete;
    DwarfFrameEngine& operator=(const DwarfFrameEngine&) = delete;

    // Loads ".debug_frame" of the ELF file (or the whole file as the section with the option "bin"); no
    // file releases what was loaded. Options are searched for "COMPILER=IAR", "COMPILER=GNU", "check"
    // and "bin". True on success.
    bool load(IOrvEmu* emu, const char* fileName, const char* options);
    // Section bytes handed in from outside, kept by the caller for the engine's life (tests, fuzzing).
    void setSection(const std::uint8_t* bytes, std::uint32_t size, bool bigEndian);
    bool hasSection() const { return section_ != nullptr; }

    void setEmu(IOrvEmu* emu) { emu_ = emu; }
    void setSym(IOrvSym* sym) { sym_ = sym; }
    void setOutput(IOrvTerminal* out) { out_ = out; }
    IOrvTerminal* output() const { return out_; }
    void setOffset(std::uint32_t offset) { offset_ = offset; }
    std::uint32_t offset() const { return offset_; }
    void setCompilerFlags(bool iar, bool gnu) {
        iar_ = iar;
        gnu_ = gnu;
    }
    void setCortexM(bool cortexM) { cortexM_ = cortexM; }
    bool cortexM() const { return cortexM_; }

    // Forgets every unwound frame.
    void invalidate() { frameCount_ = 0; }
    // The value register `r` has in frame `level` (0 innermost); cfaRegister asks for that frame's
    // canonical frame address, 15 for its program counter. False when it cannot be unwound.
    bool unwind(int level, std::uint32_t r, std::uint32_t& value);

    // Prints the FDEs whose range meets [from, to] with their CIEs and instructions to the output stream
    // (standard output when there is none), then drops the output stream.
    void dump(std::uint32_t from, std::uint32_t to);
    void printStatistics(IOrvTerminal* out) const;
    const Statistics& statistics() const { return stats_; }
    void resetStatistics() { stats_ = {}; }
    // The error text of the last refused record ("Unsupported CIE version %d"), empty when none.
    const std::string& lastRefusal() const { return refusal_; }
    // Why the last unwind() ended before the level it was asked for, where the frames themselves say so
    // (an exception that interrupted code running on the process stack); empty otherwise.
    const std::string& walkEnd() const { return walkEnd_; }

    // Building blocks, public for the tests: the FDE covering pc (its offset in the section), and the
    // frame record `level` processed for pc from that FDE.
    bool findFde(std::uint32_t pc, std::uint32_t& fdeOffset) const;
    bool processFde(std::uint32_t fdeOffset, std::uint32_t pc, Frame& frame, bool innermost);
    const Frame* frame(int level) const {
        return level >= 0 && level < frameCount_ ? &frames_[level] : nullptr;
    }

private:
    class Reader;
    class InstructionRun;
    struct Decisions {
        bool cfaDecided = false;
        bool cfaUnscaled = false;
        bool regDecided = false;
        bool regUnscaled = false;
        bool gnuFixAllowed = false;
    };
    struct Fde {
        std::uint32_t offset = 0;
        std::uint32_t end = 0; // one past the record
        std::uint32_t ciePointer = 0;
        std::uint32_t initialLocation = 0;
        std::uint32_t addressRange = 0;
        std::uint32_t instructions = 0;
    };

    // One record's header at `offset`: its end and whether it is a CIE. False when it does not fit.
    bool recordAt(std::uint32_t offset, std::uint32_t& end, bool& isCie, std::uint32_t& id) const;
    bool readFde(std::uint32_t offset, Fde& fde) const;
    bool processCie(std::uint32_t offset, Frame& frame);
    bool runInstructions(std::uint32_t from, std::uint32_t to, std::uint32_t location, std::uint32_t pc,
                         Frame& frame);
    void cfaOffsetRule(Frame& frame, std::int64_t n);
    void offsetRule(Frame& frame, Rule* rule, std::int64_t n);
    void releaseCheck(Frame& frame);
    static Rule* lookup(RuleTable& table, std::uint32_t r);

    Frame* frameRecord(int level);
    bool getRegister(int level, std::uint32_t r, std::uint32_t& value);
    bool evaluate(int level, Rule& rule, bool isCfaRule, std::uint32_t& value);
    bool readLive(std::uint32_t r, std::uint32_t& value);
    bool readWord(std::uint32_t address, std::uint32_t& value);
    // Code from `address` (two low bits cleared), at most 56 bytes, as instruction words of the set the
    // address and the status register select.
    bool readCode(std::uint32_t address, std::uint32_t bytes, std::vector<std::uint32_t>& words, bool& thumb,
                  std::uint32_t& firstAddress);
    bool innermostFrame(std::uint32_t pc, Frame& frame);
    void gnuReturnFix(Frame& frame);
    bool exceptionReturn(int k, std::uint32_t& nextPc);
    bool unwoundStack(int k);

    std::uint16_t get16(const std::uint8_t* p) const;
    std::uint32_t get32(const std::uint8_t* p) const;
    // Trace lines go to the linked output stream, or to standard output while a dump runs without one.
    bool tracing() const { return tracing_ || out_ != nullptr; }
    void trace(int depth, const std::string& line);
    void traceField(int depth, const char* name, std::uint32_t value);

    IOrvEmu* emu_ = nullptr;
    IOrvSym* sym_ = nullptr;
    IOrvTerminal* out_ = nullptr;
    std::unique_ptr<OrvElfReader> elf_;
    std::vector<std::uint8_t> raw_;
    const std::uint8_t* section_ = nullptr;
    std::uint32_t size_ = 0;
    bool bigEndian_ = false;
    std::uint32_t offset_ = 0;
    bool iar_ = false;
    bool gnu_ = false;
    bool check_ = false;
    bool cortexM_ = false;
    bool tracing_ = false;
    Decisions decisions_;
    std::vector<Frame> frames_;
    int frameCount_ = 0;
    Statistics stats_;
    std::string refusal_;
    std::string walkEnd_;
};
