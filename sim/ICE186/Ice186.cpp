/*
 * Plays the emulator's side of the serial link: receive() feeds bytes to a state machine, and each
 * record that passes its checksum is executed against simulated registers, memory, coverage and
 * trace. The handlers are tried in a fixed order, and their result goes through sendReply(), which
 * frames it and applies at most one queued fault. The answers gather in out_ until receive() hands
 * them over. State lasts between calls, so a frame may arrive in pieces, and a run ends only
 * through a status poll that meets a scripted stop, or through a stop or reset command.
 */
#include "Ice186.h"

#include "RecordProtocolStack/CommandCodes186.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr const char* hexDigits = "0123456789ABCDEF";
// Command, 0x08, two bytes that are not looked at, four of address and two of data length.
constexpr std::size_t splitHeaderLength = 10;
// The longest reply a frame can announce.
constexpr std::size_t longestReply = 255;
constexpr std::uint32_t mapperBlock = 256;
// Record 0x12 of this area reads the coverage memory: kind 1 a page's summary, kind 2 a granule's bits.
constexpr std::uint8_t coverageArea = 0xA3;
constexpr std::uint8_t coverageSummary = 1;
constexpr std::uint8_t coverageGranule = 2;

int hexValue(std::uint8_t digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// High byte first. Nothing is checked here, so a caller must have tested the record's length
// before it reads a field.
std::uint32_t be16(const std::vector<std::uint8_t>& r, std::size_t at) {
    return static_cast<std::uint32_t>(r[at] << 8 | r[at + 1]);
}

std::uint32_t be32(const std::vector<std::uint8_t>& r, std::size_t at) {
    return be16(r, at) << 16 | be16(r, at + 2);
}

void putBe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    putBe16(out, value >> 16);
    putBe16(out, value & 0xFFFF);
}

// The sum wraps at 256. A request carries the byte that brings its sum to 0, while a reply carries
// the plain sum of its data.
std::uint8_t sumOf(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

bool isSplitHeader(const std::vector<std::uint8_t>& record) {
    return record.size() == splitHeaderLength && record[0] == command186::BinaryLoad && record[1] == 0x08;
}

} // namespace

Ice186::Ice186() : memory_(memorySize, 0xFF) {
    registers_[CS] = 0xFFFF;
    // The whole space is target memory until the host writes the mapper.
    mapper_ = {1, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01};
}

// Faults queue up and each reply uses one, in the order they were injected.
void Ice186::injectFault(Fault fault) {
    faults_.push_back(fault);
}

// Hands the frame over once and leaves nothing behind. There is room for one frame only: a second
// withheld reply replaces the first.
std::vector<std::uint8_t> Ice186::releaseWithheld() {
    return std::exchange(withheld_, {});
}

// Stops are used up in the order they were scripted, one for each run that reaches its poll count.
void Ice186::scriptStop(const ScriptedStop& stop) {
    stops_.push_back(stop);
}

// Changes only what status replies show; running_ and the commands that depend on it carry on as
// before.
void Ice186::setStatusByte(std::uint8_t status) {
    statusOverride_ = status;
    statusOverridden_ = true;
}

void Ice186::addTraceSample(const std::array<std::uint8_t, sampleSize>& sample) {
    trace_.push_back(sample);
}

// Returns the replies to every frame that these bytes completed, one after the other, or nothing
// while a frame is still open.
std::vector<std::uint8_t> Ice186::receive(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes)
        feed(byte);
    return std::exchange(out_, {});
}

