// The scan-controller ports the bridge lends a network driver: the connect sequence and every port and
// scan as the emulator's scan controller receives it, transfer by transfer.

#include "UrdoTestBench.h"

#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::ScanControllerBox;
using Transfer = ScanControllerBox::Transfer;

// Turns the box's record into plain pairs that can be compared with one equality. The first member
// is true for a transfer that waits for a reply, the second holds the bytes as sent.
std::vector<std::pair<bool, Bytes>> recorded(const ScanControllerBox& box) {
    std::vector<std::pair<bool, Bytes>> out;
    for (const Transfer& t : box.transfers())
        out.emplace_back(t.withReply, t.bytes);
    return out;
}

// Only the low 12 bits of the port are sent, low byte first: port 0xF204 with value 3 becomes
// 0x13, 0x04, 0x02, 0x03, 0x00. The top digit F merely marks a word port and is dropped.
Bytes wordPortWrite(std::uint16_t port, std::uint16_t value) {
    return {0x13, std::uint8_t(port), std::uint8_t((port >> 8) & 0x0F), std::uint8_t(value),
            std::uint8_t(value >> 8)};
}

// Compares the whole record, so an added, missing or reordered transfer fails as well as a wrong
// byte.
TEST(UrdoPorts, ConnectSequenceByteForByte) {
    UrdoBench bench;
    bench.networkVC33();
    // Different from the default of 200, so that this delay can be told from the reset pause in
    // the list below.
    bench.urdo.ParamSet("_Delay", "50");
    ASSERT_EQ(bench.urdo.Open(), 1) << bench.urdo.error();
    // The connection check is the only transfer here that waits for a reply. In the frame after it
    // the bytes 0x80, 0x02 are the base address 0x280, low byte first.
    std::vector<std::pair<bool, Bytes>> expected = {
        {true, {1, 29}},
        {false, {14, 0x80, 0x02, 0xE8, 0x03, 0, 0, 0, 0, 5, 1}},
        {false, wordPortWrite(0xF204, 3)},
        {false, wordPortWrite(0xF200, 0xC1)},
        {false, wordPortWrite(0xF200, 1)},
    };
    // The order matters: offset 20 is written first, then 0 to 18 in steps of two. Each offset
    // pairs with the value at the same index, so the first write puts 0x7001 at 0x280 + 20 =
    // 0x294.
    const std::uint16_t offsets[11] = {20, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    const std::uint16_t values[11] = {0x7001, 0, 0, 1, 0, 0, 0x780, 0x808, 0, 0, 0};
    for (int k = 0; k < 11; ++k)
        expected.emplace_back(false, wordPortWrite(std::uint16_t((0x280 + offsets[k]) | 0xF000), values[k]));
    EXPECT_EQ(recorded(bench.box), expected);
    EXPECT_EQ(bench.box.startFrames(), 1);
    EXPECT_EQ(bench.urdo.pauses, (std::vector<int>{200, 50, 1})) << "the link's reset, \"_Delay\", the board";
    // Reads the result back from the box as a second proof: offset 12 holds 0x808, and 0x280 + 12
    // is 0x28C.
    EXPECT_EQ(bench.box.wordPort(0x28C), 0x808);
    EXPECT_EQ(bench.box.wordPort(0x294), 0x7001);
    EXPECT_EQ(bench.urdo.value("_Led"), "YES");
}

// The firmware reply read at connect time has two effects: it can switch the LED parameter off,
// and it decides whether the setup frame gets an option pair at its end.
TEST(UrdoPorts, FirmwareDecidesTheLedAndTheOption) {
    using F = ScanControllerBox::FirmwareReply;
    struct Case {
        const char* what;
        F reply;
        int version;
        const char* model;
        const char* error;
        const char* led;
        Bytes setup; // the transfer after the connection check
    };
    const Bytes plain = {14, 0x80, 0x02, 0xE8, 0x03, 0, 0, 0, 0};
    Bytes option1 = plain, option0 = plain;
    option1.insert(option1.end(), {5, 1});
    option0.insert(option0.end(), {5, 0});
    // Version 19 adds the pair 5, 1 for a VC33 and 5, 0 for another C3x, while 18 adds nothing.
    // Version 12 turns the LED off, but only if the reply really carries a version: the same 12
    // behind a '-' leaves it on.
    const std::vector<Case> cases = {
        {"19 on a VC33", F::Version, 19, "VC33", "", "YES", option1},
        {"19 on a C3x", F::Version, 19, "C31", "", "YES", option0},
        {"18", F::Version, 18, "VC33", "", "YES", plain},
        {"12 turns the LED off", F::Version, 12, "VC33", "", "NO", plain},
        {"a '-' reply carries no version", F::Dash, 12, "VC33", "", "YES", plain},
        {"any other reply byte", F::Other, 12, "VC33", "", "YES", plain},
        {"no reply", F::None, 19, "VC33", "Cannot read firmware version", "YES", {}},
        {"a cut version frame", F::Truncated, 19, "VC33", "Cannot read firmware version", "YES", {}},
    };
    for (const Case& c : cases) {
        UrdoBench bench;
        bench.networkVC33();
        // The VC33 rows load the driver networkVC33 placed, whereas the C31 row follows "_UrdoAPI"
        // and needs this second file.
        bench.place("C3x/UrdoC3xQVTNet");
        bench.urdo.ParamSet("_Model", c.model);
        bench.urdo.ParamSet("_UrdoAPI", "C3x\\UrdoC3xQVTNet");
        bench.box.setFirmwareReply(c.reply);
        bench.box.setScanFirmware(std::uint16_t(c.version));
        EXPECT_EQ(bench.urdo.Open(), c.error[0] ? 0 : 1) << c.what;
        EXPECT_EQ(bench.urdo.error(), c.error) << c.what;
        EXPECT_EQ(bench.urdo.value("_Led"), c.led) << c.what;
        if (!c.setup.empty()) {
            // Fatal on purpose, because the next line reads the second transfer by index.
            ASSERT_GE(bench.box.transfers().size(), 2u) << c.what;
            EXPECT_EQ(bench.box.transfers()[1].bytes, c.setup) << c.what;
        }
    }
}

// Breaks the link in a different way for each row after the bridge is set up and before it opens.
// Each fault has its own error text and leaves the bridge closed.
TEST(UrdoPorts, ConnectFailures) {
    struct Case {
        const char* what;
        std::function<void(ScanControllerBox&)> fault;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"start frame refused", [](ScanControllerBox& b) { b.refuseStartFrame(true); },
         "Cannot communicate with QVTNet"},
        {"wrong check answer", [](ScanControllerBox& b) { b.failCheckAt(1); },
         "QVTNet does not respond correctly"},
        {"link closed", [](ScanControllerBox& b) { b.Close(); }, "Cannot read firmware version"},
    };
    for (const Case& c : cases) {
        UrdoBench bench;
        bench.networkVC33();
        c.fault(bench.box);
        EXPECT_EQ(bench.urdo.Open(), 0) << c.what;
        EXPECT_EQ(bench.urdo.error(), c.error) << c.what;
        EXPECT_EQ(bench.urdo.IsOpened(), 0) << c.what;
        // The blank after "Init" matters: it keeps an InitCom line from matching, so the check is
        // only about starting the controller.
        EXPECT_TRUE(bench.stub.calls().find("Init ") == std::string::npos) << c.what;
    }
}

