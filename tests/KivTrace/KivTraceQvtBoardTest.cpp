// Samples the simulated network emulator's trace board recorded, read as the debugger reads any trace:
// the emulator object's board model under the module-family trace layer, the sample cache, the record
// description and the cursor, whose searches the board runs in hardware. The emulator object answers the
// emulator interface's sample reads and searches with the emulator base's "not implemented" (the family's
// trace module reads the board in the product, and none ships here); the test's emulator passes its board
// model's answers on there, as an emulator that offers its trace does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EmulatorPort.h"
#include "KivLo/KivState.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/KivTraceRecord.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "NullTraceCallback.h"
#include "QvtBox.h"
#include "TempFolder.h"
#include "core/DefComp.h"
#include "core/TxtScanFile.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"
#include "orvemu/KivLoTraceOrvEmu.h"

namespace {

class BoardTraceUrdo final : public OrvEmuUrdo {
public:
    std::uint32_t TraceGetSamples(std::uint32_t index, std::uint16_t* count, std::uint8_t* samples) override {
        if (activeTrace() == nullptr || count == nullptr)
            return ORV_EMU_REFUSED;
        *count = activeTrace()->GetSamples(index, *count, samples);
        return ORV_EMU_OK;
    }
    std::uint32_t TraceSetQuery(std::uint16_t length, const std::uint8_t* query,
                                std::uint8_t* answer) override {
        if (activeTrace() == nullptr || answer == nullptr)
            return ORV_EMU_REFUSED;
        *answer = static_cast<std::uint8_t>(activeTrace()->SetQuery(length, query));
        return *answer != 0 ? ORV_EMU_OK : ORV_EMU_LINK_FAILED;
    }
    std::uint32_t TraceFind(std::uint32_t from, std::uint16_t n, std::uint8_t direction,
                            std::uint32_t* index) override {
        if (activeTrace() == nullptr || index == nullptr)
            return ORV_EMU_REFUSED;
        *index = direction != 0 ? activeTrace()->FindNext(from, n) : activeTrace()->FindPrev(from, n);
        return *index == OrvTrace::NOT_FOUND ? ORV_EMU_REFUSED : ORV_EMU_OK;
    }
};

constexpr std::uint32_t recorded = 40;

// The board of a box before a C2xx, holding 40 samples of 16 bytes, reached by the configured emulator
// object, under a trace layer, a cache and a cursor with the board's description.
class QvtBoardTrace : public ::testing::Test {
protected:
    void SetUp() override {
        board.status = {0, 0, recorded, 0};
        box.Open();
        std::ofstream(folder.file("pod.bsm"), std::ios::binary) << std::string(1500, 'p');
        std::ofstream(folder.file("main.bsm"), std::ios::binary) << std::string(100, 'm');
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(emu.KivConnect(&box, 0, nullptr, error), ORV_EMU_OK) << error;
        emu.ParamSet("_PLD_POD", folder.file("pod.bsm").c_str());
        emu.ParamSet("_PLD_TRACE", folder.file("pod.bsm").c_str());
        emu.ParamSet("_PLD_MAIN", folder.file("main.bsm").c_str());
        ASSERT_EQ(emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
        ASSERT_NE(emu.activeTrace(), nullptr) << "the configuration step puts the board's model in";

        layer.setTarget(&port);
        layer.stateGate().connect(&state);
        state.change(KivState::TRACE_STATE);
        cache.sourceGate().connect(&layer);
        ASSERT_GE(file.open((std::string(KIV_TEST_DATA_DIR) + "/trace/c3x_board.def").c_str()), 0);
        ASSERT_EQ(description.Compile(&file), nullptr);
        cursor.sourceGate().connect(&cache);
        cursor.setCallback(&callback);
        ASSERT_EQ(cursor.loadDescription(&description, nullptr), 1);
    }
    void TearDown() override {
        cursor.sourceGate().disconnect();
        cache.sourceGate().disconnect();
        layer.stateGate().disconnect();
    }
    std::uint32_t field(const char* name) {
        for (std::uint32_t i = 0; i < cursor.getFieldCount(); ++i)
            if (cursor.getField(i)->name == name)
                return i;
        ADD_FAILURE() << name;
        return 0;
    }
    int requests(int subCode) const {
        int n = 0;
        for (int code : board.codes())
            n += code == subCode;
        return n;
    }

    TempFolder folder;
    sim::C3xTarget target{sim::C3xTarget::C2XX};
    sim::QvtBox box{target};
    sim::TraceBoard& board = box.installTraceBoard();
    BoardTraceUrdo emu;
    EmulatorPort port{&emu, "C32", "C3x"};
    KivState state{"Q.state"};
    KivLoTraceOrvEmu layer{"Q.KivLoTraceOrvEmu"};
    KivTraceSrcCache cache{"Q.KivTraceSrcCache", KivTraceSrcCache::targetOptions("C3x")};
    TxtScanFile file;
    DefComp description;
    NullTraceCallback callback;
    KivTraceCursorOrvEmu cursor{"Q.kivTraceCursor"};
};

// Each sample as the board made it: its number in byte 0, the Gray code of the number in bytes 8-9; the
// emulator widens it by 10 bytes, an index word (0: no time-stamp records) and the full stamp, which
// without records is the binary form of the Gray code.
TEST_F(QvtBoardTrace, TheBoardsSamplesReachTheCacheAndTheDescriptionWidened) {
    KivTraceIndex count = 0;
    ASSERT_EQ(cache.getCount(count), recorded);
    ASSERT_EQ(cache.getSampleSize(), 26u);
    KivTraceRecord record;
    ASSERT_TRUE(record.loadDescription(&description, nullptr, nullptr));
    const auto value = [&](const char* name, const std::uint8_t* sample) {
        for (const KivTraceRecordField& f : record.fields())
            if (f.name == name) {
                std::uint8_t out[8] = {};
                EXPECT_TRUE(KivTraceRecord::extractField(f, sample, 26, out, sizeof out)) << name;
                std::uint64_t v = 0;
                for (int b = 7; b >= 0; --b)
                    v = v << 8 | out[b];
                return v;
            }
        ADD_FAILURE() << name;
        return std::uint64_t{0};
    };
    // Backwards, one at a time, as a window steps up from the end.
    for (std::uint32_t i = recorded; i-- > 0;) {
        SCOPED_TRACE(i);
        std::uint8_t sample[26] = {};
        ASSERT_TRUE(cache.getSamples(i, sample, 1));
        EXPECT_EQ(value("Number", sample), i);
        EXPECT_EQ(value("Gray", sample), i ^ (i >> 1));
        EXPECT_EQ(value("IndexWord", sample), 0u);
        EXPECT_EQ(value("Stamp", sample), i);
    }
    EXPECT_EQ(requests(2), 1) << "the cache fetched the whole trace in one chunk";
    cursor.seek(21);
    EXPECT_EQ(cursor.getFieldText(field("Number")), "15");
    EXPECT_EQ(cursor.getFieldText(field("Gray")), "001F");
}

// A value the board compares exactly is found by the board alone; nothing found leaves the cursor where it
// stood.
TEST_F(QvtBoardTrace, AnExactValueIsFoundByTheBoard) {
    cursor.clearSearch();
    ASSERT_GT(cursor.addSearchValue(field("Number"), 23), 0);
    board.clearRequests();
    ASSERT_EQ(cursor.find(0, 1), 1);
    EXPECT_EQ(cursor.getIndex(), 23u);
    EXPECT_EQ(requests(10), 1);
    EXPECT_EQ(requests(11), 1);

    cursor.clearSearch();
    ASSERT_GT(cursor.addSearchValue(field("Number"), 0x99), 0);
    cursor.seek(5);
    EXPECT_EQ(cursor.find(0, 1), 0);
    EXPECT_EQ(cursor.getIndex(), 5u);
}

// A condition the board cannot compare (bytes past its first eight) leaves it pre-selecting: numbers
// 0x20-0x2F pass the board, and the cursor keeps the one whose Gray code is that of 37.
TEST_F(QvtBoardTrace, TheBoardsCandidatesAreValidated) {
    cursor.clearSearch();
    ASSERT_GT(cursor.addSearchMasked(field("Number"), 0xF0, 0x20), 0);
    ASSERT_GT(cursor.addSearchValue(field("Gray"), 37 ^ (37 >> 1)), 0);
    board.clearRequests();
    ASSERT_EQ(cursor.find(0, 1), 1);
    EXPECT_EQ(cursor.getIndex(), 37u);
    EXPECT_GE(requests(11), 1) << "the board was asked " << ::testing::PrintToString(board.codes());
}

} // namespace
