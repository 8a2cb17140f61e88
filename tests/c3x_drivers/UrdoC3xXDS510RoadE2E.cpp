// The XDS510 card driver as a host meets it: a library in the C3x folder, bound by export name, whose
// commands reach a simulated C31 on the card's chain through the card's ports.

#include "C3xScanModel.h"
#include "Xds510Card.h"

#include "platform/IoPorts.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr std::uint16_t BASE = 0x240;
constexpr std::uint16_t PC = 36;

struct Exports {
    platform::Library library;
    template <typename F> F fn(const char* name) {
        void* symbol = library.symbol(name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    int (*init)(std::uint16_t, const char*, const char*, void*) = nullptr;
    int (*quit)() = nullptr;
    int (*error)(char*) = nullptr;
    int (*read)(std::uint8_t, std::uint32_t, std::uint32_t, void*) = nullptr;
    int (*write)(std::uint8_t, std::uint32_t, std::uint32_t, const void*) = nullptr;
    int (*regRead)(std::uint16_t, std::uint32_t*, std::uint8_t) = nullptr;
    int (*regWrite)(std::uint16_t, std::uint32_t, std::uint8_t) = nullptr;
    int (*bpSet)(std::uint8_t, std::uint32_t) = nullptr;
    int (*bpReset)() = nullptr;
    int (*run)(std::uint16_t) = nullptr;
    int (*halt)() = nullptr;
    int (*stat)(std::uint32_t*) = nullptr;

    bool open() {
        if (!library.open(std::string(KIV_BIN_DIR) + "/C3x/UrdoC3xXDS510.so"))
            return false;
        init = fn<decltype(init)>("Init");
        quit = fn<decltype(quit)>("Quit");
        error = fn<decltype(error)>("Error");
        read = fn<decltype(read)>("CmdMBlockRead");
        write = fn<decltype(write)>("CmdMBlockWrite");
        regRead = fn<decltype(regRead)>("CmdRegRead");
        regWrite = fn<decltype(regWrite)>("CmdRegWrite");
        bpSet = fn<decltype(bpSet)>("CmdBpSet");
        bpReset = fn<decltype(bpReset)>("CmdBpReset");
        run = fn<decltype(run)>("CmdRun");
        halt = fn<decltype(halt)>("CmdHalt");
        stat = fn<decltype(stat)>("CmdStat");
        return true;
    }
    std::string lastError() {
        char text[256] = {};
        return error(text) ? text : "no error queued";
    }
    std::uint32_t reg(std::uint16_t number) {
        std::uint32_t value = 0;
        EXPECT_EQ(regRead(number, &value, 32), 1) << lastError();
        return value;
    }
    std::uint32_t status() {
        std::uint32_t s = 0;
        EXPECT_EQ(stat(&s), 1) << lastError();
        return s;
    }
};

// The card's port range for the process, restored afterwards.
class PortSetting {
public:
    explicit PortSetting(const char* value) {
        if (const char* old = std::getenv(platform::IO_PORTS_SETTING))
            saved_ = old;
        ::setenv(platform::IO_PORTS_SETTING, value, 1);
    }
    ~PortSetting() {
        if (saved_)
            ::setenv(platform::IO_PORTS_SETTING, saved_->c_str(), 1);
        else
            ::unsetenv(platform::IO_PORTS_SETTING);
    }

private:
    std::optional<std::string> saved_;
};

struct CardRoad : ::testing::Test {
    sim::TapChain chain;
    sim::C3xTapDevice* device = nullptr;
    std::unique_ptr<sim::Xds510Card> card;
    PortSetting setting{"0x200-0xAFF"};
    Exports urdo;

    void SetUp() override {
        auto d = std::make_unique<sim::C3xTapDevice>(4);
        device = d.get();
        chain.add(std::move(d));
        card = std::make_unique<sim::Xds510Card>(BASE, &chain);
        // The target follows the controller's runs: CNTL8 20 runs freely, 22 is one step per run
        // command, 18 runs the counted steps; a modify stops a run still going.
        sim::Reg8990& controller = card->controller();
        controller.onCommand = [this, &controller](std::uint16_t command) {
            if (command == 0x5088) {
                const std::uint16_t how = controller.cntl(8);
                if (how == 20)
                    c31().pins(0x06);
                else
                    for (std::uint32_t n = how == 22 ? 1 : controller.counter1() + 1; n; --n)
                        c31().step();
            } else if (command >= 0x5001 && command <= 0x5004) {
                c31().pins(0x05);
            }
            controller.setBusy(c31().running);
        };
        // The driver is a library of its own; the program's port service is the one it meets.
        platform::IoPorts::setBackend(card.get());
        ASSERT_TRUE(urdo.open()) << urdo.library.error();
    }
    void TearDown() override {
        // Closed while the card still answers, so nothing is left for the driver to close at exit.
        if (urdo.quit)
            urdo.quit();
        platform::IoPorts::setBackend(nullptr);
    }
    sim::C3xScanModel& c31() { return device->model; }
};

TEST_F(CardRoad, MemoryRegistersBreakpointsRunStopAndStep) {
    ASSERT_EQ(urdo.init(BASE, "CPU_A", "unused.dat", nullptr), 1) << urdo.lastError();
    EXPECT_FALSE(card->controller().writes().empty()) << "the card's 8990 was programmed";
    EXPECT_EQ(card->strayAccesses(), 0);
    EXPECT_EQ(urdo.status() & 0x2, 0u) << "halted";

    const std::uint32_t written[3] = {0x11111111, 0x22222222, 0x33333333};
    ASSERT_EQ(urdo.write(0, 0x809800, sizeof written, written), 1) << urdo.lastError();
    EXPECT_EQ(c31().memory[0x809801], 0x22222222u);
    c31().memory[0x809802] = 0xCAFEF00D;
    std::uint32_t read[3] = {};
    ASSERT_EQ(urdo.read(0, 0x809800, sizeof read, read), 1) << urdo.lastError();
    EXPECT_EQ(read[0], 0x11111111u);
    EXPECT_EQ(read[2], 0xCAFEF00Du);

    c31().regs[0] = 0x12345678;
    c31().regs[PC] = 0x1000;
    EXPECT_EQ(urdo.reg(0), 0x12345678u);
    EXPECT_EQ(urdo.reg(PC), 0x1000u);
    ASSERT_EQ(urdo.regWrite(0, 0x0BADCAFE, 32), 1) << urdo.lastError();
    EXPECT_EQ(c31().regs[0], 0x0BADCAFEu);

    ASSERT_EQ(urdo.run(1), 1) << urdo.lastError();
    EXPECT_EQ(urdo.reg(PC), 0x1001u) << "one step";

    // A run that stops on its breakpoint, whose trap word reads hide.
    const std::uint32_t breakAt = 0x1004;
    c31().memory[breakAt] = 0x08000000;
    ASSERT_EQ(urdo.bpSet(0, breakAt), 1) << urdo.lastError();
    ASSERT_EQ(urdo.run(0), 1) << urdo.lastError();
    EXPECT_EQ(urdo.status() & 0x2, 0u) << "stopped again";
    EXPECT_EQ(urdo.reg(PC), breakAt);
    std::uint32_t word = 0;
    ASSERT_EQ(urdo.read(0, breakAt, 4, &word), 1);
    EXPECT_EQ(word, 0x08000000u) << "the program's word, not the trap";

    // A free run stopped from the host.
    ASSERT_EQ(urdo.bpReset(), 1) << urdo.lastError();
    c31().maxRunSteps = 3;
    ASSERT_EQ(urdo.run(0), 1) << urdo.lastError();
    EXPECT_TRUE(c31().running);
    EXPECT_EQ(urdo.status() & 0x2, 0x2u) << "running";
    ASSERT_EQ(urdo.halt(), 1) << urdo.lastError();
    EXPECT_FALSE(c31().running);
    EXPECT_EQ(c31().memory[breakAt], 0x08000000u);
    EXPECT_EQ(card->strayAccesses(), 0);
}

// Without a port range for the card the driver does not start, and says so in its queue.
TEST_F(CardRoad, NoPortRangeNoStart) {
    ::unsetenv(platform::IO_PORTS_SETTING);
    EXPECT_EQ(urdo.init(BASE, "CPU_A", "unused.dat", nullptr), 0);
    EXPECT_NE(urdo.lastError(), "no error queued");
    EXPECT_TRUE(card->controller().writes().empty()) << "nothing reached the card";
}

} // namespace

namespace {

// A host that ends without Quit: the driver's target is still open when the process exits, and the
// exit must not touch what is already gone.
TEST_F(CardRoad, ExitWithTheTargetOpenIsClean) {
    EXPECT_EXIT(
        {
            if (urdo.init(BASE, "CPU_A", "unused.dat", nullptr) != 1)
                std::_Exit(3);
            // The program's board goes first; the driver's last writes meet the machine's ports.
            platform::IoPorts::setBackend(nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A card of board type 2 runs the scans and the scan-memory moves on its command processor.
TEST_F(CardRoad, BoardTypeTwoMovesMemoryAndRegistersThroughTheProcessor) {
    card->controller().setBoardType(2);
    ASSERT_EQ(urdo.init(BASE, "CPU_A", "unused.dat", nullptr), 1) << urdo.lastError();
    const std::uint32_t written[2] = {0x5555AAAA, 0x12345678};
    ASSERT_EQ(urdo.write(0, 0x809900, sizeof written, written), 1) << urdo.lastError();
    EXPECT_EQ(c31().memory[0x809901], 0x12345678u);
    std::uint32_t read[2] = {};
    ASSERT_EQ(urdo.read(0, 0x809900, sizeof read, read), 1) << urdo.lastError();
    EXPECT_EQ(read[0], 0x5555AAAAu);
    c31().regs[PC] = 0x2000;
    EXPECT_EQ(urdo.reg(PC), 0x2000u);
    EXPECT_FALSE(card->blocks().empty()) << "the processor ran the blocks";
}

} // namespace
