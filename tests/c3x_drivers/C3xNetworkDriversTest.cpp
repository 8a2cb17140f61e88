// The two C3x network drivers through their exports, on a host whose entries reach a simulated 8990
// in front of a C32, and a network box behind the same 8990 as the object given to Init: the batched
// driver sends a long block write to the box as one batch, the driver without it and the batched one
// given no object scan every step through the host's entries; the target's memory is the same.

#include "C3xScanModel.h"
#include "HostBoardBench.h"
#include "ScanController.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t NETWORK_BASE = 0x240;
constexpr std::uint32_t WORDS = 16, ADDRESS = 0x809A00;

struct Outcome {
    std::vector<std::uint32_t> memory;
    int hostScans = 0;
    int batchScans = 0;
    std::size_t linkTransfers = 0;
};

Outcome writeBlock(const char* driver, bool giveLink) {
    sim::TapChain chain;
    auto device = std::make_unique<sim::C3xTapDevice>(9);
    sim::C3xScanModel& c32 = device->model;
    chain.add(std::move(device));
    hostbench::Bench bench(sim::Reg8990::Board::C3x, NETWORK_BASE, &chain);
    sim::C3xTarget boxTarget(sim::C3xTarget::C3X);
    sim::ScanControllerBox box(boxTarget);
    box.attach8990(&bench.reg);
    box.Open();

    Outcome out;
    platform::Library library;
    const std::string path = std::string(KIV_BIN_DIR) + "/C3x/" + driver + ".so";
    EXPECT_TRUE(library.open(path)) << library.error();
    const auto initCom = reinterpret_cast<int (*)(const c3x::HostEntries*, void*)>(library.symbol("InitCom"));
    const auto init =
        reinterpret_cast<int (*)(std::uint16_t, const char*, const char*, void*)>(library.symbol("Init"));
    const auto write = reinterpret_cast<int (*)(std::uint8_t, std::uint32_t, std::uint32_t, const void*)>(
        library.symbol("CmdMBlockWrite"));
    const auto quit = reinterpret_cast<int (*)()>(library.symbol("Quit"));
    if (!initCom || !init || !write || !quit) {
        ADD_FAILURE() << "exports missing";
        return out;
    }
    initCom(bench.entries(), nullptr);
    EXPECT_EQ(init(NETWORK_BASE, "CPU_A", nullptr, giveLink ? static_cast<IOrvCom*>(&box) : nullptr), 1);
    bench.scans.clear();
    std::vector<std::uint32_t> words(WORDS);
    for (std::uint32_t i = 0; i < WORDS; ++i)
        words[i] = 0xA5000000u + i * 0x00010203u;
    EXPECT_EQ(write(0, ADDRESS, 4 * WORDS, words.data()), 1);
    for (std::uint32_t i = 0; i < WORDS; ++i)
        out.memory.push_back(c32.memory[ADDRESS + i]);
    EXPECT_EQ(out.memory, words);
    out.hostScans = int(bench.scans.size());
    out.batchScans = box.batchScans();
    out.linkTransfers = box.transfers().size();
    EXPECT_EQ(box.badBatches(), 0);
    EXPECT_EQ(quit(), 1);
    // The driver keeps its entries until the next InitCom; this bench ends here.
    initCom(nullptr, nullptr);
    return out;
}

TEST(C3xNetworkDrivers, OnlyTheBatchedDriverWithItsObjectSendsABatch) {
    const Outcome batched = writeBlock("UrdoC3xQVTNet", true);
    const Outcome unlinked = writeBlock("UrdoC3xQVTNet", false);
    const Outcome slow = writeBlock("UrdoC3xQVTNetSlow", true);

    // Eight pairs: the box scans each of them, the host's entries none.
    EXPECT_EQ(batched.batchScans, int(WORDS / 2));
    EXPECT_EQ(batched.linkTransfers, WORDS / 2 + 1) << "the batch, seven steps and the end byte";
    for (const Outcome* plain : {&unlinked, &slow}) {
        EXPECT_EQ(plain->memory, batched.memory);
        EXPECT_EQ(plain->batchScans, 0);
        EXPECT_EQ(plain->linkTransfers, 0u);
        EXPECT_EQ(plain->hostScans, batched.hostScans + int(WORDS / 2));
    }
    EXPECT_EQ(unlinked.hostScans, slow.hostScans);
}

void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

// A batch of a 40-bit image (three words) whose words 0 and 2 change, with `further` steps to come.
std::vector<std::uint8_t> batchOf(std::uint16_t further) {
    std::vector<std::uint8_t> b = {0x09, 0x02, 0x02};
    for (std::uint16_t w : {3, 7, 0xFFFF, 2, 0x0300, 40, 0x1111, 0x2222, 0x3333})
        put16(b, w);
    b.insert(b.end(), {0x03, 0x00, 0x00});
    for (std::uint16_t w : {2, 0, 2})
        put16(b, w);
    b.push_back(0);
    put16(b, further);
    return b;
}

