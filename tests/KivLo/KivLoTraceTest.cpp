// The root of the trace layers over a layer whose samples the test holds: saving through the trace-file
// writer and reading the file back, the refused load, and the defaults every layer starts from.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KivLo/KivLoTrace.h"
#include "KivLo/KivLoTraceServer.h"
#include "KivTrace/TraceFileIO.h"
#include "TempFolder.h"

namespace {

// A trace layer that keeps its samples in a plain byte vector, so each test sets content, sample
// size and recording flag directly, and the inherited save, load and defaults run on top of these
// overrides.
class HeldTrace final : public KivLoTrace {
public:
    explicit HeldTrace(std::string_view name) : KivLoTrace(name) {}
    // Called here because virtual calls no longer reach the overrides of this class once this
    // destructor has finished.
    ~HeldTrace() { shutdown(); }

    std::uint32_t getAge() override { return 1; }
    std::uint32_t getSampleSize() override { return sampleSize; }
    std::uint32_t getCount(KivTraceIndex& count) override {
        // Counts whole samples: 10 bytes at size 4 give 2. sampleSize must not be 0.
        count = static_cast<KivTraceIndex>(samples.size() / sampleSize);
        return count;
    }
    bool getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) override {
        // The range must lie wholly inside the held samples, otherwise nothing is copied. With
        // 2800 bytes at size 4, from 699 and count 1 just fits (700 * 4 = 2800), while count 2 is
        // refused (2804).
        if ((static_cast<std::size_t>(from) + count) * sampleSize > samples.size())
            return false;
        std::memcpy(buffer, samples.data() + static_cast<std::size_t>(from) * sampleSize, count * sampleSize);
        return true;
    }
    bool isRecording() override { return recording; }
    bool setRecording(bool on) override {
        recording = on;
        return true;
    }

    std::uint32_t sampleSize = 4;
    std::vector<std::uint8_t> samples;
    bool recording = false;
};

TEST(KivLoTraceTest, ASavedTraceReadsBackSampleForSample) {
    TempFolder folder;
    HeldTrace layer("T.trace");
    // The bytes repeat after 256, which is 64 samples, so a sample that comes back a few places
    // off would differ.
    for (int i = 0; i < 4 * 700; ++i)
        layer.samples.push_back(static_cast<std::uint8_t>(i * 7));
    const std::string path = folder.file("saved.trc");
    char error[64] = {};
    ASSERT_TRUE(layer.save(path.c_str(), error, sizeof error)) << error;

    TraceFileIO file;
    ASSERT_EQ(file.Read(path.c_str(), error), 1u) << error;
    std::uint32_t count = 0;
    file.Status(&count);
    ASSERT_EQ(count, 700u);
    ASSERT_EQ(file.Size(), 4);
    std::vector<std::uint8_t> read(layer.samples.size());
    ASSERT_EQ(file.GetSamples(0, 700, read.data()), 700);
    EXPECT_EQ(read, layer.samples);
}

TEST(KivLoTraceTest, ATraceThatRecordsIsNotSavedAndTheTextFitsTheCallersBuffer) {
    TempFolder folder;
    HeldTrace layer("T.trace");
    layer.samples.assign(8, 1);
    layer.recording = true;
    // The recording flag of the layer reaches the adapter as MACTIVE; the count is still given, 8
    // bytes making 2 samples.
    KivLoTraceServer adapter(layer);
    std::uint32_t count = 0;
    EXPECT_EQ(adapter.Status(&count), OrvTrace::MACTIVE);
    EXPECT_EQ(count, 2u);
    char error[8];
    // Filling with 'x' leaves no terminator in the buffer, so the length check below holds only if
    // save wrote one within the 8 bytes.
    std::memset(error, 'x', sizeof error);
    EXPECT_FALSE(layer.save(folder.file("busy.trc").c_str(), error, sizeof error));
    EXPECT_LT(std::strlen(error), sizeof error);
    EXPECT_FALSE(std::filesystem::exists(folder.file("busy.trc")));
}

TEST(KivLoTraceTest, LoadingIsRefusedWithItsTextCutToTheBuffer) {
    HeldTrace layer("T.trace");
    char whole[64];
    EXPECT_FALSE(layer.load("any.trc", whole, sizeof whole));
    EXPECT_STREQ(whole, "Trace Load is not yet implemented for this target");
    // The whole text takes 49 characters and a terminator. The buffer of 10 below gets the first 9
    // characters and its own terminator.
    EXPECT_EQ(std::strlen(KivLoTrace::loadRefused) + 1, 50u);
    char small[10];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(layer.load("any.trc", small, sizeof small));
    EXPECT_STREQ(small, "Trace Loa");
}

TEST(KivLoTraceTest, EveryLayerStartsFromTheSameDefaults) {
    HeldTrace layer("T.trace");
    EXPECT_EQ(layer.name(), "T.trace-server");
    EXPECT_EQ(layer.stateGate().name(), "KivLo.state");
    EXPECT_EQ(layer.logGate().name(), "KivLo.log");
    // The first layer still exists and holds the default gate name, so the second one has to end
    // up with a different name.
    HeldTrace second("U.trace");
    EXPECT_NE(second.stateGate().name(), "KivLo.state") << "the registry keeps gate names apart";
    EXPECT_EQ(layer.control(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(layer.isSupported(0), 0);
    std::string name;
    EXPECT_FALSE(layer.getSourceName(2, name));
    EXPECT_EQ(layer.getSourceIndex(), 0);
    EXPECT_EQ(layer.selectSource(1), 0);
    EXPECT_EQ(layer.getOption(2), 0);
    EXPECT_EQ(layer.setOption(2, 1), 0);
    KivTraceIndex at = 0;
    const std::uint8_t query[] = {0};
    EXPECT_EQ(layer.find(0, true, query, at), KivTraceSrc::FindUnavailable);
    EXPECT_EQ(layer.escape(1, 0, nullptr), 0);

    KivLoTraceServer adapter(layer);
    EXPECT_EQ(adapter.MaxCount(), 32768u);
    EXPECT_EQ(adapter.GetFormat(), 0);
    EXPECT_EQ(adapter.Size(), 4);
    std::uint8_t sample[4];
    EXPECT_EQ(adapter.GetSamples(0, 1, sample), 0) << "no samples held";
}

} // namespace