// The ports as a driver calls them on an opened bridge.
struct OpenedPorts : UrdoBench {
    // The table is fetched after Open, since the driver receives it during the opening. The
    // connect sequence is cleared from the record, so that tests compare only their own transfers.
    OpenedPorts() {
        networkVC33();
        EXPECT_EQ(urdo.Open(), 1) << urdo.error();
        box.clearTransfers();
        ports = stub.callbacks();
    }
    const UrdoScanCallbacks* ports = nullptr;
};

// Calls each port function as a driver would and checks three things: the bytes on the link, the
// returned value and the driver's buffer.
TEST(UrdoPorts, EncodingAgainstTheBoxRecord) {
    // Three different values, so that swapped arguments would show up in the frames.
    constexpr std::uint16_t A = 0x0101, B = 0x0202, C = 0x0303;
    struct Case {
        const char* what;
        std::function<int(const UrdoScanCallbacks&, std::uint8_t* data)> act;
        std::vector<std::pair<bool, Bytes>> transfers;
        int result;
        // Left empty in rows whose call does not use the buffer; the comparison is then skipped.
        Bytes data; // the driver's buffer afterwards
    };
    // A register command carries the offset from base 0x280: a write to 0x282 starts with 0xC0 +
    // 2, a read of 0x284 is 0x80 + 4. From offset 1024 on, 0x20 is added, so 0x680 gives 0xE0 and
    // 0xA0. Scan data travels in whole 16-bit words: 17 bits take 4 bytes, 8 bits take 2. After
    // setPrefix(1, 3) the reply 9, 8, 7, 6 is stored from buffer byte 1 and only three bytes long,
    // giving 1, 9, 8, 7.
    const std::vector<Case> cases = {
        {"a buffered write goes out with the next read",
         [](const UrdoScanCallbacks& p, std::uint8_t*) {
             p.registerWrite(0x282, 0x1234);
             return p.registerRead(0x284);
         },
         {{true, {0xC2, 0x34, 0x12, 0x84}}},
         0xBEEF,
         {}},
        {"register 1024",
         [](const UrdoScanCallbacks& p, std::uint8_t*) {
             p.registerWrite(0x680, 0x0102);
             return p.registerRead(0x680);
         },
         {{true, {0xE0, 0x02, 0x01, 0xA0}}},
         0x0102,
         {}},
        {"byte port write",
         [](const UrdoScanCallbacks& p, std::uint8_t*) { return p.registerWrite(0xE123, 0x5A); },
         {{false, {0x11, 0x23, 0x01, 0x5A}}},
         1,
         {}},
        {"byte port read",
         [](const UrdoScanCallbacks& p, std::uint8_t*) { return p.registerRead(0xE777); },
         {{true, {0x10, 0x77, 0x07}}},
         0x3C,
         {}},
        {"word port write",
         [](const UrdoScanCallbacks& p, std::uint8_t*) { return p.registerWrite(0xF456, 0xBEEF); },
         {{false, {0x13, 0x56, 0x04, 0xEF, 0xBE}}},
         1,
         {}},
        {"word port read",
         [](const UrdoScanCallbacks& p, std::uint8_t*) { return p.registerRead(0xF456); },
         {{true, {0x12, 0x56, 0x04}}},
         0x4321,
         {}},
        {"registers from 2048 on",
         [](const UrdoScanCallbacks& p, std::uint8_t*) {
             p.registerWrite(0x280 + 2048, 1);
             return p.registerRead(0x280 + 2048);
         },
         {},
         0xC0,
         {}},
        {"ports 0x8000-0xDFFF",
         [](const UrdoScanCallbacks& p, std::uint8_t*) {
             p.registerWrite(0x9000, 1);
             return p.registerRead(0xDFFF);
         },
         {},
         0,
         {}},
        {"register access with value",
         [](const UrdoScanCallbacks& p, std::uint8_t*) { return p.registerAccess(0x282, 2, 0x55, 1); },
         {{true, {20, 0x84, 0x55, 0x00}}},
         0xBEEF,
         {}},
        {"scan 13 of 17 bits",
         [](const UrdoScanCallbacks& p, std::uint8_t* d) { return p.scan13(A, B, C, 17, d); },
         {{true, {13, 1, 1, 2, 2, 3, 3, 17, 0, 1, 2, 3, 4}}},
         0,
         {9, 8, 7, 6}},
        {"scan 10 of 8 bits",
         [](const UrdoScanCallbacks& p, std::uint8_t* d) { return p.scan10(A, B, C, 8, d); },
         {{false, {10, 1, 1, 2, 2, 3, 3, 8, 0, 1, 2}}},
         0,
         {1, 2, 3, 4}},
        {"a scan sends what is buffered first",
         [](const UrdoScanCallbacks& p, std::uint8_t* d) {
             p.registerWrite(0x282, 1);
             return p.scan10(A, B, C, 1, d);
         },
         {{false, {0xC2, 1, 0}}, {false, {10, 1, 1, 2, 2, 3, 3, 1, 0, 1, 2}}},
         0,
         {1, 2, 3, 4}},
        {"scan 12",
         [](const UrdoScanCallbacks& p, std::uint8_t* d) { return p.scan12(A, B, C, 16, d, d + 2); },
         {{true, {12, 1, 1, 2, 2, 3, 3, 16, 0, 1, 2}}},
         0,
         {1, 2, 9, 8}},
        {"scan 11 without prefix",
         [](const UrdoScanCallbacks& p, std::uint8_t* d) { return p.scan11(A, B, C, 16, d); },
         {{true, {11, 1, 1, 2, 2, 3, 3, 16, 0}}},
         0,
         {9, 8, 3, 4}},
        {"prefix 21 places the reply of scan 11",
         [](const UrdoScanCallbacks& p, std::uint8_t* d) {
             p.setPrefix(1, 3);
             return p.scan11(A, B, C, 32, d);
         },
         {{true, {21, 1, 0, 3, 11, 1, 1, 2, 2, 3, 3, 32, 0}}},
         0,
         {1, 9, 8, 7}},
        {"command 6",
         [](const UrdoScanCallbacks& p, std::uint8_t*) { return p.command6(1, 2, 3, 0x405); },
         {{false, {6, 1, 0, 2, 0, 3, 0, 5, 4}}},
         0,
         {}},
    };
    for (const Case& c : cases) {
        // A new bridge for each row, because a buffered write, a prefix or leftover scan data
        // would spill into the next one.
        OpenedPorts bench;
        ASSERT_NE(bench.ports, nullptr);
        bench.box.setRegister(4, 0xBEEF);
        bench.box.setWordPort(0x456, 0x4321);
        bench.box.queueScanOut({9, 8, 7, 6});
        {
            // The byte port the read asks for.
            const Bytes write = {0x11, 0x77, 0x07, 0x3C};
            // Sent to the box directly, past the bridge, to preset the port with 0x3C. The record
            // is cleared afterwards so that this transfer is not counted as the driver's.
            bench.box.tx(int(write.size()), write.data());
            bench.box.clearTransfers();
        }
        // Known contents, which serve as the outgoing scan data and also show which bytes a reply
        // left alone.
        std::uint8_t data[4] = {1, 2, 3, 4};
        EXPECT_EQ(c.act(*bench.ports, data), c.result) << c.what;
        EXPECT_EQ(recorded(bench.box), c.transfers) << c.what;
        if (!c.data.empty()) {
            EXPECT_EQ(Bytes(data, data + 4), c.data) << c.what;
        }
    }
}

