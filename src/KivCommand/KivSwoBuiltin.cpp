/*
 * Runs the text commands that set up and query the SWO receiver on an emulator link. execute cuts
 * the text into Words, locks the interface and lets Exchange::run work on them; its parse methods
 * queue register bytes and expected answers and note framer, speed and draining in members. Once
 * the whole line is accepted, run sets the framer, adds the speed register, sends the queue with
 * transfer and drains after a disable. ITM, TPIU and STAT also act on the link or the emulator
 * while they are parsed. The result is null on success, else a message.
 */
#include "KivCommand/KivSwoBuiltin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "KivCommand/OrvTerminalProxy.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivIfaceLock.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"

namespace {

const char* const helpLines[] = {
    "SWO HELP                       - This help",
    "SWO ENABLE [MAN]               - Enable SWO in Manchester mode",
    "SWO ENABLE UART|NRZ [<speed>]  - Enable SWO in UART/NRZ mode (with optional speed)",
    "SWO ENABLE GEN [<cnt>] [<gap>] - Enable SWO generator (for bandwidth testing)",
    "SWO DISABLE                    - Disable SWO",
    "SWO UART [<speed>]             - Change SWO UART mode speed",
    "SWO PIN [<index>|<name>]       - Set SWO pin. Allowed: 6=TDO, 14=TRACEDATA[0], 12=TRACECLK",
    "SWO ITM <channel> ... NONE     - Do not display data for ITM channel",
    "SWO ITM <channel> ... HEX|TEXT - Define ITM channel display mode (channel is 0..31)",
    "SWO STAT                       - Display SWO statistics and settings",
    "SWO WR <reg> <value>           - Write single SWO register (0..0xFF)",
    "SWO RD <reg>                   - Read single SWO register (0..0xFF)",
};

const char* const unknownCommand = "Unknown SWO command - use SWO HELP for syntax";
const char* const speedFormat = "Incorrect SWO speed format.";
const char* const framerCoded = "enable,1:skip,23:fail";
const char* const framerGenerator = "enable,1:check,23:fail,gen";

// Register 0's values.
constexpr std::uint8_t enableManchester = 0x15;
constexpr std::uint8_t enableUart = 0x0D;
constexpr std::uint8_t enableGenerator = 0x07;
// The link's "_log" bits that show ITM data.
constexpr unsigned itmHex = 0x20;
constexpr unsigned itmText = 0x40;
// A link that never stops sending must not hold the controller, and the link's lock, for ever.
constexpr int drainLimit = 1 << 16;

// The words of a command line as the text tokenizer cuts them; a minus before a number makes it negative.
class Words {
public:
    explicit Words(const char* text) : source_(text != nullptr ? text : "") {
        TxtScan scan(source_.c_str(), -1);
        bool minus = false;
        for (std::int32_t kind = scan.GetToken(); kind != TxtEnd; kind = scan.GetToken()) {
            Word word{kind, scan.text != nullptr ? scan.text : "", 0};
            // The cast goes through 32 unsigned bits, so 0xFFFFFFFF becomes 4294967295 and not -1,
            // and fails the upper range checks.
            if (kind == TxtDecimal || kind == TxtNumber)
                word.value = static_cast<std::uint32_t>(scan.value.number);
            else if (kind == TxtReal)
                word.value = scan.value.real;
            if (minus && (kind == TxtDecimal || kind == TxtNumber || kind == TxtReal)) {
                // The number takes the place of the minus word, so "-5" becomes one word with the
                // value -5; its text is still that of the number alone.
                words_.back() = word;
                words_.back().value = -word.value;
            } else {
                words_.push_back(word);
            }
            minus = kind == TxtChar && word.text == "-";
            // A token the scanner reports as an error is kept as the last word, so a parser meets
            // a word it does not know instead of an early end of the line.
            if (kind == TxtError)
                break;
        }
    }