// An ordinary frame is '?', then hex pairs for the length, the record and the checksum. "?0111EF"
// has length 1, record 11 and checksum EF, and 0x11 + 0xEF wraps to 0. A split load goes on after
// its checksum with '\r', the raw data and a raw checksum byte.
void Ice186::feed(std::uint8_t byte) {
    auto refuse = [this] {
        ++framesRefused_;
        state_ = State::Idle;
        sendNegative();
    };
    // A new frame start inside a frame means the host gave up on the old one.
    if (byte == '?' && state_ != State::SplitData) {
        // record_ still holds the previous frame's bytes at this point, so it has to be emptied
        // before new ones are appended.
        state_ = State::Length;
        digits_.clear();
        record_.clear();
        return;
    }
    switch (state_) {
    case State::Idle:
        // Bytes between frames, such as the line end after a checksum or the rest of a refused
        // frame, are dropped without an answer.
        return;
    case State::SplitEnd:
        if (byte != '\r')
            return refuse();
        // One more than the announced length, for the checksum byte: a length of 16 waits for 17
        // bytes, and a length of 0 still waits for one.
        expected_ = be16(record_, 8) + 1;
        digits_.clear();
        state_ = State::SplitData;
        return;
    case State::SplitData:
        // These are raw bytes, not hex digits, which is why a '?' among them does not start a new
        // frame. They stay out of record_ until their checksum holds.
        digits_.push_back(byte);
        if (digits_.size() < expected_)
            return;
        // Covers the data and its own checksum byte only; the header was already checked by
        // itself.
        if (sumOf(digits_.data(), digits_.size()) != 0)
            return refuse();
        // Leaves out the checksum, so the record is the ten header bytes plus the announced
        // length, just what the load command tests for.
        record_.insert(record_.end(), digits_.begin(), digits_.end() - 1);
        return frameDone();
    default:
        break;
    }
    // Only the length, record and checksum states get here, and they take hex digits alone, so a
    // line end in the middle of a record refuses the frame.
    if (hexValue(byte) < 0)
        return refuse();
    digits_.push_back(byte);
    if (digits_.size() < 2)
        return;
    const auto value = static_cast<std::uint8_t>(hexValue(digits_[0]) * 16 + hexValue(digits_[1]));
    digits_.clear();
    switch (state_) {
    case State::Length:
        expected_ = value;
        // An empty record has no pair to wait for. It needs checksum 00, and execute() then
        // answers it negatively.
        state_ = expected_ == 0 ? State::Checksum : State::Body;
        return;
    case State::Body:
        record_.push_back(value);
        if (record_.size() == expected_)
            state_ = State::Checksum;
        return;
    case State::Checksum:
        if (static_cast<std::uint8_t>(sumOf(record_.data(), record_.size()) + value) != 0)
            return refuse();
        // A split header is neither executed nor answered yet: the one reply comes after the data,
        // when header and data form a single record.
        if (isSplitHeader(record_)) {
            state_ = State::SplitEnd;
            return;
        }
        return frameDone();
    default:
        return;
    }
}

// The record is kept in received_ before it is executed, so commands that are refused show up
// there too.
void Ice186::frameDone() {
    state_ = State::Idle;
    ++framesDecoded_;
    std::vector<std::uint8_t> reply;
    received_.push_back(record_);
    bool positive = execute(record_, reply);
    sendReply(positive, reply);
}

