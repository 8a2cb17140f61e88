#pragma once
// A window of up to 256 disassembled lines around the code cursor's position, moved through target memory
// forwards and backwards. Moving backwards over instructions of variable length is a search: start
// addresses below the first line are tried until a run of instructions ends exactly on it, starting
// from the synchronisation points (source-line records, labels, the program counter, reference
// addresses) that the symbol walkers offer. Lines are decoded for their lengths while filling; their
// texts when first asked for.
//
//     KivCodeDisas cache(gates);
//     cache.gotoAddress(pc);          // the current line is the one at pc
//     cache.move(-10);                // ten lines up, as far as they exist; answers how far it went
//     for (int i = 0; i < 20; ++i, cache.move(1))
//         show(cache.getAddress(), cache.getBytes(), cache.getLength(), cache.getText());
//
// Every public operation takes keys on the gates for its own length and first looks whether symbols,
// memory or the servers changed since the last one; when they did, the window is rebuilt around the
// current line. Used from one thread (the code window's) at a time.

#include <cstdint>
#include <deque>
#include <vector>

#include "KivCode/KivCodeGates.h"
#include "KivCode/KivCodeSymWalker.h"
#include "KivDataSrc/CpuAddress.h"

class BankManager;

// One listing line of the cache.
struct KivCodeLine {
    // The line's address in the style (kind, segment, bank, space) of the nearest synchronisation point.
    CpuAddress address;
    // In address units.
    std::uint32_t length = 0;
    // The line record and the label (symbol record) that start here, -1 when none does.
    std::int32_t lineRecord = -1;
    std::int32_t labelRecord = -1;
    // The code bytes at the address, in instruction order for big-endian memory.
    std::uint8_t bytes[8] = {};
    // Empty until first asked for; "????" where nothing decodes; "; PADDING" for a cut line that does not
    // decode at its cut length.
    char text[KivAsm::textSize] = {};
};

class KivCodeDisas {
public:
    static constexpr std::uint32_t capacity = 256;
    // Bits of the cut options: where an instruction is cut short because a line record, or a label,
    // begins inside it. The program counter and reference addresses always cut.
    enum Option : std::uint32_t { CutAtLines = 1, CutAtLabels = 2 };
    static constexpr std::int32_t maxReferences = 10;

    explicit KivCodeDisas(KivCodeGates& servers);
    KivCodeDisas(const KivCodeDisas&) = delete;
    KivCodeDisas& operator=(const KivCodeDisas&) = delete;

    // Moves the current line by n lines (n < 0 up), filling the window as needed; the signed number of
    // lines moved, fewer at either end of the code.
    std::int32_t move(std::int32_t n);
    // Rebuilds the window around the address; an address outside the code range lands on its nearest
    // end.
    void gotoAddress(const CpuAddress& address);

    // The current line. Its length is 1 and its bytes null when it does not decode.
    CpuAddress getAddress();
    std::uint32_t getLength();
    const std::uint8_t* getBytes();
    // Decoded on first use.
    const char* getText();
    bool hasLine();
    bool hasLabel();
    // The record index, -1 when none; with record given (the table's column count of words) the
    // record itself too.
    std::int32_t getLineRecord(std::uint32_t* record = nullptr);
    std::int32_t getLabelRecord(std::uint32_t* record = nullptr);

    // Request 0 resets the options to 255 and answers value; -1 answers the options; 1 sets them,
    // answers the old ones and rebuilds the window when they changed; other requests answer value.
    std::uint32_t option(std::int32_t request, std::uint32_t value);
    // The cursor's reference addresses, which cut instructions like the program counter. Beyond 10 the
    // oldest is dropped.
    void clearReferences();
    void addReference(const CpuAddress& address);
    // Takes the target's bank manager again and rebinds the walkers to the current servers.
    void rebind();

    // The window as it stands, for views that draw several lines at once: lines()[current()] is the
    // current line.
    const std::deque<KivCodeLine>& lines() const { return lines_; }
    std::uint32_t current() const { return current_; }

    // One line at the address without the window: its length in address units or -1 when its memory
    // cannot be read. code, when given, holds its bytes; text (KivAsm::textSize bytes), when given,
    // receives its text; out (8 bytes), when given, its bytes; expected is the length the line must
    // have, 0 when unknown. Takes its keys like the operations above.
    std::int32_t decode(const std::uint8_t* code, const CpuAddress& address, char* text, std::uint8_t* out,
                        std::uint32_t expected);

private:
    class Session;