    bool atEnd() const { return at_ >= words_.size(); }
    // False at the end of the line, like the other tests here, so a parser can ask for a word
    // without checking atEnd first; value gives 0 and skip does nothing there.
    bool is(const char* text) const { return !atEnd() && strcasecmp(words_[at_].text.c_str(), text) == 0; }
    bool isNumber() const { return !atEnd() && (kind() == TxtDecimal || kind() == TxtNumber); }
    bool isDecimal() const { return !atEnd() && kind() == TxtDecimal; }
    bool isReal() const { return !atEnd() && kind() == TxtReal; }
    double value() const { return atEnd() ? 0 : words_[at_].value; }
    void skip() {
        if (!atEnd())
            ++at_;
    }
    void skipAll() { at_ = words_.size(); }
    // "tracedata[0]" comes as a word and three characters.
    bool isIndexedName(const char* name, const char* index) {
        // Four words are needed, the name and "[", index, "]", so at_ + 3 must still be a valid
        // position.
        if (!is(name) || at_ + 3 >= words_.size())
            return false;
        return words_[at_ + 1].text == "[" && words_[at_ + 2].text == index && words_[at_ + 3].text == "]";
    }

private:
    struct Word {
        std::int32_t kind;
        std::string text;
        double value;
    };
    std::int32_t kind() const { return words_[at_].kind; }

    std::string source_;
    std::vector<Word> words_;
    std::size_t at_ = 0;
};

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char one[8];
    for (std::uint8_t byte : bytes) {
        std::snprintf(one, sizeof one, " %02X", byte);
        text += one;
    }
    return text;
}

// One command: what to send, how many answer bytes to expect, and the link settings to make.
class Exchange {
public:
    Exchange(IOrvCom& link, IOrvEmu* emulator, IOrvTerminal* terminal, std::ostream* out)
        : link_(link), emulator_(emulator), terminal_(terminal), out_(out) {}

    // Good for one command per object: the members start empty and are not cleared afterwards.
    const char* run(Words& words);

private:
    // Queues three bytes; nothing is sent before transfer. The cast keeps the low byte, so callers
    // have to check that value lies in 0 to 255 first.
    void write(int index, int value) {
        bytes_.insert(bytes_.end(), {KivSwoBuiltin::writeRegister, KivSwoBuiltin::registerCode(index),
                                     static_cast<std::uint8_t>(value)});
    }
    void read(int index) {
        // Two bytes go out, one answer byte comes back: reads_ remembers the register, so that
        // transfer knows how much to expect and how to label it.
        bytes_.insert(bytes_.end(), {KivSwoBuiltin::readRegister, KivSwoBuiltin::registerCode(index)});
        reads_.push_back(KivSwoBuiltin::registerCode(index));
    }
    const char* enable(Words& words);
    const char* pin(Words& words);
    const char* itm(Words& words);
    const char* registerAccess(bool writing, Words& words);
    const char* tpiu(Words& words);
    const char* stat();
    const char* speed(Words& words);
    const char* transfer();
    void drain();
    bool readTpiuWord(std::uint32_t address, std::uint32_t& value);
    bool writeTpiuWord(std::uint32_t address, std::uint32_t value);

    IOrvCom& link_;
    IOrvEmu* emulator_;
    IOrvTerminal* terminal_;
    std::ostream* out_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> reads_; // the register code of each expected answer byte
    // Null leaves the link's framer setting as it is.
    const char* framer_ = nullptr;
    bool hasSpeed_ = false;
    // Speed in steps of 10 ns; 0 means that register 2 is not written.
    int steps_ = 0;
    bool drain_ = false;
};

const char* Exchange::run(Words& words) {
    const char* error = nullptr;
    if (words.is("enable")) {
        words.skip();
        error = enable(words);
    } else if (words.is("disable")) {
        words.skip();
        bytes_ = {KivSwoBuiltin::writeRegister, KivSwoBuiltin::registerCode(0), 0x00, 0x10};
        framer_ = "disable";
        drain_ = true;
    } else if (words.is("uart")) {
        words.skip();
        error = speed(words);
    } else if (words.is("pin")) {
        words.skip();
        error = pin(words);
    } else if (words.is("itm")) {
        words.skip();
        error = itm(words);
    } else if (words.is("wr") || words.is("rd")) {
        // Has to be read before skip, which moves on from the word.
        const bool writing = words.is("wr");
        words.skip();
        error = registerAccess(writing, words);
    } else if (words.is("tpiu")) {
        words.skip();
        error = tpiu(words);
    } else if (words.is("stat")) {
        words.skip();
        error = stat();
    } else {
        error = unknownCommand;
    }
    if (error != nullptr)
        return error;
    // Words left over refuse the command here, before the framer is set or a queued byte is sent.
    if (!words.atEnd())
        return "SWO command too long - use SWO HELP for syntax";

    if (framer_ != nullptr) {
        if (out_ != nullptr)
            *out_ << "Setting FRAMER option =|" << framer_ << "|\n";
        link_.ParamSet("framer", framer_);
    }
    if (steps_ > 0) {
        char text[64];
        // One step is 10 ns: 50 steps print as 500ns and 2.0MHz.
        std::snprintf(text, sizeof text, "=%.0lfns=%.1lfMHz", steps_ * 10.0, 1000.0 / (steps_ * 10.0));
        if (out_ != nullptr)
            *out_ << "Setting SWO speed =" << steps_ << "steps" << text << '\n';
        write(2, steps_);
    }
    if (const char* failed = transfer())
        return failed;
    if (drain_)
        drain();
    return nullptr;
}

