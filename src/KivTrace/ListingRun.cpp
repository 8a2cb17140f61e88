/*
 * Turns a disassembly listing into a made-up bus trace. ProgramListing::read sorts the text into
 * instructions by address, labels and source lines. ListingRun then walks the instructions from
 * the address given to start, records a fetch for each and a read for a listed literal, and
 * samples packs these cycles into fixed-size records. No registers, flags or memory are simulated:
 * the path follows from the listed targets, a stack of return addresses and the stop address.
 * Position, clock and cycles last between runs, so a later run carries on the same trace.
 */
#include "KivTrace/ListingRun.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace {

// Empty parts are kept, so the column numbers hold. " 8000:\tb510\tpush\t{r4, lr}" gives four
// parts, and a line without tabs gives one.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', begin);
        parts.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
        if (tab == std::string::npos)
            return parts;
        begin = tab + 1;
    }
}

std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string()
                                      : text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Eight digits at most, so the value fits 32 bits and the std::stoul calls on checked text cannot
// throw.
bool isHex(const std::string& text) {
    if (text.empty() || text.size() > 8)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// "8000 <average>" or "8124 <record+0xa0>": the address before the label. Thumb listings put a literal's
// address in parentheses: "(b8 <record+0x56>)".
bool leadingAddress(const std::string& text, std::uint32_t& address) {
    // In "(b8 <record+0x56>)" the digits start at 1 and the space is at 3, which leaves "b8",
    // address 0xb8.
    const std::size_t first = text.starts_with("(") ? 1 : 0;
    const std::size_t space = text.find(" <");
    if (space == std::string::npos || space <= first || !isHex(text.substr(first, space - first)))
        return false;
    address = static_cast<std::uint32_t>(std::stoul(text.substr(first, space - first), nullptr, 16));
    return true;
}

// "/src/demo.c:27" or "/src/demo.c:27 (discriminator 1)", a heading of `objdump -l`: the path and the line.
bool lineHeading(const std::string& line, std::string& path, unsigned& number) {
    if (line.empty() || std::isspace(static_cast<unsigned char>(line[0])))
        return false;
    std::string text = line;
    if (const std::size_t note = text.find(" ("); note != std::string::npos)
        text.resize(note);
    // The last colon counts, as a path may hold one itself, such as after a drive letter.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const char* const end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data() + colon + 1, end, number);
    // The number must reach the end of the text. A label line like "00008000 <average>:" has
    // nothing after its colon and fails here, so read can go on to treat it as a label.
    if (error != std::errc() || rest != end)
        return false;
    path = text.substr(0, colon);
    return true;
}

// The conditional branches of Thumb code: b<cond>, cbz and cbnz.
bool isConditionalBranch(const std::string& mnemonic) {
    static const char* const conditions[] = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl",
                                             "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"};
    if (mnemonic == "cbz" || mnemonic == "cbnz")
        return true;
    // blx and bic also have three letters and start with b, so the last two letters must be a
    // known condition.
    if (mnemonic.size() != 3 || mnemonic[0] != 'b')
        return false;
    for (const char* condition : conditions)
        if (mnemonic.compare(1, 2, condition) == 0)
            return true;
    return false;
}

bool listsPc(const std::string& operands) {
    const std::size_t open = operands.find('{');
    const std::size_t close = operands.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::istringstream registers(operands.substr(open + 1, close - open - 1));
    // "{r4, pc}" splits into "r4" and " pc"; without trimming the second would not match.
    for (std::string name; std::getline(registers, name, ',');)
        if (trimmed(name) == "pc")
            return true;
    return false;
}

// The address kept under the key, false when none is.
bool addressOf(const std::map<std::string, std::uint32_t>& addresses, const std::string& key,
               std::uint32_t& address) {
    const auto found = addresses.find(key);
    if (found == addresses.end())
        return false;
    address = found->second;
    return true;
}

} // namespace