TEST(C3xNetworkDrivers, TheBoxScansEachStepOfABatchAndAnswersItsEnd) {
    sim::Reg8990 controller(sim::Reg8990::Board::Vc33Port, nullptr);
    sim::C3xTarget target(sim::C3xTarget::C3X);
    sim::ScanControllerBox box(target);
    box.attach8990(&controller);
    box.Open();
    const auto send = [&box](const std::vector<std::uint8_t>& bytes) {
        return box.tx(int(bytes.size()), bytes.data());
    };
    const std::vector<std::uint8_t> end = {0x0F}, step = {0xAA, 0xAA, 0x55, 0x55};
    std::uint8_t answer = 0xFF;

    // The batch, two steps in one transfer, the end: three scans and the answer 0.
    send(batchOf(2));
    std::vector<std::uint8_t> twoSteps = step;
    twoSteps.insert(twoSteps.end(), step.begin(), step.end());
    send(twoSteps);
    send(end);
    EXPECT_EQ(box.batchScans(), 3);
    ASSERT_EQ(box.rx(1, &answer), 1);
    EXPECT_EQ(answer, 0);

    // Steps are bare scan words: one that begins with the byte of the box's frames is a step too.
    send(batchOf(1));
    send({0x3F, 0x00, 0x55, 0x55});
    send(end);
    EXPECT_EQ(box.batchScans(), 5);
    ASSERT_EQ(box.rx(1, &answer), 1);
    EXPECT_EQ(answer, 0);

    // Ended with a step still to come: answered 1 and counted.
    send(batchOf(1));
    send(end);
    ASSERT_EQ(box.rx(1, &answer), 1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(box.badBatches(), 1);

    // A batch cut short scans nothing, and the commands after it still reach the 8990.
    std::vector<std::uint8_t> cut = batchOf(0);
    cut.resize(12);
    const int scansBefore = box.batchScans();
    send(cut);
    EXPECT_EQ(box.batchScans(), scansBefore);
    EXPECT_EQ(box.badBatches(), 2);
    controller.clearWrites();
    send({0xD4, 0x44, 0x60});
    ASSERT_EQ(controller.writes().size(), 1u);
    EXPECT_EQ(controller.writes()[0].value, 0x6044);
}

// A stream link (the USB emulator's pipes) hands the box each request without saying whether a reply is
// read: what the box answers over its own link, and what waits there to be read, comes back in one
// piece; what it takes without a reply comes back as nothing.
TEST(C3xNetworkDrivers, OverAStreamTheBoxAnswersWhatItsOwnLinkAnswers) {
    sim::C3xTarget target(sim::C3xTarget::C3X);
    sim::ScanControllerBox box(target);
    box.setScanFirmware(0x30);
    box.Open();
    using Pieces = std::vector<std::vector<std::uint8_t>>;
    // The firmware frame whole, with its length and checksum.
    EXPECT_EQ(box.streamAnswer({0x3F, 0x01, 0x00, 0xCC, 0x34, 0xFF}),
              (Pieces{{'#', 2, 0, 0x30, 0, 0xD0, 0xFF}}));
    EXPECT_EQ(box.streamAnswer({0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF}), Pieces{});
    EXPECT_EQ(box.startFrames(), 1);
    EXPECT_EQ(box.streamAnswer({0x3F, 0x01, 0x00, 0x83, 0x7D, 0xFF}), (Pieces{{'#', 0, 0, 0, 0}}));
    EXPECT_TRUE(box.led());
    EXPECT_EQ(box.streamAnswer({1, 29}), Pieces{{30}});
    // A register write answers nothing, its read back the value.
    EXPECT_EQ(box.streamAnswer({0xC2, 0x34, 0x12}), Pieces{});
    EXPECT_EQ(box.streamAnswer({0x82}), (Pieces{{0x34, 0x12}}));
    // A batch's steps answer nothing, a step that begins with the frame byte too; the end answers 0.
    EXPECT_EQ(box.streamAnswer(batchOf(1)), Pieces{});
    EXPECT_EQ(box.streamAnswer({0x3F, 0x00, 0x55, 0x55}), Pieces{});
    EXPECT_EQ(box.streamAnswer({0x0F}), Pieces{{0}});
    EXPECT_EQ(box.batchScans(), 2);
    EXPECT_EQ(box.badBatches(), 0);
}

TEST(C3xNetworkDrivers, QueryWaitOutputNamesTheWriteBeforeEachPoll) {
    for (const char* driver : {"UrdoC3xQVTNet", "UrdoC3xQVTNetSlow"}) {
        platform::Library library;
        ASSERT_TRUE(library.open(std::string(KIV_BIN_DIR) + "/C3x/" + driver + ".so")) << library.error();
        const auto query =
            reinterpret_cast<int* (*)(int*, std::uint16_t*)>(library.symbol("QueryWaitOutput"));
        ASSERT_NE(query, nullptr) << driver;
        int offset = 0;
        std::uint16_t value = 0;
        EXPECT_EQ(query(&offset, &value), &offset);
        EXPECT_EQ(offset, 20);
        EXPECT_EQ(value, 0x6044);
    }
}

} // namespace