// Sign, length, data and checksum as hex pairs, then CR LF: a positive reply of 01 02 becomes
// "+02010203". The length is a single byte, so a handler must not return more than longestReply
// bytes. By now the command has taken effect, and no fault undoes that.
void Ice186::sendReply(bool positive, const std::vector<std::uint8_t>& reply) {
    std::vector<std::uint8_t> frame;
    frame.push_back(positive ? '+' : '-');
    auto hex = [&frame](std::uint8_t byte) {
        frame.push_back(static_cast<std::uint8_t>(hexDigits[byte >> 4]));
        frame.push_back(static_cast<std::uint8_t>(hexDigits[byte & 0x0F]));
    };
    hex(static_cast<std::uint8_t>(reply.size()));
    for (std::uint8_t byte : reply)
        hex(byte);
    std::uint8_t sum = sumOf(reply.data(), reply.size());

    // Only a placeholder: the value counts when `faulty` is set, which is why every later test
    // goes by that flag first.
    Fault fault = Fault::Noise;
    bool faulty = !faults_.empty();
    if (faulty) {
        fault = faults_.front();
        faults_.pop_front();
    }
    // This fault has to act before the sum is turned into digits; the others work on the finished
    // frame.
    if (faulty && fault == Fault::BadChecksum)
        ++sum;
    hex(sum);
    frame.push_back('\r');
    frame.push_back('\n');
    if (!faulty) {
        out_.insert(out_.end(), frame.begin(), frame.end());
        return;
    }
    switch (fault) {
    case Fault::Noise: {
        static const std::uint8_t noise[] = {'x', 0x00, 0x7F, 'G', '\r', '\n'};
        out_.insert(out_.end(), std::begin(noise), std::end(noise));
        out_.insert(out_.end(), frame.begin(), frame.end());
        return;
    }
    case Fault::CutShort:
        // Five characters are the sign, the length and one more pair, so the host gets neither the
        // rest nor a line end.
        out_.insert(out_.end(), frame.begin(), frame.begin() + std::min<std::size_t>(frame.size(), 5));
        return;
    case Fault::Negative:
        frame = {'-', '0', '0', '0', '0', '\r', '\n'};
        break;
    case Fault::Empty:
        frame = {'+', '0', '0', '0', '0', '\r', '\n'};
        break;
    case Fault::Silent:
        return;
    case Fault::Overlong:
        // The digits go between checksum and line end, so the announced length no longer agrees
        // with the line.
        frame.insert(frame.end() - 2, {'0', '1', '2', '3', 'A', 'B'});
        break;
    case Fault::Withheld:
        withheld_ = frame;
        return;
    case Fault::BadChecksum:
        break;
    }
    out_.insert(out_.end(), frame.begin(), frame.end());
}

std::uint8_t Ice186::statusByte() {
    // Bit 0 tells whether the target runs: 0x31 running, 0x30 stopped.
    return statusOverridden_ ? statusOverride_ : static_cast<std::uint8_t>(0x30 | (running_ ? 1 : 0));
}