const char* Exchange::enable(Words& words) {
    if (words.atEnd() || words.is("man")) {
        words.skip();
        write(0, enableManchester);
        framer_ = framerCoded;
        return nullptr;
    }
    if (words.is("uart") || words.is("nrz")) {
        words.skip();
        write(0, enableUart);
        framer_ = framerCoded;
        // The speed may be missing: speed then leaves steps_ at 0 and the receiver's speed
        // register is not written.
        return speed(words);
    }
    if (words.is("gen")) {
        words.skip();
        double counter = 0;
        // -1 stands for a gap that was not given; it then takes the counter's value. "GEN 16"
        // writes 16 to registers 3 and 4, while "GEN 16 0" writes register 3 and not 4, because 0
        // leaves a register as it is.
        double gap = -1;
        if (words.isNumber()) {
            counter = words.value();
            words.skip();
            if (words.isNumber()) {
                gap = words.value();
                words.skip();
            }
        }
        if (gap < 0)
            gap = counter;
        if (counter > 0xFF)
            return "Generator counter must be in range 0 .. 0xFF (0 means - do not change)";
        if (gap > 0xFF)
            return "Generator gap must be in range 0 .. 0xFF (0 means - do not change)";
        if (counter > 0)
            write(3, static_cast<int>(counter));
        if (gap > 0)
            write(4, static_cast<int>(gap));
        // The enable write comes last, so the generator starts with its counter and gap already
        // set.
        write(0, enableGenerator);
        framer_ = framerGenerator;
        return nullptr;
    }
    if (words.is("auto"))
        return "AUTO mode not implemented yet";
    return "Unknown SWO mode";
}

const char* Exchange::pin(Words& words) {
    int number = -1;
    if (words.isDecimal())
        number = static_cast<int>(words.value());
    else if (words.is("tdo"))
        number = 6;
    else if (words.is("traceclk"))
        number = 12;
    else if (words.isIndexedName("tracedata", "0"))
        number = 14;
    // TRACEDATA[0] is four words and a number is one, so the rest of the line is dropped instead
    // of counted; words behind a pin raise no error.
    words.skipAll();
    // Register 1 takes a selection, not the pin number: 6 gives 0, 14 gives 1 and 12 gives 2.
    const int selection = number == 6 ? 0 : number == 14 ? 1 : number == 12 ? 2 : -1;
    if (selection < 0)
        return "Specify number 6, 12, 14 or TDO or TRACEDATA[0] or TRACECLK as SWO pin";
    write(1, selection);
    return nullptr;
}

const char* Exchange::itm(Words& words) {
    if (!words.isDecimal())
        return "ITM channel number expected";
    if (words.value() < 0 || words.value() > 31)
        return "Incorrect ITM channel number (0..31 is allowed)";
    words.skip();
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    unsigned log = 0;
    if (link_.ParamGetValue("_log", text) != 0) {
        text[sizeof text - 1] = 0;
        // The base is chosen by hand, as base 0 would read a leading zero as octal: "010" counts
        // as 10, not 8.
        log = static_cast<unsigned>(std::strtoul(text, nullptr, strncasecmp(text, "0x", 2) == 0 ? 16 : 10));
    }
    // The link's other bits are kept: 0x61 with TEXT becomes 0x41, with NONE 0x01.
    log &= ~(itmHex | itmText);
    if (words.is("hex"))
        log |= itmHex;
    else if (words.is("text"))
        log |= itmText;
    else if (!words.is("none"))
        return "Incorrect ITM mode (NONE, HEX, TEXT is allowed).";
    words.skip();
    words.skip();
    std::snprintf(text, sizeof text, "0x%X", log);
    link_.ParamSet("_log", text);
    return nullptr;
}

