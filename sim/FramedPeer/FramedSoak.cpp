/*
 * Drives numbered requests through protocol_ against a simulated peer_, arming faults at random,
 * and tallies what went wrong. run draws the faults; exchange builds a request, sends it and
 * judges the result; answer, called by the peer during the send, counts how often each serial ran.
 * Both sides take the proper answer from answerFor, so a delivery can be compared byte for byte.
 * All draws come from random_, so adding or reordering one changes the exchanges after it for the
 * same start value.
 */
#include "FramedSoak.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr int BUFFER_SIZE = 1280;
constexpr int HEAD = 6; // serial number and answer length at the start of each request

// Little-endian. The top byte is cast first because shifting it as an int could reach the sign
// bit.
std::uint32_t get32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The answer a request must get: bytes drawn from its serial number, so that answers of one length differ
// and any byte value turns up anywhere, as in the emulator's real answers.
std::vector<unsigned char> expectedAnswer(std::uint32_t serial, int length) {
    std::vector<unsigned char> data(static_cast<std::size_t>(length));
    // Serial 0 would give state 0 and nothing but zero bytes; answer rejects that serial.
    std::uint64_t state = serial * 0x9E3779B97F4A7C15ull;
    for (unsigned char& byte : data) {
        state ^= state >> 29;
        state *= 0xBF58476D1CE4E5B9ull;
        state ^= state >> 32;
        byte = static_cast<unsigned char>(state);
    }
    return data;
}

} // namespace

std::string SoakVerdict::line() const {
    char text[320];
    std::snprintf(
        text, sizeof text,
        "verdict: wrong deliveries %d, requests run twice %d, requests lost %d, failures not reported "
        "%d, changes of the negotiated settings %d, phantom requests %d (%d exchanges, %d faults, %d "
        "failures reported) %s",
        wrongDeliveries, ranTwice, lost, unreported, settingsChanged, phantoms, exchanges, faults,
        reportedFailures, clean() ? "PASS" : "FAIL");
    return text;
}

FramedSoak::FramedSoak(std::uint32_t randomStart, std::uint16_t flags)
    : random_(randomStart), flags_(flags), buffer_(BUFFER_SIZE), faultsByKind_(FRAMED_FAULT_KINDS),
      failuresByKind_(FRAMED_FAULT_KINDS) {
    peer_.setFlags(flags);
    // The callbacks keep `this`, and the protocol is given the address of buffer_'s bytes, so the
    // object must stay where it is and the buffer must not be resized.
    peer_.setHandler([this](const std::vector<unsigned char>& request) { return answer(request); });
    protocol_.setPause([](int) {});
    protocol_.SetLog([this](const char*, int, const char* text) { log_.emplace_back(text); });
    protocol_.setLogLevel(0);
    protocol_.SetBuffer(buffer_.data(), BUFFER_SIZE, 1);
    protocol_.Attach(peer_.asInterface());
}

// Runs under the peer's lock: only this object's own tally is touched.
FramedResponse FramedSoak::answer(const std::vector<unsigned char>& request) {
    if (request.size() < HEAD) {
        ++verdict_.phantoms;
        return {true, {}};
    }
    std::uint32_t serial = get32(request.data());
    // exchange has issued no serial above serial_, so a higher one counts as a phantom, and so
    // does 0.
    if (serial == 0 || serial > serial_) {
        ++verdict_.phantoms;
        return {true, {}};
    }
    ++runs_[serial];
    return {true, answerFor(serial, request[4] | (request[5] << 8))};
}

std::vector<unsigned char> FramedSoak::answerFor(std::uint32_t serial, int length) const {
    // A shaped answer has its own fixed 8 bytes, so `length` is not used for it.
    if (auto shaped = shapedAnswers_.find(serial); shaped != shapedAnswers_.end())
        return shaped->second;
    return expectedAnswer(serial, length);
}