// Returns whether the reply is positive and leaves its data in `reply`. Each case tests the
// record's length before it reads the fields that depend on it.
bool Ice186::execute(const std::vector<std::uint8_t>& r, std::vector<std::uint8_t>& reply) {
    if (r.empty())
        return false;
    const std::size_t n = r.size();
    switch (r[0]) {
    case command186::GetStatus: {
        // Only polls during a run with a stop still scripted are counted. With pollsBeforeStop at
        // 3 the third poll after the start ends the run, and that same reply already shows it; 0
        // and 1 both stop at the first poll.
        if (running_ && !stops_.empty() && ++pollsWhileRunning_ >= stops_.front().pollsBeforeStop) {
            running_ = false;
            registers_[CS] = stops_.front().cs;
            registers_[IP] = stops_.front().ip;
            stops_.pop_front();
        }
        reply = {statusByte(), eventFlags_, configuration_, 0x00};
        putBe16(reply, traceRecording_ ? 1 : 0);
        putBe32(reply, 0);
        return true;
    }
    case command186::DisplayIceConfigInfo:
        reply.assign(18, 0x00);
        reply[0] = 0x01;
        return true;
    case command186::DisplayIceInfo:
        // CPU, firmware version, internal ROM, clock, speed, baud, trap, supply, upgrade, then reserved.
        reply = {0x86, 0x21, 0x00, 0x20, 0x01, 0x06, 0x00, 0x05, 0x00};
        reply.resize(18, 0x00);
        return true;
    case command186::DisplayProcessorConfig:
        reply = {0x01, 0x00, 0x00, 0x00};
        return true;
    case command186::TechnologicalCommand:
        if (n == 3 && r[1] == 0x08)
            return true;
        if (n >= 4 && r[1] == 0x03 && r[2] == 0x00 && r[3] == 0x01) {
            // The fifth byte comes back as sent, or 0 when the record has only four. With
            // echoSpoiled_ set, echoAnswer_ takes its place.
            reply = {echoSpoiled_ ? echoAnswer_ : n == 5 ? r[4] : std::uint8_t{0}};
            return n <= 5;
        }
        return false;
    case command186::LoadClock:
        // The clock source: 1 internal, 2 external, as the configuration byte's low bits report it.
        if (n != 3)
            return false;
        // Replaces the two low bits and keeps the other six: 0xC5 with source 2 becomes 0xC6.
        configuration_ = static_cast<std::uint8_t>((configuration_ & ~0x03) | (r[2] & 0x03));
        return true;
    case command186::DisplayStatusRegisters:
        if (n != 2)
            return false;
        for (std::uint16_t value : registers_)
            putBe16(reply, value);
        return true;
    case command186::WriteStatusRegisters:
        // The whole set or nothing: two leading bytes, then each register high byte first, in the
        // order the read command returns them.
        if (n != 2 + 2 * registers_.size())
            return false;
        for (std::size_t i = 0; i < registers_.size(); ++i)
            registers_[i] = static_cast<std::uint16_t>(be16(r, 2 + 2 * i));
        return true;
    case command186::SetProgramCounter:
        if (n != 5 || running_)
            return false;
        registers_[CS] = static_cast<std::uint16_t>(be16(r, 1));
        registers_[IP] = static_cast<std::uint16_t>(be16(r, 3));
        return true;
    case command186::WriteBlockToIoSpace: {
        // The second byte is the width, so a byte write has 6 bytes and a word write 7.
        if (n < 5 || (r[1] != 1 && r[1] != 2) || n != 5u + r[1])
            return false;
        std::uint32_t port = be16(r, 2);
        // A byte write replaces the whole entry and leaves its upper half 0, so a later word read
        // gives 0x00 and the byte.
        ioPorts_[static_cast<std::uint16_t>(port)] =
            static_cast<std::uint16_t>(r[1] == 1 ? r[5] : be16(r, 5));
        return true;
    }
    case command186::ReadBlockOfIoSpace: {
        if (n != 5 || (r[1] != 1 && r[1] != 2))
            return false;
        std::uint16_t value = ioPorts_[static_cast<std::uint16_t>(be16(r, 2))];
        if (r[1] == 1)
            reply = {static_cast<std::uint8_t>(value)};
        else
            putBe16(reply, value);
        return true;
    }
    case command186::WriteSfrsByList:
        if (n != 5)
            return false;
        // Registers are words, so the byte offset is halved to get the index: 0xA0 and 0xA1 both
        // reach entry 0x50.
        pcb_[(r[2] >> 1) & 0x7F] = static_cast<std::uint16_t>(be16(r, 3));
        return true;
    case command186::ReadSfrsByList: {
        if (n != 3)
            return false;
        std::uint16_t value = pcb_[(r[2] >> 1) & 0x7F];
        // The low byte goes first here, although the write takes the high byte first: a register
        // written with 12 34 is read back as 34 12.
        reply = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        return true;
    }
    case command186::Reset:
        running_ = false;
        registers_.fill(0);
        // With the others at 0 this is FFFF:0000, where an 8086 family processor starts after a
        // reset.
        registers_[CS] = 0xFFFF;
        return n == 1;
    case command186::Stop:
        running_ = false;
        return true;
    case command186::SingleStep:
        if (running_ || (n != 1 && n != 4))
            return false;
        // No instruction is decoded. IP moves on by the length the host gives, or by 1 without
        // one, and wraps at 16 bits.
        registers_[IP] = static_cast<std::uint16_t>(registers_[IP] + (n == 4 ? be16(r, 2) : 1));
        return true;
    case command186::Go:
        if (n != 2)
            return false;
        running_ = true;
        // The next scripted stop counts its polls from this start, not from the previous run.
        pollsWhileRunning_ = 0;
        return true;
    case command186::GoTillNextLine:
        if (running_ || n != 4)
            return false;
        // Runs just like a plain start; the stored line marks have no say in when it ends.
        running_ = true;
        pollsWhileRunning_ = 0;
        return true;
    case command186::ReadPcbConfiguration:
        if (n != 1)
            return false;
        reply = {pcbInMemory_};
        putBe32(reply, pcbBase_);
        return true;
    case command186::WritePcbConfiguration:
        if (n != 6)
            return false;
        pcbInMemory_ = r[1];
        pcbBase_ = be32(r, 2);
        return true;
    default:
        // The order matters: the memory write command also serves the break and line mark areas,
        // and debugCommand() must claim those before memoryCommand() takes them for plain memory.
        if (debugCommand(r, reply) || memoryCommand(r, reply))
            return true;
        return traceCommand(r, reply);
    }
}