const char* Exchange::registerAccess(bool writing, Words& words) {
    // isNumber leaves out reals, so the casts to int further down lose no fraction.
    if (!words.isNumber())
        return "Register index expected";
    const double index = words.value();
    if (index < 0 || index > 15)
        return "SWO register index must be in range 0 .. 0xF";
    words.skip();
    if (!writing) {
        read(static_cast<int>(index));
        words.skip();
        return nullptr;
    }
    if (!words.isNumber())
        return "Register index expected";
    const double value = words.value();
    if (value < 0 || value > 0xFF)
        return "Register value must be in range 0 .. 0xFF";
    words.skip();
    write(static_cast<int>(index), static_cast<int>(value));
    return nullptr;
}

bool Exchange::readTpiuWord(std::uint32_t address, std::uint32_t& value) {
    std::uint8_t bytes[4] = {};
    if (emulator_->MemRead(0, 4, address, 4, bytes) != ORV_EMU_OK)
        return false;
    // The lowest byte comes first: 34 12 00 80 gives 0x80001234. The top byte is widened before
    // the shift, since shifting it as an int could reach the sign bit.
    value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
    return true;
}

bool Exchange::writeTpiuWord(std::uint32_t address, std::uint32_t value) {
    if (out_ != nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "WR TPIU addr=0x%x v=0x%x\n", address, value);
        *out_ << text;
    }
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    return emulator_->MemWrite(0, 4, address, 4, bytes) == ORV_EMU_OK;
}

const char* Exchange::tpiu(Words& words) {
    if (emulator_ == nullptr)
        return "No access to OrvEmu";
    const char* const readFailed = "Cannot read TPIU register";
    const char* const writeFailed = "Cannot write TPIU register";
    if (words.atEnd() || words.is("show")) {
        words.skip();
        std::uint32_t id = 0, divider = 0, protocol = 0;
        if (!readTpiuWord(KivSwoBuiltin::tpiuDeviceId, id))
            return readFailed;
        char text[96];
        if (out_ != nullptr) {
            std::snprintf(text, sizeof text, "Device ID    = 0x%x\n", id);
            *out_ << text;
            // An id of 0x800 has bit 11 set and bit 10 clear, so it prints UART as supported and
            // Manchester as not.
            const unsigned uart = (id >> 11) & 1, manchester = (id >> 10) & 1;
            *out_ << "   B11=" << uart << " - " << (uart ? "UART supported" : "UART not supported") << '\n';
            *out_ << "   B10=" << manchester << " - "
                  << (manchester ? "Manchester supported" : "Manchester not supported") << '\n';
        }
        if (!readTpiuWord(KivSwoBuiltin::tpiuPrescaler, divider) ||
            !readTpiuWord(KivSwoBuiltin::tpiuPinProtocol, protocol))
            return readFailed;
        if (out_ != nullptr) {
            std::snprintf(text, sizeof text, "Output Div   = 0x%x\nPin Protocol = 0x%x\n", divider, protocol);
            *out_ << text;
        }
        return nullptr;
    }
    if (words.is("div")) {
        words.skip();
        if (!words.isNumber())
            return "Divider is expected";
        const double divider = words.value();
        if (divider < 0 || divider >= 0x2000)
            return "SWO TPIU DIV is out of range";
        words.skip();
        return writeTpiuWord(KivSwoBuiltin::tpiuPrescaler, static_cast<std::uint32_t>(divider)) ? nullptr
                                                                                                : writeFailed;
    }
    if (words.is("uart") || words.is("man")) {
        const std::uint32_t protocol = words.is("uart") ? 2 : 1;
        words.skip();
        // The formatter is written first; if that fails, the pin protocol stays untouched.
        if (!writeTpiuWord(KivSwoBuiltin::tpiuFormatter, 0x100) ||
            !writeTpiuWord(KivSwoBuiltin::tpiuPinProtocol, protocol))
            return writeFailed;
        return nullptr;
    }
    return unknownCommand;
}

const char* Exchange::stat() {
    for (int index : {0, 1, 2, 3, 4, 8, 9})
        read(index);
    // Text already in the stream is pushed out first, because the dump goes to the terminal
    // directly and could otherwise overtake it.
    if (out_ != nullptr)
        out_->flush();
    // The terminal is lent to the link for this one dump and released at once; the queued
    // registers are read later, in transfer, so they print after it.
    link_.LinkAttach("dump", terminal_);
    link_.ParamSet("dump", "");
    link_.LinkRelease("dump");
    return nullptr;
}

