#pragma once
// A network emulator of the C3x line on a raw link: it answers the module's "?" request frames from the
// shared target model, the probe, the framed requests of the link protocol (firmware version, program
// counter samples, the logic loader's 'r' requests and the configuration image), and, as a Strovik pod,
// the single status byte 0x10; with a trace board installed, its 'q' requests too. Faults: those of the
// framed link, refusals of the target, old firmware, and the trace board's own.

#include "C3xTarget.h"
#include "FramedPeer.h"
#include "TraceBoard.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class QvtBox : public FramedPeer {
public:
    struct Slot {
        std::uint32_t crc = 0;
        std::string signature;
    };

    explicit QvtBox(C3xTarget& target);

    void setFirmwareVersion(std::uint16_t version) { version_ = version; }
    void setPodStatus(std::uint8_t status) { podStatus_ = status; }
    void setProbeAnswer(std::uint8_t answer) { probeAnswer_ = answer; }
    void setConfigImage(std::vector<std::uint8_t> image) { image_ = std::move(image); }
    void setPcSamples(std::vector<std::uint32_t> samples) { samples_ = std::move(samples); }
    // The logic loader's side: what each slot holds, the signature the next programming leaves, the
    // sub-code that fails and the text the emulator gives for a failed programming.
    std::map<int, Slot>& slots() { return slots_; }
    void setNextSignature(std::string signature) { nextSignature_ = std::move(signature); }
    void failPld(int subCode) { failPld_ = subCode; }
    void setPldFailureText(std::string text) { failureText_ = std::move(text); }
    const std::vector<std::uint8_t>& reserved() const { return reserved_; }
    // Puts a trace board in: its configuration image names the model "QVTTRC".
    TraceBoard& installTraceBoard();
    TraceBoard* traceBoard() { return trace_ ? &*trace_ : nullptr; }

    // One request as it arrives on a stream link (a pipe, a socket): the pieces that answer it.
    virtual std::vector<std::vector<std::uint8_t>> streamAnswer(const std::vector<std::uint8_t>& request);

    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;

protected:
    FramedResponse answer(const std::vector<unsigned char>& request);

private:
    FramedResponse pld(const std::vector<unsigned char>& request);

    C3xTarget& target_;
    std::uint16_t version_ = 0x30;
    std::uint8_t podStatus_ = 0x80;
    std::uint8_t probeAnswer_ = 0x1E;
    std::vector<std::uint8_t> image_;
    std::vector<std::uint32_t> samples_;
    std::map<int, Slot> slots_;
    std::string nextSignature_ = "POD1";
    int failPld_ = -1;
    std::string failureText_;
    std::vector<std::uint8_t> reserved_;
    std::optional<TraceBoard> trace_;
};

} // namespace sim