FramedSoak::Outcome FramedSoak::exchange(std::optional<FramedFault> fault) {
    std::uint32_t serial = ++serial_;
    ++verdict_.exchanges;
    int requestLength = std::uniform_int_distribution<int>(HEAD, 100)(random_);
    int answerLength = std::uniform_int_distribution<int>(4, 200)(random_);
    // Odd serials tell TxRx the answer's length and even ones pass -1, so both ways of calling get
    // exercised.
    bool exact = serial % 2 == 1;
    if (fault == FramedFault::LateNegotiationShapedReply) {
        // Taken for the answer to a negotiation, it would name another last frame than the emulator's, or
        // grant format 0 or 1 and turn the checksums over.
        const bool inForce = random_() & 1;
        const unsigned format = inForce ? 1u : random_() & 1;
        // Flipping bit 0 turns flags 0 into 1, which stands for no checksums.
        const unsigned flags = inForce ? flags_ : flags_ ^ 1u;
        // Must be set before the request is built, which carries this length in bytes 4 and 5.
        answerLength = 8;
        shapedAnswers_[serial] = {
            static_cast<unsigned char>(format),     0, static_cast<unsigned char>(flags & 0xFF),
            static_cast<unsigned char>(flags >> 8), 0, 0,
            static_cast<unsigned char>(random_()),  0};
    }

    unsigned char* data = protocol_.GetData();
    // The random fill comes first, then serial and length overwrite the first six bytes. Serial
    // 258 is sent as 02 01 00 00.
    for (int i = 0; i < requestLength; ++i)
        data[i] = static_cast<unsigned char>(random_());
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<unsigned char>(serial >> (8 * i));
    data[4] = static_cast<unsigned char>(answerLength & 0xFF);
    data[5] = static_cast<unsigned char>(answerLength >> 8);

    if (fault) {
        ++verdict_.faults;
        ++faultsByKind_[static_cast<std::size_t>(*fault)];
        armFramedFault(peer_, *fault, random_);
    }
    int result = protocol_.TxRx(requestLength, exact ? answerLength : -1);
    // A lasting fault must stop here, or it would reach into the next exchange.
    if (fault)
        endFramedFault(peer_, *fault);

    Outcome outcome = Outcome::Failed;
    if (result >= 0) {
        std::vector<unsigned char> expected = answerFor(serial, answerLength);
        // The length is compared first, so bytes are compared only when the whole answer is there.
        bool right =
            result == answerLength && std::equal(expected.begin(), expected.end(), protocol_.GetData());
        outcome = right ? Outcome::Delivered : Outcome::Wrong;
        if (!right)
            ++verdict_.wrongDeliveries;
        // A successful result must leave no error text; one that does is tallied here even if the
        // answer was right.
        if (*protocol_.LastError())
            ++verdict_.unreported;
        // An answer was accepted although the handler never ran this serial. Reading through []
        // may add a zero entry, which verdict does not count.
        if (runs_[serial] == 0)
            ++verdict_.lost;
    } else {
        if (*protocol_.LastError())
            ++verdict_.reportedFailures;
        else
            ++verdict_.unreported;
        // A fault in an earlier exchange must not cost a later one its answer.
        if (!fault)
            ++verdict_.lost;
        else
            ++failuresByKind_[static_cast<std::size_t>(*fault)];
    }
    // Checked after failed exchanges too: recovery must end in format 1 with the flags the soak
    // began with.
    if (protocol_.protocol() != 1 || protocol_.flags() != flags_)
        ++verdict_.settingsChanged;
    return outcome;
}

void FramedSoak::run(int exchanges, double faultRate) {
    // faultRate is a probability from 0 to 1; at 0 no exchange gets a fault.
    std::bernoulli_distribution faulty(faultRate);
    std::uniform_int_distribution<int> kind(0, FRAMED_FAULT_KINDS - 1);
    for (int i = 0; i < exchanges; ++i) {
        std::optional<FramedFault> fault;
        if (faulty(random_))
            fault = static_cast<FramedFault>(kind(random_));
        exchange(fault);
    }
}

SoakVerdict FramedSoak::verdict() const {
    // Fills ranTwice in a copy, leaving the running tally alone. A serial run three times counts
    // once.
    SoakVerdict verdict = verdict_;
    verdict.ranTwice = static_cast<int>(
        std::count_if(runs_.begin(), runs_.end(), [](const auto& run) { return run.second > 1; }));
    return verdict;
}

} // namespace sim