const char* Exchange::speed(Words& words) {
    if (words.atEnd())
        return nullptr;
    if (!words.isNumber() && !words.isReal())
        return "SWO speed must start from digit";
    double speed = words.value();
    words.skip();
    double steps = speed;
    if (words.is("ns")) {
        words.skip();
        // Adding 5 makes the later cut to int round to the nearest step: 496 ns gives 50.1 and so
        // 50; 3 ns gives 0.8, which ends as 0 and writes nothing.
        steps = (speed + 5) / 10;
    } else if (words.is("mhz")) {
        words.skip();
        if (words.is("/")) {
            words.skip();
            if (!words.isNumber() || words.value() == 0)
                return speedFormat;
            speed /= words.value();
            words.skip();
        }
        if (speed == 0)
            return speedFormat;
        // 1000 / speed is the period in ns: 8 MHz / 4 is 2 MHz, 500 ns and 50 steps.
        steps = (1000 / speed + 5) / 10;
    }
    // The receiver's speed register holds one byte. A speed of no steps at all (a negative one) is
    // simply not written.
    if (steps >= 256)
        return speedFormat;
    steps_ = steps > 0 ? static_cast<int>(steps) : 0;
    return nullptr;
}

const char* Exchange::transfer() {
    if (!bytes_.empty()) {
        if (out_ != nullptr)
            *out_ << "COM TX[" << bytes_.size() << "]:" << hexBytes(bytes_) << '\n';
        const int count = static_cast<int>(bytes_.size());
        // A short write counts as failure, and the answer is then not waited for.
        if (link_.tx(count, bytes_.data()) < count)
            return "Cannot write data.";
    }
    if (reads_.empty())
        return nullptr;
    std::vector<std::uint8_t> answer(reads_.size());
    const int expected = static_cast<int>(answer.size());
    if (link_.rx(expected, answer.data()) < expected)
        return "Cannot read data.";
    if (out_ != nullptr) {
        *out_ << "COM RX[" << answer.size() << "]: " << hexBytes(answer) << '\n' << "SWO Registers:\n";
        char line[64];
        // Answers are taken in the order of the reads, so the same index gives a byte its
        // register.
        for (std::size_t i = 0; i < answer.size(); ++i) {
            std::snprintf(line, sizeof line, "  Reg%d[0x%02X] = 0x%02X = %d\n", reads_[i] & 0x0F, reads_[i],
                          answer[i], answer[i]);
            *out_ << line;
        }
    }
    return nullptr;
}

// What the receiver still sends after it was disabled is read and dropped.
void Exchange::drain() {
    std::uint8_t buffer[40];
    const auto attempt = [&](auto&& read) {
        // Three tries: at once, after a sleep of 0 ms, and after 10 ms. The first that brings data
        // ends them; a negative count is treated like none.
        for (int pause : {-1, 0, 10}) {
            if (pause >= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            const int count = read();
            if (count > 0)
                return count;
        }
        return 0;
    };
    int drained = attempt([&] { return link_.rx(1, buffer); });
    if (drained == 0)
        return;
    // The limit is checked between reads, so the total may pass it by less than one buffer.
    while (drained < drainLimit) {
        const int count = attempt([&] { return link_.rxNoWait(sizeof buffer, buffer); });
        if (count == 0)
            return;
        drained += count;
    }
}

} // namespace

// Members are initialised in the order of their declaration, so protocol_ has to be declared
// before link_, which is made from it. Without a protocol link_ is null.
KivSwoBuiltin::KivSwoBuiltin(KivTargetOrvEmu& target)
    : protocol_(target.getProtocol()), link_(protocol_ != nullptr ? protocol_->GetCom() : nullptr),
      target_(target) {}

const char* KivSwoBuiltin::execute(const char* text, IOrvTerminal* terminal) {
    OrvTerminalProxy proxy;
    proxy.attach(terminal);
    std::ostream* out = proxy.stream();
    // Past this test protocol_ is not null either, as link_ comes from it; the lock below relies
    // on that.
    if (link_ == nullptr)
        return "No communication link";
    Words words(text);
    if (words.atEnd() || words.is("help")) {
        if (out != nullptr)
            for (const char* line : helpLines)
                *out << "  " << line << '\n';
        return nullptr;
    }
    const char* error = nullptr;
    {
        // The lock covers parsing, transfer and draining, so another user who takes it cannot come
        // between a request and its answer. The block ends before the last flush, which then does
        // not hold the link up.
        KivIfaceLock lock(protocol_);
        Exchange exchange(*link_, target_.emulator(), terminal, out);
        error = exchange.run(words);
    }
    if (out != nullptr)
        out->flush();
    return error;
}
