#pragma once
// Request and reply exchanges of a framed protocol with the simulated emulator, faults armed on some of
// them, and a tally of everything a caller must never see: an answer that belongs to another request, a
// request run twice, a request that never ran although its exchange reported success or had no fault, a
// failure without its text, and a change of the negotiated format or flags. Every request carries its
// serial number and the length of the answer it wants; the answer's bytes are drawn from that number.

#include "FramedFault.h"
#include "FramedPeer.h"
#include "core/ComProtocolQVT.h"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

struct SoakVerdict {
    int exchanges = 0;
    int faults = 0;
    int reportedFailures = 0;
    int wrongDeliveries = 0;
    int ranTwice = 0;
    int lost = 0;
    int unreported = 0;
    int settingsChanged = 0;
    // Requests the emulator ran that no exchange sent.
    int phantoms = 0;

    bool clean() const {
        return wrongDeliveries == 0 && ranTwice == 0 && lost == 0 && unreported == 0 &&
               settingsChanged == 0 && phantoms == 0;
    }
    std::string line() const;
};

class FramedSoak {
public:
    enum class Outcome { Delivered, Failed, Wrong };

    // `flags` are what the emulator grants (bit 0: no checksums).
    explicit FramedSoak(std::uint32_t randomStart, std::uint16_t flags = 0);

    // One exchange of random lengths; odd ones ask for the exact answer length, even ones for any.
    Outcome exchange(std::optional<FramedFault> fault = std::nullopt);
    // `exchanges` exchanges, each with a fault of a random kind at the rate given (0 to 1).
    void run(int exchanges, double faultRate);

    // The tally so far; requests run twice are counted when it is asked for.
    SoakVerdict verdict() const;
    const std::vector<int>& faultsByKind() const { return faultsByKind_; }
    // Exchanges with a fault of the kind that reported a failure instead of delivering their answer.
    const std::vector<int>& failuresByKind() const { return failuresByKind_; }
    const std::vector<std::string>& log() const { return log_; }
    FramedPeer& peer() { return peer_; }
    ComProtocolQVT& protocol() { return protocol_; }

private:
    FramedResponse answer(const std::vector<unsigned char>& request);

    std::mt19937 random_;
    std::uint16_t flags_;
    FramedPeer peer_;
    ComProtocolQVT protocol_;
    std::vector<unsigned char> buffer_;
    std::uint32_t serial_ = 0;
    std::map<std::uint32_t, int> runs_;
    // Answers of the negotiation's shape that exchanges with a late reply of that kind asked for, by serial.
    std::map<std::uint32_t, std::vector<unsigned char>> shapedAnswers_;
    std::vector<unsigned char> answerFor(std::uint32_t serial, int length) const;
    SoakVerdict verdict_;
    std::vector<int> faultsByKind_;
    std::vector<int> failuresByKind_;
    std::vector<std::string> log_;
};

} // namespace sim