// A register write is only buffered until something sends it. If the driver makes no further
// access during its call, the bridge must send the rest itself, or the write would wait for some
// later request.
TEST(UrdoPorts, CommandsTheDriverGathersGoOutAfterItsCall) {
    OpenedPorts bench;
    // The hook runs inside the driver's call. Its lambda captures nothing, so the bench reaches it
    // through the context pointer.
    bench.stub.setHook(
        [](void* context) { static_cast<OpenedPorts*>(context)->ports->registerWrite(0x286, 7); }, &bench);
    const Bytes status = {13};
    std::uint8_t reply[5];
    ASSERT_EQ(bench.urdo.txrx(1, status.data(), 5, reply), 5) << bench.urdo.error();
    // The connection check comes first, then the gathered write to offset 6, as 0xC0 + 6 with the
    // value 7.
    EXPECT_EQ(recorded(bench.box),
              (std::vector<std::pair<bool, Bytes>>{{true, {1, 29}}, {false, {0xC6, 7, 0}}}));
    EXPECT_EQ(bench.box.reg(6), 7);
}

// The table stays callable after its bridge is gone, so each function must cope with having no
// bridge to work for.
TEST(UrdoPorts, WithoutACallingBridgeNothingIsTouched) {
    { OpenedPorts bench; }
    const UrdoScanCallbacks& ports = urdoScanCallbacks();
    testing::internal::CaptureStderr();
    // A dropped read yields 0 and a dropped write still returns 1, so the return value does not
    // reveal the loss. Only the line on the error output does, and it names the port.
    EXPECT_EQ(ports.registerRead(0x284), 0);
    EXPECT_EQ(ports.registerWrite(0x282, 1), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("read of port 0x284 dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("write of port 0x282 dropped"), std::string::npos) << log;
    std::uint8_t data[2] = {};
    // Here 1 means failure: on an opened bridge the same scan and command 6 return 0.
    EXPECT_EQ(ports.scan13(0, 0, 0, 8, data), 1);
    EXPECT_EQ(ports.command6(0, 0, 0, 0), 1);
    EXPECT_EQ(ports.runState(1), 1);
}

} // namespace