void Ice186::setPcSamples(std::uint8_t mask, const std::array<std::uint32_t, 8>& addresses) {
    pcMask_ = mask;
    pcSamples_ = addresses;
}

// False means either a refusal or a command that is not handled here; execute() cannot tell them
// apart and offers the record to the next handler.
bool Ice186::debugCommand(const std::vector<std::uint8_t>& r, std::vector<std::uint8_t>& reply) {
    const std::size_t n = r.size();
    switch (r[0]) {
    case command186::WriteToAddressMatch:
        if (n == 4 && r[1] == 0x10 && r[2] == 0x01 && r[3] == 0x00) {
            codeBreaks_.clear();
            tempBreaks_.clear();
            return true;
        }
        if (n == 9 && r[1] == 0x10 && r[2] == 0x02 && r[4] == 0x01) {
            // The fourth byte says whether the break is set or removed. Setting one twice or
            // removing an absent one changes nothing.
            if (r[3] != 0)
                codeBreaks_.insert(be32(r, 5));
            else
                codeBreaks_.erase(be32(r, 5));
            return true;
        }
        if (n == 4 && r[1] == 0x20 && r[2] == 0x01 && r[3] == 0x00) {
            lineMarks_.clear();
            return true;
        }
        // Every other address match record is kept whole, as the latest event setup, without being
        // interpreted.
        lastEventRecord_ = r;
        return n >= 4;
    case command186::WriteToDataMatch:
        lastEventRecord_ = r;
        return n >= 4;
    case command186::WriteMemoryBlock:
        // This area holds one bit per address, and the length field counts bits, so 8 of them fill
        // one data byte. A byte of 0x05 at address 0x1000 sets breaks at 0x1000 and 0x1002.
        if (n == 9 && r[1] == 0xA4 && be16(r, 6) == 8) {
            for (int bit = 0; bit < 8; ++bit)
                if ((r[8] >> bit) & 1)
                    tempBreaks_.insert(be32(r, 2) + static_cast<std::uint32_t>(bit));
            return true;
        }
        // The length counts bits here too: 64 of them need 8 data bytes and a record of 16. The
        // new marks replace the old ones.
        if (n >= 8 && r[1] == 0xA5 && n == 8 + be16(r, 6) / 8) {
            lineMarks_.assign(r.begin() + 8, r.end());
            return true;
        }
        return false;
    case command186::SetCompleteHardSetup:
        if (n < 2 || r[1] != 0x01)
            return false;
        eventImage_.assign(r.begin() + 2, r.end());
        return true;
    case command186::ReloadSetup:
        if (n != 2 || r[1] != 0x01)
            return false;
        ++setupReloads_;
        return true;
    case command186::DisplayRunPc:
        if (n != 2)
            return false;
        // The mask, then eight addresses of three bytes each, high byte first, 25 bytes in all.
        reply = {pcMask_};
        for (std::uint32_t address : pcSamples_)
            reply.insert(reply.end(),
                         {static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                          static_cast<std::uint8_t>(address)});
        return true;
    case command186::ScreenReadAddrMatchMemory: {
        if (n == 7 && r[1] == coverageArea)
            return coverageCommand(r, reply);
        if (n != 7)
            return false;
        // Reads as many bytes of memory as the second byte asks for, from the given address.
        std::uint32_t address = be32(r, 3) & (memorySize - 1);
        // The address is already below memorySize, so at least one byte is left; a read that would
        // pass the end is shortened, not refused.
        std::size_t count = std::min<std::size_t>(r[2], memorySize - address);
        reply.assign(memory_.begin() + address, memory_.begin() + address + count);
        return true;
    }
    default:
        return false;
    }
}