// Tries each line as a source heading, then as a label, then as an instruction, and skips what
// fits none. The maps are not emptied first, so a second call adds to them, and the answer is true
// when they hold an instruction from either call.
bool ProgramListing::read(std::istream& in) {
    // The line headings waiting for the next instruction's address.
    std::vector<std::string> headings;
    for (std::string line; std::getline(in, line);) {
        // A carriage return left at the end would keep both the heading and the label forms from
        // matching.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string path;
        if (unsigned number = 0; lineHeading(line, path, number)) {
            const std::string name = path.substr(path.find_last_of("/\\") + 1);
            // A line can be looked up by full path or bare file name: "/src/demo.c:27" and
            // "demo.c:27".
            for (const std::string& key : {path, name})
                headings.push_back(key + ":" + std::to_string(number));
            continue;
        }
        // "00008000 <average>:"
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.ends_with(">:")) {
            // In "00008000 <average>:" the " <" is at 8 and the size is 19, so the name starts at
            // 10 and has 19 - 8 - 4 = 7 characters.
            const std::size_t open = line.find(" <");
            if (open != std::string::npos && isHex(line.substr(0, open)))
                labels_[line.substr(open + 2, line.size() - open - 4)] =
                    static_cast<std::uint32_t>(std::stoul(line.substr(0, open), nullptr, 16));
            continue;
        }
        const std::vector<std::string> parts = splitTabs(line);
        if (parts.size() < 3)
            continue;
        const std::string address = trimmed(parts[0]);
        if (address.size() < 2 || address.back() != ':' || !isHex(address.substr(0, address.size() - 1)))
            continue;
        ListedInstruction instruction;
        instruction.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        std::istringstream groups(parts[1]);
        for (std::string group; groups >> group;) {
            if (!isHex(group) || group.size() % 2 != 0)
                break;
            const std::uint32_t bytes = static_cast<std::uint32_t>(group.size() / 2);
            // Later groups go into the higher bits: "f000 f802" gives the word 0xf802f000 and the
            // length 4. Bytes past the fourth count for the length only.
            if (instruction.length < 4)
                instruction.word |= static_cast<std::uint32_t>(std::stoul(group, nullptr, 16))
                                    << (8 * instruction.length);
            instruction.length += bytes;
        }
        // A length of 0 would keep run at the same address.
        if (instruction.length == 0)
            continue;
        instruction.mnemonic = trimmed(parts[2]);
        // Width suffixes go, so "beq.n" compares as "beq" in run. A leading dot stays, which keeps
        // ".word" whole.
        if (const std::size_t dot = instruction.mnemonic.find('.'); dot != std::string::npos && dot > 0)
            instruction.mnemonic.resize(dot);
        std::string comment;
        for (std::size_t i = 3; i < parts.size(); ++i) {
            const std::string part = trimmed(parts[i]);
            if (part.starts_with("@") || part.starts_with(";")) {
                comment = trimmed(part.substr(1));
                break;
            }
            if (!part.empty())
                instruction.operands += (instruction.operands.empty() ? "" : " ") + part;
        }
        instruction.hasTarget = leadingAddress(instruction.operands, instruction.target);
        // For "r3, [pc, #8]" the address of the literal stands in the comment, not in the
        // operands.
        if (instruction.operands.find("[pc") != std::string::npos)
            instruction.hasLiteral = leadingAddress(comment, instruction.literal);
        instructions_[instruction.address] = instruction;
        // All headings since the last instruction get this address. If a source line turns up
        // again further down, its first address is kept.
        for (const std::string& key : headings)
            lines_.try_emplace(key, instruction.address);
        headings.clear();
    }
    return !instructions_.empty();
}

// Only the first address of an instruction finds it; one in its middle gives null.
const ListedInstruction* ProgramListing::at(std::uint32_t address) const {
    const auto found = instructions_.find(address);
    return found == instructions_.end() ? nullptr : &found->second;
}

