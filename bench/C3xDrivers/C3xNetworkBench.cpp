// The C3x network driver's block write of 4096 words, batched and not, through its exports to the
// network box in this process, whose 8990 runs the scans on a simulated C32. The host's entries speak
// the box's command stream as the driver bridge does. Goal: the batched write sends the box at least
// 3 times fewer bytes per word than the plain one.

#include "C3xScanModel.h"
#include "Reg8990.h"
#include "ScanController.h"

#include "interfaces/UrdoDriver.h"
#include "platform/Library.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t NET_WORDS = 4096, ADDRESS = 0x809000;

// The entries below are lambdas without captures, so they reach the box through this pointer.
// NetworkBlockWrite aims it at its own local box before it hands the entries to the driver, and
// clears it after Quit.
sim::ScanControllerBox* box = nullptr;

// The bridge's register byte of a port offset (the driver's port is 0).
std::uint8_t registerByte(std::uint16_t offset) {
    // Offsets from 1024 up fold into the range that starts at 32: 0x410 keeps its low byte 0x10
    // and becomes 48.
    return std::uint8_t(offset < 1024 ? offset : (offset & 0xFF) + 32);
}

// Low byte first, the order in which exchange puts a reply word together again.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

// Bytes that hold a scan of this many bits, rounded up to whole 16-bit words: 1 and 16 bits give
// 2, 17 bits give 4, 0 gives 0.
std::size_t scanBytes(std::uint16_t bits) {
    return ((std::size_t(bits) + 15) >> 3) & ~std::size_t(1);
}

// With no reply wanted the result is a status, 0 when the whole command went out and 1 otherwise.
// With a reply it is the first two reply bytes as a word.
std::uint16_t exchange(const std::vector<std::uint8_t>& bytes, std::size_t replyBytes, std::uint8_t* reply) {
    std::uint8_t word[2] = {};
    if (!reply)
        reply = word;
    if (replyBytes == 0)
        return std::uint16_t(box->tx(int(bytes.size()), bytes.data()) == int(bytes.size()) ? 0 : 1);
    box->txrx(int(bytes.size()), bytes.data(), int(replyBytes), reply);
    return std::uint16_t(reply[0] | (replyBytes > 1 ? reply[1] << 8 : 0));
}

int scan(std::uint8_t command, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n,
         const std::uint8_t* in, std::uint8_t* out) {
    // The command byte and four words make a header of 9 bytes. A scan of 40 bits with input adds
    // 6 more, 15 in all.
    std::vector<std::uint8_t> bytes = {command};
    for (std::uint16_t w : {a, b, c, n})
        put16(bytes, w);
    // The input is copied into the command before the reply is written, which lets a caller pass
    // one buffer as both in and out.
    if (in)
        bytes.insert(bytes.end(), in, in + scanBytes(n));
    exchange(bytes, out ? scanBytes(n) : 0, out);
    return 0;
}

const UrdoScanCallbacks ENTRIES = {
    [](std::uint16_t port, std::uint16_t value) {
        // The top two bits mark a register write and the low six carry the register, so offset
        // 0x410 goes out as 0xF0. A read uses 0x80 in the same place.
        std::vector<std::uint8_t> bytes = {std::uint8_t(0xC0 | registerByte(port))};
        put16(bytes, value);
        exchange(bytes, 0, nullptr);
        return 1;
    },
    [](std::uint16_t port) { return exchange({std::uint8_t(0x80 | registerByte(port))}, 2, nullptr); },
    [](std::uint16_t port, std::uint16_t offset, std::uint16_t mask, int level) {
        // Bit 7 of the second byte tells whether level is nonzero; the register byte has to leave
        // that bit free.
        std::vector<std::uint8_t> bytes = {
            20, std::uint8_t(registerByte(std::uint16_t(port + offset)) | (level ? 0x80 : 0))};
        put16(bytes, mask);
        return exchange(bytes, 2, nullptr);
    },
    [](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* data) {
        return scan(13, a, b, c, n, data, data);
    },
    [](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, const std::uint8_t* data,
       std::uint8_t* result) { return scan(12, a, b, c, n, data, result); },
    [](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, const std::uint8_t* data) {
        return scan(10, a, b, c, n, data, nullptr);
    },
    [](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* result) {
        return scan(11, a, b, c, n, nullptr, result);
    },
    nullptr,
    nullptr,
    nullptr,
};

void NetworkBlockWrite(benchmark::State& state, bool batched) {
    sim::TapChain chain;
    auto device = std::make_unique<sim::C3xTapDevice>(9);
    // Taken before the move: the chain then owns the device, but the model stays at the same
    // address, so the reference serves for the check at the end.
    sim::C3xScanModel& c32 = device->model;
    chain.add(std::move(device));
    sim::Reg8990 controller(sim::Reg8990::Board::Vc33Port, &chain);
    sim::C3xTarget boxTarget(sim::C3xTarget::C3X);
    sim::ScanControllerBox theBox(boxTarget);
    theBox.attach8990(&controller);
    theBox.Open();
    box = &theBox;

    platform::Library library;
    if (!library.open(std::string(KIV_BIN_DIR) + "/C3x/UrdoC3xQVTNet.so")) {
        state.SkipWithError("driver not loaded");
        return;
    }
    const auto initCom =
        reinterpret_cast<int (*)(const UrdoScanCallbacks*, void*)>(library.symbol("InitCom"));
    const auto init =
        reinterpret_cast<int (*)(std::uint16_t, const char*, const char*, void*)>(library.symbol("Init"));
    const auto write = reinterpret_cast<int (*)(std::uint8_t, std::uint32_t, std::uint32_t, const void*)>(
        library.symbol("CmdMBlockWrite"));
    const auto quit = reinterpret_cast<int (*)()>(library.symbol("Quit"));
    initCom(&ENTRIES, nullptr);
    // The last argument alone separates the two variants. The cast to the interface comes before
    // the conversion to void*, because a pointer to the box itself could have another address than
    // its IOrvCom part.
    if (init(0, "CPU_A", nullptr, batched ? static_cast<IOrvCom*>(&theBox) : nullptr) != 1) {
        state.SkipWithError("driver did not start");
        return;
    }
    std::vector<std::uint32_t> words(NET_WORDS);
    // Each word differs, from 0x5A000000 to 0x5A000FFF, so the final check can tell the last word
    // from its neighbours.
    for (std::uint32_t i = 0; i < NET_WORDS; ++i)
        words[i] = 0x5A000000u + i;
    std::size_t sent = 0;
    for (auto _ : state) {
        // The box's record starts empty in each iteration; otherwise the sum below would count
        // earlier transfers again.
        theBox.clearTransfers();
        if (!write(0, ADDRESS, 4 * NET_WORDS, words.data()))
            state.SkipWithError("block write failed");
        for (const auto& t : theBox.transfers())
            sent += t.bytes.size();
    }
    // Looks at the last word only, at 0x809FFF, after the loop and so outside the measured time.
    if (c32.memory[ADDRESS + NET_WORDS - 1] != words.back())
        state.SkipWithError("the target's memory does not hold the block");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * NET_WORDS);
    // sent adds up over the iterations, so it is divided by the words of all of them: 3 iterations
    // make 12288 words.
    state.counters["bytes_per_word"] = double(sent) / double(std::uint64_t(state.iterations()) * NET_WORDS);
    // The driver quits while its entries and the box are still in place; only then are both taken
    // away.
    quit();
    initCom(nullptr, nullptr);
    box = nullptr;
}

BENCHMARK_CAPTURE(NetworkBlockWrite, batched, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(NetworkBlockWrite, unbatched, false)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
