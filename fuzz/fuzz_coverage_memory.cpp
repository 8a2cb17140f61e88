// FADD and FREAD over coverage memory as an emulator may report it: any page summaries and granule
// bits, summaries that disagree with the bits, and a range from the first bytes.
// Layout: start (3 bytes), end (3 bytes), then the map's bytes, page summaries first, repeated as needed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "../tests/KivCommand/CommandFakes.h"
#include "../tests/support/CoverageServerStub.h"
#include "KivCommand/KivComParserCoverage.h"
#include "KivDrm/KivLoDrm.h"

namespace {

// Coverage map made from a plain byte string. Both accessors return a pointer into the one scratch
// buffer, so a result holds only until the next call of either.
class BytesMap : public CvrMap186 {
public:
    explicit BytesMap(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool init() override { return true; }
    bool scanPage(std::uint32_t) override { return true; }
    const std::uint8_t* pageFlags(std::uint32_t page) override {
        return at(page * pageFlagBytes, pageFlagBytes);
    }
    bool loadGranule(std::uint32_t) override { return true; }
    const std::uint8_t* granuleBits(std::uint32_t granule) override {
        // Granule bits start at byte 128 whatever the input's length. With 10 bytes, granule 0
        // starts at 128 % 10 = 8, so short inputs serve the same bytes as summaries and as bits.
        return at(128 + granule * granuleBytes, granuleBytes);
    }

private:
    const std::uint8_t* at(std::size_t offset, std::size_t length) {
        scratch_.resize(length);
        // The empty test comes before the modulo, which would otherwise divide by zero; a map
        // without bytes reads as all zeros.
        for (std::size_t i = 0; i < length; ++i)
            scratch_[i] = bytes_.empty() ? 0 : bytes_[(offset + i) % bytes_.size()];
        return scratch_.data();
    }
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> scratch_;
};

// The map stands in for the emulator, so the layer is only needed to be there.
class Drm : public KivLoDrm {
public:
    Drm() : KivLoDrm("Fuzz.drm") {}
    ~Drm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return 0;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t controlExt(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        return -1;
    }
};

class CountingServer : public CoverageServerStub {
public:
    const char* execute(const char*, std::ostream*) override { return nullptr; }
    // A range may be a single address (first equal to last), but a reversed one stops the run.
    void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t) override {
        if (first > last)
            __builtin_trap();
        ++ranges;
    }
    int ranges = 0;
};

class FuzzSet : public KivComParserCoverage {
public:
    using KivComParserCoverage::KivComParserCoverage;
    IOrvCvrgServer* server = nullptr;
    std::vector<std::uint8_t> bytes;

protected:
    IOrvCvrgServer* coverageServer(KivTarget&) override { return server; }
    std::unique_ptr<CvrMap186> coverageMap(KivLoDrm&) override { return std::make_unique<BytesMap>(bytes); }
};

// Reads three bytes, high byte first, with missing ones as zero: 12 34 56 gives 0x123456, and a
// lone 12 at the end of the input gives 0x120000.
std::uint32_t read24(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 3; ++i)
        value = value << 8 | (at + i < size ? data[at + i] : 0u);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Nothing orders the two addresses, so a start above the end reaches the commands too.
    const std::uint32_t start = read24(data, size, 0);
    const std::uint32_t end = read24(data, size, 3);
    FakeEval eval;
    IdentityUniverse universe;
    StandInTarget target(nullptr, "Fuzz");
    Drm drm;
    target.parts().loDrm = &drm;
    CountingServer server;
    FuzzSet set("Fuzz.KivComParserCoverage");
    set.evalGate.connect(&eval);
    set.addrUnivGate.connect(&universe);
    set.targetGate.connect(&target);
    set.server = &server;
    // The min keeps the start pointer inside inputs shorter than six bytes; these leave the map
    // empty.
    set.bytes.assign(data + std::min<std::size_t>(size, 6), data + size);
    std::ostringstream out;
    // The addresses go into the command text in decimal: 00 00 10 00 00 20 becomes " 16 32".
    const std::string range = " " + std::to_string(start) + " " + std::to_string(end);
    set.execute(("COVERAGE FADD" + range).c_str(), nullptr, &out);
    set.execute(("COVERAGE FREAD" + range).c_str(), nullptr, &out);
    // The layer is declared after the target and so destroyed before it; clearing the pointer
    // keeps the target from holding a dead object during its own destruction.
    target.parts().loDrm = nullptr;
    return 0;
}