    void checkChange();
    void refresh();
    void rebindWalkers();
    std::int32_t moveForward(std::int32_t n);
    // The steps of a forward move: where it starts, the lines it only counts, each line it appends
    // (true for the last one the code range holds).
    struct ForwardPass;
    bool startForward(ForwardPass& pass, std::int32_t n);
    void skipScrolledOut(ForwardPass& pass);
    bool appendLine(ForwardPass& pass);
    std::int32_t moveBackward(std::int32_t m);
    // One search pass of a backward move; a continuation pass that finds nothing keeps the window.
    std::int32_t fillBackward(std::int32_t m, bool continuation);
    // The steps of a pass: the lines already above the current one, the addresses the search may try,
    // the synchronisation points at and below the first line, the run that ends nearest to it, the
    // window made to meet that run, how many of its lines are taken, their decoding and their joining.
    struct BackwardPass;
    std::uint32_t lengthBelow(BackwardPass& pass, std::uint32_t at);
    bool takeLinesAbove(BackwardPass& pass);
    bool boundSearch(BackwardPass& pass);
    void noteSyncPoints(BackwardPass& pass);
    void findBestRun(BackwardPass& pass);
    void meetWindow(BackwardPass& pass);
    void countTaken(BackwardPass& pass);
    std::vector<KivCodeLine> decodeRun(BackwardPass& pass);
    void joinWindow(const BackwardPass& pass, const std::vector<KivCodeLine>& fresh);
    // After a pass: the walkers stand at the window's two ends.
    void placeWalkers();
    std::int32_t decodeLine(const std::uint8_t* code, const CpuAddress& address, char* text,
                            std::uint8_t* out, std::uint32_t expected);
    // The text of a line where the memory holds no code, null where it may.
    const char* noCodeAt(std::uint32_t lin) const;
    // The eight bytes at lin, in instruction order; false when the memory cannot be read.
    bool readCode(std::uint32_t lin, std::uint32_t element, std::uint8_t* bytes);
    // The data directive of an opcode the module does not know; its length.
    static std::int32_t invalidOpcode(const std::uint8_t* bytes, char* text, std::uint32_t width);
    // The length of the line at lin as filling sees it: 1 where nothing decodes.
    std::uint32_t lengthAt(std::uint32_t lin, const CpuAddress& reference, std::uint8_t* bytes);
    std::uint32_t linearOf(const CpuAddress& address) const;
    CpuAddress addressOf(std::uint32_t lin, const CpuAddress& reference) const;
    // Lowest and highest address of the code memory; the whole space without a data source.
    void codeRange(std::uint32_t& low, std::uint32_t& high) const;
    std::uint64_t endOf(const KivCodeLine& line) const {
        return std::uint64_t(linearOf(line.address)) + line.length;
    }
    KivCodeLine* currentLine();

    std::uint32_t options_ = 255;
    KivCodeGates& servers_;
    std::deque<KivCodeLine> lines_;
    CpuAddress base_ = KivCodeSymWalker::emptyAddress;
    std::uint32_t current_ = 0;
    bool used_ = false;

    // Valid only during one public operation.
    KivSymBase* symServer_ = nullptr;
    KivLoCpu* cpuServer_ = nullptr;
    KivDataSrc* dataSource_ = nullptr;
    CpuAddressUniverse* addrUniverse_ = nullptr;
    KivAsm* assembler_ = nullptr;
    KivTargetOrvEmu* target_ = nullptr;
    // The assembler's unit size and longest instruction, 1 without one.
    std::uint32_t unit_ = 1;
    std::uint32_t longest_ = 1;

    // What the change check saw last.
    KivSymBase* lastSymServer_ = nullptr;
    KivServer* lastDataSource_ = nullptr;
    KivServer* lastAssembler_ = nullptr;
    std::uint32_t lastAge_ = 0;
    bool changed_ = false;

    KivCodeSymWalker walkerAhead_;
    KivCodeSymWalker walkerBehind_;
    std::uint32_t referenceCount_ = 0;
    CpuAddress references_[maxReferences] = {};
    BankManager* bankManager_ = nullptr;
};
