// The emulation layer's scan primitives as C3x-form requests: the function number, flags, length and
// addresses each one hands the controller, recorded.

#include "C3xFormScanPath.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Each scan primitive called on a C3xFormScanPath ends in one or more calls of the controller's
// dispatch function, and these tests compare the whole sequence. Controller supplies that
// function: it records a request as a Recorded, then writes a canned answer where the request
// expects data. The callbacks hold a pointer to their Controller, so it has to outlive the path
// and is declared before it. Because requests pile up in one list, a test clears the list before
// the call it wants to check.
struct Recorded {
    int function;
    std::uint32_t flags, length, source, destination;
    std::uint16_t offset;
};

bool operator==(const Recorded& a, const Recorded& b) {
    return a.function == b.function && a.flags == b.flags && a.length == b.length && a.source == b.source &&
           a.destination == b.destination && a.offset == b.offset;
}

// GoogleTest finds this by its name and uses it to show requests that differ.
void PrintTo(const Recorded& r, std::ostream* os) {
    *os << "{fn " << r.function << ", flags 0x" << std::hex << r.flags << std::dec << ", length " << r.length
        << ", " << r.source << " -> " << r.destination << ", offset " << r.offset << "}";
}

struct Controller {
    std::vector<Recorded> requests;
    // With state at 2, status reports statusWord unchanged; a test sets state to 0 to see a bit
    // added.
    std::uint16_t state = 2, statusWord = 0x10;
    C3xFormController form() {
        C3xFormController c;
        c.dispatch = [this](int fn, C3xScRequest& r) {
            requests.push_back({fn, r.flags, r.length, r.source, r.destination, r.index});
            // Function 3 both sets and reads the state. Only a request with 0x20000 expects an
            // answer; setState(0) sends 0x10000 alone.
            if (fn == C3XFN_STATE && (r.flags & 0x20000))
                *static_cast<std::uint16_t*>(r.host) = state;
            if (fn == C3XFN_STATUS)
                *static_cast<std::uint16_t*>(r.host) = statusWord;
            // Index 1032 gives the low half of the counter and the other index the high half, so
            // together they read 0xFFFFFFF0.
            if (fn == C3XFN_REGREAD)
                *static_cast<std::uint16_t*>(r.host) = r.index == 1032 ? 0xFFF0 : 0xFFFF;
            // Each word answers with its own position, which gives a translate's bit list the
            // entries 0, 1, 2 and so on.
            if (fn == C3XFN_MEMREAD && r.host)
                for (std::uint32_t i = 0; i < r.length; ++i)
                    static_cast<std::uint16_t*>(r.host)[i] = std::uint16_t(i);
            return 0;
        };
        c.portOpen = [](std::uint16_t, int* handle) {
            *handle = 0;
            return -102;
        };
        return c;
    }
};

TEST(C3xFormScanPath, EachPrimitiveFillsItsRequest) {
    Controller controller;
    C3xFormScanPath path(controller.form());
    std::uint16_t word = 0;
    std::uint32_t raw = 0, pair[2] = {};
    // A scan's flags are built from its arguments: a first argument of true adds 8, so end state 7
    // becomes 0xF, and a second of true swaps 0x03 for 0x06 and moves the address from source to
    // destination. Likewise execute(4, 1, 2) gives 4 << 16 plus 8 plus 2, or 0x4000A.
    const struct {
        std::function<int()> call;
        std::vector<Recorded> expected;
    } rows[] = {
        {[&] { return path.scan(false, false, 1874, 1536, 2); }, {{1, 0x03000002, 1874, 1536, 0, 0}}},
        {[&] { return path.scan(false, true, 1874, 1280, 6); }, {{1, 0x06000006, 1874, 0, 1280, 0}}},
        {[&] { return path.scan(true, false, 20, 256, 7); }, {{1, 0x0300000F, 20, 256, 0, 0}}},
        {[&] { return path.scan(true, true, 20, 512, 7); }, {{1, 0x0600000F, 20, 0, 512, 0}}},
        {[&] { return path.execute(8, 0, 2); }, {{2, 0x8000A, 0, 0, 0, 0}}},
        {[&] { return path.execute(4, 1, 2); }, {{2, 0x4000A, 1, 0, 0, 0}}},
        {[&] { return path.execute(2, 1, 2); }, {{2, 0x2000A, 1, 0, 0, 0}}},
        {[&] { return path.setState(0); }, {{3, 0x10000, 0, 0, 0, 0}}},
        {[&] { return path.readState(2, word); }, {{3, 0x30002, 0, 0, 0, 0}}},
        {[&] { return path.status(word); }, {{5, 0, 0, 0, 0, 0}, {3, 0x20000, 0, 0, 0, 0}}},
        {[&] { return path.stop(); }, {{4, 1, 0, 0, 0, 0}}},
        {[&] { return path.resetController(); }, {{0, 3, 0, 0, 0, 0}}},
        {[&] { return path.readCounter(raw); }, {{6, 0, 0, 0, 0, 1032}, {6, 0, 0, 0, 0, 1034}}},
        {[&] { return path.enableEvents(); }, {{18, 34, 0, 0, 0, 0}}},
        {[&] { return path.translate(36, 7168, 1536, 6149, 6661); }, {{14, 0, 36, 7168, 1536, 0}}},
        {[&] { return path.memoryWrite(8, 4, pair, 8192); }, {{9, 0, 4, 0, 8192, 0}}},
        {[&] { return path.memoryRead(8, 4, pair, 8192); }, {{8, 0, 4, 8192, 0, 0}}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        controller.requests.clear();
        EXPECT_EQ(rows[i].call(), 0) << i;
        EXPECT_EQ(controller.requests, rows[i].expected) << i;
    }
    controller.requests.clear();
    // Starts at 7 so that the 0 below can only have come from portOpen, which sets the handle
    // although it returns -102.
    std::uint32_t handle = 7;
    EXPECT_EQ(path.open(0x240, handle), -102) << "an open port keeps its handle";
    EXPECT_EQ(handle, 0u);
}

TEST(C3xFormScanPath, StatusAddsBit2AfterAResetAndTheCounterIsRead) {
    Controller controller;
    C3xFormScanPath path(controller.form());
    std::uint16_t word = 0;
    ASSERT_EQ(path.status(word), 0);
    EXPECT_EQ(word, 0x10);
    controller.state = 0;
    ASSERT_EQ(path.status(word), 0);
    // 0x10 with bit 2 added, because the state now reads 0.
    EXPECT_EQ(word, 0x14);
    std::uint32_t raw = 0;
    ASSERT_EQ(path.readCounter(raw), 0);
    EXPECT_EQ(raw, 0xFFFFFFF0u);

    // Collecting, a translate reports the bits its destination list names.
    std::vector<std::uint32_t> reported;
    path.onWritten = [&](std::uint32_t bit) { reported.push_back(bit); };
    // Three bits, with list entries 0, 1 and 2, counted from word 1536. At 16 bits a word the
    // first is bit 24576.
    ASSERT_EQ(path.translate(3, 7168, 1536, 6149, 6661), 0);
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{1536 * 16, 1536 * 16 + 1, 1536 * 16 + 2}));
}

} // namespace
