// The USB link's speed goals: the framer decodes at least 200 MB of frames a second, and a 64-byte
// request with a 512-byte reply through the device stand-in takes a median under 100 us (release build).

#include "UsbDeviceSim.h"
#include "UsbFrames.h"
#include "modules/link_usb/OrvComUSB.h"
#include "modules/link_usb/UsbFramer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <unistd.h>

namespace {

// Decoding alone is timed: the frames are built before the loop, and the fixed seed gives the same
// draws on each run.
void FramerDecode(benchmark::State& state) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> frames;
    for (const auto& chunks : sim::randomUsbFrames(random, 4096)) {
        auto frame = sim::buildUsbFrame(chunks);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    UsbFramer framer;
    framer.apply("e");
    for (auto _ : state) {
        // decode gets a pointer without a length, so the frames must lie end to end, each exactly
        // FRAME_SIZE long.
        for (std::size_t at = 0; at < frames.size(); at += UsbFramer::FRAME_SIZE)
            benchmark::DoNotOptimize(framer.decode(frames.data() + at));
    }
    // Whole frames are counted, not just the payload they carry.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(FramerDecode);

void RequestAndReply(benchmark::State& state) {
    std::string folder =
        (std::filesystem::temp_directory_path() / ("usb-bench-" + std::to_string(::getpid()))).string();
    ::setenv("KIV_USB_DEVICES", folder.c_str(), 1);
    sim::UsbDeviceSim device;
    device.start(folder, "dev");
    std::vector<std::uint8_t> reply(512, 0x5A);
    // The handler ignores the request's content and answers with one 512-byte message, copied from
    // reply, which it holds by reference.
    device.setPeer(
        [&reply](const std::vector<std::uint8_t>&) { return std::vector<std::vector<std::uint8_t>>{reply}; });
    UsbHost host;
    host.processors = 1;
    OrvComUSB link(host);
    link.ParamSet("device", device.path().c_str());
    if (!link.Open()) {
        state.SkipWithError("the stand-in did not open");
        return;
    }
    std::vector<unsigned char> request(64, 1), answer(512);
    // One iteration is a full round trip, so the time reported per iteration is the latency.
    for (auto _ : state) {
        if (link.txrx(64, request.data(), 512, answer.data()) != 512) {
            state.SkipWithError("short reply");
            // Leaving the loop instead of returning lets the closing steps below still run.
            break;
        }
    }
    link.Close();
    device.stop();
    std::filesystem::remove_all(folder);
}
// The five repetitions are reported only as aggregates, among them the median that the goal is set
// for.
BENCHMARK(RequestAndReply)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
