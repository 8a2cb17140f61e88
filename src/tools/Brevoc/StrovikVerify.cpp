// The echo and module test of the Strovik line: fifteen echo words, then a scan of the module slots.

#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/EmulatorKind.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace brevoc {

namespace {

constexpr std::uint32_t ECHO_WORDS[] = {0x01020408, 0x10204080, 0xFEFDFBF7, 0xEFDFBF7F, 0xC35AA53C,
                                        0xAAAAAAAA, 0x55555555, 0xCCCCCCCC, 0x33333333, 0x66666666,
                                        0x99999999, 0x00000000, 0xFFFFFFFF, 0x0F0F0F0F, 0xF0F0F0F0};
constexpr int LAST_SLOT = 16;
constexpr std::uint8_t NO_MODULE = 0x10;
// Bounds the drain, so that a link that never stops giving bytes cannot hold the search.
constexpr int MAX_DRAIN_READS = 64;

const char* slotName(int slot) {
    switch (slot) {
    case 0:
        return "JTAG";
    case 4:
        return "HOZ51";
    case 15:
        return "FLASH";
    default:
        return nullptr;
    }
}

std::string strovikFormat(const char* pattern, const std::string& text) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, text.c_str());
    return buffer;
}

// One request and a one-byte answer; false when the answer does not come.
bool ask(IOrvCom* link, std::initializer_list<std::uint8_t> request, std::uint8_t& answer) {
    std::uint8_t bytes[4];
    int count = 0;
    for (std::uint8_t byte : request)
        bytes[count++] = byte;
    return link->txrx(count, bytes, 1, &answer) == 1;
}

void verifyJtagModule(IOrvCom* link) {
    std::uint8_t a = 0;
    if (!ask(link, {0x10}, a) || a == NO_MODULE || (a & 0x0F) < 10)
        return;
    char kept[ORV_TEXT_BUFFER_SIZE] = {};
    bool hadLog = link->ParamGetValue("log", kept) != 0;
    link->ParamSet("log", "0");
    std::uint8_t answer = 0;
    ask(link, {0x17}, answer);
    if (hadLog)
        link->ParamSet("log", kept);
}

// What came after the reset was asked for by no one of this attempt: an answer that an earlier attempt
// gave up waiting for must not be read as the answer to the first echo word.
void drainLateAnswers(IOrvCom* link) {
    unsigned char bytes[256];
    for (int read = 0; read < MAX_DRAIN_READS && link->rxNoWait(sizeof bytes, bytes) > 0; ++read) {
    }
}

constexpr const char* FIRST_FAILED = "First communication to %s failed";

// One verification of a Strovik emulator on its link, and the first slot a module answered in.
struct StrovikTest {
    EmulatorKind& kind;
    IOrvCom* link;
    ConnectState& state;
    const std::string& name;
    int firstSlot = -1;

    bool fail(const char* pattern) {
        state.report(strovikFormat(pattern, name));
        return false;
    }

    void prepareLink() {
        if (::strcasecmp(link->Name(), "PPORT") == 0) {
            char delay[ORV_TEXT_BUFFER_SIZE] = {};
            if (!link->ParamGetValue("delay", delay) || !std::strchr(delay, ','))
                link->ParamSet("delay", "0,0");
        }
        link->Reset();
        connectWait(200);
        drainLateAnswers(link);
    }

    bool echoWords() {
        for (std::uint32_t word : ECHO_WORDS) {
            std::uint8_t out[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                   std::uint8_t(word >> 24)};
            std::uint8_t in[4] = {};
            if (link->txrx(4, out, 4, in) < 4)
                return fail(FIRST_FAILED);
            if (std::memcmp(out, in, 4) != 0)
                return fail("Verification to %s failed - wrong response to echo test (1)");
        }
        return true;
    }

    // Whether the test ends at this slot, and how; nothing when the scan goes on.
    std::optional<bool> scanSlot(int slot) {
        if (slot == LAST_SLOT && firstSlot < 0)
            return fail("Emulator %s NOT found");
        if (!selectSlot(slot))
            return false;
        std::uint8_t c = 0;
        if (!ask(link, {0x10}, c))
            return fail(FIRST_FAILED);
        if (c == NO_MODULE)
            return std::nullopt;
        if (slot == LAST_SLOT) {
            if (firstSlot == 0)
                verifyJtagModule(link);
            return true;
        }
        if (slot == 4) {
            bool absent = false;
            if (!askHoz51(c, absent))
                return false;
            if (absent)
                return std::nullopt;
        }
        if (!reportModule(slot, c))
            return false;
        return std::nullopt;
    }

    // The last round selects the first slot a module answered in again.
    bool selectSlot(int slot) {
        std::uint8_t probe[3] = {0xA5, 0x5A, std::uint8_t(slot == LAST_SLOT ? firstSlot : slot)};
        for (std::uint8_t byte : probe) {
            std::uint8_t echo = 0;
            if (link->txrx(1, &byte, 1, &echo) != 1)
                return fail(FIRST_FAILED);
            if (echo != byte)
                return fail("Verification to %s failed - wrong response to echo test (2)");
        }
        return true;
    }

    // The HOZ51 slot tells its own version; it answers its query's code back when it is not there.
    bool askHoz51(std::uint8_t& c, bool& absent) {
        std::uint8_t answer = 0;
        if (!ask(link, {0x15, 0xF0}, answer))
            return fail(FIRST_FAILED);
        std::uint8_t drained = 0;
        link->rxNoWait(1, &drained);
        link->rxNoWait(1, &drained);
        if (answer == 0x15)
            absent = true;
        else
            c = answer;
        return true;
    }

    bool reportModule(int slot, std::uint8_t c) {
        if (firstSlot < 0) {
            state.report(strovikFormat("Emulator %s found", name));
            firstSlot = slot;
        }
        int version = c & 0x0F;
        if (slot == 0) {
            if (version > 12 && version != 14 && !askFirmwareVersion(version))
                return false;
            kind.firmwareVersion = version;
        }
        char line[128];
        if (const char* module = slotName(slot))
            std::snprintf(line, sizeof line, "%s module version %d", module, version);
        else
            std::snprintf(line, sizeof line, "Module #%X version %d", slot, version);
        state.report(line);
        link->Reset();
        connectWait(100);
        return true;
    }

    // A JTAG module past the versions its first answer can tell is asked for its version.
    bool askFirmwareVersion(int& version) {
        std::uint8_t queried = 0;
        if (!ask(link, {0x18, 0x04, 0x16}, queried))
            return fail(FIRST_FAILED);
        version = queried;
        return true;
    }
};

} // namespace

bool strovikEchoAndModuleTest(EmulatorKind& kind, IOrvCom* link) {
    ConnectState& state = connectState();
    if (state.report(strovikFormat("Verifying connection to %s emulator", kind.name)))
        return false;
    StrovikTest test{kind, link, state, kind.name};
    test.prepareLink();
    if (!test.echoWords())
        return false;
    for (int slot = 0; slot <= LAST_SLOT; ++slot)
        if (const std::optional<bool> found = test.scanSlot(slot))
            return *found;
    return !state.cancelled;
}

} // namespace brevoc