// Marks first to last, both included, one bit per address: 0x1003 is bit 3 of byte 0x200. The test
// against memorySize ends the loop even when `last` lies beyond the memory.
void Ice186::cover(std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t address = first; address <= last && address < memorySize; ++address)
        coverage_[address / 8] |= static_cast<std::uint8_t>(1u << (address % 8));
}

bool Ice186::coverageCommand(const std::vector<std::uint8_t>& r, std::vector<std::uint8_t>& reply) {
    const std::uint32_t address = be32(r, 3) & (memorySize - 1);
    if (r[2] == coverageSummary) {
        ++coverageSummaryReads_;
        // Bit g of the page's eight bytes: granule g holds an executed address.
        const std::uint32_t page = address / 0x10000;
        reply.assign(8, 0);
        for (std::uint32_t granule = 0; granule < 64; ++granule) {
            const auto at = coverage_.begin() + (page * 0x10000 + granule * 1024) / 8;
            // A granule is 1024 addresses, thus 128 bytes of bits, and 64 granules make up the 64
            // KB page. Address 0x12345 lies in page 1, granule 8, and shows as bit 0 of reply byte
            // 1.
            if (std::any_of(at, at + 128, [](std::uint8_t b) { return b != 0; }))
                reply[granule / 8] |= static_cast<std::uint8_t>(1u << (granule % 8));
        }
        return true;
    }
    if (r[2] == coverageGranule) {
        ++coverageGranuleReads_;
        // Dividing and multiplying rounds down to the start of the granule: 0x12345 becomes
        // 0x12000, whose bits begin at byte 0x2400.
        const auto at = coverage_.begin() + (address / 1024 * 1024) / 8;
        reply.assign(at, at + 128);
        return true;
    }
    return false;
}