bool ProgramListing::label(const std::string& name, std::uint32_t& address) const {
    return addressOf(labels_, name, address);
}

bool ProgramListing::sourceLine(const std::string& place, std::uint32_t& address) const {
    return addressOf(lines_, place, address);
}

// Drops the pending returns but keeps the cycles and the clock, so the next run appends to the
// trace.
void ListingRun::start(std::uint32_t pc) {
    pc_ = pc;
    returns_.clear();
}

// False when the limit is reached, the address is not listed or a return has no call before it;
// the cycles recorded up to then remain. The limit counts all cycles held, those of earlier runs
// included.
bool ListingRun::run(std::uint32_t stop, std::size_t limit) {
    std::vector<std::uint32_t>& returns = returns_;
    std::uint32_t& pc = pc_;
    // The first pass skips the comparison, so a run that begins at stop goes on until it gets
    // there again.
    for (bool first = true; first || pc != stop; first = false) {
        if (cycles_.size() >= limit)
            return false;
        const ListedInstruction* instruction = listing_.at(pc);
        if (instruction == nullptr)
            return false;
        record(pc, instruction->word, BusCycle::Fetch);
        if (instruction->hasLiteral && cycles_.size() < limit) {
            // The literal's value is the word listed at its address, or 0 when nothing is listed
            // there.
            const ListedInstruction* pool = listing_.at(instruction->literal);
            record(instruction->literal, pool != nullptr ? pool->word : 0, BusCycle::Read);
        }
        const std::string& m = instruction->mnemonic;
        std::uint32_t next = pc + instruction->length;
        // A call without a listed target, such as blx with a register, is stepped over.
        if ((m == "bl" || m == "blx") && instruction->hasTarget) {
            returns.push_back(next);
            next = instruction->target;
        } else if ((m == "bx" && instruction->operands == "lr") ||
                   ((m == "pop" || m.starts_with("ldm")) && listsPc(instruction->operands))) {
            if (returns.empty())
                return false;
            next = returns.back();
            returns.pop_back();
        } else if (instruction->hasTarget &&
                   (m == "b" || (isConditionalBranch(m) && instruction->target == stop))) {
            // With no flags to test, a conditional branch is taken only if it leads to stop. With
            // stop at 0x8010, "bne 8010" jumps and "bne 8000" falls through, so a loop body is
            // passed once.
            next = instruction->target;
        }
        // The refill is added after the branch was recorded, so the gap appears before the fetch
        // at the target.
        if (next != pc + instruction->length)
            clock_ += REFILL_CYCLES;
        pc = next;
    }
    return true;
}

// A cycle carries the clock from before its own tick: a fetch at time 5 is followed by its literal
// read at 6.
void ListingRun::record(std::uint32_t address, std::uint32_t data, BusCycle::Kind kind) {
    cycles_.push_back({address, data, kind, clock_});
    ++clock_;
}

// Each sample holds the address in bytes 0-3, the data in 4-7, the kind in 8 and the time in
// 12-15; bytes 9-11 stay 0. Numbers are stored low byte first, so 0x8124 becomes 24 81 00 00.
// SAMPLE_SIZE must be at least 16 for this layout.
std::vector<std::uint8_t> ListingRun::samples() const {
    std::vector<std::uint8_t> bytes(cycles_.size() * SAMPLE_SIZE, 0);
    std::uint8_t* sample = bytes.data();
    for (const BusCycle& cycle : cycles_) {
        for (int i = 0; i < 4; ++i) {
            sample[i] = static_cast<std::uint8_t>(cycle.address >> (8 * i));
            sample[4 + i] = static_cast<std::uint8_t>(cycle.data >> (8 * i));
            sample[12 + i] = static_cast<std::uint8_t>(cycle.time >> (8 * i));
        }
        sample[8] = cycle.kind;
        sample += SAMPLE_SIZE;
    }
    return bytes;
}