bool Ice186::memoryCommand(const std::vector<std::uint8_t>& r, std::vector<std::uint8_t>& reply) {
    const std::size_t n = r.size();
    switch (r[0]) {
    case command186::WriteMemoryBlock: {
        if (n < 8)
            return false;
        std::uint32_t address = be32(r, 2);
        std::uint32_t length = be16(r, 6);
        if (n != 8 + length || address + length > memorySize)
            return false;
        std::copy(r.begin() + 8, r.end(), memory_.begin() + address);
        return true;
    }
    case command186::ReadMemoryBlock: {
        if (n != 8)
            return false;
        std::uint32_t address = be32(r, 2);
        std::uint32_t length = be16(r, 6);
        if (length > longestReply || address + length > memorySize)
            return false;
        reply.assign(memory_.begin() + address, memory_.begin() + address + length);
        return true;
    }
    case command186::FillMemoryBlock: {
        if (n != 12 || r[10] != 0x01)
            return false;
        std::uint32_t first = be32(r, 2);
        std::uint32_t last = be32(r, 6);
        if (first > last || last >= memorySize)
            return false;
        // `last` is part of the range, so equal addresses fill one byte.
        std::fill(memory_.begin() + first, memory_.begin() + last + 1, r[11]);
        return true;
    }
    case command186::BinaryLoad: {
        if (n < splitHeaderLength || r[1] != 0x08)
            return false;
        std::uint32_t address = be32(r, 4);
        std::uint32_t length = be16(r, 8);
        // The record is either a split header joined with its raw data or one longer hex frame;
        // both must hold exactly the ten header bytes and the announced length.
        if (n != splitHeaderLength + length || address + length > memorySize)
            return false;
        std::copy(r.begin() + splitHeaderLength, r.end(), memory_.begin() + address);
        return true;
    }
    case command186::MapperGeneralCommand:
        if (n == 2 && r[1] == 0x07) {
            // An entry takes 7 bytes after the count byte, so (255 - 1) / 7 gives at most 36
            // entries, or 253 bytes. The count in the reply is set to what is really sent.
            std::size_t count = std::min<std::size_t>(mapper_[0], (longestReply - 1) / 7);
            reply.assign(mapper_.begin(), mapper_.begin() + 1 + 7 * count);
            reply[0] = static_cast<std::uint8_t>(count);
            return true;
        }
        if (n >= 3 && r[1] == 0x03 && n == 3u + 7u * r[2]) {
            // A write that starts at address 0 begins a new map; later ones continue it.
            const bool fresh = r[2] == 0 || be32(r, 3) == 0;
            // Only the count byte stays, at 0. A write with no entries therefore empties the map.
            if (fresh)
                mapper_ = {0};
            // The count is one byte and has to agree with the entries behind it, so adding stops
            // at 255.
            for (std::size_t i = 0; i < r[2] && mapper_[0] < 0xFF; ++i) {
                mapper_.insert(mapper_.end(), r.begin() + 3 + 7 * i, r.begin() + 10 + 7 * i);
                ++mapper_[0];
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Only the low four bits choose the group: 0x3A is type 10 and gives 0x08. A type without a group
// gives 0, which no mask can match.
std::uint32_t Ice186::cycleGroupBit(std::uint8_t typeByte) {
    // The emulator's cycle groups; types 5 and 0-7 belong to none the search knows.
    static constexpr std::uint8_t groups[16] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                0x20, 0x10, 0x08, 0x40, 0x01, 0x04, 0x02, 0x80};
    return groups[typeByte & 0x0F];
}

// Returns false for an unknown code and then leaves `field` as it was.
bool Ice186::searchField(std::uint8_t code, const std::array<std::uint8_t, sampleSize>& s,
                         std::uint32_t& field) {
    switch (code) {
    case 0:
        field = s[4];
        return true;
    case 2:
        field = s[3];
        return true;
    case 4:
        field = s[2];
        return true;
    case 6:
        field = s[1];
        return true;
    case 8:
        // A 20-bit address, its top four bits in the upper half of s[8]: 0xF3, 0x12 and 0x34 give
        // 0xF1234.
        field = std::uint32_t(s[8] >> 4) << 16 | std::uint32_t(s[1]) << 8 | s[2];
        return true;
    case 10:
        field = std::uint32_t(s[3]) << 8 | s[4];
        return true;
    case 12:
        field = s[6];
        return true;
    case 14:
        field = s[7];
        return true;
    case 32:
        field = s[9];
        return true;
    default:
        return false;
    }
}

bool Ice186::traceCommand(const std::vector<std::uint8_t>& r, std::vector<std::uint8_t>& reply) {
    const std::size_t n = r.size();
    const std::size_t count = trace_.size();
    auto appendSample = [&](std::size_t index) {
        reply.insert(reply.end(), trace_[index].begin(), trace_[index].end());
    };
    // The hit-th sample from `from` in the direction that matches, or the "not found" reply.
    auto searchReply = [&](std::size_t from, bool forward, std::size_t hit, auto matches) {
        std::size_t hits = 0;
        // The index is signed so that a backward search can step below 0 and end. The start itself
        // is searched, and a backward start beyond the trace walks down to the last sample first.
        for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(from);
             forward ? i < static_cast<std::ptrdiff_t>(count) : i >= 0; i += forward ? 1 : -1) {
            // The test order keeps `matches` off samples that do not exist and counts only real
            // matches. With matches at 4, 7 and 9, the second hit forward from 5 is 9; hit numbers
            // 0 and 1 both mean the first.
            if (i >= static_cast<std::ptrdiff_t>(count) || !matches(static_cast<std::size_t>(i)) ||
                ++hits < hit)
                continue;
            reply = {0x01};
            putBe16(reply, static_cast<std::uint32_t>(i));
            return true;
        }
        // Finding nothing is still a positive reply; the leading 0 tells the host.
        reply = {0x00, 0x00, 0x00};
        return true;
    };
    switch (r[0]) {
    case command186::DisplayTraceStatus:
    case command186::DisplayTraceStatusRecord:
        // The index that follows is 0 both for an empty trace and for a single sample, so bit 7
        // tells them apart unless emptyReadsAsZero_ hides it.
        reply = {static_cast<std::uint8_t>(count == 0 && !emptyReadsAsZero_ ? 0x80 : 0x00)};
        putBe16(reply, count == 0 ? 0 : static_cast<std::uint32_t>(count - 1));
        return true;
    case command186::DisplayOneTraceRecord: {
        if (n != 3 || be16(r, 1) >= count)
            return false;
        appendSample(be16(r, 1));
        return true;
    }
    case command186::DisplaySequenceOfTraceSamples:
    case command186::DisplaySequenceOfTraceRecords: {
        if (n != 5)
            return false;
        std::size_t first = be16(r, 2);
        std::size_t samples = r[4];
        // A read reaching past the last sample answers the samples there are.
        if (samples * sampleSize > longestReply || first >= count)
            return false;
        for (std::size_t i = first; i < std::min(first + samples, count); ++i)
            appendSample(i);
        return true;
    }
    case command186::DisplayTraceTstampMode:
        reply = {traceMode_};
        return n == 1;
    case command186::WriteTraceTstampMode:
        if (n != 2 || r[1] > 2)
            return false;
        traceMode_ = r[1];
        return true;
    case command186::TraceActions:
        if (n < 3 || r[1] != command186::TraceActionsLead)
            return false;
        switch (r[2]) {
        case command186::ClearTraceBuffer:
            trace_.clear();
            return n == 3;
        case command186::RecordTraceOn:
        case command186::RecordTraceOff:
            traceRecording_ = r[2] == command186::RecordTraceOn;
            reply = {r[2]};
            return n == 3;
        case command186::SearchTraceByMask: {
            if (n != 9 || !hardwareSearch_)
                return false;
            const std::uint32_t groups = be16(r, 5);
            // Bit 15 of the groups gives the direction and never matches, as group bits end at
            // 0x80. A value of 0x8028 searches forward for types 8 and 10.
            return searchReply(be16(r, 7), (groups & 0x8000) != 0, be16(r, 3),
                               [&](std::size_t i) { return (cycleGroupBit(trace_[i][0]) & groups) != 0; });
        }
        default:
            return false;
        }
    case command186::SearchTrace:
    case command186::SearchTraceRecords: {
        if (n != 15 || !hardwareSearch_)
            return false;
        // Codes from 34 on name the same fields searched backward: 42 is field 8 in that
        // direction.
        const bool forward = r[1] < 34;
        const std::uint8_t code = static_cast<std::uint8_t>(forward ? r[1] : r[1] - 34);
        const std::uint32_t mask = be32(r, 4);
        const std::uint32_t value = be32(r, 8);
        const std::uint8_t cycle = r[12];
        std::uint32_t probe = 0;
        // Tests the code alone, on a zeroed sample if the trace is empty. An unknown code is
        // refused, while a known one on an empty trace gets the "not found" reply.
        if (!searchField(code, trace_.empty() ? std::array<std::uint8_t, sampleSize>{} : trace_[0], probe))
            return false;
        return searchReply(be16(r, 2), forward, be16(r, 13), [&](std::size_t i) {
            std::uint32_t field = 0;
            searchField(code, trace_[i], field);
            // Cycle 128 accepts every type and mask 0 every field. The value is compared unmasked:
            // with mask 0xFF00, field 0x1234 matches value 0x1200 but not 0x1234.
            return (cycle == 128 || (trace_[i][0] & 0x0F) == cycle) && (mask == 0 || (field & mask) == value);
        });
    }
    default:
        return false;
    }
}

} // namespace sim
